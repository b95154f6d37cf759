// The lighting page of the profiler: its counter lines (budget drops dimmed only when
// something was dropped), the no-device line, and the output pass lines with their label,
// size, target and GPU time.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/modules/render2d/editor/postfx.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {
namespace {

TEST(LightingProfile, AnOutputPassLineNamesItsPassSizeTargetAndTime) {
  struct passCase {
    const char* label;
    const char* instance;
    bool window, known;
    gpu::TextureFormat format;
    bool gpuValid;
    uint64_t ns;
    const char* want;
  };
  // The cases walk the branches of the line: 1500000 ns reads 1.500 ms, 250 ns rounds to 0.000, an
  // instance without a label keeps its leading space, a window target needs no known format, and
  // format 7 lies past the name table and gives "?".
  const passCase cases[] = {
      {"lighting.resolve", "", false, true, gpu::FormatRGBA16F, true, 1500000,
       "lighting.resolve \u00b7 320 \u00d7 200 RGBA16F \u00b7 GPU 1.500 ms"},
      {"postfx", "v1", false, true, gpu::FormatSRGBA8, false, 0,
       "postfx [v1] \u00b7 320 \u00d7 200 sRGBA8 \u00b7 GPU sample unavailable"},
      {"", "v1", true, false, gpu::FormatRGBA8, true, 250, " [v1] \u00b7 320 \u00d7 200 Window \u00b7 GPU 0.000 ms"},
      {"", "", false, false, gpu::FormatRGBA8, false, 0, "World \u00b7 320 \u00d7 200 ? \u00b7 GPU sample unavailable"},
      {"x", "", false, true, gpu::TextureFormat(7), false, 0, "x \u00b7 320 \u00d7 200 ? \u00b7 GPU sample unavailable"},
  };
  for (const auto& c : cases) {
    render::PassSample s;
    s.Label = c.label;
    s.InstanceID = c.instance;
    s.Width = 320;
    s.Height = 200;
    s.Window = c.window;
    s.KnownFormat = c.known;
    s.Format = c.format;
    s.GPUValid = c.gpuValid;
    s.GPUNS = c.ns;
    EXPECT_EQ(outputPassLine(s), c.want);
  }
}

// The texts the last frame drew, each with its colour.
std::map<std::string, ui::draw::Color> profileTexts(const ui::draw::List& l) {
  // Keyed by the text, so a text drawn twice is one entry with the colour of its last drawing. The
  // strings are copied and do not depend on the draw list afterwards.
  std::map<std::string, ui::draw::Color> out;
  for (int layer = 0; layer < ui::draw::kLayers; ++layer)
    for (const auto& cmd : l.Stream(layer))
      if (cmd.kind == ui::draw::cmdText) out[std::string(l.TextOf(cmd))] = cmd.color;
  return out;
}

// Matching by prefix lets a line be found whatever timings or byte counts follow its fixed words.
bool profileHas(const std::map<std::string, ui::draw::Color>& texts, std::string_view start) {
  for (const auto& [t, c] : texts)
    if (t.starts_with(start)) return true;
  return false;
}

// renderFrame() leaves statistics and pass samples in the renderer, and page() draws the profiler
// page from them and returns its texts. A test therefore has to render first to see the figures of
// a frame.
class LightingProfilePage : public r2detest::PreviewRig {
 protected:
  LightingProfilePage() : PreviewRig(900, 600) {}
  std::map<std::string, ui::draw::Color> page() {
    return profileTexts(drv.Frame([&](ui::core::Context& c) {
      // The page lays out its widgets at the current cursor, so one is pushed for it, 880 wide
      // inside the 900-wide driver, and popped again to keep the cursor stack balanced.
      c.PushCursor({10, 10, 880, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      le.profile(ed);
      c.PopCursor();
    }));
  }
  // One rendered frame with an offscreen view of the post-processing sample scene.
  void renderFrame() {
    // The device's frame is opened first because the renderer's frame is built on it, and the two
    // are closed in the reverse order.
    gpu::Frame& gf = rig.dev->BeginFrame(200, 300);
    EXPECT_FALSE(rig.r->BeginFrame(&gf, 200, 300, 1));
    ASSERT_TRUE(out.Ensure(rig.r->Device(), gpu::FormatSRGBA8, "profile.view", 64, 64, false));
    EXPECT_TRUE(drawPostScene(*rig.r, out.View(), *out.Get(), 64, nullptr, "profile.view"));
    rig.r->EndFrame();
    rig.dev->EndFrame();
  }
  // The target is closed here, while the renderer it is handed still exists.
  void TearDown() override { out.Close(rig.r.get()); }

  lightingEditor le;
  vorn::editor::core::offscreen::Target out;
};

TEST_F(LightingProfilePage, TheCountersShowAndPassesOnlyWhileInspected) {
  renderFrame();
  auto texts = page();
  for (const char* line : {"CPU preparation: select ", "CPU submission: scene ", "All views this frame: ",
                           "Budget drops: 0 light candidates, 0 shadows, 0 cookies", "Shadow masks: ", "Uploads: ",
                           "Pixel storage: ", "Inspect output passes"})
    EXPECT_TRUE(profileHas(texts, line)) << line;
  // Nothing dropped: the drops line is drawn like the others, not dimmed.
  auto colourOf = [&](std::string_view start) {
    // A line that is missing gives the default colour, and two missing lines would compare equal.
    // The prefix checks above are what show that both lines are there.
    for (const auto& [t, c] : texts)
      if (t.starts_with(start)) return c;
    return ui::draw::Color{};
  };
  // The CPU line is drawn undimmed whatever its figures, which makes its colour the reference for
  // an undimmed line.
  const ui::draw::Color drops = colourOf("Budget drops"), cpu = colourOf("CPU preparation");
  EXPECT_TRUE(drops.R == cpu.R && drops.G == cpu.G && drops.B == cpu.B && drops.A == cpu.A);
  EXPECT_FALSE(profileHas(texts, "Game UI follows")) << "the pass view is closed until its checkbox is on";
  // Setting the flag stands for ticking the box. The page drawn next finds no samples, but it
  // makes the request that the second renderFrame() answers.
  le.inspectPasses = true;
  texts = page();
  EXPECT_FALSE(profileHas(texts, "Game UI follows")) << "no samples before an inspected frame";
  // The page asked for the next frame to be inspected: its passes show on the next page.
  renderFrame();
  texts = page();
  EXPECT_TRUE(profileHas(texts, "Output"));
  EXPECT_TRUE(profileHas(texts, "Game UI follows the camera output."));
  // Nothing was picked by hand: drawing the page with samples stores the first output as the
  // selection.
  ASSERT_TRUE(le.selectedOutput.has_value());
  EXPECT_EQ(le.selectedOutput->Scope, out.View().Scope);
  EXPECT_TRUE(profileHas(texts, "profile.view \u00b7 64 \u00d7 64 ")) << "the sample view's pass";
}

// The editor context has a UI but no renderer, so profile() takes its early return after one line.
TEST(LightingProfile, WithoutARendererOnlyTheNoDeviceLineShows) {
  ui::uitest::Driver drv(400, 300);
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  lightingEditor le;
  auto texts = profileTexts(drv.Frame([&](ui::core::Context&) { le.profile(ed); }));
  // The map counts distinct texts, so a size of one shows that no counter line and no checkbox was
  // drawn.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.begin()->first, "Lighting preview unavailable: this session has no graphics device.");
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
