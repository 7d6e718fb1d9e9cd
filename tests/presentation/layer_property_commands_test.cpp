// The layer property commands, run from assembled scripts on layer 1 (an
// 8 x 8 white image) and layer 2 (a 6 x 4 one): the edge cases of the
// setters and getters in one table, the TempMemory bounds of the getters
// that write there, and setters reaching the sprite at the end of the frame.
#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "presentation/layer_commands.h"
#include "presentation/layer_fixture.h"
#include "support/frame_input.h"
#include "sys/text_codec.h"

namespace {

using layer_testing::LayerTest;
using testing_support::DebugOutputCapture;

// Loads two white layers for every test in this file: layer 1 is 8 x 8 and layer 2 is 6 x 4, which
// sp_get_width and sp_get_height read back as 6 and 4.
class LayerPropertyTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    // AdvLayerLoad returns 1 on success, and every case relies on both layers having an image.
    ASSERT_EQ(adv::AdvLayerLoad(ctx_, 1, "#FFFFFFFF", 8, 8), 1);
    ASSERT_EQ(adv::AdvLayerLoad(ctx_, 2, "#FFFFFFFF", 6, 4), 1);
    // Turns the view on for both sprites, so sp_get_show(2) later reads 1.
    TevSpriteViewCtrl(SpriteOf(1), 1);
    TevSpriteViewCtrl(SpriteOf(2), 1);
  }
  // Dereferences the layer's object without a check, so use it only on a loaded layer.
  adv::LayerPersistent& Persistent(int32_t layer) { return Layer(layer).object->persistent; }
};

// PropertyCase's callbacks take this class by reference before the class can be defined.
class PropertyEdgeTest;

// One edge case: the script run on the two layers and what it must leave.
struct PropertyCase {
  const char* name;
  // When this is empty, the test skips it and runs the script on the fixture as SetUp left it.
  std::function<void(PropertyEdgeTest&)> before;  // may be empty
  const char* script;
  // Receives the debug output captured while the script ran, for cases that check a log line.
  std::function<void(PropertyEdgeTest&, const std::string& log)> check;
};

// Makes gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

// Makes the fixture's protected members public so the lambdas in the case table can reach them.
class PropertyEdgeTest : public LayerPropertyTest, public ::testing::WithParamInterface<PropertyCase> {
 public:
  using LayerPropertyTest::Layer;
  using LayerPropertyTest::Persistent;
  using LayerPropertyTest::Reg;
  using LayerPropertyTest::ctx_;
  using LayerPropertyTest::lastResult_;
};

TEST_P(PropertyEdgeTest, LeavesWhatTheCommandPromises) {
  const PropertyCase& c = GetParam();
  if (c.before) c.before(*this);
  // The capture starts after before(), so the log holds only what the script printed.
  DebugOutputCapture capture;
  Script(c.script);
  c.check(*this, capture.text());
}

