#include "vorn/platform/web/webinput.hpp"
#include "vorn/platform/web/webfiles.hpp"

#include <gtest/gtest.h>

namespace vorn::platform::web {
namespace {

TEST(WebInput, KeyboardCodesAndValuesBecomeKeysAndText) {
  struct tc {
    std::string_view code;
    uint16_t scan;
  } codes[] = {{"KeyA", 4},         {"KeyZ", 29},        {"Digit1", 30},     {"Digit0", 39},  {"Enter", 40},
               {"Space", 44},       {"F1", 58},          {"F12", 69},        {"F13", 104},    {"F24", 115},
               {"Numpad1", 89},     {"Numpad0", 98},     {"ArrowUp", 82},    {"ShiftLeft", 225},
               {"MetaRight", 231},  {"IntlBackslash", 100},
               // Not keys of ours, or malformed.
               {"F25", 0},          {"F0", 0},           {"Keya", 0},        {"Digit10", 0},  {"", 0},
               {"Unidentified", 0}, {"F", 0}};
  for (const tc& c : codes) EXPECT_EQ(ScancodeOf(c.code).Code, c.scan) << c.code;

  const input::Scancode a{4}, enter{40};
  EXPECT_EQ(KeycodeOf("a", a).Code, uint32_t('a'));
  EXPECT_EQ(KeycodeOf("A", a).Code, uint32_t('a')) << "letters as the layout gives them unshifted";
  EXPECT_EQ(KeycodeOf("\xc3\xa9", a).Code, 0xe9u);
  EXPECT_EQ(KeycodeOf("Enter", enter).Code, input::Keycode::kScancodeMask | 40u);
  EXPECT_EQ(KeycodeOf("", enter).Code, input::Keycode::kScancodeMask | 40u);

  EXPECT_EQ(TypedText("a", false, false), "a");
  EXPECT_EQ(TypedText("\xe2\x82\xac", false, false), "\xe2\x82\xac");
  EXPECT_EQ(TypedText("a", true, false), "") << "a shortcut types nothing";
  EXPECT_EQ(TypedText("a", false, true), "");
  EXPECT_EQ(TypedText("Enter", false, false), "");
  EXPECT_EQ(TypedText("\xc3", false, false), "") << "a broken character";
}

std::vector<std::string> webPadLines(const std::vector<Event>& evs) {
  std::vector<std::string> out;
  for (const Event& e : evs) {
    std::string l = std::string(String(e.Kind)) + " " + std::to_string(e.Pad.ID);
    if (e.Kind == EventKind::PadAdded) l += " " + e.Pad.Name;
    if (e.Kind == EventKind::PadButtonDown || e.Kind == EventKind::PadButtonUp) l += " " + std::string(e.Pad.Button.String());
    if (e.Kind == EventKind::PadAxis) l += " " + std::string(e.Pad.Axis.String()) + "=" + std::to_string(e.Pad.Value).substr(0, 4);
    out.push_back(l);
  }
  return out;
}

// The Gamepad API's pads and the page's touch pad, read once a frame, become the events
// the desktop's controllers give: in the standard mapping, triggers as axes, and a pad
// that goes releases what it held.
TEST(WebInput, GamepadsReadEachFrameBecomeEvents) {
  PadTracker t;
  std::vector<float> idle(17, 0.0f);
  PadSnapshot touch{.Key = "touch", .Name = "Touch Gamepad", .Connected = true, .Buttons = idle, .Axes = {0, 0, 0, 0}};
  PadSnapshot pad{.Key = "0", .Name = std::string(40, 'x'), .Connected = true, .Buttons = idle, .Axes = {0, 0, 0, 0}};
  std::vector<Event> evs;
  t.Update({touch, pad}, evs);
  EXPECT_EQ(webPadLines(evs), (std::vector<std::string>{"PadAdded 1 Touch Gamepad", "PadAdded 2 " + std::string(32, 'x')}));

  evs.clear();
  touch.Buttons[0] = 1;       // A
  touch.Buttons[9] = 1;       // Start
  touch.Axes = {2.0f, -0.5f, 0, 0};  // the stick, beyond its range on one side
  pad.Buttons[7] = 0.25f;     // RT, half-way: an axis, never a button
  pad.Buttons[4] = 0.4f;      // LB, not yet pressed
  t.Update({touch, pad}, evs);
  EXPECT_EQ(webPadLines(evs), (std::vector<std::string>{"PadButtonDown 1 A", "PadButtonDown 1 Start", "PadAxis 1 LeftX=1.00",
                                                         "PadAxis 1 LeftY=-0.5", "PadAxis 2 RT=0.25"}));

  evs.clear();
  t.Update({touch, pad}, evs);
  EXPECT_TRUE(evs.empty()) << "nothing changed, nothing said";

  // The touch pad goes (the page hides it for the game's menu: reported not connected):
  // its held buttons come up first. A pad that comes back is a new one.
  touch.Connected = false;
  t.Update({touch, pad}, evs);
  EXPECT_EQ(webPadLines(evs),
            (std::vector<std::string>{"PadButtonUp 1 A", "PadButtonUp 1 Start", "PadRemoved 1"}));
  evs.clear();
  touch.Connected = true;
  t.Update({pad, touch}, evs);
  EXPECT_EQ(webPadLines(evs).front(), "PadAdded 3 Touch Gamepad");
}

TEST(WebInput, TheCanvasSizeFollowsThePixelRatioUpToItsCap) {
  struct tc {
    double w, h, ratio, cap;
    int64_t pw, ph;
    float density;
  } cases[] = {{800, 600, 1, 0, 800, 600, 1}, {800, 600, 2, 0, 1600, 1200, 2}, {800, 600, 3, 2, 1600, 1200, 2},
               {333.5, 200, 1.5, 0, 500, 300, 1.5f}, {800, 600, 0, 0, 800, 600, 1}, {-5, 10, 1, 0, 0, 10, 1}};
  for (const tc& c : cases) {
    const WindowMetrics m = CanvasMetrics(c.w, c.h, c.ratio, c.cap);
    EXPECT_EQ(m.PixelW, c.pw) << c.w << "x" << c.h << "@" << c.ratio;
    EXPECT_EQ(m.PixelH, c.ph);
    EXPECT_FLOAT_EQ(m.PixelDensity, c.density);
    EXPECT_FLOAT_EQ(m.UIScale(), 1);
  }
}

// Paths of the downloaded game data come from the page: none may leave the data folder.
TEST(WebInput, GameDataPathsStayInsideTheirFolder) {
  for (std::string_view ok : {"manifest.vntext", "artifacts/0001", "a/b/c.png", "..x", "x.."})
    EXPECT_TRUE(SafeDataPath(ok)) << ok;
  using namespace std::string_view_literals;
  const std::string_view bad[] = {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/", ".", "..", "a\\b",
                                  "a\0b"sv};
  for (std::string_view b : bad) EXPECT_FALSE(SafeDataPath(b)) << b;
}

}  // namespace
}  // namespace vorn::platform::web
