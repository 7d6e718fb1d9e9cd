// The edit box over the game window (see edit_box.h). Its picture is drawn by
// the system layer into its child window (X11) or its own window; a change
// made from another thread asks the UI thread to draw it again with an SDL
// event of its own, so no thread waits for another.
#include "sys/edit_box.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "child_window.h"
#include "display_connection.h"
#include "event_route.h"
#include "input_method.h"
#include "sys/text_codec.h"
#include "sys/window.h"
#include "text_canvas.h"

namespace sys {

class EditBox {
 public:
  Window* parent = nullptr;
  Rect rect{};  // as the desc gives it: in the parent's client area, or on the screen
  std::unique_ptr<detail::ChildWindow> child;  // X11: a window of the parent's
  SDL_Window* window = nullptr;                // else: a window of its own
  uint32_t windowId = 0;
  int32_t fontHeight = 16;
  std::string family;
  int32_t weight = 700;
  std::unique_ptr<FontFace> face;
  std::function<void(const std::string&)> onChange;
  int route = 0;
  bool textInputWasOn = false;
  std::string composition;  // UTF-8 the input method is composing; UI thread
  SDL_Rect inputRect{-1, -1, 0, 0};  // where the input method's window was placed last
  // The desktop's input method, where SDL has one; asked to switch on once
  // the game's windows have the keyboard.
  std::unique_ptr<detail::InputMethodSwitch> inputMethod;
  bool inputMethodAsked = false;

  std::mutex mutex;
  detail::TextField field{"", 0, false};  // guarded by mutex
};

namespace {

std::atomic<uint32_t> g_redrawEvent{0};

int32_t widthOf(const Rect& rect) { return std::max(rect.right - rect.left, 1); }
int32_t heightOf(const Rect& rect) { return std::max(rect.bottom - rect.top, 1); }

// The box's rectangle on the screen.
Rect screenRect(const EditBox& box) {
  Rect client{};
  if (!box.parent || !windowGetRect(box.parent, &client)) return box.rect;
  return {client.left + box.rect.left, client.top + box.rect.top, client.left + box.rect.right,
          client.top + box.rect.bottom};
}

// The input method's window goes to where the composition starts, in the
// coordinates of the window that has the keyboard.
void placeTextInput(EditBox& box, int32_t x) {
  const Rect screen = screenRect(box);
  SDL_Rect at{screen.left + x, screen.top, 1, heightOf(box.rect)};
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) {
    int left = 0, top = 0;
    SDL_GetWindowPosition(focus, &left, &top);
    at.x -= left;
    at.y -= top;
  }
  if (std::memcmp(&at, &box.inputRect, sizeof(at)) == 0) return;
  box.inputRect = at;
  SDL_SetTextInputRect(&at);
}

void draw(EditBox& box) {
  const int32_t width = widthOf(box.rect), height = heightOf(box.rect);
  detail::Canvas canvas(width, height);
  const detail::Box all{0, 0, width, height};
  canvas.fill(all, 0xFFFFFFFF);
  canvas.frame(all, 0xFF808080);
  std::string text;
  size_t caret = 0;
  {
    std::lock_guard lock(box.mutex);
    text = box.field.text();
    caret = box.field.caret();
  }
  const std::string_view before = std::string_view(text).substr(0, caret), after = std::string_view(text).substr(caret);
  const detail::Box inner{2, 1, width - 4, height - 2};
  const int32_t top = (height - box.fontHeight) / 2;
  // What is being composed stands at the caret, and the caret after it; the
  // caret stays in the box: a text wider than the box scrolls, its start
  // cut off.
  FontFace* face = box.face.get();
  const std::string composing = fromUtf8(box.composition);
  const int32_t advance = detail::textWidth(face, before) + detail::textWidth(face, composing);
  const int32_t composed = canvas.text(face, detail::scrolledStart(inner, advance), top, before, 0xFF000000, inner);
  int32_t at = composed;
  if (!composing.empty()) {
    at = canvas.text(face, composed, top, composing, 0xFF3070D0, inner);
    canvas.fill({composed, top + box.fontHeight - 1, at - composed, 1}, 0xFF3070D0);
  }
  canvas.text(face, at, top, after, 0xFF000000, inner);
  canvas.fill({at, std::max(top, 0), 1, std::min(box.fontHeight, height)}, 0xFF000000);
  if (box.child) box.child->show(canvas);
  else canvas.present(box.window);
  placeTextInput(box, composed);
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

// The input method is switched on the first time the game's windows have
// the keyboard while the box is open: the focused input context is then
// SDL's own.
void askInputMethod(EditBox& box) {
  if (!box.inputMethod || box.inputMethodAsked || !SDL_GetKeyboardFocus()) return;
  box.inputMethodAsked = true;
  box.inputMethod->switchOn();
}

// A key the field takes: Backspace and Delete edit at the caret, the arrows,
// Home and End move it. While the input method composes, the keys are its.
void onKey(EditBox& box, SDL_Keycode key) {
  if (!box.composition.empty()) return;
  bool edited = false, moved = false;
  {
    std::lock_guard lock(box.mutex);
    detail::TextField& field = box.field;
    switch (key) {
      case SDLK_BACKSPACE: edited = field.backspace(); break;
      case SDLK_DELETE: edited = field.deleteForward(); break;
      case SDLK_LEFT: moved = field.caretLeft(); break;
      case SDLK_RIGHT: moved = field.caretRight(); break;
      case SDLK_HOME: moved = field.caretHome(); break;
      case SDLK_END: moved = field.caretEnd(); break;
      default: break;
    }
  }
  if (edited) changed(box);
  else if (moved) draw(box);
}

bool onEvent(EditBox& box, const SDL_Event& event) {
  if (event.type == g_redrawEvent.load() && event.user.data1 == &box) {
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
      onKey(box, event.key.keysym.sym);
      return false;  // the game sees its keys as before
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) askInputMethod(box);
      if (!box.window || event.window.windowID != box.windowId) return false;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) draw(box);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: return box.window && event.button.windowID == box.windowId;
    default: return false;
  }
}