// Each name becomes a test name through the generator at INSTANTIATE_TEST_SUITE_P, so it must be a
// unique identifier.
const PropertyCase PropertyCases[] = {
    {"scale_of_one_reads_100", nullptr, "sp_get_scale(1) -> r1",
     [](PropertyEdgeTest& t, const std::string&) { EXPECT_EQ(t.Reg(1), 100); }},
    {"colour_keeps_alpha", nullptr,
     "sp_set_alpha(128, 1)\n sp_set_color(0x00FF0000, 1)\n sp_get_alpha(1) -> r1\n sp_get_color(1) -> r2\n"
     " sp_set_color(0x01000000, 2)",
     [](PropertyEdgeTest& t, const std::string&) {
       // The alpha 128 (0x80) set first stays in the top byte, and the colour fills the rest:
       // 0x80000000 | 0x00FF0000 = 0x80FF0000.
       EXPECT_EQ(t.Persistent(1).baseColour, 0x80FF0000u);
       EXPECT_EQ(t.Reg(1), 128);
       // sp_get_color returns the colour without its alpha byte.
       EXPECT_EQ(t.Reg(2), 0xFF0000);
       // Alpha bits in the colour are ORed into the kept alpha.
       EXPECT_EQ(t.Persistent(2).baseColour, 0xFF000000u);
     }},
    // Its line "sp_set_alpha  0x2000005, 7" goes to the command history,
    // which tests cannot read yet.
    {"alpha_of_a_button_image", nullptr, "sp_set_alpha(7, 0x2000005)",
     [](PropertyEdgeTest& t, const std::string&) {
       EXPECT_EQ(t.lastResult_, 1);
       // The handle 0x2000005 is resolved to an object index, and alpha 7 must land in the top
       // byte of that object's colour.
       const adv::LayerObject* button = adv::AdvLayerObjectAt(adv::AdvImageNoToIndex(0x2000005));
       ASSERT_NE(button, nullptr);
       EXPECT_EQ(button->persistent.baseColour >> 24, 7u);
     }},
    {"priority_front_limit", nullptr, "set_priority(-38)\n get_priority() -> r1\n set_priority(-37)\n"
                                      " get_priority() -> r2",
     [](PropertyEdgeTest& t, const std::string& log) {
       // -38 is past the front limit: the getter then reads 0 and a warning is logged, while -37
       // is accepted.
       EXPECT_EQ(t.Reg(1), 0);
       // The getter returns the stored priority times 134, so -37 reads -4958.
       EXPECT_EQ(t.Reg(2), -37 * 134);
       EXPECT_NE(log.find(sys::cp932("set_priorityで一番手前に設定されています")), std::string::npos) << log;
     }},
    {"filter_on_every_layer_and_14_restores", nullptr, "set_filter(3, -1)\n set_filter(5, 2)\n set_filter(14, 2)",
     [](PropertyEdgeTest& t, const std::string&) {
       // A layer of -1 sets option bit 3 on every layer that has an image.
       EXPECT_EQ(t.Layer(1).flags & adv::LayerFlagOptionBits, 1u << 3);
       // On layer 2, filter 14 clears the bit 5 set just before it, leaving no option bits.
       EXPECT_EQ(t.Layer(2).flags & adv::LayerFlagOptionBits, 0u);
       EXPECT_EQ(t.Layer(3).flags, 0u);  // no image
     }},
    {"timed_shake_dropped_under_control",
     [](PropertyEdgeTest&) { testing_support::SetFrameInput({.keyOn = TEV_KEY_CONTROL}); },
     "sp_set_shake(500, 4, 2, 1)\n sp_set_shake(-1, 4, 1, 2)",
     [](PropertyEdgeTest& t, const std::string&) {
       // With the control key held, the timed shake (500) on layer 1 is dropped, but the endless
       // one (-1) on layer 2 is still set.
       EXPECT_EQ(t.Layer(1).flags & adv::LayerFlagShaking, 0u);
       EXPECT_EQ(t.Layer(1).shakeDuration, 0);
       EXPECT_EQ(t.Layer(2).flags & adv::LayerFlagShaking, adv::LayerFlagShaking);
       // Arguments run duration, amplitude, mode, layer: (-1, 4, 1, 2) gives -1, 4, 1.
       EXPECT_EQ(t.Layer(2).shakeDuration, -1);
       EXPECT_EQ(t.Layer(2).shakeMode, 1);
       EXPECT_EQ(t.Layer(2).shakeAmplitude, 4);
     }},
    {"shake_time_zero_stops",
     [](PropertyEdgeTest& t) {
       // Makes layer 1 shake endlessly with a shake offset of 3, so that a time of 0 has a shake
       // to stop and an offset to reset.
       t.Layer(1).flags |= adv::LayerFlagShaking;
       t.Layer(1).shakeDuration = -1;
       t.Layer(1).object->frame.shakeX = 3;
     },
     "sp_set_shake(0, 0, 2, 1)\n sp_set_shake(300, 0, 0, 2)",
     [](PropertyEdgeTest& t, const std::string&) {
       EXPECT_EQ(t.Layer(1).flags & adv::LayerFlagShaking, 0u);
       EXPECT_EQ(t.Layer(1).object->frame.shakeX, 0);
       EXPECT_EQ(t.Layer(2).shakeAmplitude, 1);  // 0 becomes 1
       EXPECT_EQ(t.Layer(2).shakeDuration, 300);
     }},
    {"position_into_one_temp_word",
     [](PropertyEdgeTest& t) {
       // Fills with 77 as a marker, so any word the getter writes shows up.
       std::fill(std::begin(t.ctx_->tempMemory), std::end(t.ctx_->tempMemory), 77);
       t.Persistent(1).basePosition = {3, 9, 2};
       // The getter must read basePosition only, so y stays 9 and not 49.
       t.Layer(1).object->frame.shakeY = 40;  // not part of the position
     },
     "sp_get_pos(-1, 5, -1, 1)",
     [](PropertyEdgeTest& t, const std::string&) {
       // sp_get_pos(-1, 5, -1, 1) writes only y (9) at index 5; the -1 indices for x and z write
       // nothing.
       for (int32_t i = 0; i < adv::TempMemorySize; ++i) ASSERT_EQ(t.ctx_->tempMemory[i], i == 5 ? 9 : 77) << i;
     }},
    {"scale_keeps_the_actions_part",
     [](PropertyEdgeTest& t) { t.Layer(1).object->frame.actionScale = {0.25f, 0.25f}; },
     "sp_set_scale(150, 1)\n sp_get_scale(1) -> r1\n sp_set_scale_xy(50, 200, 2)\n sp_get_scale_x(2) -> r2\n"
     " sp_get_scale_y(2) -> r3",
     [](PropertyEdgeTest& t, const std::string&) {
       // The getter adds the action's scale to the set one: 150 + 0.25 * 100 = 175, while the
       // stored base stays 1.5.
       EXPECT_EQ(t.Reg(1), 175);
       EXPECT_EQ(t.Persistent(1).baseScale.x, 1.5f);
       EXPECT_EQ(t.Persistent(1).offsetScale.x, 0.0f);
       // sp_set_scale_xy takes y first: (50, 200) reads back x 200 and y 50.
       EXPECT_EQ(t.Reg(2), 200);
       EXPECT_EQ(t.Reg(3), 50);
     }},
    {"getters_of_no_image_give_minus_one", nullptr,
     "sp_get_alpha(0x3000001) -> r1\n sp_get_color(0x3000001) -> r2\n sp_get_scale(0x80) -> r3\n"
     " sp_get_rotate(0, 0x3000001) -> r4\n sp_get_width(0x3000001) -> r5",
     [](PropertyEdgeTest& t, const std::string& log) {
       // Every getter returns -1 for a handle without an image, including layer 0x80 (128).
       for (int r = 1; r <= 5; ++r) EXPECT_EQ(t.Reg(r), -1) << r;
       EXPECT_NE(log.find("not image : sp_get_alpha"), std::string::npos) << log;
       // The scale warning names the layer number in decimal.
       EXPECT_NE(log.find("not image : sp_get_scale 128"), std::string::npos) << log;
     }},
};

