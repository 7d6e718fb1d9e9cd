// The debug windows drawn on screen (see debug_window_view.h). UI thread
// only, except DebugViewRequestRedraw.
//
// Each window is drawn into a picture of its client size and handed to its
// SDL window's presenter (sys/window_present.h). The status window has a
// menu bar (one checkable item per output window, newest at the left, then
// the popup "ウインドウ") over a list without titles; an output window is a
// list with column titles; rows are grid-lined and a row's text is cut at
// its column's edge. A watch row being edited shows a framed edit field with
// the text typed so far in its value column.
//
// The view copies what it draws from the models under their lock and draws
// with the lock released, so a print never waits for a draw.
#include "core/debug_window_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/debug_tool.h"
#include "core/debug_window.h"
#include "core/engine_state.h"
#include "media/font/system_face.h"
#include "sys/debug_output.h"
#include "sys/font_face.h"
#include "sys/text_codec.h"
#include "sys/thread.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "sys/window_present.h"

#ifndef TEV_CODE_PAGE
// Any value other than 936 selects the Japanese language tag for the font and Cp932 for typed
// text; 936 selects the Chinese tag and Cp936.
#define TEV_CODE_PAGE 932
#endif

namespace tev {
namespace {

// Posted to the status window: look at the models again.
constexpr uint32_t ViewMsgRedraw = sys::MsgUser + 0x33;
// Posted to the status window by its "終了" item: the shut-down removes every
// window of the view, so it runs after the click's handling, not inside it.
constexpr uint32_t ViewMsgEnd = sys::MsgUser + 0x34;

// Pixel values written straight into a Canvas and handed to the presenter; DrawText blends only
// their low 24 bits and writes 0xFF into the top byte.
constexpr uint32_t ColourBackground = 0xFFFFFFFFu;
constexpr uint32_t ColourBar = 0xFFF0F0F0u;
constexpr uint32_t ColourGrid = 0xFFC8C8C8u;
constexpr uint32_t ColourFrame = 0xFF808080u;
constexpr uint32_t ColourText = 0xFF000000u;
constexpr uint32_t ColourChecked = 0xFFCCE4F7u;
constexpr uint32_t ColourEdit = 0xFF0050C0u;

// Space on each side of a menu item; PlaceMenu makes an item twice this, plus the check box and
// its 4-pixel gap, plus its text width.
constexpr int32_t MenuPadding = 6;
constexpr int32_t MenuCheckBox = 9;
constexpr int32_t PopupWidth = 110;
// Rows scrolled for each wheel notch of 120 units.
constexpr int32_t WheelRows = 3;
// Create raises a saved width or height below this to it, so a placement of size 0 still gives a
// window that can be grabbed.
constexpr int32_t SmallestSide = 40;

// Find matches Status and Tool by kind alone, so at most one of each is looked up; Output views
// are told apart by key.
enum class Kind { Status, Output, Tool };

// Width is in pixels; DrawRows and DrawHeader advance x by it, so the columns' sum sets where the
// last grid line falls.
struct Column {
  const char* title;
  int32_t width;
};

// Holds the window's key as its command, so a click on the item goes straight to
// DebugStatusCommand as a toggle.
struct MenuItem {
  int32_t id = 0;  // an output window's key (0 is the engine's own "system")
  std::string text;
  bool checked = false;
  bool popup = false;  // the popup "ウインドウ", not a window's item
  // The defaulted comparison lets DebugViewSync compare whole menus and redraw the status window
  // only when one item differs.
  bool operator==(const MenuItem&) const = default;
};

// What one SDL window shows, as last copied from its model.
struct ViewWindow {
  Kind kind = Kind::Output;
  int32_t key = 0;  // the output window's key; the tool's number for Kind::Tool
  // Owned by this view: Destroy frees it, and Draw skips the view while it is null.
  sys::Window* window = nullptr;
  int32_t width = 0;  // client size
  int32_t height = 0;
  // The shown state last pushed to SDL, so windowShow is called only when the model's flag
  // changes.
  bool visible = false;
  bool dirty = true;          // to be drawn at the next look
  // Compared with the model's changes count in DebugViewSync; the rows are copied again only when
  // the two differ.
  uint32_t modelChanges = 0;  // the model's change count when last copied
  // False until the first copy, so a new view takes the model's rows even when both counts are 0.
  bool copied = false;
  // Counts frames handed to the presenter; DebugViewDrawCount reports it.
  uint32_t draws = 0;
  // Set once when the view is made; modes other than log and watch become label-and-text, matching
  // the model's rule.
  uint8_t mode = DebugModeLog;
  std::vector<DebugRow> rows;
  // Starts at -1 so the model's first value differs and runs KeepInView.
  int32_t scrollRow = -1;  // the model's row to keep in view
  // Moved by the wheel and by KeepInView; DrawRows starts at this model row.
  int32_t topRow = 0;      // the first row shown
};

// Pixels are row-major, width times height; every drawing call clips to these bounds.
struct Canvas {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;

  // Clips the rectangle to the canvas; e.g. Fill(-5, 2, 10, 1) on a 100-wide canvas colours
  // columns 0 to 4 of row 2, and a rectangle wholly outside draws nothing.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    const int32_t left = std::max(x, 0), right = std::min(x + w, width);
    const int32_t top = std::max(y, 0), bottom = std::min(y + h, height);
    if (left >= right) return;
    for (int32_t row = top; row < bottom; ++row)
      std::fill(pixels.begin() + size_t(row) * width + left, pixels.begin() + size_t(row) * width + right, colour);
  }
  // Four one-pixel lines inside the rectangle; with a width or height of 1 the lines overlap.
  void Frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    Fill(x, y, w, 1, colour);
    Fill(x, y + h - 1, w, 1, colour);
    Fill(x, y, 1, h, colour);
    Fill(x + w - 1, y, 1, h, colour);
  }
};