// True under a video driver whose windows SDL gives an input method.
bool driverHasInputMethod() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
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
  box->parent = desc.parent;
  box->rect = desc.rect;
  const detail::Box place{desc.rect.left, desc.rect.top, widthOf(desc.rect), heightOf(desc.rect)};
  if (desc.parent)
    box->child = detail::ChildWindow::create(static_cast<SDL_Window*>(windowNativeHandle(desc.parent)), place);
  if (!box->child) {
    const Rect screen = screenRect(*box);
    box->window = detail::createWatchedWindow("", screen.left, screen.top, place.w, place.h,
                                              SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                                  SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
    if (!box->window) return nullptr;
    box->windowId = SDL_GetWindowID(box->window);
  }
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
  if (driverHasInputMethod()) box->inputMethod = std::make_unique<detail::InputMethodSwitch>();
  askInputMethod(*box);
  draw(*box);
  return box.release();
}

void editBoxPlace(EditBox* box, const Rect& rect, int32_t fontHeight) {
  if (!box) return;
  box->rect = rect;
  if (box->child) {
    box->child->place({rect.left, rect.top, widthOf(rect), heightOf(rect)});
  } else {
    const Rect screen = screenRect(*box);
    SDL_SetWindowPosition(box->window, screen.left, screen.top);
    SDL_SetWindowSize(box->window, widthOf(rect), heightOf(rect));
  }
  box->fontHeight = std::max(fontHeight, 1);
  box->face = detail::openUiFace(box->family, box->weight, box->fontHeight);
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
  event.user.data1 = box;
  SDL_PushEvent(&event);
}

void editBoxDestroy(EditBox* box) {
  if (!box) return;
  detail::removeEventRoute(box->route);
  box->inputMethod.reset();  // back to what it was
  if (!box->textInputWasOn) SDL_StopTextInput();
  // A parent gone took its child with it, and a connection closed took both.
  if (box->child) box->child->destroy(!videoIsUp() || !windowIsAlive(box->parent));
  else detail::destroyWatchedWindow(box->window);
  delete box;
}

uint32_t editBoxWindowId(EditBox* box) { return box ? box->windowId : 0; }

}  // namespace sys
