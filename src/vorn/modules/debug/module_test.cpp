/*
 * Runs the debug module inside a test world, from script calls to the primitives stored in its
 * service. One test steps a script frame by frame and watches primitives appear, expire and get
 * cleared; the other checks the limits on the settings and that a non-play world has no service.
 */
#include <gtest/gtest.h>

#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/spawn/fixture_test.hpp"

namespace vorn::modules::debug {
namespace {

// The line comes before Pen and so uses the default channel and lifetime; the cross and the text
// follow it and stay until the Clear in frame 3.
const char* const kGame = R"(package game

import "vorn/debug"

script Drawer {
	var frames int
	func Update(dt float) {
		frames++
		if frames == 1 {
			debug.Line(Vec2{0, 0}, Vec2{1, 1}, Color{})
			debug.Pen("ai.goal", -1)
			debug.Cross(Vec2{2, 2}, 0.5, Color{1, 0, 1, 1})
			debug.Text(Vec2{0, 1}, "goal", Color{1, 1, 1, 1})
		}
		if frames == 3 {
			debug.Clear("ai")
		}
	}
}
)";

TEST(DebugModule, ScriptsDrawWithTheirPens) {
  spawn::testing::World w;
  w.Open(true, {std::make_shared<Module>()});
  Service* s = Of(w.world);
  ASSERT_NE(s, nullptr);
  w.Run(kGame, {"Drawer"});
  w.Frame();
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  ASSERT_EQ(s->Prims().size(), 3u);
  std::map<std::string, int64_t> counts;
  s->EachChannel([&](std::string_view n, int64_t c, uint64_t) { counts[std::string(n)] = c; });
  EXPECT_EQ(counts["script"], 1);  // no pen: channel "script", one frame
  EXPECT_EQ(counts["ai.goal"], 2);
  EXPECT_EQ(s->Prims()[0].color.A, 1);  // the zero colour draws white
  w.Frame();
  EXPECT_EQ(s->Live(), 2);  // the one-frame line went
  // This third frame clears "ai", whose prefix matches "ai.goal".
  w.Frame();
  w.Frame();
  EXPECT_EQ(s->Live(), 0);
}

TEST(DebugModule, SettingsAreCheckedAndEditWorldsGetNoStore) {
  struct tc {
    int32_t maxPrims, maxPerChannel;
    bool ok;
  };
  // Covers both ends of the allowed range and the first value beyond each.
  for (const tc& c : {tc{0, 0, true}, tc{1048576, 1, true}, tc{-1, 0, false}, tc{1048577, 0, false}, tc{0, -5, false}}) {
    Settings st{.Enabled = true, .MaxPrimitives = c.maxPrims, .MaxPerChannel = c.maxPerChannel};
    auto r = validate(&st);
    EXPECT_EQ(bool(r), c.ok) << c.maxPrims << "/" << c.maxPerChannel;
    if (!r) {
      EXPECT_EQ(r.error().Text(),
                "project.bad_file: debug: maxPrimitives must be between 0 and 1048576, maxPerChannel must not be "
                "negative");
    }
  }
  spawn::testing::World w;
  w.Open(false, {std::make_shared<Module>()});
  EXPECT_EQ(Of(w.world), nullptr);
}

}  // namespace
}  // namespace vorn::modules::debug