// UI thread only.
struct View {
  // Creation order; Find returns the first match, and DebugViewSync draws them in this order.
  std::vector<std::unique_ptr<ViewWindow>> windows;
  std::unique_ptr<SystemFace> face;
  // Only one attempt is made to open the face, so a missing font is not retried at every draw.
  bool faceTried = false;
  // 4096 bytes lent to every Glyph call in TextWidth and DrawText.
  std::vector<uint8_t> scratch = std::vector<uint8_t>(64 * 64);
  // The status window's rows and menu as last drawn.
  std::array<std::string, DebugStatusRowCount> statusValues;
  // The menu as last drawn; StatusClick and DebugViewMenuItemRect place items from it, so hits
  // match what is on screen.
  std::vector<MenuItem> menu;
  bool popupOpen = false;
  // The watch row being edited (the model's) and the text typed so far.
  int32_t editKey = -1;
  int32_t editRow = -1;
  std::string editText;
  // True while SDL text input is started, so StopTyping stops it exactly once.
  bool typing = false;  // SDL's text input is on for the edit
  // The last copy of the model's tool view; its changes count decides whether the dialog redraws.
  DebugToolView tool;
  // Copied from the model each sync: that output window neither takes new rows nor draws until the
  // pause ends.
  int32_t pausedKey = -1;
};

// Kept to the process's end: its font face must not be closed after the
// font library's own state has gone at exit.
View& TheView() {
  static View* view = new View;
  return *view;
}

// Set by the first DebugViewRequestRedraw and cleared by DebugViewSync, so at most one redraw
// message waits at a time.
std::atomic<bool> g_redrawRequested{false};
// The status window, the target of redraw messages; atomic because DebugViewRequestRedraw reads it
// from any thread.
std::atomic<sys::Window*> g_wakeWindow{nullptr};

// False before video is up, so DebugViewSync and DebugViewClose do nothing then.
bool OnUiThread() { return sys::videoIsUp() && sys::uiThreadId() == sys::currentThreadId(); }

// For Status and Tool the key is ignored, so Find(Kind::Tool, 0) finds the dialog whatever tool
// number it holds.
ViewWindow* Find(Kind kind, int32_t key) {
  for (auto& view : TheView().windows)
    if (view->kind == kind && (kind != Kind::Output || view->key == key)) return view.get();
  return nullptr;
}

// ---- Text ----

SystemFace* Face() {
  View& view = TheView();
  if (!view.face && !view.faceTried) {
    view.faceTried = true;
    // The dialogs' font: the proportional gothic face at 9 points.
    sys::FontFaceRequest request;
    request.family = "ＭＳ Ｐゴシック";
    // The language tag follows the code page the engine reads its bytes in.
    request.language = TEV_CODE_PAGE == 936 ? "zh-cn" : "ja";
    request.cellHeight = DebugViewGlyphCell;
    std::unique_ptr<sys::FontFace> face = sys::FontFace::open(request);
    if (face) {
      view.face = std::make_unique<SystemFace>(2, DebugViewGlyphCell, std::move(face));
    } else {
      // With no face, TextWidth gives 0 and DrawText draws nothing, so menu items shrink to
      // padding and check box but clicks still work.
      sys::debugOutput("debug windows: no font face; the windows show no text\n");
    }
  }
  return view.face.get();
}

// Character codes of system bytes (a lead byte and its trail byte make one).
template <typename Visit>
void ForEachCode(const std::string& text, Visit visit) {
  // A lead byte in the last position has no trail byte and is visited alone as a one-byte code;
  // e.g. bytes 0x82 0xA0 become the single code 0x82A0.
  for (size_t at = 0; at < text.size(); ++at) {
    uint32_t code = static_cast<uint8_t>(text[at]);
    if (IsLeadByte(static_cast<uint8_t>(code)) && at + 1 < text.size()) code = code << 8 | static_cast<uint8_t>(text[++at]);
    visit(code);
  }
}

// The sum of the glyphs' cell advances, the same x that DrawText reaches when nothing is cut.
int32_t TextWidth(const std::string& text) {
  SystemFace* face = Face();
  if (!face) return 0;
  View& view = TheView();
  int32_t width = 0;
  ForEachCode(text, [&](uint32_t code) {
    width += face->Glyph(code, view.scratch.data(), view.scratch.size()).metrics.gmCellIncX;
  });
  return width;
}

// Draws text on one line whose cell starts at (x, top), cut at clipRight.
// Returns the x after the text.
int32_t DrawText(Canvas& canvas, int32_t x, int32_t top, int32_t clipRight, const std::string& text,
                 uint32_t colour = ColourText) {
  SystemFace* face = Face();
  if (!face) return x;
  View& view = TheView();
  // Glyph bitmaps are placed from the baseline, which lies the face's ascent below the cell's top.
  const int32_t baseline = top + face->metrics().ascent;
  const int32_t right = std::min(clipRight, canvas.width);
  ForEachCode(text, [&](uint32_t code) {
    // Once x reaches the clip edge the remaining glyphs are skipped; a glyph starting left of it
    // is still cut pixel by pixel below.
    if (x >= right) return;
    const CachedGlyph& glyph = face->Glyph(code, view.scratch.data(), view.scratch.size());
    const int32_t rows = static_cast<int32_t>(glyph.metrics.gmBlackBoxY);
    const int32_t width = static_cast<int32_t>(glyph.metrics.gmBlackBoxX);
    // Bytes per bitmap row, taken from the byte count; a glyph with no rows (a space) gets 0 and
    // draws nothing.
    const int32_t stride = rows > 0 ? static_cast<int32_t>(glyph.byteCount) / rows : 0;
    const int32_t left = x + glyph.metrics.gmptGlyphOriginX;
    const int32_t glyphTop = baseline - glyph.metrics.gmptGlyphOriginY;
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t py = glyphTop + j;
      if (py < 0 || py >= canvas.height) continue;
      for (int32_t i = 0; i < width; ++i) {
        const int32_t px = left + i;
        if (px < 0 || px >= right) continue;
        // Levels above 64 are held at 64; the weight then is level times 4 minus 1, so 64 gives
        // 255 (full text colour) and 32 gives 127.
        const uint32_t level = std::min<uint32_t>(glyph.levels[size_t(j) * stride + i], 64);
        if (level == 0) continue;
        // Coverage 1 to 64 over the background, as the glyph pass weighs it.
        const uint32_t alpha = level * 4 - 1;
        uint32_t& pixel = canvas.pixels[size_t(py) * canvas.width + px];
        uint32_t blended = 0xFF000000u;
        // Each of the three colour bytes becomes (d·(255−a) + t·a)/255; with a = 255 the text byte
        // t comes out unchanged.
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t d = (pixel >> shift) & 0xFF, t = (colour >> shift) & 0xFF;
          blended |= ((d * (255 - alpha) + t * alpha) / 255) << shift;
        }
        pixel = blended;
      }
    }
    // Advances by the cell width even for glyphs cut at the edge, so the returned x matches
    // TextWidth.
    x += glyph.metrics.gmCellIncX;
  });
  return x;
}

