/*
 * Checks how flat SDL event records become platform events, without opening a window or starting
 * SDL. Each test fills a zeroed record, runs it through translateFlat and compares the resulting
 * event, or expects false for a kind, button or axis outside the accepted range. The event is
 * reused between calls, so a later translation must also replace what an earlier one left.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "vorn/platform/sdl/sdl.hpp"

namespace pf = vorn::platform;
namespace sd = vorn::platform::sdl;

namespace {

// Zeroing everything first leaves data null and freeData 0, so a test sets just the fields its
// kind needs.
sd::detail::flatEvent flat(pf::EventKind k) {
  sd::detail::flatEvent f;
  std::memset(&f, 0, sizeof f);
  f.kind = int32_t(k);
  return f;
}

}  // namespace

TEST(SDLTranslation, Keys) {
  auto f = flat(pf::EventKind::KeyDown);
  // Out of range: must arrive as 0, not cut to a byte, which would give 88 (600 - 512).
  f.scancode = 600;
  f.key = 'q';
  f.mod = KMOD_RSHIFT | KMOD_LCTRL | KMOD_CAPS;
  pf::Event e;
  ASSERT_TRUE(sd::detail::translateFlat(f, e));
  EXPECT_EQ(e.Key.Scan.Code, 0);
  EXPECT_EQ(e.Key.Key.Code, uint32_t('q'));
  EXPECT_EQ(e.Key.Mods, (pf::input::Mods{pf::input::Mods::Shift | pf::input::Mods::Ctrl | pf::input::Mods::Caps}));
  f.scancode = 4;
  f.repeat = 1;
  // Left and right variants fold into one modifier; Shift, Ctrl and Caps from the first call must
  // be gone.
  f.mod = KMOD_RGUI | KMOD_LALT | KMOD_NUM;
  ASSERT_TRUE(sd::detail::translateFlat(f, e));
  EXPECT_EQ(e.Key.Scan.Code, 4);
  EXPECT_TRUE(e.Key.Repeat);
  EXPECT_EQ(e.Key.Mods.String(), "alt+super+num");

  // One past kDialogKind (27).
  f.kind = 28;
  EXPECT_FALSE(sd::detail::translateFlat(f, e));
  f.kind = -1;
  EXPECT_FALSE(sd::detail::translateFlat(f, e));
}

TEST(SDLTranslation, MouseAndText) {
  auto w = flat(pf::EventKind::MouseWheel);
  w.wy = 1;
  pf::Event e;
  ASSERT_TRUE(sd::detail::translateFlat(w, e));
  EXPECT_FALSE(e.Mouse.Precise);
  w.wy = 0.5f;
  w.flipped = 1;
  ASSERT_TRUE(sd::detail::translateFlat(w, e));
  EXPECT_TRUE(e.Mouse.Precise);
  EXPECT_TRUE(e.Mouse.Flipped);

  struct Case {
    uint8_t sdl, ours;
  };
  // SDL counts middle before right, ours the reverse.
  for (Case c : std::vector<Case>{{SDL_BUTTON_LEFT, 0},
                                  {SDL_BUTTON_RIGHT, 1},
                                  {SDL_BUTTON_MIDDLE, 2},
                                  {SDL_BUTTON_X1, 3},
                                  {SDL_BUTTON_X2, 4},
                                  {6, 7},
                                  {9, 7}}) {
    // The cast prints a number; a uint8_t would print as a character.
    EXPECT_EQ(sd::detail::convertButton(c.sdl).Code, c.ours) << int(c.sdl);
  }

  auto t = flat(pf::EventKind::TextInput);
  // Leaves no terminator, so the length has to come from the bounded count.
  std::memset(t.text, 'x', sizeof t.text);
  t.textn = 40;  // more than fits: the first 32 bytes arrive
  ASSERT_TRUE(sd::detail::translateFlat(t, e));
  EXPECT_EQ(e.TextBytes(), std::string(32, 'x'));

  auto d = flat(pf::EventKind::DropFile);
  d.data = "/tmp/a b";
  d.x = 3;
  ASSERT_TRUE(sd::detail::translateFlat(d, e));
  EXPECT_EQ(e.Str, "/tmp/a b");
  EXPECT_EQ(e.Mouse.Pos.X, 3.0f);
}

TEST(SDLTranslation, Gamepads) {
  auto a = flat(pf::EventKind::PadAxis);
  a.pad = 3;
  a.button = 5;
  pf::Event e;
  // The range is lopsided: dividing both ends by 32768 would leave 32767 just short of the exact
  // 1.0 compared here.
  for (auto [raw, want] : std::vector<std::pair<int32_t, float>>{{-32768, -1.0f}, {32767, 1.0f}, {0, 0.0f}}) {
    a.axis = raw;
    ASSERT_TRUE(sd::detail::translateFlat(a, e));
    EXPECT_EQ(e.Pad.Value, want) << raw;
  }
  // Axis 5 passed above, so 6 is the first refused.
  a.button = 6;
  EXPECT_FALSE(sd::detail::translateFlat(a, e));
  auto b = flat(pf::EventKind::PadButtonDown);
  b.button = 15;
  EXPECT_FALSE(sd::detail::translateFlat(b, e));
  b.button = 14;
  ASSERT_TRUE(sd::detail::translateFlat(b, e));
  EXPECT_EQ(e.Pad.Button.Code, 14);
  auto n = flat(pf::EventKind::PadAdded);
  // The record only borrows the pointer, so the string needs a name that outlives the call.
  const std::string longName(40, 'n');
  n.data = longName.c_str();
  ASSERT_TRUE(sd::detail::translateFlat(n, e));
  EXPECT_EQ(e.Pad.Name.size(), 32u);
}
