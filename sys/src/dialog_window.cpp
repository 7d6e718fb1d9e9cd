// The dialog window (see dialog_window.h).
//
// Keys: Tab moves to the next field (Shift+Tab back); Return presses OK, or
// breaks the line in a field that takes line breaks, where Ctrl+Return
// presses OK; Escape and the close
// button cancel; Backspace removes the last character; Up and Down step
// through the drop-down list's choices. Mouse: a click picks a field, a
// button, the drop-down arrow or a choice of the open list.
//
// The message-box form: Tab, Right and Down move the focus to the next
// button (Shift+Tab, Left and Up back), Return presses the focused one,
// Escape and the close button press the escape button (and do nothing on a
// box without one); a button is pressed by letting the mouse button go over
// it after pressing it there. A text too tall for the screen scrolls inside
// the box: by the wheel, Page Up, Page Down, Home and End, and a bar.
//
// The dialog is modal: while it is open it takes every key, every typed text
// and every mouse button, whichever window they came to, and the close
// button of its owner does nothing. A mouse button is placed by where the
// pointer is on the screen when SDL names another window for it: SDL names
// the window it last saw the pointer enter, which lags behind a window that
// appeared under a pointer at rest.
//
// Focus: SDL drops a click that comes within moments of a window's getting
// the focus unless told to let it through (videoInit does). The box raises
// itself (a window manager is asked by the raise) and sets the focus on
// itself as it appears, and sets it on its owner as it goes: without a
// window manager the focus would otherwise go nowhere, and the game window
// would never hear the keyboard or count as active again.
#include "dialog_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display_connection.h"
#include "event_route.h"
#include "gl_context_internal.h"
#include "line_break.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "text_canvas.h"
#include "thread_internal.h"