// The glyph cell inside a row, clear of the grid line at the row's bottom.
int32_t CellTop(int32_t rowTop) { return rowTop + (DebugViewRowHeight - 1 - DebugViewGlyphCell) / 2; }

// ---- Layout ----

std::vector<Column> ColumnsOf(const ViewWindow& view) {
  // Widths in pixels; the status list has a short label column and a wide value column.
  if (view.kind == Kind::Status) return {{"status", 60}, {"status2", 300}};
  if (view.kind == Kind::Tool && view.key == DebugToolCamera) return {{"", 180}, {"", 260}};
  if (view.kind == Kind::Tool) return {{"", 90}, {"", 250}};
  // Log windows have one column, so DrawRows shows only the label of each row; every other mode
  // shows label and value.
  if (view.mode == DebugModeLog) return {{"CONTENT", 200}};
  return {{"VARIABLE", 60}, {"STATE", 100}};
}

// The status list starts under its menu bar, an output list under its column titles, a tool dialog
// at the top.
int32_t ListTop(const ViewWindow& view) {
  return view.kind == Kind::Status ? DebugViewMenuHeight : view.kind == Kind::Output ? DebugViewHeaderHeight : 0;
}

// At least 1 even when the window is shorter than one row, so KeepInView and the wheel's limit
// stay sensible.
int32_t VisibleRows(const ViewWindow& view) {
  return std::max<int32_t>(1, (view.height - ListTop(view)) / DebugViewRowHeight);
}

// The menu bar's items, left to right, with their rectangles.
struct PlacedItem {
  int32_t id;
  bool popup;
  sys::Rect rect;
};
// Items run left to right from x = 2, each as wide as padding, check box and text; e.g. a text 30
// pixels wide gives 6+6+13+30 = 55, and the next item starts 55 pixels further on.
std::vector<PlacedItem> PlaceMenu(const std::vector<MenuItem>& menu) {
  std::vector<PlacedItem> placed;
  int32_t x = 2;
  for (const MenuItem& item : menu) {
    const int32_t check = item.popup ? 0 : MenuCheckBox + 4;
    const int32_t width = MenuPadding * 2 + check + TextWidth(item.text);
    placed.push_back({item.id, item.popup, {x, 1, x + width, DebugViewMenuHeight - 1}});
    x += width;
  }
  return placed;
}

// Same order as PopupText and the popup rows of PopupItemRect.
constexpr int32_t PopupCommands[3] = {DebugMenuShowAll, DebugMenuHideAll, DebugMenuEnd};
const char* PopupText(int32_t index) {
  // Converted once; the static array keeps the converted texts for every later call.
  static const char* const texts[3] = {sys::cp932("全て表示"), sys::cp932("全て非表示"), sys::cp932("終了")};
  return texts[index];
}

// The popup hangs under the last menu item, which DebugViewSync always appends as the popup item;
// rows stack down from the menu bar's bottom, PopupWidth wide; an empty menu puts it at x = 0.
sys::Rect PopupItemRect(const std::vector<MenuItem>& menu, int32_t index) {
  const std::vector<PlacedItem> placed = PlaceMenu(menu);
  const int32_t left = placed.empty() ? 0 : placed.back().rect.left;
  const int32_t top = DebugViewMenuHeight + index * DebugViewRowHeight;
  return {left, top, left + PopupWidth, top + DebugViewRowHeight};
}

