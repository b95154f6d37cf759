// The lighting page of the profiler: the renderer's lighting counters and CPU timings of
// the last frame, and the output passes of the last inspected frame with their GPU times.
#include <algorithm>
#include <cstdio>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
using EditorCtx = vorn::editor::core::context::Editor;

namespace {

// Nanoseconds as milliseconds with three decimals.
std::string profileMs(uint64_t ns) {
  // The largest uint64_t gives 14 digits before the point, so 32 bytes hold any result. Short
  // times round away: 250 ns prints as "0.000".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(ns) / 1e6);
  return buf;
}

// The argument is a signed 64-bit number, so a count keeps its value only up to 2^63 - 1.
i18n::Arg profileCount(const char* name, uint64_t v) { return i18n::Int(name, int64_t(v)); }

// Both parts of the ID go into the text, so outputs that share a scope can still be told apart by
// their node.
std::string passOutputLabel(const render::view::ID& id) {
  return std::to_string(id.Scope) + " / " + id.Node.String();
}

}  // namespace

// Joins label, instance, size, target and GPU time into one line, such as "postfx [v1] · 320 × 200
// sRGBA8 · GPU sample unavailable".
std::string outputPassLine(const render::PassSample& s) {
  std::string label = s.Label;
  if (!s.InstanceID.empty()) label += " [" + s.InstanceID + "]";
  // The fallback tests the joined text, so a sample with an instance but no label keeps " [v1]"
  // and does not become "World".
  if (label.empty()) label = i18n::Tr("editor.render.world_pass", "World");
  // Indexed by the format's numeric value, so the order here must match the enumerators. A new
  // name also needs the bound of 5 below raised.
  static constexpr const char* kFormats[] = {"RGBA8", "sRGBA8", "R8", "RGBA16F", "D24S8"};
  // A window target wins over any format. An unknown format, or one numbered 5 or more, gives "?"
  // and never reaches the table.
  const std::string target = s.Window ? i18n::Tr("editor.render.window_target", "Window")
                             : s.KnownFormat && int(s.Format) < 5 ? std::string(kFormats[int(s.Format)])
                                                                   : std::string("?");
  std::string gpu;
  if (s.GPUValid) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "GPU %.3f ms", double(s.GPUNS) / 1e6);
    gpu = buf;
  } else {
    gpu = i18n::Tr("editor.render.no_gpu_sample", "GPU sample unavailable");
  }
  return label + " \u00b7 " + std::to_string(s.Width) + " \u00d7 " + std::to_string(s.Height) + " " + target +
         " \u00b7 " + gpu;
}