namespace sys::detail {
namespace {

constexpr int32_t Width = 440;
// The message-box form is as wide as its text and buttons need, within these.
constexpr int32_t BoxMinWidth = 240;
constexpr int32_t BoxMaxWidth = 640;
constexpr int32_t Margin = 12;
constexpr int32_t Cell = 16;
constexpr int32_t Row = 22;
constexpr int32_t FieldHeight = Row + 6;
constexpr int32_t MultilineRows = 4;
constexpr int32_t ButtonWidth = 96;
constexpr int32_t ButtonHeight = 28;
constexpr int32_t ButtonGap = 8;
constexpr int32_t ListRowsShown = 8;
constexpr int32_t IconSize = 32;
constexpr int32_t ScrollBarWidth = 16;
constexpr int32_t WheelRows = 3;  // rows one notch of the wheel scrolls
// Room kept on each side of a box for a window manager's frame, so that the
// frame's title bar stays on the screen too.
constexpr int32_t FrameRoom = 32;

constexpr uint32_t Background = 0xFFF0F0F0;
constexpr uint32_t Ink = 0xFF000000;
constexpr uint32_t Grey = 0xFFA0A0A0;
constexpr uint32_t White = 0xFFFFFFFF;
constexpr uint32_t Focus = 0xFF3070D0;
constexpr uint32_t Composing = 0xFF3070D0;
constexpr uint32_t ButtonFace = 0xFFE0E0E0;
constexpr uint32_t ButtonPressed = 0xFFC8C8C8;
constexpr uint32_t Track = 0xFFD8D8D8;
constexpr uint32_t Thumb = 0xFF909090;
constexpr uint32_t StopRed = 0xFFD02828;
constexpr uint32_t QuestionBlue = 0xFF2F6FD0;
constexpr uint32_t WarningYellow = 0xFFF2C01E;
constexpr uint32_t InformationBlue = 0xFF1E5AB4;

// The marks on the icons, a row of text per row of the mark: '#' is ink.
// Each cell is drawn 2 x 2 pixels.
constexpr const char* QuestionMark[] = {".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#..", "..#.."};
constexpr const char* ExclamationMark[] = {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#..", "..#.."};
constexpr const char* InformationMark[] = {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."};

template <size_t Rows>
void drawMark(Canvas& canvas, int32_t left, int32_t top, const char* const (&mark)[Rows], uint32_t color) {
  constexpr int32_t Scale = 2;
  const auto width = static_cast<int32_t>(std::char_traits<char>::length(mark[0]));
  left += (IconSize - width * Scale) / 2;
  top += (IconSize - static_cast<int32_t>(Rows) * Scale) / 2;
  for (size_t row = 0; row < Rows; ++row)
    for (int32_t col = 0; col < width; ++col)
      if (mark[row][col] == '#') canvas.fill({left + col * Scale, top + int32_t(row) * Scale, Scale, Scale}, color);
}

// A disc filling the icon's square at (left, top).
void drawDisc(Canvas& canvas, int32_t left, int32_t top, uint32_t color) {
  const double radius = IconSize / 2.0;
  for (int32_t row = 0; row < IconSize; ++row) {
    const double dy = row + 0.5 - radius;
    const auto half = static_cast<int32_t>(std::lround(std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    canvas.fill({left + IconSize / 2 - half, top + row, 2 * half, 1}, color);
  }
}

// The icon a box's style names, in the square at (left, top).
void drawIcon(Canvas& canvas, int32_t left, int32_t top, DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Stop:
      drawDisc(canvas, left, top, StopRed);
      // A white cross, three pixels thick.
      for (int32_t k = 9; k < IconSize - 9; ++k) {
        canvas.fill({left + k - 1, top + k, 3, 1}, White);
        canvas.fill({left + IconSize - 1 - k - 1, top + k, 3, 1}, White);
      }
      break;
    case DialogIcon::Question:
      drawDisc(canvas, left, top, QuestionBlue);
      drawMark(canvas, left, top, QuestionMark, White);
      break;
    case DialogIcon::Warning:
      // A triangle standing on the square's bottom, its point at the top.
      for (int32_t row = 0; row < IconSize; ++row) {
        const int32_t half = (row + 2) / 2;
        canvas.fill({left + IconSize / 2 - half, top + row, 2 * half, 1}, WarningYellow);
      }
      drawMark(canvas, left, top + 3, ExclamationMark, Ink);
      break;
    case DialogIcon::Information:
      drawDisc(canvas, left, top, InformationBlue);
      drawMark(canvas, left, top, InformationMark, White);
      break;
    case DialogIcon::None: break;
  }
}

// The part of the screen that windows may take (without task bars and the
// like) on the display of the window near, or the first display.
SDL_Rect usableArea(SDL_Window* near) {
  int display = near ? SDL_GetWindowDisplayIndex(near) : 0;
  if (display < 0) display = 0;
  SDL_Rect area{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) SDL_GetDisplayBounds(display, &area);
  return area;
}

struct Label {
  std::string text;
  int32_t y;
};

class DialogWindow {
 public:
  DialogWindow(DialogSession& session, SDL_Window* window) : session_(session), window_(window) {}
  ~DialogWindow() {
    if (!window_) return;
    removeEventRoute(route_);
    // Text input goes back to what it was (an edit box may be taking it).
    if (textInputStarted_ && !textInputWasOn_) SDL_StopTextInput();
    destroyWatchedWindow(window_);
    // The owner takes the focus back, with a window manager or without. It
    // is not raised: windows the game keeps above it (the player-name box)
    // would go under it where no window manager keeps them on top.
    if (owner_ && windowIsAlive(owner_) && !windowIsMinimized(owner_))
      SDL_SetWindowInputFocus(static_cast<SDL_Window*>(windowNativeHandle(owner_)));
  }

  static std::unique_ptr<DialogWindow> open(void* owner, DialogSession& session) {
    const DialogSpec& spec = session.spec();
    auto layout = std::make_unique<DialogWindow>(session, nullptr);
    layout->face_ = openUiFace("sans-serif", 400, Cell);
    // A box no font can draw still answers its keys; its text is read on
    // standard error.
    if (!layout->face_ && layout->isBox()) {
      std::string text;
      for (const std::string& line : spec.lines) text += (text.empty() ? "" : "\n") + line;
      writeBoxText(spec.caption, text);
    }
    auto* ownerWindow = static_cast<Window*>(owner);
    if (!ownerWindow || !windowIsAlive(ownerWindow)) ownerWindow = windowMain();
    Rect ownerRect{};
    SDL_Window* parent = nullptr;
    if (ownerWindow && windowIsAlive(ownerWindow) && windowGetRect(ownerWindow, &ownerRect))
      parent = static_cast<SDL_Window*>(windowNativeHandle(ownerWindow));
    const SDL_Rect area = usableArea(parent);
    layout->arrange(area);
    const int32_t width = layout->width_, height = layout->height_;
    // Centred on the owner (or the screen), then moved onto the usable area
    // with room for a frame.
    int32_t x = area.x + (area.w - width) / 2, y = area.y + (area.h - height) / 2;
    if (parent) {
      x = (ownerRect.left + ownerRect.right - width) / 2;
      y = (ownerRect.top + ownerRect.bottom - height) / 2;
    }
    if (layout->isBox() && area.w > 0 && area.h > 0) {
      x = std::clamp(x, area.x + FrameRoom, std::max(area.x + FrameRoom, area.x + area.w - FrameRoom - width));
      y = std::clamp(y, area.y + FrameRoom, std::max(area.y + FrameRoom, area.y + area.h - FrameRoom - height));
    }
    // An owned dialog goes with its owner; one without shows in the task bar,
    // where a player looks for a window that asks something.
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (spec.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (parent) flags |= SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* window = createWatchedWindow(toUtf8(spec.caption).c_str(), x, y, width, height, flags);
    if (!window) return nullptr;
    if (parent) {
      SDL_SetWindowModalFor(window, parent);
      layout->ownerId_ = SDL_GetWindowID(parent);
      layout->owner_ = ownerWindow;
    }
    layout->window_ = window;
    layout->windowId_ = SDL_GetWindowID(window);
    DialogWindow* self = layout.get();
    self->route_ = addEventRoute([self](const SDL_Event& event) { return self->onEvent(event); });
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    if (!self->fields_.empty()) {
      self->textInputWasOn_ = SDL_IsTextInputActive() == SDL_TRUE;
      self->textInputStarted_ = true;
      SDL_StartTextInput();
      self->focusField(0);
    }
    self->draw();
    return layout;
  }

  bool done() const { return done_.load(std::memory_order_acquire); }
  // Waits until the dialog closed or timeoutMs passed.
  void waitDone(uint32_t timeoutMs) {
    std::unique_lock lock(doneMutex_);
    doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done(); });
  }

 private:
  bool isBox() const { return !session_.spec().buttons.empty(); }

  // Lays the dialog out: its size, lines, fields and buttons; a message box
  // within the usable area of the screen.
  void arrange(const SDL_Rect& area) {
    const DialogSpec& spec = session_.spec();
    if (isBox()) {
      arrangeBox(area);
      return;
    }
    width_ = Width;
    int32_t y = Margin;
    for (const std::string& line : spec.lines)
      for (const std::string& part : wrapLines(face_.get(), line, Width - 2 * Margin)) {
        labels_.push_back({part, y});
        y += Row;
      }
    const bool dropDown = !spec.choices.empty() && !spec.fields.empty();
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      const DialogField& field = spec.fields[i];
      if (!field.label.empty()) {
        labels_.push_back({field.label, y});
        y += Row;
      }
      const int32_t height = field.multiline ? Row * MultilineRows + 6 : FieldHeight;
      const int32_t arrow = i == 0 && dropDown ? FieldHeight : 0;
      fieldBoxes_.push_back({Margin, y, Width - 2 * Margin - arrow, height});
      fields_.emplace_back(session_.fieldText(i), field.limit, field.multiline);
      if (arrow) arrowBox_ = {Width - Margin - arrow, y, arrow, height};
      y += height + 8;
    }
    statusY_ = y;
    y += Row + 4;
    buttonLabels_ = {spec.okLabel, spec.cancelLabel};
    placeButtons(y);
    y += ButtonHeight + Margin;
    if (dropDown) {
      const int32_t shown = std::min<int32_t>(static_cast<int32_t>(spec.choices.size()), ListRowsShown);
      y = std::max(y, fieldBoxes_[0].y + fieldBoxes_[0].h + shown * Row + Margin);
    }
    height_ = y;
  }

  // The message-box form: the icon and the lines, wrapped to the widest box,
  // over the row of buttons; as wide as the wider of the two, within the
  // screen. Lines that would make the box taller than the screen allows
  // scroll in a part of it, with a bar at its right.
  void arrangeBox(const SDL_Rect& area) {
    const DialogSpec& spec = session_.spec();
    buttonLabels_ = spec.buttons;
    const auto count = static_cast<int32_t>(buttonLabels_.size());
    const int32_t row = count * ButtonWidth + (count - 1) * ButtonGap + 2 * Margin;
    const int32_t maxWidth = std::max(row, std::min(BoxMaxWidth, area.w - 2 * FrameRoom));
    const int32_t maxHeight = std::max(2 * Row, area.h - 2 * FrameRoom);
    const int32_t textLeft = Margin + (spec.icon != DialogIcon::None ? IconSize + Margin : 0);
    const int32_t iconHeight = spec.icon != DialogIcon::None ? IconSize : 0;
    const int32_t chrome = Margin + Margin + ButtonHeight + Margin;  // above the text and from it to the bottom
    const auto wrap = [&](int32_t textWidthLimit, int32_t* widest) {
      std::vector<std::string> lines;
      for (const std::string& line : spec.lines)
        for (std::string& part : wrapLines(face_.get(), line, textWidthLimit)) {
          *widest = std::max(*widest, textWidth(face_.get(), part));
          lines.push_back(std::move(part));
        }
      return lines;
    };
    int32_t widest = 0;
    std::vector<std::string> lines = wrap(maxWidth - textLeft - Margin, &widest);
    int32_t shownRows = static_cast<int32_t>(lines.size());
    int32_t barRoom = 0;
    if (chrome + std::max(shownRows * Row, iconHeight) > maxHeight) {
      barRoom = ScrollBarWidth + Margin / 2;
      widest = 0;
      lines = wrap(maxWidth - textLeft - Margin - barRoom, &widest);
      shownRows = std::max(1, (maxHeight - chrome) / Row);
    }
    width_ = std::clamp(std::max(row, textLeft + widest + barRoom + Margin), std::min(BoxMinWidth, maxWidth), maxWidth);
    const int32_t textHeight = shownRows * Row;
    textBox_ = {textLeft, Margin, width_ - textLeft - Margin - barRoom, textHeight};
    if (barRoom) barBox_ = {width_ - Margin - ScrollBarWidth, Margin, ScrollBarWidth, textHeight};
    shownRows_ = static_cast<size_t>(shownRows);
    int32_t y = 0;
    for (std::string& line : lines) {
      labels_.push_back({std::move(line), y});
      y += Row;
    }
    y = Margin + std::max(textHeight, iconHeight) + Margin;
    placeButtons(y);
    height_ = y + ButtonHeight + Margin;
    buttonFocus_ = std::min(spec.defaultButton, buttonLabels_.size() - 1);
  }

  // The first row the box shows can go from 0 to this.
  size_t lastFirstRow() const { return labels_.size() > shownRows_ ? labels_.size() - shownRows_ : 0; }
  // The rows a page up or down scrolls: all shown but one, which stays.
  int64_t pageRows() const { return shownRows_ > 2 ? int64_t(shownRows_) - 1 : 1; }

  void scrollTo(int64_t firstRow) {
    const auto row = static_cast<size_t>(std::clamp<int64_t>(firstRow, 0, int64_t(lastFirstRow())));
    if (row == firstRow_) return;
    firstRow_ = row;
    draw();
  }

  // The bar's thumb: as tall as the share of the rows shown, where the first
  // row shown stands among the rows.
  Box thumbBox() const {
    const auto total = static_cast<int64_t>(labels_.size());
    const int32_t height =
        std::max<int32_t>(Cell, static_cast<int32_t>(int64_t{barBox_.h} * int64_t(shownRows_) / std::max<int64_t>(total, 1)));
    const auto last = static_cast<int64_t>(lastFirstRow());
    const int32_t top =
        barBox_.y + (last ? static_cast<int32_t>(int64_t{barBox_.h - height} * int64_t(firstRow_) / last) : 0);
    return {barBox_.x, top, barBox_.w, height};
  }

  // The buttons in a row at y, the last at the right margin.
  void placeButtons(int32_t y) {
    const auto count = static_cast<int32_t>(buttonLabels_.size());
    int32_t x = width_ - Margin - count * ButtonWidth - (count - 1) * ButtonGap;
    for (int32_t i = 0; i < count; ++i, x += ButtonWidth + ButtonGap) buttonBoxes_.push_back({x, y, ButtonWidth, ButtonHeight});
  }

  void close(bool ok) {
    if (!ok) session_.pressCancel();
    {
      std::lock_guard lock(doneMutex_);
      done_.store(true, std::memory_order_release);
    }
    doneChanged_.notify_all();
  }

  void pressOk() {
    if (session_.pressOk()) close(true);
    else draw();
  }

  // A button: in the message-box form its index closes the dialog; else the
  // first is OK and the second cancel.
  void pressButton(size_t button) {
    if (isBox()) {
      session_.pressButton(button);
      close(true);
    } else if (button == 0) {
      pressOk();
    } else {
      close(false);
    }
  }

  // Escape or the close button.
  void pressEscape() {
    if (!isBox()) close(false);
    else if (session_.spec().escapeButton >= 0) pressButton(size_t(session_.spec().escapeButton));
  }

  // Moves the focus one button on (forward) or back, round the row.
  void focusButton(bool forward) {
    const size_t count = buttonLabels_.size();
    buttonFocus_ = (buttonFocus_ + (forward ? 1 : count - 1)) % count;
    draw();
  }

  void focusField(size_t field) {
    if (field >= fields_.size()) return;
    focus_ = field;
    composition_.clear();
    SDL_Rect rect{fieldBoxes_[field].x, fieldBoxes_[field].y, fieldBoxes_[field].w, fieldBoxes_[field].h};
    SDL_SetTextInputRect(&rect);
  }

  // The field's text went through the session (which cuts and checks it).
  void changed(size_t field) {
    session_.setFieldText(field, fields_[field].text());
    fields_[field].setText(session_.fieldText(field));
    draw();
  }

  void chooseStep(int step) {
    const auto& choices = session_.spec().choices;
    if (choices.empty() || focus_ != 0 || fields_.empty()) return;
    const auto count = static_cast<int32_t>(choices.size());
    auto at = std::find(choices.begin(), choices.end(), fields_[0].text());
    int32_t index = at == choices.end() ? (step > 0 ? -1 : count) : static_cast<int32_t>(at - choices.begin());
    index = std::clamp(index + step, 0, count - 1);
    fields_[0].setText(choices[size_t(index)]);
    changed(0);
  }

  bool isMine(uint32_t windowId) const { return windowId == windowId_; }

  // Where a mouse event of windowId at (x, y) happened in this window: its
  // own position when SDL names this window, else the pointer's place on
  // the screen. False when it is outside.
  bool pointerInside(uint32_t windowId, int32_t x, int32_t y, int32_t* insideX, int32_t* insideY) const {
    if (!isMine(windowId)) {
      int left = 0, top = 0;
      SDL_GetGlobalMouseState(&x, &y);
      SDL_GetWindowPosition(window_, &left, &top);
      x -= left;
      y -= top;
    }
    *insideX = x;
    *insideY = y;
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  // The message-box form's button at (x, y), or -1.
  int buttonAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < buttonBoxes_.size(); ++i)
      if (buttonBoxes_[i].contains(x, y)) return static_cast<int>(i);
    return -1;
  }

  // A mouse button in the message-box form: a press arms the button under
  // it (and gives it the focus), or works the bar; letting go over the armed
  // button presses it.
  void onBoxMouse(const SDL_MouseButtonEvent& event) {
    int32_t x = 0, y = 0;
    const bool inside = pointerInside(event.windowID, event.x, event.y, &x, &y);
    if (event.type == SDL_MOUSEBUTTONUP) {
      dragging_ = false;
      const int armed = armed_;
      armed_ = -1;
      if (armed >= 0 && inside && buttonAt(x, y) == armed) {
        pressButton(size_t(armed));
        return;
      }
      if (armed >= 0) draw();
      return;
    }
    if (!inside) return;
    if (const int button = buttonAt(x, y); button >= 0) {
      armed_ = button;
      buttonFocus_ = size_t(button);
      draw();
      return;
    }
    if (barBox_.w > 0 && barBox_.contains(x, y)) {
      const Box thumb = thumbBox();
      if (y < thumb.y) {
        scrollTo(int64_t(firstRow_) - pageRows());
      } else if (y >= thumb.y + thumb.h) {
        scrollTo(int64_t(firstRow_) + pageRows());
      } else {
        dragging_ = true;
        dragOffset_ = y - thumb.y;
      }
    }
  }

  // The thumb follows the pointer while it is dragged.
  void onBoxMotion(const SDL_MouseMotionEvent& event) {
    if (!dragging_) return;
    int32_t x = 0, y = 0;
    pointerInside(event.windowID, event.x, event.y, &x, &y);
    const Box thumb = thumbBox();
    const int32_t travel = barBox_.h - thumb.h;
    if (travel <= 0) return;
    const int64_t top = std::clamp<int64_t>(int64_t{y} - dragOffset_ - barBox_.y, 0, travel);
    scrollTo((top * int64_t(lastFirstRow()) + travel / 2) / travel);
  }

  bool onEvent(const SDL_Event& event) {
    if (done()) return false;
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (!isMine(event.window.windowID)) {
          // The owner is disabled while its dialog is open: its close button does nothing.
          return ownerId_ != 0 && event.window.windowID == ownerId_ && event.window.event == SDL_WINDOWEVENT_CLOSE;
        }
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) pressEscape();
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) draw();
        return true;
      case SDL_TEXTINPUT:
        if (!fields_.empty() && fields_[focus_].type(event.text.text)) {
          composition_.clear();
          changed(focus_);
        }
        return true;
      case SDL_TEXTEDITING:
        composition_ = event.edit.text;
        draw();
        return true;
      case SDL_KEYDOWN:
        if (isBox()) onBoxKey(event.key.keysym);
        else onKey(event.key.keysym);
        return true;
      case SDL_KEYUP: return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) return true;
        if (isBox()) onBoxMouse(event.button);
        else if (event.type == SDL_MOUSEBUTTONDOWN && isMine(event.button.windowID)) onClick(event.button.x, event.button.y);
        return true;
      case SDL_MOUSEMOTION:
        if (isBox()) onBoxMotion(event.motion);
        return false;
      case SDL_MOUSEWHEEL:
        if (isBox() && event.wheel.y != 0) {
          const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
          scrollTo(int64_t(firstRow_) - int64_t{notches} * WheelRows);
        }
        return true;
      default: return false;
    }
  }

  void onBoxKey(const SDL_Keysym& key) {
    switch (key.sym) {
      case SDLK_ESCAPE: pressEscape(); break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER: pressButton(buttonFocus_); break;
      case SDLK_TAB: focusButton(!(key.mod & KMOD_SHIFT)); break;
      case SDLK_RIGHT:
      case SDLK_DOWN: focusButton(true); break;
      case SDLK_LEFT:
      case SDLK_UP: focusButton(false); break;
      case SDLK_PAGEUP: scrollTo(int64_t(firstRow_) - pageRows()); break;
      case SDLK_PAGEDOWN: scrollTo(int64_t(firstRow_) + pageRows()); break;
      case SDLK_HOME: scrollTo(0); break;
      case SDLK_END: scrollTo(int64_t(lastFirstRow())); break;
      default: break;
    }
  }

  void onKey(const SDL_Keysym& key) {
    switch (key.sym) {
      case SDLK_ESCAPE: close(false); break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        if (!fields_.empty() && fields_[focus_].multiline() && !(key.mod & KMOD_CTRL)) {
          if (fields_[focus_].newLine()) changed(focus_);
        } else {
          pressOk();
        }
        break;
      case SDLK_TAB:
        if (!fields_.empty())
          focusField((key.mod & KMOD_SHIFT) ? (focus_ + fields_.size() - 1) % fields_.size() : (focus_ + 1) % fields_.size());
        draw();
        break;
      case SDLK_BACKSPACE:
        if (composition_.empty() && !fields_.empty() && fields_[focus_].backspace()) changed(focus_);
        break;
      case SDLK_DOWN: chooseStep(1); break;
      case SDLK_UP: chooseStep(-1); break;
      default: break;
    }
  }

  void onClick(int32_t x, int32_t y) {
    if (listOpen_) {
      listOpen_ = false;
      const Box& field = fieldBoxes_[0];
      const int32_t top = field.y + field.h;
      const int32_t row = (y - top) / Row;
      const auto& choices = session_.spec().choices;
      if (y >= top && x >= field.x && x < arrowBox_.x + arrowBox_.w && row < ListRowsShown &&
          size_t(row) < choices.size()) {
        fields_[0].setText(choices[size_t(row)]);
        focusField(0);
        changed(0);
        return;
      }
      draw();
      return;
    }
    for (size_t i = 0; i < fieldBoxes_.size(); ++i)
      if (fieldBoxes_[i].contains(x, y)) {
        focusField(i);
        draw();
        return;
      }
    if (arrowBox_.w > 0 && arrowBox_.contains(x, y)) {
      listOpen_ = true;
      draw();
      return;
    }
    for (size_t i = 0; i < buttonBoxes_.size(); ++i)
      if (buttonBoxes_[i].contains(x, y)) {
        pressButton(i);
        return;
      }
  }

  void button(Canvas& canvas, const Box& box, const std::string& label, bool enabled, bool focused = false,
              bool pressed = false) {
    canvas.fill(box, pressed ? ButtonPressed : ButtonFace);
    canvas.frame(box, focused ? Focus : enabled ? Ink : Grey);
    if (focused) canvas.frame({box.x + 1, box.y + 1, box.w - 2, box.h - 2}, Focus);
    const int32_t width = textWidth(face_.get(), label);
    canvas.text(face_.get(), box.x + (box.w - width) / 2, box.y + (box.h - Cell) / 2, label, enabled ? Ink : Grey, box);
  }

  void draw() {
    if (!window_) return;
    const DialogSpec& spec = session_.spec();
    Canvas canvas(width_, height_);
    const Box all{0, 0, width_, height_};
    canvas.fill(all, Background);
    if (isBox()) {
      drawIcon(canvas, Margin, Margin, spec.icon);
      for (size_t i = firstRow_; i < labels_.size() && i < firstRow_ + shownRows_; ++i)
        canvas.text(face_.get(), textBox_.x, textBox_.y + int32_t(i - firstRow_) * Row + (Row - Cell) / 2, labels_[i].text,
                    Ink, textBox_);
      if (barBox_.w > 0) {
        canvas.fill(barBox_, Track);
        canvas.fill(thumbBox(), Thumb);
      }
    } else {
      for (const Label& label : labels_) canvas.text(face_.get(), Margin, label.y + (Row - Cell) / 2, label.text, Ink, all);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Box& box = fieldBoxes_[i];
      canvas.fill(box, White);
      canvas.frame(box, i == focus_ ? Focus : Grey);
      const Box inner{box.x + 3, box.y + 3, box.w - 6, box.h - 6};
      std::vector<std::string> lines = splitLines(fields_[i].text());
      const size_t visible = fields_[i].multiline() ? MultilineRows : 1;
      const size_t first = lines.size() > visible ? lines.size() - visible : 0;
      for (size_t k = first; k < lines.size(); ++k) {
        const auto top = static_cast<int32_t>(inner.y + (k - first) * Row + (Row - 6 - Cell) / 2);
        if (k + 1 < lines.size() || i != focus_) {
          canvas.text(face_.get(), inner.x, top, lines[k], Ink, inner);
          continue;
        }
        // The caret's line scrolls so that the caret stays in the field.
        const std::string composing = fromUtf8(composition_);
        const int32_t advance = textWidth(face_.get(), lines[k]) + textWidth(face_.get(), composing);
        int32_t caret = canvas.text(face_.get(), scrolledStart(inner, advance), top, lines[k], Ink, inner);
        if (!composing.empty()) {
          const int32_t end = canvas.text(face_.get(), caret, top, composing, Composing, inner);
          canvas.fill({caret, top + Cell, end - caret, 1}, Composing);
          caret = end;
        }
        canvas.fill({caret, top, 1, Cell}, Ink);
      }
    }
    if (arrowBox_.w > 0) {
      button(canvas, arrowBox_, "", true);
      const int32_t cx = arrowBox_.x + arrowBox_.w / 2, cy = arrowBox_.y + arrowBox_.h / 2 - 2;
      for (int32_t k = 0; k < 5; ++k) canvas.fill({cx - 4 + k, cy + k, 9 - 2 * k, 1}, Ink);
    }
    if (isBox()) {
      for (size_t i = 0; i < buttonBoxes_.size(); ++i)
        button(canvas, buttonBoxes_[i], buttonLabels_[i], true, i == buttonFocus_, armed_ == int(i));
    } else {
      canvas.text(face_.get(), Margin, statusY_ + (Row - Cell) / 2, session_.status(), Ink, all);
      button(canvas, buttonBoxes_[0], buttonLabels_[0], session_.okEnabled());
      button(canvas, buttonBoxes_[1], buttonLabels_[1], true);
    }
    if (listOpen_) {
      const Box& field = fieldBoxes_[0];
      const int32_t shown = std::min<int32_t>(static_cast<int32_t>(spec.choices.size()), ListRowsShown);
      const Box list{field.x, field.y + field.h, arrowBox_.x + arrowBox_.w - field.x, shown * Row};
      canvas.fill(list, White);
      canvas.frame(list, Ink);
      for (int32_t k = 0; k < shown; ++k)
        canvas.text(face_.get(), list.x + 3, list.y + k * Row + (Row - Cell) / 2, spec.choices[size_t(k)], Ink, list);
    }
    canvas.present(window_);
  }

  DialogSession& session_;
  SDL_Window* window_;
  uint32_t windowId_ = 0;
  uint32_t ownerId_ = 0;  // the owner's SDL window, 0 for none
  Window* owner_ = nullptr;  // the owner, which takes the focus back; null for none
  int32_t width_ = 0;
  int32_t height_ = 0;
  int route_ = 0;
  std::unique_ptr<FontFace> face_;
  std::vector<Label> labels_;
  std::vector<Box> fieldBoxes_;
  std::vector<TextField> fields_;
  Box arrowBox_{};
  std::vector<Box> buttonBoxes_;
  std::vector<std::string> buttonLabels_;
  size_t buttonFocus_ = 0;  // the message-box form's focused button
  int armed_ = -1;          // the message-box form's button pressed and not yet let go; -1: none
  Box textBox_{};           // the message-box form's text, clipped to the rows shown
  Box barBox_{};            // its scroll bar; empty when every row is shown
  size_t shownRows_ = 0;
  size_t firstRow_ = 0;     // the first row shown
  bool dragging_ = false;   // the bar's thumb follows the pointer
  int32_t dragOffset_ = 0;  // from the thumb's top to the pointer
  int32_t statusY_ = 0;
  size_t focus_ = 0;
  std::string composition_;  // UTF-8 text the input method is composing
  bool listOpen_ = false;
  bool textInputWasOn_ = false;
  bool textInputStarted_ = false;
  std::atomic<bool> done_{false};
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
};