// Half-open: the right and bottom edges lie outside.
bool Inside(const sys::Rect& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The camera dialog's buttons: text and the vectors each resets.
struct ToolButton {
  const char* text;
  int32_t resets;
};
// The masks go to DebugToolCameraReset; the fourth button combines all three.
const ToolButton* CameraButtons() {
  static const ToolButton buttons[4] = {
      {sys::cp932("from リセット"), CameraResetEye},
      {sys::cp932("at リセット"), CameraResetAt},
      {sys::cp932("wup リセット"), CameraResetUp},
      {sys::cp932("ALL リセット"), CameraResetEye | CameraResetAt | CameraResetUp},
  };
  return buttons;
}
// The first three rows of the camera dialog hold the vectors; ToolRows leaves three blank rows
// after them for the buttons.
constexpr int32_t CameraFieldRows = 3;
// Two buttons per row, 120 pixels apart and 112 wide; e.g. index 3 lies in the second button row
// and second column, at x = 126.
sys::Rect CameraButtonRect(int32_t index) {
  const int32_t top = CameraFieldRows * DebugViewRowHeight + 6 + (index / 2) * (DebugViewRowHeight + 6);
  const int32_t left = 6 + (index % 2) * 120;
  return {left, top, left + 112, top + DebugViewRowHeight + 2};
}

// ---- Drawing ----

void DrawRows(Canvas& canvas, const ViewWindow& view, const std::vector<DebugRow>& rows, int32_t first) {
  const std::vector<Column> columns = ColumnsOf(view);
  const int32_t top = ListTop(view);
  const View& state = TheView();
  // Only the output window whose key matches the view's edit shows the edit field.
  const bool editing = view.kind == Kind::Output && state.editKey == view.key;
  int32_t y = top;
  // A negative first row counts as 0; drawing stops at the last row or below the canvas's bottom.
  for (size_t index = static_cast<size_t>(std::max(first, 0)); index < rows.size() && y < canvas.height; ++index) {
    int32_t x = 0;
    // A dialog's help line (no value) runs across the whole width.
    const bool wide = view.kind == Kind::Tool && rows[index].value.empty();
    for (size_t column = 0; column < (wide ? 1 : columns.size()); ++column) {
      const int32_t right = wide ? canvas.width : x + columns[column].width;
      // Compares the model row index, not the screen slot, so scrolling keeps the field on the
      // edited row.
      const bool editField = editing && column == 1 && static_cast<int32_t>(index) == state.editRow;
      const std::string& text = column == 0 ? rows[index].label : rows[index].value;
      if (editField) {
        canvas.Frame(x + 1, y + 1, columns[column].width - 2, DebugViewRowHeight - 2, ColourEdit);
        // Shows the text typed so far, not the row's stored value, which the model changes only
        // when the edit ends.
        const int32_t end = DrawText(canvas, x + 4, CellTop(y), right - 2, state.editText);
        canvas.Fill(end + 1, y + 3, 1, DebugViewRowHeight - 6, ColourText);  // the caret
      } else {
        DrawText(canvas, x + 4, CellTop(y), right - 1, text);
      }
      // The next column starts where this one's clip edge was; for a wide row that is the canvas
      // width.
      x = right;
    }
    y += DebugViewRowHeight;
  }
  // Grid lines: under every row slot and at every column's right edge.
  for (int32_t line = top + DebugViewRowHeight - 1; line < canvas.height; line += DebugViewRowHeight)
    canvas.Fill(0, line, canvas.width, 1, ColourGrid);
  // Tool dialogs have no column lines, only row lines.
  if (view.kind == Kind::Tool) return;
  int32_t x = 0;
  // Column lines sit at the running sum of widths, one pixel inside each edge; lines past the
  // canvas are clipped.
  for (const Column& column : columns) {
    x += column.width;
    canvas.Fill(x - 1, top, 1, canvas.height - top, ColourGrid);
  }
}

// Drawn after the rows; the rows start at ListTop, below this bar.
void DrawHeader(Canvas& canvas, const ViewWindow& view) {
  canvas.Fill(0, 0, canvas.width, DebugViewHeaderHeight, ColourBar);
  canvas.Fill(0, DebugViewHeaderHeight - 1, canvas.width, 1, ColourFrame);
  int32_t x = 0;
  for (const Column& column : ColumnsOf(view)) {
    // The titles are centred vertically in the bar and cut at their column's edge.
    DrawText(canvas, x + 4, (DebugViewHeaderHeight - DebugViewGlyphCell) / 2, x + column.width - 1, column.title);
    x += column.width;
    canvas.Fill(x - 1, 0, 1, DebugViewHeaderHeight, ColourFrame);
  }
}

// The menu and its placed rectangles share an order, so they are walked by the same index.
void DrawMenu(Canvas& canvas) {
  const View& state = TheView();
  canvas.Fill(0, 0, canvas.width, DebugViewMenuHeight, ColourBar);
  canvas.Fill(0, DebugViewMenuHeight - 1, canvas.width, 1, ColourFrame);
  const std::vector<PlacedItem> placed = PlaceMenu(state.menu);
  for (size_t i = 0; i < placed.size(); ++i) {
    const MenuItem& item = state.menu[i];
    const sys::Rect& rect = placed[i].rect;
    int32_t x = rect.left + MenuPadding;
    if (!item.popup) {
      // A checkable item: a box, filled while its window is shown.
      const int32_t boxTop = (DebugViewMenuHeight - MenuCheckBox) / 2;
      // A checked item gets a tinted background across its rectangle, then a filled box.
      if (item.checked) canvas.Fill(rect.left + 1, rect.top, rect.right - rect.left - 2, rect.bottom - rect.top, ColourChecked);
      canvas.Frame(x, boxTop, MenuCheckBox, MenuCheckBox, ColourFrame);
      if (item.checked) canvas.Fill(x + 2, boxTop + 2, MenuCheckBox - 4, MenuCheckBox - 4, ColourText);
      x += MenuCheckBox + 4;
    } else if (state.popupOpen) {
      canvas.Frame(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, ColourFrame);
    }
    DrawText(canvas, x, (DebugViewMenuHeight - DebugViewGlyphCell) / 2, rect.right, item.text);
  }
}

// Drawn last in Draw, so the popup covers the status rows under it.
void DrawPopup(Canvas& canvas) {
  const View& state = TheView();
  for (int32_t index = 0; index < 3; ++index) {
    const sys::Rect rect = PopupItemRect(state.menu, index);
    canvas.Fill(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, ColourBar);
    DrawText(canvas, rect.left + MenuPadding, CellTop(rect.top), rect.right, PopupText(index));
  }
  const sys::Rect first = PopupItemRect(state.menu, 0), last = PopupItemRect(state.menu, 2);
  // One frame around all three rows together.
  canvas.Frame(first.left, first.top, first.right - first.left, last.bottom - first.top, ColourFrame);
}

// Values joined by three spaces; e.g. {1, 2} gives "1   2".
std::string Numbers(std::initializer_list<int32_t> values) {
  std::string text;
  for (int32_t value : values) text += (text.empty() ? "" : "   ") + std::to_string(value);
  return text;
}

// "%f" prints six decimals; 96 bytes leave room for three such numbers and the spaces.
std::string Floats(const float (&vector)[3]) {
  char text[96];
  std::snprintf(text, sizeof(text), "%f   %f   %f", vector[0], vector[1], vector[2]);
  return text;
}

// The rows of a tool dialog: its fields as label and value, then its help lines.
std::vector<DebugRow> ToolRows(const DebugToolView& tool) {
  std::vector<DebugRow> rows;
  if (tool.dialog == DebugToolCamera) {
    rows.push_back({sys::cp932("from ( カメラの座標 )"), Floats(tool.eye)});
    rows.push_back({sys::cp932("at ( 注視点・目標の座標 )"), Floats(tool.at)});
    rows.push_back({sys::cp932("wup ( カメラの上方向 )"), Floats(tool.up)});
    // Pads to six rows; the blank rows are drawn over by the button band in Draw.
    rows.resize(CameraFieldRows + 3);  // the reset buttons' place
    rows.push_back({sys::cp932("X + ←→ ( カメラのＸ座標移動 )"), ""});
    rows.push_back({sys::cp932("Y + ↑↓ ( カメラのＹ座標移動 )"), ""});
    rows.push_back({sys::cp932("Z + ↑↓ ( カメラのＺ座標移動 )"), ""});
    rows.push_back({sys::cp932("SHIFTキーを押しながらだと、atを操作します。"), ""});
    rows.push_back({sys::cp932("CTRLキーを押しながらだと、wupを操作します。"), ""});
    return rows;
  }
  // Any dialog other than the camera's shows the sprite rows.
  const int32_t* p = tool.pos;
  const int32_t* m = tool.move;
  rows.push_back({"mouse", Numbers({tool.mouseX, tool.mouseY})});
  rows.push_back({"sprite", tool.name});
  rows.push_back({"pos", Numbers({p[0], p[1], p[2]})});
  rows.push_back({"move", Numbers({m[0], m[1], m[2]})});
  // Added in int32_t, component by component.
  rows.push_back({"pos + move", Numbers({p[0] + m[0], p[1] + m[1], p[2] + m[2]})});
  rows.push_back({"scale", std::to_string(tool.scale)});
  rows.push_back({"Layer", std::to_string(tool.layer)});
  rows.push_back({"rotate", Numbers({tool.rotate[0], tool.rotate[1], tool.rotate[2]})});
  rows.push_back({"rot move", Numbers({tool.rotateMove[0], tool.rotateMove[1], tool.rotateMove[2]})});
  rows.push_back({sys::cp932("Z軸移動  SHIFT+↑↓ / +ALTキー 移動速度を遅くする"), ""});
  rows.push_back({sys::cp932("Z回転  A D / X回転  U O / Y回転 J L + SHIFT"), ""});
  return rows;
}

// Builds a fresh canvas from the copies held by the view, so no lock is taken while drawing.
void Draw(ViewWindow& view) {
  // Returns with dirty still set, so a view with no size yet draws at the first sync after it gets
  // one.
  if (!view.window || view.width <= 0 || view.height <= 0) return;
  View& state = TheView();
  Canvas canvas;
  canvas.width = view.width;
  canvas.height = view.height;
  canvas.pixels.assign(size_t(view.width) * view.height, ColourBackground);
  switch (view.kind) {
    case Kind::Status: {
      std::vector<DebugRow> rows(DebugStatusRowCount);
      for (int32_t row = 0; row < DebugStatusRowCount; ++row) rows[row] = {DebugStatusLabel(row), state.statusValues[row]};
      // The rows are drawn first so the menu bar and an open popup lie over them.
      DrawRows(canvas, view, rows, 0);
      DrawMenu(canvas);
      if (state.popupOpen) DrawPopup(canvas);
      break;
    }
    case Kind::Output:
      // Output rows start at topRow, the first model row shown.
      DrawRows(canvas, view, view.rows, view.topRow);
      DrawHeader(canvas, view);
      break;
    case Kind::Tool: {
      std::vector<DebugRow> rows = ToolRows(state.tool);
      DrawRows(canvas, view, rows, 0);
      if (state.tool.dialog == DebugToolCamera) {
        // A plain band over the three blank rows, then the four buttons on it.
        canvas.Fill(0, CameraFieldRows * DebugViewRowHeight, canvas.width, 3 * DebugViewRowHeight, ColourBar);
        for (int32_t index = 0; index < 4; ++index) {
          const sys::Rect rect = CameraButtonRect(index);
          canvas.Fill(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, ColourBackground);
          canvas.Frame(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, ColourFrame);
          const std::string text = CameraButtons()[index].text;
          // Centres the text, but at least 2 pixels from the button's left edge when it is wider
          // than the button.
          const int32_t x = rect.left + std::max(2, (rect.right - rect.left - TextWidth(text)) / 2);
          DrawText(canvas, x, rect.top + 3, rect.right - 2, text);
        }
      }
      break;
    }
  }
  const sys::Rect destination{0, 0, view.width, view.height};
  // presentPending runs unless the presenter refused the frame.
  if (sys::presentFrame(view.window, canvas.pixels.data(), view.width, view.height, view.width, destination,
                        sys::PresentScale::Nearest) != sys::PresentStatus::Refused)
    sys::presentPending(view.window);
  // Cleared even when the frame was refused, so the view waits for the next change before drawing
  // again.
  view.dirty = false;
  ++view.draws;
}

// ---- Input ----

void StopTyping() {
  // The text is cleared even when no typing was on.
  View& state = TheView();
  if (state.typing) sys::textInputStop();
  state.typing = false;
  state.editText.clear();
}

// The end of an edit: Enter stores the text, Escape forgets it.
void EndEdit(bool store) {
  View& state = TheView();
  // No edit is running: nothing to end.
  if (state.editKey < 0) return;
  // Copied first, because StopTyping clears the typed text; the view's edit key is cleared later,
  // by DebugViewSync, once the model's edit has ended.
  const std::string text = state.editText;
  StopTyping();
  if (store) {
    DebugWatchEditEnd(text);
  } else {
    DebugWatchEditCancel();
  }
}

void Type(char32_t codePoint) {
  View& state = TheView();
  // Control characters are dropped; Enter, Escape and Backspace arrive as key-down messages
  // instead.
  if (state.editKey < 0 || codePoint < 0x20) return;
  if (codePoint >= 0x10000) return;  // no such character in the system's bytes
  std::string utf8;
  sys::appendUtf8(utf8, codePoint);
  const std::string bytes =
      sys::fromUtf8(utf8, TEV_CODE_PAGE == 936 ? sys::CodePage::Cp936 : sys::CodePage::Cp932);
  // A character that would take the text past 63 bytes is dropped whole, so a two-byte character
  // is never split; e.g. at 62 bytes a two-byte character is refused.
  if (state.editText.size() + bytes.size() > DebugEditTextLimit) return;
  state.editText += bytes;
}

// Walks from the start because a trail byte cannot be told from a lead byte backwards; the text is
// cut at the start of its last character, one or two bytes; empty text stays empty.
void Backspace() {
  View& state = TheView();
  size_t last = 0, at = 0;
  while (at < state.editText.size()) {
    last = at;
    at += IsLeadByte(static_cast<uint8_t>(state.editText[at])) && at + 1 < state.editText.size() ? 2 : 1;
  }
  state.editText.resize(last);
}

void StatusClick(int32_t x, int32_t y) {
  View& state = TheView();
  const bool wasOpen = state.popupOpen;
  // Any click in the status window closes an open popup.
  state.popupOpen = false;
  // Popup rows are hit only while the popup was open before this click.
  if (wasOpen) {
    for (int32_t index = 0; index < 3; ++index) {
      if (!Inside(PopupItemRect(state.menu, index), x, y)) continue;
      if (PopupCommands[index] == DebugMenuEnd) {
        sys::postMessage(DebugViewWindow(DebugViewStatusKey), ViewMsgEnd, 0, 0);
      } else {
        DebugStatusCommand(PopupCommands[index]);
      }
      // A hit on a popup row does not reach the menu bar below it.
      return;
    }
  }
  for (const PlacedItem& item : PlaceMenu(state.menu)) {
    if (!Inside(item.rect, x, y)) continue;
    if (item.popup) {
      // Clicking the popup item opens a closed popup and closes an open one.
      state.popupOpen = !wasOpen;
    } else {
      // A window's item sends its key, which DebugStatusCommand treats as a toggle of that window.
      DebugStatusCommand(item.id);
    }
    return;
  }
}

void ToolClick(int32_t x, int32_t y) {
  // Only the camera dialog has buttons.
  if (TheView().tool.dialog != DebugToolCamera) return;
  for (int32_t index = 0; index < 4; ++index) {
    if (!Inside(CameraButtonRect(index), x, y)) continue;
    DebugToolCameraReset(CameraButtons()[index].resets);
    // The keys belong to the game window again.
    if (g_system && g_system->mainWindow) sys::windowRaise(g_system->mainWindow);
    return;
  }
}

// Clicks above the list (the column titles) start no edit.
void OutputDoubleClick(ViewWindow& view, int32_t y) {
  if (y < ListTop(view)) return;
  // The model row under the click, counted from the first row shown.
  const int32_t row = view.topRow + (y - ListTop(view)) / DebugViewRowHeight;
  // A running edit ends with its text stored before another starts.
  EndEdit(true);
  // The model decides; a refused row leaves no edit running.
  if (!DebugWatchEditBegin(view.key, row)) return;
  View& state = TheView();
  state.editKey = view.key;
  state.editRow = row;
  state.editText.clear();
  state.typing = true;
  sys::textInputStart();
}

// Reads the window's outer rectangle; only the status and output windows keep a placement, tool
// dialogs do not.
void Placed(ViewWindow& view) {
  sys::Rect rect{};
  if (!sys::windowGetRect(view.window, &rect)) return;
  const DebugPlacement placement{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  if (view.kind == Kind::Status) DebugStatusWindowPlace(placement);
  if (view.kind == Kind::Output) DebugOutputWindowPlace(view.key, placement);
}

intptr_t Procedure(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* view = static_cast<ViewWindow*>(sys::windowUserData(window));
  // Messages for a window with no view attached, and its create and destroy, are ignored.
  if (!view || message == sys::MsgCreate || message == sys::MsgDestroy) return 0;
  // The low and high words of lParam as signed 16-bit numbers: the mouse position, or the client
  // size in MsgSize.
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
  const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    // Only a wake-up; the sync below does the work.
    case ViewMsgRedraw: break;
    // Runs the end command here, after the click that posted it has been handled.
    case ViewMsgEnd: DebugStatusCommand(DebugMenuEnd); return 0;
    case sys::MsgClose:
      // Closing an output window hides it; the status window and the tool
      // dialogs have no close of their own.
      if (view->kind == Kind::Output) DebugOutputWindowToggle(view->key);
      break;
    // A move changes no pixels, so it stores the placement and returns without a sync.
    case sys::MsgMove: Placed(*view); return 0;
    case sys::MsgSize:
      // A minimised window keeps its last size, so no zero size is stored.
      if (wParam == sys::SizeMinimized) return 0;
      view->width = x;
      view->height = y;
      view->dirty = true;
      Placed(*view);
      break;
    case sys::MsgLButtonDown:
      if (view->kind == Kind::Status) StatusClick(x, y);
      if (view->kind == Kind::Tool) ToolClick(x, y);
      // A click in an output window ends a running edit, storing its text.
      if (view->kind == Kind::Output && TheView().editKey >= 0) EndEdit(true);
      view->dirty = true;
      break;
    case sys::MsgLButtonDblClk:
      if (view->kind == Kind::Output) OutputDoubleClick(*view, y);
      if (view->kind == Kind::Status) StatusClick(x, y);  // a quick second click is a click too
      view->dirty = true;
      break;
    case sys::MsgMouseWheel:
      if (view->kind == Kind::Output) {
        // The wheel delta is the signed high word of wParam, 120 per notch; e.g. a delta of 240
        // with topRow 10 gives 10 − 6 = 4.
        const int32_t notches = static_cast<int16_t>((wParam >> 16) & 0xFFFF) / 120;
        // The highest topRow that still fills the window, or 0 when all rows fit.
        const int32_t last = std::max<int32_t>(0, static_cast<int32_t>(view->rows.size()) - VisibleRows(*view));
        view->topRow = std::clamp(view->topRow - notches * WheelRows, 0, last);
        view->dirty = true;
      }
      break;
    case sys::MsgChar:
      // Characters are ignored, and no sync runs, while no edit is open.
      if (TheView().editKey < 0) return 0;
      Type(static_cast<char32_t>(wParam));
      // Marks the edited window, which may differ from the window that got the message.
      if (ViewWindow* edited = Find(Kind::Output, TheView().editKey)) edited->dirty = true;
      break;
    case sys::MsgKeyDown:
      if (TheView().editKey < 0) return 0;
      if (wParam == sys::VkReturn) EndEdit(true);
      if (wParam == sys::VkEscape) EndEdit(false);
      if (wParam == sys::VkBack) Backspace();
      if (ViewWindow* edited = Find(Kind::Output, TheView().editKey)) edited->dirty = true;
      break;
    // Other messages return at once without a sync.
    default: return 0;
  }
  // Every handled message is followed by a sync, so the model's answer to the input shows at once.
  DebugViewSync();
  return 0;
}

// ---- Windows ----

bool Create(ViewWindow& view, const std::string& title, const DebugPlacement& placement, bool shown) {
  // Builds the SDL window for a view and records its first size; false when it cannot be made.
  sys::WindowDesc desc;
  desc.title = title;
  desc.x = placement.x;
  desc.y = placement.y;
  desc.clientWidth = std::max(placement.w, SmallestSide);
  desc.clientHeight = std::max(placement.h, SmallestSide);
  desc.visible = shown;
  // Tool dialogs keep their fixed size.
  desc.resizable = view.kind != Kind::Tool;
  desc.procedure = Procedure;
  // The view's address; it must outlive the window, which Remove ensures by destroying the window
  // before freeing the view.
  desc.userData = &view;
  // Recorded here so Draw has a size before any size message arrives.
  view.width = desc.clientWidth;
  view.height = desc.clientHeight;
  view.visible = shown;
  view.window = sys::windowCreate(desc);
  if (!view.window) {
    sys::debugOutput("debug windows: a window could not be made\n");
    return false;
  }
  // The status window becomes the target of redraw messages.
  if (view.kind == Kind::Status) g_wakeWindow.store(view.window);
  return true;
}

void Destroy(ViewWindow& view) {
  if (!view.window) return;
  // Cleared first, so later DebugViewRequestRedraw calls find no target and reset their flag.
  if (g_wakeWindow.load() == view.window) g_wakeWindow.store(nullptr);
  sys::Window* window = view.window;
  // Nulled before destroying, so Draw skips this view from here on.
  view.window = nullptr;
  sys::windowDestroy(window);
}

// Destroys the window and frees the view; the pointer passed in must not be used afterwards.
void Remove(ViewWindow* gone) {
  auto& windows = TheView().windows;
  for (auto at = windows.begin(); at != windows.end(); ++at) {
    if (at->get() != gone) continue;
    Destroy(**at);
    windows.erase(at);
    return;
  }
}

// Appends an empty view; the caller then calls Create and Removes the view when that fails.
ViewWindow* Add(Kind kind, int32_t key) {
  auto& windows = TheView().windows;
  windows.push_back(std::make_unique<ViewWindow>());
  windows.back()->kind = kind;
  windows.back()->key = key;
  return windows.back().get();
}

// Scrolls as little as needed: a row below the last slot becomes the last, a row above the first
// becomes the first; e.g. 5 visible rows, topRow 0 and scrollRow 7 give topRow 3; -1 only clamps.
void KeepInView(ViewWindow& view) {
  const int32_t visible = VisibleRows(view);
  const int32_t count = static_cast<int32_t>(view.rows.size());
  if (view.scrollRow >= view.topRow + visible) view.topRow = view.scrollRow - visible + 1;
  if (view.scrollRow >= 0 && view.scrollRow < view.topRow) view.topRow = view.scrollRow;
  // Clamped to 0 through the last row's index, so even an empty list gets topRow 0.
  view.topRow = std::clamp(view.topRow, 0, std::max(0, count - 1));
}

// What one output window's model holds, copied under the lock.
struct OutputCopy {
  int32_t key;
  std::string name;
  int32_t shown;
  DebugPlacement placement;
  bool changed;
  uint32_t changes;
  uint8_t mode;
  std::vector<DebugRow> rows;
  int32_t scrollRow;
};

}  // namespace