// Draws the counters from one copy of the renderer's statistics, then the output passes, then the
// lighting error if there is one. Without a UI it draws nothing; without a renderer, a single
// dimmed line.
void lightingEditor::profile(vorn::editor::core::context::Editor& e) {
  if (e.UI == nullptr) return;
  ui::core::Context& c = *e.UI;
  if (e.Renderer == nullptr) {
    wd::LabelDim(c, i18n::Tr("editor.lighting.no_gpu", "Lighting preview unavailable: this session has no graphics device."));
    return;
  }
  const render::Stats st = e.Renderer->Stats();
  // The arguments fill the placeholders in braces by name, so a name must be spelled the same in
  // the text and in the argument list.
  auto line = [&](const char* key, const char* en, std::initializer_list<i18n::Arg> args, bool dim) {
    wd::LabelWrapped(c, i18n::Tr(key, en, args), dim);
  };
  line("editor.lighting.profile_cpu_prepare",
       "CPU preparation: select {select} ms, shadow geometry {geometry} ms, auxiliary submission {aux} ms",
       {i18n::Str("select", profileMs(st.LightingSelectNS)), i18n::Str("geometry", profileMs(st.ShadowGeometryNS)),
        i18n::Str("aux", profileMs(st.LightingAuxNS))},
       false);
  line("editor.lighting.profile_cpu_draw",
       "CPU submission: scene {scene} ms, output resolve {resolve} ms. These are CPU timings, not GPU execution times.",
       {i18n::Str("scene", profileMs(st.LightingSceneNS)), i18n::Str("resolve", profileMs(st.LightingResolveNS))},
       false);
  line("editor.lighting.profile_sets",
       "All views this frame: {sets} light sets, {selected} selected entries, {breaks} lighting batch splits",
       {profileCount("sets", st.LightSets), profileCount("selected", st.SelectedLights),
        profileCount("breaks", st.LightingBreaks)},
       false);
  // The first cast makes the whole sum 64-bit, so narrower counters cannot wrap round to zero. The
  // sum only decides the dimming: a single drop of any kind dims the line.
  const uint64_t drops = uint64_t(st.DroppedLights) + st.DroppedShadowLights + st.DroppedCookieLights;
  line("editor.lighting.profile_dropped", "Budget drops: {lights} light candidates, {shadows} shadows, {cookies} cookies",
       {profileCount("lights", st.DroppedLights), profileCount("shadows", st.DroppedShadowLights),
        profileCount("cookies", st.DroppedCookieLights)},
       drops > 0);
  line("editor.lighting.profile_cache",
       "Shadow masks: {dirty} redrawn, {hits} cache hits, {draws} draws; {copies} cookie copies",
       {profileCount("dirty", st.DirtyShadowMasks), profileCount("hits", st.ShadowCacheHits),
        profileCount("draws", st.ShadowDraws), profileCount("copies", st.CookieCopies)},
       false);
  line("editor.lighting.profile_uploads", "Uploads: {ubo} lighting UBO bytes, {shadow} shadow vertex bytes",
       {profileCount("ubo", st.LightingUBOBytes), profileCount("shadow", st.ShadowUploadBytes)}, false);
  line("editor.lighting.profile_memory",
       "Pixel storage: {shadow} shadow bytes, {cookie} cookie bytes, {output} scene-target bytes; {resources} lighting "
       "resources",
       {profileCount("shadow", st.ShadowBytes), profileCount("cookie", st.CookieBytes),
        profileCount("output", st.LightingTargetBytes), profileCount("resources", uint64_t(st.LightingResources))},
       false);
  line("editor.lighting.profile_resolve", "{passes} output resolves; {failures} lighting failures",
       {profileCount("passes", st.ResolvePasses), profileCount("failures", st.LightingFailures)},
       st.LightingFailures != 0);
  drawOutputPasses(e);
  if (auto err = e.Renderer->LightingError()) wd::LabelWrapped(c, err.Text(), true);
}

// Uses the UI and the renderer without checking them; profile() has returned before this call if
// either is null.
void lightingEditor::drawOutputPasses(vorn::editor::core::context::Editor& e) {
  ui::core::Context& c = *e.UI;
  wd::Checkbox(c, i18n::Tr("editor.render.inspect_passes", "Inspect output passes"), inspectPasses);
  if (!inspectPasses) return;
  // This call also asks for the next frame to be inspected, so the first page after the box is
  // ticked normally has no samples yet. While the box is off, the early return above keeps the
  // request from being made.
  const std::vector<render::PassSample>& samples = e.Renderer->InspectOutputPasses();
  if (samples.empty()) return;
  // Distinct outputs in the order they first appear: samples of A, A, B give the choices A, B.
  std::vector<render::view::ID> outputs;
  for (const auto& s : samples)
    if (std::find(outputs.begin(), outputs.end(), s.Output) == outputs.end()) outputs.push_back(s.Output);
  // The choice is remembered by ID and turned into a position on each draw, so it follows its
  // output when the list changes order. An output that is gone falls back to the first one.
  int pick = 0;
  if (selectedOutput)
    if (auto it = std::find(outputs.begin(), outputs.end(), *selectedOutput); it != outputs.end())
      pick = int(it - outputs.begin());
  std::vector<std::string> labels;
  for (const auto& o : outputs) labels.push_back(passOutputLabel(o));
  // These views point into the strings of labels, which must be complete before this line and stay
  // unchanged until the combo is drawn.
  std::vector<std::string_view> views(labels.begin(), labels.end());
  auto [l, field] = wd::FieldRects(c, i18n::Tr("editor.render.output", "Output"));
  (void)l;
  wd::Combo(c, c.ID("render.output"), &pick, views, false, field);
  // There is at least one sample here, hence at least one output, so the upper bound is never
  // below zero.
  pick = std::clamp(pick, 0, int(outputs.size()) - 1);
  selectedOutput = outputs[size_t(pick)];
  for (const auto& s : samples)
    if (s.Output == *selectedOutput) wd::LabelWrapped(c, outputPassLine(s), false);
  wd::LabelDim(c, i18n::Tr("editor.render.ui_after", "Game UI follows the camera output."));
}

}  // namespace vorn::modules::render2d::editor