INSTANTIATE_TEST_SUITE_P(Edges, PropertyEdgeTest, ::testing::ValuesIn(PropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// sp_set_rect takes bottom, right, top, left, so (6, 5, 1, 2) stores {2, 1, 5, 6}.
TEST_F(LayerPropertyTest, RectangleGoesIntoFourTempWordsOnlyWhenAllFit) {
  Script("sp_set_rect(6, 5, 1, 2, 1)");
  const std::array<int32_t, 4> Rect = {2, 1, 5, 6};  // left, top, right, bottom
  struct Case {
    int32_t index;
    bool written;
  };
  // 4092 is the last start at which all four words fit (4092..4095). A start of 4093, or any
  // negative one, must write nothing and return 0.
  for (const Case& c : {Case{0, true}, Case{4092, true}, Case{4093, false}, Case{-1, false}, Case{-4, false}}) {
    // Refills with 77 before each read, so words written by an earlier case cannot hide a missed
    // write.
    std::fill(std::begin(ctx_->tempMemory), std::end(ctx_->tempMemory), 77);
    // Runs the end-of-frame apply before each read, as a frame end would.
    adv::AdvLayerObjectApplyAll();
    Script("sp_get_rect(" + std::to_string(c.index) + ", 1)");
    EXPECT_EQ(lastResult_, c.written ? 1 : 0) << c.index;
    for (int32_t i = 0; i < adv::TempMemorySize; ++i) {
      const bool inside = c.written && i >= c.index && i < c.index + 4;
      const int32_t expected = inside ? Rect[size_t(i - c.index)] : 77;
      ASSERT_EQ(ctx_->tempMemory[i], expected) << c.index << " at " << i;
    }
  }
  // sp_get_pos skips an index outside TempMemory and writes the others.
  std::fill(std::begin(ctx_->tempMemory), std::end(ctx_->tempMemory), 77);
  Persistent(1).basePosition = {3, 9, 2};
  DebugOutputCapture capture;
  // x at 4096 is past the end and is skipped, y goes to 4095 (the last word), and z at -7 is
  // skipped with a log line.
  Script("sp_get_pos(4096, 4095, -7, 1)");
  EXPECT_EQ(ctx_->tempMemory[4095], 9);
  // Exactly one word may differ from the marker.
  EXPECT_EQ(std::count(std::begin(ctx_->tempMemory), std::end(ctx_->tempMemory), 77), adv::TempMemorySize - 1);
  EXPECT_NE(capture.text().find("sp_get_pos : TempMemory index -7"), std::string::npos) << capture.text();
}

TEST_F(LayerPropertyTest, SettersReachTheSpriteAtTheEndOfTheFrame) {
  // Keeps the sprite's x from before the script, to show that the position setters do not touch
  // the sprite until the apply.
  const float standX = InfoOf(1).x;
  Script(R"(
      sp_set_pos_ex(1, 7, 5, 1)
      sp_set_offset(-2, 3, 1)
      sp_set_rotate(128, 0, 0, 1)
      sp_set_render_mode(1, 1)
      sp_set_center(4, 2, 1)
      sp_set_value(1234, 1)
      sp_get_value(1) -> r1
      set_aspect_position_type(3, 1)
      set_aspect_position_type(9, 2)
  )");
  EXPECT_EQ(Reg(1), 1234);
  EXPECT_EQ(Persistent(1).aspectType, 3);
  EXPECT_EQ(Persistent(2).aspectType, 0);  // 9 is no type
  SpriteInfo info = InfoOf(1);
  EXPECT_EQ(info.x, standX);  // nothing reaches the sprite yet ...
  // Render mode and centre go to the sprite straight away instead of waiting for the apply.
  EXPECT_EQ(info.renderMode, 2);  // ... except what goes to the sprite itself
  EXPECT_EQ(info.centerX, -2);
  // Pushes the stored setters to the sprite, as the end of the frame does.
  adv::AdvLayerObjectApplyAll();
  info = InfoOf(1);
  EXPECT_EQ(info.x, 8.0f);
  EXPECT_EQ(info.y, 5.0f);
  EXPECT_EQ(info.z, 1.0f);
  EXPECT_EQ(info.rotateZ, 128.0f);
  Script(R"(
      sp_set_address_uv(1, 2)
      sp_set_view_angle(-3, 12, 2)
      sp_set_perspective(1, 2)
      sp_get_show(2) -> r2
      sp_get_show(5) -> r3
      sp_get_width(2) -> r4
      sp_get_height(2) -> r5
  )");
  info = InfoOf(2);
  EXPECT_EQ(info.addressing, 1);
  // sp_set_view_angle takes y first: (-3, 12) gives skewY -3 and skewX 12.
  EXPECT_EQ(info.skewX, 12.0f);
  EXPECT_EQ(info.skewY, -3.0f);
  EXPECT_EQ(info.perspective, 1);
  EXPECT_EQ(Reg(2), 1);  // shown
  EXPECT_EQ(Reg(3), 0);  // an empty layer
  EXPECT_EQ(Reg(4), 6);
  EXPECT_EQ(Reg(5), 4);
}

TEST_F(LayerPropertyTest, LayerCommandsRefuseNumbersOutOfRange) {
  // Each command's last number is outside 0..127 (128, -1, -2 or 200), and each one must return 0
  // and log the range error.
  const char* const commands[] = {
      "sp_set_pos(0, 128)",          "sp_set_center(0, 0, -1)",      "set_filter(0, 128)",
      "sp_set_pos_ex(0, 0, 0, -2)",  "sp_set_rect_pos(0, 0, 200)",   "sp_set_render_mode(0, 128)",
      "sp_set_rect(0, 0, 0, 0, -1)", "sp_set_value(0, 128)",         "sp_get_value(-1)",
      "sp_set_shake(0, 0, 0, 128)",  "sp_get_show(128)",             "sp_set_address_uv(0, 128)",
      "sp_set_view_angle(0, 0, -1)", "sp_set_scale_xy(0, 0, 128)",   "sp_set_perspective(0, -1)",
  };
  for (const char* command : commands) {
    DebugOutputCapture capture;
    Script(command);
    EXPECT_EQ(lastResult_, 0) << command;
    // The expected message is encoded as CP932, matching the bytes the commands print.
    EXPECT_NE(capture.text().find(sys::cp932("graph error : 範囲外の値を指定しています。no = ")), std::string::npos)
        << command << "\n" << capture.text();
  }
}

}  // namespace