// Any thread: wakes the UI thread to sync, posting at most one message until the next sync.
void DebugViewRequestRedraw() {
  // Only the caller that sets the flag posts; others rely on its message.
  if (g_redrawRequested.exchange(true)) return;
  if (sys::Window* window = g_wakeWindow.load()) {
    // A failed post clears the flag so the next request tries again.
    if (!sys::postMessage(window, ViewMsgRedraw, 0, 0)) g_redrawRequested.store(false);
  } else {
    // No status window to wake: the flag is cleared and the request dropped.
    g_redrawRequested.store(false);
  }
}

// Copies the models under their lock, then builds, updates, removes and draws the views with the
// lock released.
void DebugViewSync() {
  if (!OnUiThread()) return;
  // Cleared at the start, so a request made during this sync posts a new message.
  g_redrawRequested.store(false);
  // Outside debug mode the view is left as it is.
  if (!g_system || !g_system->params.debug) return;
  View& state = TheView();

  // Copy what changed, under the models' lock.
  bool statusUp = false;
  DebugPlacement statusPlacement;
  std::array<std::string, DebugStatusRowCount> statusValues;
  std::vector<OutputCopy> outputs;
  DebugToolView tool;
  int32_t modelEditKey = -1;
  {
    DebugWindowState& models = g_system->debugWindows;
    std::lock_guard<std::mutex> hold(models.lock);
    statusUp = models.statusUp;
    statusPlacement = models.statusPlacement;
    statusValues = models.statusValues;
    // Read at every sync; the paused window neither takes rows nor draws.
    state.pausedKey = models.updatePausedKey;
    modelEditKey = models.editKey;
    tool = models.tool;
    // The models are newest first; outputs, and so the menu bar, keep that order.
    for (const DebugOutputWindow* window : models.windows) {
      OutputCopy copy{window->key, window->name, window->shown, window->placement, false, window->changes,
                      window->mode, {}, window->scrollRow};
      const ViewWindow* view = Find(Kind::Output, window->key);
      // Changed when the view is new, has never copied, or saw another changes count.
      copy.changed = !view || !view->copied || view->modelChanges != window->changes;
      // A paused window's rows are not copied; its modelChanges stays old, so the copy is made
      // after the pause ends.
      if (copy.changed && window->key != models.updatePausedKey)
        copy.rows.assign(window->rows.begin(), window->rows.end());
      outputs.push_back(std::move(copy));
    }
  }
  // An edit the model ended (its window went) ends here too.
  if (state.editKey >= 0 && modelEditKey != state.editKey) {
    StopTyping();
    if (ViewWindow* edited = Find(Kind::Output, state.editKey)) edited->dirty = true;
    state.editKey = state.editRow = -1;
  }

  // No status window in the model: every view is removed.
  if (!statusUp) {
    DebugViewClose();
    return;
  }

  // The status window, its rows and its menu bar (output windows newest first).
  ViewWindow* status = Find(Kind::Status, 0);
  // A failed status window is removed; the next sync tries again.
  if (!status) {
    status = Add(Kind::Status, 0);
    if (!Create(*status, sys::cp932("デバッグウインドウ"), statusPlacement, true)) {
      Remove(status);
      return;
    }
  }
  std::vector<MenuItem> menu;
  for (const OutputCopy& output : outputs) menu.push_back({output.key, output.name, output.shown != 0});
  // The popup item always comes last, after every window's item.
  menu.push_back({0, sys::cp932("ウインドウ"), false, true});
  // The status window redraws only when its menu or its values changed.
  if (menu != state.menu || statusValues != state.statusValues) {
    state.menu = std::move(menu);
    state.statusValues = statusValues;
    status->dirty = true;
  }

  // Output windows: gone ones removed, new ones made, the rest brought up to date.
  for (size_t at = 0; at < state.windows.size();) {
    ViewWindow* view = state.windows[at].get();
    const bool kept = view->kind != Kind::Output || std::any_of(outputs.begin(), outputs.end(), [&](const OutputCopy& o) {
                        return o.key == view->key;
                      });
    if (kept) {
      ++at;
    } else {
      Remove(view);
    }
  }
  for (OutputCopy& output : outputs) {
    ViewWindow* view = Find(Kind::Output, output.key);
    if (!view) {
      view = Add(Kind::Output, output.key);
      // The view's mode, fixed from the model's at creation.
      view->mode = output.mode == DebugModeLog || output.mode == DebugModeWatch ? output.mode : DebugModeLabelText;
      // A window that cannot be made is removed and tried again at the next sync.
      if (!Create(*view, output.name, output.placement, output.shown != 0)) {
        Remove(view);
        continue;
      }
    }
    // Pushes the model's shown flag to SDL only when it changed.
    if (view->visible != (output.shown != 0)) {
      view->visible = output.shown != 0;
      sys::windowShow(view->window, view->visible);
      view->dirty = true;
    }
    if (output.changed && output.key != state.pausedKey) {
      view->rows = std::move(output.rows);
      view->modelChanges = output.changes;
      view->copied = true;
      // KeepInView runs only when the model's scroll row moved, so a wheel scroll survives plain
      // row updates.
      if (output.scrollRow != view->scrollRow) {
        view->scrollRow = output.scrollRow;
        KeepInView(*view);
      }
      view->dirty = true;
    }
  }

  // The open tool's dialog.
  ViewWindow* dialog = Find(Kind::Tool, 0);
  // The dialog of another tool, or of none, goes; the new one is made below.
  if (dialog && dialog->key != tool.dialog) {
    Remove(dialog);
    dialog = nullptr;
  }
  // Only the sprite and camera tools have dialogs.
  if (!dialog && (tool.dialog == DebugToolSprite || tool.dialog == DebugToolCamera)) {
    dialog = Add(Kind::Tool, tool.dialog);
    const bool camera = tool.dialog == DebugToolCamera;
    // Beside the status window, the dialogs' own sizes in pixels.
    const DebugPlacement placement{statusPlacement.x, statusPlacement.y + statusPlacement.h + 40, camera ? 440 : 340,
                                   camera ? 14 * DebugViewRowHeight : 11 * DebugViewRowHeight};
    if (!Create(*dialog, camera ? sys::cp932("カメラ情報") : sys::cp932("ステータス"), placement, true)) {
      Remove(dialog);
      dialog = nullptr;
    }
  }
  // The dialog redraws when the tool's changes count moved.
  if (dialog && (dialog->dirty || tool.changes != state.tool.changes)) dialog->dirty = true;
  state.tool = tool;

  // Hidden views stay dirty and draw once they are shown.
  for (auto& view : state.windows) {
    if (!view->dirty || !view->visible) continue;
    // The paused window keeps its last frame on screen.
    if (view->kind == Kind::Output && view->key == state.pausedKey) continue;
    Draw(*view);
  }
}

