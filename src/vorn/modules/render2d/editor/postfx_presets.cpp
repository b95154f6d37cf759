// Camera-effects presets: recognising a ".vnpreset" whose one component is an effect
// stack, validating it into a plan, its document view with the rendered thumbnail and a
// save check, its preview card naming the first effects, and the thumbnail that runs the
// stack over the post-processing sample scene.
#include <algorithm>

#include "vorn/asset/index.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/editor/postfx.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/sceneio/report_text.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::editor {

namespace vt = vorn::format::vntext;
namespace pv = vorn::editor::core::preview;
namespace docns = vorn::editor::core::document;
namespace wd = vorn::ui::widgets;

namespace {

// The same string is compared with the parsed component type, names the document handler's role
// and keys the thumbnail handler. The three uses have to agree, or a preset could be routed here
// and then declined.
constexpr std::string_view kPostPresetType = "render2d.PostProcess";

// The label views and frames keep a view of: the catalogue's texts and literals outlive them.
constexpr std::string_view kPostPresetLabel = "postfx.preset";

}  // namespace

// ---- the sample scene -----------------------------------------------------------------------

void drawPostSample(render::ViewFrame& vf, const render::texture::Region& region) {
  render::sprite::Draw d;
  d.VisibilityLayers = ~uint64_t(0);
  d.Size = {0.75f, 0.75f};
  d.Origin = {0.5f, 0.5f};
  d.Region = region;
  // Centres run from -1.125 to 1.125 in steps of 0.75, which is also the tile size, so the tiles
  // touch and cover 3 by 3 units around the origin. The camera scale in drawPostScene relies on
  // that 3.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      d.Position = {(float(j) - 1.5f) * 0.75f, (float(i) - 1.5f) * 0.75f};
      // Red rises with the column, green with the row, and blue alternates like a checkerboard on
      // odd i + j: row 1, column 2 gives (0.75, 0.5, 1).
      d.Tint = {float(j + 1) * 0.25f, float(i + 1) * 0.25f, (i + j) % 2 == 1 ? 1.0f : 0.0f, 1};
      vf.Sprite(d);
    }
}

errs::Status drawPostScene(render::Renderer& r, render::view::ID id, const render::rt::Target& t, int size,
                           const pfx::Plan* plan, std::string_view label) {
  // The drawing calls below hand back no status, so the outcome is read from the renderer's
  // counters. They are compared with this snapshot, not with zero, because the renderer may have
  // run other views before.
  const render::Stats before = r.Stats();
  render::view::View v;
  v.ID = v.OutputID = id;
  v.Target = t.Texture;
  // The target is described by its own bucket size, while the viewport covers size by size pixels
  // from the corner; the two need not be equal.
  v.TargetW = t.BucketW;
  v.TargetH = t.BucketH;
  v.Viewport = {0, 0, float(size), float(size)};
  // The sample spans 3 units, so size / 3 pixels per unit fills the square: 256 gives about 85.3.
  // A change to the tile grid needs a matching divisor here.
  v.Camera = {{0, 0}, 0, float(size) / 3};
  v.PixelScale = 1;
  v.PixelsPerUnit = 1;
  v.Layers = ~render::view::LayerMask(0);
  v.DoClear = true;
  v.Clear = {0, 0, 0, 1};
  v.Label = label;
  render::ViewFrame& vf = r.View(v);
  // The plan is attached before the frame ends, and the frame ends before the counters are read
  // again; otherwise this view's passes would be missing from the comparison.
  vf.PostProcess(plan);
  drawPostSample(vf, r.White());
  vf.End();
  const render::Stats after = r.Stats();
  // A failure shows as a changed counter. The renderer's own error is preferred, with a plain text
  // for when it holds none.
  if (after.PostFXFailures != before.PostFXFailures) {
    errs::Error e = r.PostProcessError();
    return std::unexpected(e ? e : errs::Plain("post-processing failed"));
  }
  // A plan with passes must have moved the pass counter, or the picture would show the unprocessed
  // sample. A null plan, or one without passes, is accepted as it is.
  if (plan != nullptr && !plan->Passes.empty() && after.PostFXPasses == before.PostFXPasses)
    return std::unexpected(errs::Plain("PostFX preview did not execute its full-screen pass"));
  return {};
}

// ---- recognising and reading a preset -------------------------------------------------------

errs::Result<vt::Node> postPresetNode(std::string_view bytes, std::string_view path) {
  // A parse error is returned as itself, while a readable preset of another type gives
  // ErrNoVisualizer. postPresetCard depends on that difference to choose between showing an error
  // and standing aside.
  auto doc = vt::Parse(bytes, path);
  if (!doc) return std::unexpected(doc.error());
  const auto kind = asset::PresetType(*doc);
  if (!kind || kind->second || kind->first != kPostPresetType) return std::unexpected(pv::ErrNoVisualizer());
  auto block = asset::PresetComponent(*doc, kPostPresetType);
  if (!block) return std::unexpected(block.error());
  // The parsed document is local and ends with this call, so the block leaves as a copy.
  return **block;
}

