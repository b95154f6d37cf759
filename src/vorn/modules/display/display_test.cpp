/*
 * Checks the parsing of resolutions, and then the window settings against a fake platform. The
 * second test loads the module through the real registry and store, runs Init without an engine,
 * and puts the fake in place by hand before starting the store. From then on each change to the
 * window mode goes through applyWindow and ends up in the fake's list, where the last entry is
 * compared.
 */
#include "vorn/modules/display/display.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::display {
namespace {

namespace mod = vorn::engine::module;

TEST(DisplayResolution, ParseAndFormat) {
  struct tc {
    const char* text;
    bool ok;
    int64_t w, h;
  };
  // The refused texts cover a zero side, missing sides, a negative side, a third part and no text
  // at all.
  for (const tc& c : {tc{"1920x1080", true, 1920, 1080}, tc{"0x5", false, 0, 0}, tc{"x", false, 0, 0},
                      tc{"12x", false, 0, 0}, tc{"-2x3", false, 0, 0}, tc{"2x3x4", false, 0, 0}, tc{"", false, 0, 0}}) {
    auto [wh, ok] = ParseResolution(c.text);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(wh, std::make_pair(c.w, c.h)) << c.text;
    }
  }
  EXPECT_EQ(FormatResolution(1920, 1080), "1920x1080");
}

// A platform with two displays that records the window changes asked for.
struct screens final : platform::Displayer {
  std::vector<platform::Display> Displays() override {
    // The first display has no name and offers one size at two refresh rates, which tests the
    // made-up label and the removal of repeats.
    return {{1, "", {1920, 1080, 60}, {{1920, 1080, 60}, {1920, 1080, 144}, {1280, 720, 60}}}, {2, "Side", {}, {}}};
  }
  platform::Status SetWindowMode(platform::WindowMode m, int64_t d, platform::DisplayMode mode) override {
    // The refresh rate is not recorded, so the tuples hold mode, monitor, width and height.
    asked.push_back({int(m), d, mode.W, mode.H});
    return {};
  }
  int64_t WindowDisplay() override { return 0; }
  platform::WindowMode WindowMode() const override { return platform::WindowMode::Windowed; }
  std::vector<std::tuple<int, int64_t, int64_t, int64_t>> asked;
};

TEST(DisplaySettings, ChoicesSupportAndWindowChanges) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto m = New();
  auto man = mod::Load(*types, std::make_shared<script::bind::Registry>(), {m});
  ASSERT_TRUE(man) << man.error().Text();
  auto made = (*man)->NewSettings();
  ASSERT_TRUE(made.Store) << (made.Err ? made.Err.Text() : "");
  auto& st = *made.Store;
  mod::InitContext ctx;
  ctx.Settings = &st;
  ASSERT_TRUE(m->Init(ctx));
  EXPECT_EQ(m->renderScale(), 1);  // not a game: the render scale stays 1
  screens sc;
  // Init found no engine and left this null. It must be set before Start, or the hooks would have
  // no window to change.
  m->disp = &sc;
  m->project = {1280, 720, 0};
  st.Start();  // apply hooks run from now on

  auto mons = m->monitors(st);
  ASSERT_EQ(mons.size(), 2u);
  EXPECT_EQ(mons[0].Label, "Monitor 1");
  EXPECT_EQ(mons[1].Label, "Side");
  std::vector<std::string> names;
  for (const auto& c : m->resolutions(st)) names.push_back(c.Name);
  // Four entries could be expected, but 1920x1080 at 60 and at 144 is listed once.
  EXPECT_EQ(names, (std::vector<std::string>{"project", "1920x1080", "1280x720"}));

  auto text = [](const char* s) {
    schema::Value v{.Kind = schema::Kind::String};
    v.S = s;
    return v;
  };
  EXPECT_TRUE(m->supports(text("1366x768")));  // windowed: any size
  // Changes one setting in a transaction of its own. A refused Set is returned as it is, and
  // nothing is applied.
  auto set = [&](uint32_t k, schema::Value v) {
    auto tx = st.Begin();
    auto ok = tx.Set(k, v);
    return ok ? tx.Apply() : ok;
  };
  ASSERT_TRUE(set(m->mode, {.Kind = schema::Kind::Enum, .I = 2}));
  EXPECT_FALSE(m->supports(text("1366x768")));  // fullscreen: the display's modes only
  EXPECT_TRUE(m->supports(text("1280x720")));
  EXPECT_TRUE(m->supports(text("")));
  EXPECT_FALSE(m->supports(text("wide")));
  // Fullscreen without a size keeps the desktop mode.
  ASSERT_FALSE(sc.asked.empty());
  EXPECT_EQ(sc.asked.back(), std::make_tuple(2, int64_t(0), int64_t(0), int64_t(0)));
  ASSERT_TRUE(set(m->mode, {.Kind = schema::Kind::Enum, .I = 1}));
  EXPECT_FALSE(m->sized(st));
  // Borderless with no size chosen falls back to the project's 1280 by 720, where fullscreen
  // passed zeros.
  EXPECT_EQ(sc.asked.back(), std::make_tuple(1, int64_t(0), int64_t(1280), int64_t(720)));
}

}  // namespace
}  // namespace vorn::modules::display
