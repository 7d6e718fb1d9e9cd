// The edit box over the game window (see edit_box.h). Its window is drawn by
// the system layer; a change made from another thread asks the UI thread to
// draw it again with an SDL event of its own, so no thread waits for another.
#include "sys/edit_box.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "display_connection.h"
#include "event_route.h"
#include "sys/text_codec.h"
#include "sys/window.h"
#include "text_canvas.h"

namespace sys {

class EditBox {
 public:
  SDL_Window* window = nullptr;
  uint32_t windowId = 0;
  Rect rect{};
  int32_t fontHeight = 16;
  std::string family;
  int32_t weight = 700;
  std::unique_ptr<FontFace> face;
  std::function<void(const std::string&)> onChange;
  int route = 0;
  bool textInputWasOn = false;
  std::string composition;  // UTF-8 the input method is composing; UI thread

  std::mutex mutex;
  detail::TextField field{"", 0, false};  // guarded by mutex
};

namespace {

std::atomic<uint32_t> g_redrawEvent{0};

int32_t widthOf(const Rect& rect) { return std::max(rect.right - rect.left, 1); }
int32_t heightOf(const Rect& rect) { return std::max(rect.bottom - rect.top, 1); }

// The input method's window goes to the box, in the coordinates of the
// window that has the keyboard.
void placeTextInput(const EditBox& box) {
  SDL_Rect at{0, 0, widthOf(box.rect), heightOf(box.rect)};
  SDL_Window* focus = SDL_GetKeyboardFocus();
  if (focus && focus != box.window) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(focus, &x, &y);
    at.x = box.rect.left - x;
    at.y = box.rect.top - y;
  }
  SDL_SetTextInputRect(&at);
}

void draw(EditBox& box) {
  const int32_t width = widthOf(box.rect), height = heightOf(box.rect);
  detail::Canvas canvas(width, height);
  const detail::Box all{0, 0, width, height};
  canvas.fill(all, 0xFFFFFFFF);
  canvas.frame(all, 0xFF808080);
  std::string text;
  {
    std::lock_guard lock(box.mutex);
    text = box.field.text();
  }
  const detail::Box inner{2, 1, width - 4, height - 2};
  const int32_t top = (height - box.fontHeight) / 2;
  // The caret stands after the text and what is being composed, and stays in
  // the box: a text wider than the box scrolls, its start cut off.
  const std::string composing = fromUtf8(box.composition);
  const int32_t advance = detail::textWidth(box.face.get(), text) + detail::textWidth(box.face.get(), composing);
  int32_t caret = canvas.text(box.face.get(), detail::scrolledStart(inner, advance), top, text, 0xFF000000, inner);
  if (!composing.empty()) {
    const int32_t end = canvas.text(box.face.get(), caret, top, composing, 0xFF3070D0, inner);
    canvas.fill({caret, top + box.fontHeight - 1, end - caret, 1}, 0xFF3070D0);
    caret = end;
  }
  canvas.fill({caret, std::max(top, 0), 1, std::min(box.fontHeight, height)}, 0xFF000000);
  canvas.present(box.window);
}

// After the player's change: the owner hears of it and the box shows it.
void changed(EditBox& box) {
  std::string text;
  {
    std::lock_guard lock(box.mutex);
    text = box.field.text();
  }
  if (box.onChange) box.onChange(text);
  draw(box);
}

bool onEvent(EditBox& box, const SDL_Event& event) {
  if (event.type == g_redrawEvent.load() && event.user.windowID == box.windowId) {
    draw(box);
    return true;
  }
  switch (event.type) {
    case SDL_TEXTINPUT: {
      bool typed = false;
      {
        std::lock_guard lock(box.mutex);
        typed = box.field.type(event.text.text);
      }
      box.composition.clear();
      if (typed) changed(box);
      else draw(box);
      return true;
    }
    case SDL_TEXTEDITING:
      box.composition = event.edit.text;
      draw(box);
      return true;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_BACKSPACE && box.composition.empty()) {
        bool removed = false;
        {
          std::lock_guard lock(box.mutex);
          removed = box.field.backspace();
        }
        if (removed) changed(box);
      }
      return false;  // the game sees its keys as before
    case SDL_WINDOWEVENT:
      if (event.window.windowID != box.windowId) return false;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) draw(box);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: return event.button.windowID == box.windowId;
    default: return false;
  }
}

}  // namespace

EditBox* editBoxCreate(const EditBoxDesc& desc) {
  if (!videoIsUp()) return nullptr;
  if (g_redrawEvent.load() == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) return nullptr;
    g_redrawEvent.store(type);
  }
  auto box = std::make_unique<EditBox>();
  box->rect = desc.rect;
  box->window = detail::createWatchedWindow("", desc.rect.left, desc.rect.top, widthOf(desc.rect), heightOf(desc.rect),
                                            SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                                SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
  if (!box->window) return nullptr;
  box->windowId = SDL_GetWindowID(box->window);
  box->fontHeight = std::max(desc.fontHeight, 1);
  box->family = desc.fontFamily;
  box->weight = desc.weight;
  box->face = detail::openUiFace(desc.fontFamily, desc.weight, box->fontHeight);
  box->onChange = desc.onChange;
  box->field = detail::TextField(desc.text, desc.limit, false);
  EditBox* self = box.get();
  box->route = detail::addEventRoute([self](const SDL_Event& event) { return onEvent(*self, event); });
  box->textInputWasOn = SDL_IsTextInputActive() == SDL_TRUE;
  SDL_StartTextInput();
  placeTextInput(*box);
  draw(*box);
  return box.release();
}

void editBoxPlace(EditBox* box, const Rect& rect, int32_t fontHeight) {
  if (!box) return;
  box->rect = rect;
  SDL_SetWindowPosition(box->window, rect.left, rect.top);
  SDL_SetWindowSize(box->window, widthOf(rect), heightOf(rect));
  box->fontHeight = std::max(fontHeight, 1);
  box->face = detail::openUiFace(box->family, box->weight, box->fontHeight);
  placeTextInput(*box);
  draw(*box);
}

std::string editBoxText(EditBox* box) {
  if (!box) return {};
  std::lock_guard lock(box->mutex);
  return box->field.text();
}

void editBoxSetText(EditBox* box, std::string_view text) {
  if (!box) return;
  {
    std::lock_guard lock(box->mutex);
    box->field.setText(text);
  }
  SDL_Event event{};
  event.type = g_redrawEvent.load();
  event.user.windowID = box->windowId;
  SDL_PushEvent(&event);
}

void editBoxDestroy(EditBox* box) {
  if (!box) return;
  detail::removeEventRoute(box->route);
  if (!box->textInputWasOn) SDL_StopTextInput();
  detail::destroyWatchedWindow(box->window);
  delete box;
}

uint32_t editBoxWindowId(EditBox* box) { return box ? box->windowId : 0; }

}  // namespace sys