// The text passes its checks in order: component type, fields against the schema, a load as a
// scene, then plan preparation. The first failure is returned, and plan is handed on only at the
// last step, so an earlier failure leaves it untouched.
errs::Status postInspector::readPresetPlan(EditorCtx& e, std::string_view bytes, std::string_view path,
                                           pfx::Plan& plan, bool ready) const {
  auto block = postPresetNode(bytes, path);
  if (!block) return std::unexpected(block.error());
  std::shared_ptr<scene::Types> types = e.Docs != nullptr ? e.Docs->Types() : nullptr;
  if (types == nullptr || td == nullptr || types->Schema() == nullptr)
    return std::unexpected(errs::Plain("no scene types for camera effects presets"));
  if (auto st = scene::sceneio::ValidatePresetFields(*types->Schema(), *td, *block); !st) return st;
  asset::Resolver* res = e.Runtime;
  scene::sceneio::Loaded l = scene::sceneio::Load(bytes, path, types, res, {}, nullptr);
  if (!l.Scene) return std::unexpected(l.Err ? l.Err : errs::Plain("invalid camera effects preset"));
  const scene::sceneio::Report& rep = l.Report;
  // Loading can yield a scene and still report warnings, unknown or missing items. Here any of
  // them rejects the preset, with the report's text in the error.
  if (!rep.Warnings.empty() || !rep.Unknown.empty() || !rep.Missing.empty())
    return std::unexpected(errs::Plain("invalid camera effects preset: " + scene::sceneio::ReportText(rep)));
  const PostProcess* stack = nullptr;
  // The pointer found here refers into l.Scene, so it has to be used while l is alive, as the
  // return below does.
  if (auto* store = scene::storeOf<PostProcess>(*l.Scene))
    store->EachAll([&](scene::NodeHandle, PostProcess* c) { stack = c; });
  if (stack == nullptr) return std::unexpected(errs::Plain("missing camera effects"));
  return PreparePostProcess(*reg, plan, *stack, res, ready);
}

// ---- the thumbnail --------------------------------------------------------------------------

errs::Result<pv::Surface> renderPostPreset(EditorCtx& e, const pfx::Plan& plan, int size) {
  // This test comes before the renderer is dereferenced; without a device the caller gets an error
  // in place of a surface.
  if (!vorn::editor::core::offscreen::Drawing(e.Renderer))
    return std::unexpected(errs::Plain("camera effects thumbnails need a graphics device"));
  auto out = std::make_shared<vorn::editor::core::offscreen::Target>();
  render::Renderer* r = e.Renderer;
  if (auto st = out->Ensure(r->Device(), gpu::FormatSRGBA8, kPostPresetLabel, size, size, false); !st) {
    out->Close(r, false);
    return std::unexpected(st.error());
  }
  if (auto st = drawPostScene(*r, out->View(), *out->Get(), size, &plan, kPostPresetLabel); !st) {
    out->Close(r);
    return std::unexpected(st.error());
  }
  const gpu::Texture tex = out->Get()->Texture;
  pv::Surface s;
  s.Texture = thumbTextureBits(tex.Index, tex.Gen);
  // The texture belongs to the offscreen target, which this closure keeps alive after the function
  // returns. Calling it closes the target, so the texture must not be drawn afterwards.
  s.Close = [out, r] { out->Close(r); };
  return s;
}

// ---- the card ----------------------------------------------------------------------------

pv::Built postPresetCard(pv::Card& card) {
  auto block = postPresetNode(card.Source ? std::string_view(*card.Source) : std::string_view(), card.Entry.Source);
  if (!block) {
    // Another component's preset is declined so that a different card builder can take it; a
    // broken text counts as handled and carries its error.
    if (pv::IsNoVisualizer(block.error())) return {false, {}};
    return {true, block.error()};
  }
  card.Label(4, 3, "PostFX", true);
  if (const vt::Value* effects = block->Field("effects"); effects != nullptr && effects->Kind() == vt::KindList) {
    const vt::ValueList& items = effects->List();
    // Rows go by list position, at 19, 33, 47 and 61. An entry that is no struct, or has no string
    // typeID, leaves its row blank instead of moving the later ones up.
    for (size_t j = 0; j < items.size() && j < 4; ++j) {
      if (items[j].Kind() != vt::KindStruct) continue;
      for (const vt::Field& f : items[j].Obj())
        if (f.Name == "typeID") {
          if (f.Value.Kind() == vt::KindString) card.Label(4, 19 + 14 * int(j), f.Value.Str(), false);
          break;
        }
    }
  }
  return {true, {}};
}


// ---- registration ---------------------------------------------------------------------------