// Ends any edit on the view's side and removes every view; the UI thread only.
void DebugViewClose() {
  if (!OnUiThread()) return;
  View& state = TheView();
  StopTyping();
  state.editKey = state.editRow = -1;
  state.popupOpen = false;
  // Cleared so the next status window's menu counts as changed and is drawn.
  state.menu.clear();
  while (!state.windows.empty()) Remove(state.windows.back().get());
  // A request posted to a window now gone is lost with it.
  g_redrawRequested.store(false);
}

// The two special keys pick the status window and the tool dialog; any other key picks an output
// window; null when there is none.
sys::Window* DebugViewWindow(int32_t key) {
  ViewWindow* view = key == DebugViewStatusKey ? Find(Kind::Status, 0)
                     : key == DebugViewToolKey ? Find(Kind::Tool, 0)
                                               : Find(Kind::Output, key);
  return view ? view->window : nullptr;
}

// 0 when no view has the key.
uint32_t DebugViewDrawCount(int32_t key) {
  ViewWindow* view = key == DebugViewStatusKey ? Find(Kind::Status, 0)
                     : key == DebugViewToolKey ? Find(Kind::Tool, 0)
                                               : Find(Kind::Output, key);
  return view ? view->draws : 0;
}

bool DebugViewMenuItemRect(int32_t id, sys::Rect* rect) {
  View& state = TheView();
  if (!rect || !Find(Kind::Status, 0)) return false;
  for (const PlacedItem& item : PlaceMenu(state.menu)) {
    // The popup item matches DebugViewMenuPopup; the other items match their window's key.
    if (item.popup ? id != DebugViewMenuPopup : item.id != id) continue;
    *rect = item.rect;
    return true;
  }
  // Popup rows have rectangles only while the popup is open.
  for (int32_t index = 0; index < 3 && state.popupOpen; ++index) {
    if (PopupCommands[index] != id) continue;
    *rect = PopupItemRect(state.menu, index);
    return true;
  }
  return false;
}

// A button's rectangle only while the camera dialog exists and the index is 0 to 3.
bool DebugViewCameraButtonRect(int32_t index, sys::Rect* rect) {
  const ViewWindow* dialog = Find(Kind::Tool, 0);
  if (!rect || !dialog || dialog->key != DebugToolCamera || index < 0 || index > 3) return false;
  *rect = CameraButtonRect(index);
  return true;
}

}  // namespace tev
