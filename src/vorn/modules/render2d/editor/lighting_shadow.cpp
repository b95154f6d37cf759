// The shadow mask preview of the lighting inspector: one layer of the Scene View output's
// shadow-mask array, chosen by its light, copied after the frame's views rendered into a
// 192 × 192 texture of the preview's own.
#include <algorithm>
#include <array>
#include <span>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

namespace {

// The side of the square texture, used alike for creating it, for the copy and for the region
// drawn, which have to agree.
constexpr int64_t kShadowPreviewSize = 192;

}  // namespace

// Gives the texture back to the device that made it and clears the state tied to it, so the next
// draw creates a new one. The chosen light and output are kept. A second call destroys nothing,
// since the handle and the device are already cleared.
void shadowResourcePreview::close() {
  if (device != nullptr && !target.IsZero()) device->DestroyTexture(target);
  target = {};
  device = nullptr;
  ready = false;
  reason.clear();
}

// Refreshes the names and labels of the listed layers and finds the position of the chosen light.
// A light that is no longer listed leaves the index at 0. Without a scene, or for a node not alive
// in it, the name stays empty and the light's short ID is the label.
void shadowResourcePreview::syncChoices(scene::Scene* s) {
  const std::string lang = i18n::Default().Language();
  index = 0;
  const size_t n = std::min(layers.size(), kMaxLayers);
  for (size_t i = 0; i < n; ++i) {
    if (layers[i].Light == light) index = int(i);
    shadowChoice ch{.id = layers[i].Light, .layer = layers[i].Layer};
    if (s != nullptr)
      if (auto h = s->Handle(ch.id); s->IsAlive(h)) ch.name = std::string(s->Name(h));
    if (ch != choices[i] || lang != language) {
      choices[i] = std::move(ch);
      labels[i] = choices[i].name.empty() ? choices[i].id.Short() : choices[i].name;
    }
  }
  // Names shared by two lights are told apart by the array layer; the names compared are
  // the choices', never the labels this loop rewrites.
  for (size_t j = 0; j < n; ++j) {
    // Unnamed choices keep the short ID set by the first loop. A node that loses its name counts
    // as a changed choice there, which puts the ID back.
    if (choices[j].name.empty()) continue;
    bool shared = false;
    // Two lights named Lamp on layers 0 and 1 become "Lamp, array layer 0" and "Lamp, array layer
    // 1", while a lone Torch stays plain.
    for (size_t k = 0; k < n && !shared; ++k) shared = k != j && choices[k].name == choices[j].name;
    labels[j] = shared ? i18n::Tr("editor.lighting.shadow_owner", "{light}, array layer {layer}",
                                  {i18n::Str("light", choices[j].name), i18n::Int("layer", choices[j].layer)})
                       : choices[j].name;
  }
  // Stored only after the loops, because every choice in the first one must be compared with the
  // previous language.
  language = lang;
}

