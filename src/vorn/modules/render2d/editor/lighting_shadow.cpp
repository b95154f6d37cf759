// The shadow mask preview of the lighting inspector: one layer of the Scene View output's
// shadow-mask array, chosen by its light, copied after the frame's views rendered into a
// 192 × 192 texture of the preview's own.
#include <algorithm>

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

constexpr int64_t kShadowPreviewSize = 192;

}  // namespace

void shadowResourcePreview::close() {
  if (device != nullptr && !target.IsZero()) device->DestroyTexture(target);
  target = {};
  device = nullptr;
  ready = false;
  reason.clear();
}

void shadowResourcePreview::draw(ctxns::Editor& ed) {
  seen = true;
  if (ed.UI == nullptr || ed.SceneLighting == nullptr || !vorn::editor::core::offscreen::Drawing(ed.Renderer)) return;
  ui::core::Context& c = *ed.UI;
  render::Renderer& r = *ed.Renderer;
  const render::view::ID out{ed.SceneLighting->LightingOutput(), {}};
  // The renderer appends: the list is rebuilt, keeping only its storage.
  layers.clear();
  layers = r.LightingShadowLayers(out, std::move(layers));
  if (layers.size() > 16) layers.resize(16);
  if (layers.empty()) {
    ready = false;
    wd::LabelWrapped(c,
                     i18n::Tr("editor.lighting.no_shadow_masks",
                              "This Scene View has no active shadow masks. Enable lighting and a local shadowed light "
                              "that reaches a Lit surface."),
                     false);
    return;
  }
  if (out != output) {
    output = out;
    ready = false;
    reason.clear();
    index = 0;
    light = {};
  }
  // The choices: each layer's light by its node's name, else its short identifier.
  scene::Scene* s = ed.Docs != nullptr ? ed.Docs->ActiveScene() : nullptr;
  labels.resize(layers.size());
  index = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].Light == light) index = int(i);
    std::string name;
    if (s != nullptr)
      if (auto h = s->Handle(layers[i].Light); s->IsAlive(h)) name = std::string(s->Name(h));
    labels[i] = name.empty() ? layers[i].Light.Short() : name;
  }
  for (size_t j = 0; j < layers.size(); ++j)
    for (size_t k = 0; k < layers.size(); ++k)
      if (k != j && labels[k] == labels[j]) {
        labels[j] = i18n::Tr("editor.lighting.shadow_owner", "{light}, array layer {layer}",
                             {i18n::Str("light", labels[j]), i18n::Int("layer", layers[j].Layer)});
        break;
      }
  {
    std::vector<std::string_view> views(labels.begin(), labels.end());
    auto [l, rect] = wd::FieldRects(c, i18n::Tr("editor.lighting.shadow_layer", "Preview light"));
    (void)l;
    wd::Combo(c, c.ID("lighting.shadow_layer"), &index, views, false, rect);
    index = std::clamp(index, 0, int(layers.size()) - 1);
    if (layers[size_t(index)].Light != light) {
      light = layers[size_t(index)].Light;
      ready = false;
    }
  }
  const render::ShadowInfo& chosen = layers[size_t(index)];
  wd::LabelDim(c, i18n::Tr("editor.lighting.shadow_summary_short", "{size} px \u00b7 {count} masks \u00b7 layer {layer}",
                           {i18n::Int("size", chosen.Resolution), i18n::Int("count", int64_t(layers.size())),
                            i18n::Int("layer", chosen.Layer)}));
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
    if (!t) {
      wd::LabelWrapped(c, t.error().Text(), true);
      return;
    }
    target = *t;
  }
  // The copy runs once the frame's views rendered, and only for what it was asked for.
  const gpu::Texture dst = target;
  const vorn::core::ids::NodeID wanted = light;
  ed.OnRenderAfterViews([this, &ed, dst, out, wanted] {
    if (target != dst || output != out || light != wanted || ed.Renderer == nullptr || ed.SceneLighting == nullptr ||
        render::view::ID{ed.SceneLighting->LightingOutput(), {}} != out)
      return;
    int64_t layer = -1;
    for (const auto& info : ed.Renderer->LightingShadowLayers(out, {}))
      if (info.Light == wanted) layer = info.Layer;
    if (auto err = ed.Renderer->PreviewShadowLayer(out, layer, dst, kShadowPreviewSize, kShadowPreviewSize)) {
      ready = false;
      reason = err.Text();
    } else {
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
  side = std::min(side, cur.W > 0 ? cur.W : c.Theme.RowHeight);
  const render::texture::Region whole = render::texture::Whole(target, kShadowPreviewSize, kShadowPreviewSize);
  c.List().Texture(whole.FlippedY(), {cur.X, cur.Y, side, side}, {1, 1, 1, 1});
  cur.Y += side + cur.Space;
  wd::Label(c, i18n::Tr("editor.lighting.shadow_key", "White: visible  \u00b7  Black: occluded"));
  wd::Checkbox(c, i18n::Tr("editor.lighting.large_shadow_preview", "Large mask preview"), large);
}

}  // namespace vorn::modules::render2d::editor