namespace {

// The document view of a preset: the button to its text and the rendered thumbnail.
vorn::editor::ext::DocumentDraw postPresetView(EditorCtx* ed, std::weak_ptr<const postInspector> insp,
                                               docns::AssetDocument& d) {
  if (d.Source != nullptr) {
    d.Source->ExplicitSave = true;
    const std::string path = d.Path;
    // The check runs after this call has returned, so it holds a copy of the path and a weak
    // reference to the inspector. Once the inspector is gone, the text is accepted unchecked.
    // ready is false, so a save does not require loaded LUT textures.
    d.Source->ValidateSave = [ed, insp, path](std::string_view text) -> errs::Status {
      auto p = insp.lock();
      if (!p) return {};
      pfx::Plan plan;
      return p->readPresetPlan(*ed, text, path, plan, false);
    };
  }
  const AssetID asset = d.Asset;
  const std::string path = d.Path;
  return [ed, asset, path](vorn::editor::core::services::Frame&, vorn::editor::core::workspace::Rect r) {
    if (ed->UI == nullptr) return;
    ui::core::Context& c = *ed->UI;
    if (ed->Code != nullptr && wd::Button(c, i18n::Tr("editor.postfx.edit_source", "Edit preset source"))) {
      vorn::editor::core::context::Location loc;
      loc.Path = path;
      loc.Line = 1;
      loc.Col = 1;
      ed->Code->Goto(loc);
    }
    if (!ed->Thumbs) return;
    // The thumbnail is looked up again on each draw; while there is none, nothing more is drawn
    // below the button.
    auto [reg, ok] = ed->Thumbs->ByID(asset);
    if (!ok) return;
    auto& cur = c.Cursor();
    // The side is the smallest of 256, the width, and the height less one row for the button: 400
    // by 200 with a row of 24 gives 176. The outer max keeps a very low panel from producing a
    // negative side.
    const float side = std::max(0.0f, std::min({256.0f, r.W, r.H - c.Theme.RowHeight}));
    render::texture::Region region;
    // The texture handle travels as one 64-bit number, with the index in the low 32 bits and the
    // generation in the high 32.
    region.Texture = gpu::Texture{uint32_t(reg.Texture), uint32_t(reg.Texture >> 32)};
    region.UVMin = {reg.U0, reg.V0};
    region.UVMax = {reg.U1, reg.V1};
    c.List().Texture(region, {cur.X, cur.Y, side, side}, {1, 1, 1, 1});
    // The picture goes straight into the draw list, so the cursor has to be advanced by hand.
    cur.Y += side + cur.Space;
  };
}

}  // namespace

errs::Status registerPresetPreview(vorn::editor::ext::Registry& r, EditorCtx* e,
                                   std::weak_ptr<const postInspector> self) {
  docns::Handler h;
  h.ID = "render2d.postfx-preset";
  h.Name = {"editor.postfx.preset_document", "Camera effects preset"};
  h.Icon = "file.preset";
  h.Kinds = {"preset"};
  h.Roles = {std::string(kPostPresetType)};
  h.Caps = docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits | docns::CapPreview.Bits |
                                       docns::CapRevealSource.Bits)};
  h.TextSource = true;
  h.Open = r.DocumentView([e, self](docns::AssetDocument& d) { return postPresetView(e, self, d); });
  // If the document handler is refused, its error is returned here and the thumbnails are not
  // registered either.
  if (auto st = r.DocumentHandler(std::move(h)); !st) return st;
  pv::Handler t;
  t.Component = std::string(kPostPresetType);
  t.ReadSource = true;
  t.Version = "render2d.postfx.v1";
  t.Build = postPresetCard;
  t.Render = [e, self](const asset::Entry& entry, int size) -> errs::Result<pv::Surface> {
    auto p = self.lock();
    if (!p) return std::unexpected(errs::Plain("camera effects presets are closed"));
    std::string bytes;
    // The text of an open document wins over the imported artifact, so the thumbnail can show
    // edits that are not saved yet.
    if (docns::ScriptDocument* d = e->Docs != nullptr ? e->Docs->Script(entry.Source) : nullptr; d && d->Code) {
      bytes = d->Code->Bytes();
    } else {
      const asset::Artifact* art = nullptr;
      for (const asset::Artifact& a : entry.Artifacts)
        if (a.Kind == "preset") {
          art = &a;
          break;
        }
      if (art == nullptr) return std::unexpected(errs::Plain("missing preset artifact"));
      auto fs = e->Sources != nullptr ? e->Sources->Artifacts() : nullptr;
      if (!fs) return std::unexpected(errs::Plain("missing preset artifact"));
      auto read = fs->ReadFile(art->Path);
      if (!read) return std::unexpected(read.error());
      bytes.assign(reinterpret_cast<const char*>(read->data()), read->size());
    }
    pfx::Plan plan;
    // ready is true because the plan is drawn at once, so its LUT textures must be loaded by now.
    if (auto st = p->readPresetPlan(*e, bytes, entry.Source, plan, true); !st) return std::unexpected(st.error());
    return renderPostPreset(*e, plan, size);
  };
  return r.Thumbnail("preset", std::move(t));
}

}  // namespace vorn::modules::render2d::editor