void shadowResourcePreview::draw(ctxns::Editor& ed) {
  // Set before any early return: a preview that is on screen but has nothing to show still counts
  // as drawn, and tick() releases the texture of one that was not.
  seen = true;
  if (ed.UI == nullptr || ed.SceneLighting == nullptr || !vorn::editor::core::offscreen::Drawing(ed.Renderer)) return;
  ui::core::Context& c = *ed.UI;
  render::Renderer& r = *ed.Renderer;
  const render::view::ID out{ed.SceneLighting->LightingOutput(), {}};
  // The renderer appends: the list is rebuilt, keeping only its storage.
  layers.clear();
  layers = r.LightingShadowLayers(out, std::move(layers));
  // The choice and label arrays hold kMaxLayers entries, so the list is cut to keep the indexes
  // below inside them.
  if (layers.size() > kMaxLayers) layers.resize(kMaxLayers);
  if (layers.empty()) {
    ready = false;
    wd::LabelWrapped(c,
                     i18n::Tr("editor.lighting.no_shadow_masks",
                              "This Scene View has no active shadow masks. Enable lighting and a local shadowed light "
                              "that reaches a Lit surface."),
                     false);
    return;
  }
  // Another output means other lights and masks, so the old choice, image and error are dropped
  // before the choices are synchronised.
  if (out != output) {
    output = out;
    ready = false;
    reason.clear();
    index = 0;
    light = {};
  }
  syncChoices(ed.Docs != nullptr ? ed.Docs->ActiveScene() : nullptr);
  const ui::core::ID combo = c.ID("lighting.shadow_layer");
  {
    // The views point into labels, which must not be rewritten until the combo has been drawn.
    std::array<std::string_view, kMaxLayers> views{};
    for (size_t i = 0; i < layers.size(); ++i) views[i] = labels[i];
    auto [l, rect] = wd::FieldRects(c, i18n::Tr("editor.lighting.shadow_layer", "Preview light"));
    (void)l;
    wd::Combo(c, combo, &index, std::span<const std::string_view>(views.data(), layers.size()), false, rect);
    index = std::clamp(index, 0, int(layers.size()) - 1);
    // This catches a pick in the combo and also a chosen light that left the list, where the index
    // fell back to 0. Clearing ready keeps the old light's image from showing under the new name.
    if (layers[size_t(index)].Light != light) {
      light = layers[size_t(index)].Light;
      ready = false;
    }
  }
  const render::ShadowInfo& chosen = layers[size_t(index)];
  wd::TooltipAfter(c, combo,
                   i18n::Tr("editor.lighting.shadow_resource", "Shadow masks: {size} \u00d7 {size}, {layers} active layers",
                            {i18n::Int("size", chosen.Resolution), i18n::Int("layers", int64_t(layers.size()))}),
                   0.5);
  wd::LabelDim(c, i18n::Tr("editor.lighting.shadow_summary_short", "{size} px \u00b7 {count} masks \u00b7 layer {layer}",
                           {i18n::Int("size", chosen.Resolution), i18n::Int("count", int64_t(layers.size())),
                            i18n::Int("layer", chosen.Layer)}));
  // A texture belongs to its device, so a new device needs a new one. close() also clears the
  // device pointer, so the assignment has to follow it.
  if (device != &r.Device()) {
    close();
    device = &r.Device();
  }
  if (target.IsZero()) {
    auto t = device->CreateTexture({.Width = kShadowPreviewSize,
                                    .Height = kShadowPreviewSize,
                                    .Format = gpu::FormatSRGBA8,
                                    .Mips = false,
                                    .Label = "editor.shadow-preview"});
    // The handle stays zero after a failure, so the next draw tries again.
    if (!t) {
      wd::LabelWrapped(c, t.error().Text(), true);
      return;
    }
    target = *t;
  }
  // The copy runs once the frame's views rendered, and only for what it was asked for.
  const gpu::Texture dst = target;
  const vorn::core::ids::NodeID wanted = light;
  // Queued before the returns below, so the copy is tried on every draw and a later success clears
  // an earlier error. The hook holds this preview and the editor by reference; both must still
  // exist when it runs.
  ed.OnRenderAfterViews([this, &ed, dst, out, wanted] {
    // Between the draw and the hook the texture may be closed or replaced, or the output or light
    // changed. Such a request is stale and is dropped.
    if (target != dst || output != out || light != wanted || ed.Renderer == nullptr || ed.SceneLighting == nullptr ||
        render::view::ID{ed.SceneLighting->LightingOutput(), {}} != out)
      return;
    // The layer is looked up again by light, because rendering the views may have changed which
    // layer holds its mask. It stays -1 if the light is no longer listed.
    int64_t layer = -1;
    for (const auto& info : ed.Renderer->LightingShadowLayers(out, {}))
      if (info.Light == wanted) layer = info.Layer;
    if (auto err = ed.Renderer->PreviewShadowLayer(out, layer, dst, kShadowPreviewSize, kShadowPreviewSize)) {
      ready = false;
      reason = err.Text();
    } else {
      // The panel is already drawn by now, so the image appears from the next draw.
      ready = true;
      reason.clear();
    }
  });
  if (!reason.empty()) {
    wd::LabelWrapped(c, reason, true);
    return;
  }
  if (!ready) {
    wd::LabelWrapped(c, i18n::Tr("editor.lighting.preview_pending", "Preparing the current shadow layer preview\u2026"),
                     false);
    return;
  }
  auto& cur = c.Cursor();
  float side = large ? 192.0f : 112.0f;
  // The image never exceeds the width available: a large preview in a column 150 wide is drawn 150
  // by 150. A cursor without a width falls back to the row height.
  side = std::min(side, cur.W > 0 ? cur.W : c.Theme.RowHeight);
  const render::texture::Region whole = render::texture::Whole(target, kShadowPreviewSize, kShadowPreviewSize);
  const ui::core::Rect image{cur.X, cur.Y, side, side};
  c.List().Texture(whole.FlippedY(), image, {1, 1, 1, 1});
  const ui::core::ID legend = c.ID("lighting.shadow_legend");
  // The image goes straight to the draw list and not through a widget, so its hover area is
  // registered by hand for the tooltip below, and the cursor is moved past it by hand too.
  c.MouseOver(legend, image);
  cur.Y += side + cur.Space;
  wd::Label(c, i18n::Tr("editor.lighting.shadow_key", "White: visible  \u00b7  Black: occluded"));
  wd::TooltipAfter(c, legend,
                   i18n::Tr("editor.lighting.shadow_legend",
                            "White is visible; black is occluded. This is a light-space mask, before the surface normal "
                            "and light colour are applied."),
                   0.5);
  // The side was computed above, so a change of this box shows from the next draw.
  wd::Checkbox(c, i18n::Tr("editor.lighting.large_shadow_preview", "Large mask preview"), large);
}

}  // namespace vorn::modules::render2d::editor