// The loop of a dialog shown on this thread: this thread's messages are
// handled as its own loop would (a quit is kept for that loop and cancels
// the dialog), SDL's events reach the dialog through the routes. A
// termination request cancels it too: the program is ending.
void runNested(DialogWindow& window, bool uiThread) {
  while (!window.done()) {
    if (terminationRequested()) return;
    if (uiThread) {
      Message message;
      while (!window.done() && peekMessage(&message)) {
        if (message.message == MsgQuit && !message.window) {
          postQuitMessage(static_cast<int>(message.wParam));
          return;
        }
        dispatchMessage(message);
      }
      pumpWindowEvents();
    } else {
      SDL_Event event;
      while (!window.done() && SDL_PollEvent(&event)) routeEvent(event);
    }
    glContextRepaintExposed();
    window.waitDone(5);
  }
}

}  // namespace

void writeBoxText(std::string_view caption, std::string_view text) {
  std::fprintf(stderr, "[%s] %s\n", toUtf8(caption).c_str(), toUtf8(text).c_str());
  std::fflush(stderr);
}

bool dialogRunOnScreen(void* owner, DialogSession& session) {
  const ThreadId ui = uiThreadId();
  const ThreadId self = currentThreadId();
  if (ui != 0 && ui != self) {
    // Video belongs to the UI thread: it opens, drives and closes the window
    // while this thread waits (running what is sent to it meanwhile). Only a
    // UI thread with windows runs the message loop that drives one.
    if (!uiThreadHasWindows()) return false;
    if (terminationRequested()) {
      session.pressCancel();
      return true;
    }
    std::unique_ptr<DialogWindow> window;
    intptr_t opened = 0;
    if (!sendCall(ui, [&] { window = DialogWindow::open(owner, session); return intptr_t{window != nullptr}; }, &opened) ||
        !opened)
      return false;
    while (!window->done()) {
      if (!threadHasQueue(ui)) {
        // The UI thread has ended (the process is closing): nobody will answer,
        // and its window went with it.
        window.release();
        session.pressCancel();
        return true;
      }
      // A termination request: the program is ending, and this thread must
      // be free to stop. The UI thread closes the window; the dialog is
      // cancelled unless a button closed it first.
      if (terminationRequested()) break;
      if (threadHasQueue(self)) serviceSentCalls();
      // This thread draws no frames meanwhile: a game window it draws with
      // GL that the box (or another window) uncovered gets its last picture
      // again.
      glContextRepaintExposed();
      window->waitDone(20);
    }
    bool unanswered = false;
    const bool closed = sendCall(ui, [&] {
      unanswered = !window->done();
      window.reset();
      return intptr_t{0};
    }, nullptr);
    if (!closed) {
      // The UI thread went meanwhile, and its window with it.
      unanswered = !window->done();
      window.release();
    }
    if (unanswered) session.pressCancel();
    return true;
  }
  // Here: on the UI thread in a nested loop, or, before video is up (no
  // window of the game's exists yet), with video brought up for the dialog
  // alone.
  if (terminationRequested()) {
    session.pressCancel();
    return true;
  }
  const bool ownVideo = ui == 0;
  if (ownVideo) {
    setVideoHints();  // as for the game's own video
    if (!videoUp()) return false;
  }
  bool shown = false;
  if (std::unique_ptr<DialogWindow> window = DialogWindow::open(owner, session)) {
    shown = true;
    runNested(*window, ui == self);
    if (!window->done()) session.pressCancel();
  }
  if (ownVideo) videoDown();
  return shown;
}

}  // namespace sys::detail
