// The texture import form and the sprite-sheet slicer.
#include "vorn/editor/shell/slicer.hpp"

#include <algorithm>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace fs = std::filesystem;
namespace vt = vorn::format::vntext;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace mutate = vorn::scene::mutate;
namespace w = vorn::ui::widgets;
namespace sl = vorn::editor::core::slice;
using vorn::core::ids::AssetID;

namespace {

// Accepts both quoted strings and bare identifiers, since formSettings writes "filter" as an
// identifier and "atlas" as a string. A missing value or one of another kind reads as empty text.
std::string slicerText(const vt::Value* v) {
  if (v == nullptr) return {};
  if (v->Kind() == vt::KindString) return std::string(v->Str());
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return {};
}

// The default covers both a missing key and a value that is not a bool, so a mistyped setting
// falls back instead of failing.
bool slicerBool(const asset::ImportSettings& s, std::string_view key, bool def) {
  const vt::Value* v = s.Get(key);
  return v != nullptr && v->Kind() == vt::KindBool ? v->Bool() : def;
}

mutate::Op slicerSetting(std::string_view key, const vt::Value& v) {
  mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = std::string(key);
  op.Value = v;
  op.HasValue = true;
  return op;
}

}  // namespace

// Form state and stored settings are compared as ImportForm values, so both pass through this
// normalisation. Filter text other than "linear", including none, becomes index 0, and missing
// keys take the defaults given here.
ImportForm formOf(const asset::ImportSettings& s) {
  ImportForm f;
  f.Filter = slicerText(s.Get("filter")) == "linear" ? 1 : 0;
  f.SRGB = slicerBool(s, "srgb", true);
  f.Mips = slicerBool(s, "mips", false);
  f.Atlas = slicerText(s.Get("atlas"));
  // The value is clamped as 64-bit before narrowing, so 3000000000 becomes INT32_MAX instead of
  // wrapping. Negative values survive here and are raised to 0 only by formSettings.
  if (const vt::Value* v = s.Get("padding"); v != nullptr && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat))
    f.Padding = int32_t(std::clamp<int64_t>(v->AsInt(), INT32_MIN, INT32_MAX));
  f.Extrude = slicerBool(s, "extrude", true);
  return f;
}

// Starts from a clone of the base so that settings the form does not show are carried through. All
// six form keys are written, even those the base lacked.
asset::ImportSettings formSettings(const ImportForm& f, const asset::ImportSettings& base) {
  asset::ImportSettings out = base.Clone();
  out.Set("filter", vt::Ident(f.Filter == 1 ? "linear" : "nearest"));
  out.Set("srgb", vt::Bool(f.SRGB));
  out.Set("mips", vt::Bool(f.Mips));
  out.Set("atlas", vt::String(f.Atlas));
  out.Set("padding", vt::Int(std::max<int32_t>(0, f.Padding)));
  out.Set("extrude", vt::Bool(f.Extrude));
  return out;
}

// Caches the rects under nine inputs and recomputes only when one differs, which makes it cheap to
// call repeatedly in one frame. The pixels and sheet size are not part of the key, so whoever
// replaces them must also invalidate Of. The returned reference is to Rects itself, and a later
// recompute overwrites it.
const std::vector<sl::Rect>& SliceState::Plan() {
  const std::array<int32_t, 9> in = {Mode, Cell[0], Cell[1], Offset[0], Offset[1], Padding[0], Padding[1], Count, Thresh};
  if (in == Of) return Rects;
  Of = in;
  // Clamping before the cast stops wraparound: a threshold of 300 becomes 254, where a bare
  // uint8_t cast would give 44.
  if (Mode == 1)
    Rects = sl::Alpha(Px, W, H, uint8_t(std::clamp(Thresh, 0, 254)));
  else
    Rects = sl::Grid(W, H, Count, Cell[0], Cell[1], Offset[0], Offset[1], Padding[0], Padding[1]);
  return Rects;
}

void Slicer::Install() {
  if (hub_ == nullptr) return;
  // A texture view that is already registered is kept. The lambda captures this, so the Slicer
  // must outlive its entry in the hub.
  if (!hub_->AssetViews.contains("texture"))
    hub_->AssetViews["texture"] = [this](ctxns::Editor&, AssetID id) { View(id); };
  hub_->Slicer = this;
}

errs::Result<docns::AssetDocument*> Slicer::document(AssetID id) {
  auto d = hub_->DocumentForAsset(id);
  if (!d) return d;
  // The ".meta" document is opened on first use and attached to the asset document, so later calls
  // reuse it. On success Metadata is set, which mutate and View rely on when they dereference it.
  if ((*d)->Metadata == nullptr) {
    auto meta = hub_->Docs->OpenScript((*d)->Path + ".meta");
    if (!meta) return std::unexpected(meta.error());
    (*meta)->ExplicitSave = true;
    (*d)->Metadata = *meta;
  }
  return d;
}

errs::Status Slicer::mutate(AssetID id, std::string_view label, std::span<const mutate::Op> ops) {
  auto d = document(id);
  if (!d) return std::unexpected(d.error());
  auto env = hub_->TextureAuthoringEnv(id);
  if (!env) return std::unexpected(env.error());
  docns::TextureEnv te;
  te.Width = env->Width;
  te.Height = env->Height;
  // The lambda keeps its own copy of the resolver, so it does not depend on env staying alive. An
  // empty resolver answers nullopt instead of being called.
  te.Resolve = [r = env->Resolve](const AssetID& a) { return r ? r(a) : std::nullopt; };
  if (auto res = docns::ApplyTextureMutation((*d)->Metadata, std::move(te), label, ops, false); !res)
    return std::unexpected(res.error());
  // A read-only asset document has no save of its own to wait for.
  if ((*d)->Handler == "asset.readonly") return hub_->SaveAsset(*d);
  return {};
}

// Runs on every draw and returns the held state while the sheet and AssetRev are unchanged. A
// change in either rebuilds everything, which rereads the pixels and drops unapplied import edits
// and slicing values.
SliceState& Slicer::Setup(AssetID id, const std::string& path, const asset::SourceMeta& meta) {
  if (held_ && state_.Sheet == id && state_.AssetRevision == hub_->AssetRev) {
    // Base remembers the stored form last seen. While it still matches, edits in Imp survive from
    // frame to frame.
    const ImportForm stored = formOf(meta.Settings);
    // Settings that changed underneath (an undo, a save elsewhere) drop unapplied edits.
    if (stored != state_.Base) state_.Base = state_.Imp = stored;
    return state_;
  }
  state_ = SliceState{};
  held_ = true;
  state_.Sheet = id;
  state_.AssetRevision = hub_->AssetRev;
  const std::string root = hub_->Project != nullptr ? hub_->Project->Root : std::string();
  // A failed load leaves its message in Info, and Body then shows that text in place of the
  // controls.
  if (auto px = sl::Pixels((fs::path(root) / path).string())) {
    state_.W = px->Width;
    state_.H = px->Height;
    state_.Px = std::move(px->Pixels);
  } else {
    state_.Info = px.error().Text();
  }
  // The first guess is a square cell on the shorter side: a 256 by 64 strip starts with 64 by 64
  // cells.
  const int32_t side = int32_t(std::min(state_.W, state_.H));
  state_.Cell = {side, side};
  state_.Imp = state_.Base = formOf(meta.Settings);
  // An already sliced sheet takes its grid from the first frame, whose Rect is x, y, width,
  // height. {8, 0, 32, 32} gives Cell {32, 32} and Offset {8, 0}; padding is not recovered.
  if (!meta.Subs.empty()) {
    const auto& f = meta.Subs.front();
    state_.Cell = {int32_t(f.Rect[2]), int32_t(f.Rect[3])};
    state_.Offset = {int32_t(f.Rect[0]), int32_t(f.Rect[1])};
  }
  // The mode combo yields 0 or 1, so -1 cannot match and the next Plan must recompute for the new
  // pixels.
  state_.Of[0] = -1;
  return state_;
}

// Replaces the whole frame list in one op, so an empty cells span clears it. Both outcomes are
// reported through Notify, which is why the buttons can discard the returned status.
errs::Status Slicer::ApplySlice(AssetID id, const std::string& path, std::span<const asset::SourceFrame> existing,
                                std::span<const sl::Rect> cells) {
  // The stem names the frames: "art/hero.png" gives "hero", while the notice below shows
  // "hero.png".
  const std::string base = fs::path(path).stem().string();
  const auto frames = sl::Plan(base, existing, cells);
  const mutate::Op op = mutate::TextureFramesReplace(frames);
  if (auto st = mutate(id, "Slice image", std::span(&op, 1)); !st) {
    hub_->Notify(ctxns::LevelError, st.error().Text());
    return st;
  }
  hub_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.sliced_rel_into_rects_cell", "Sliced {rel} into {rects} cell(s)",
                                          {i18n::Str("rel", fs::path(path).filename().string()),
                                           i18n::Int("rects", int64_t(cells.size()))}));
  return {};
}

errs::Status Slicer::ApplyImport(AssetID id, const asset::ImportSettings& next) {
  std::vector<mutate::Op> ops;
  // A key absent from next produces no op, so its stored value is left alone rather than removed.
  for (std::string_view key : {"filter", "srgb", "mips", "atlas", "padding", "extrude"})
    if (const vt::Value* v = next.Get(key)) ops.push_back(slicerSetting(key, *v));
  if (auto st = mutate(id, "Texture import settings", ops); !st) {
    hub_->Notify(ctxns::LevelError, st.error().Text());
    return st;
  }
  // Reading the form back shows what was really written: a padding of -3 went out as 0, so the
  // field now shows 0.
  if (held_ && state_.Sheet == id) state_.Imp = formOf(next);
  return {};
}

// The widgets edit state_.Imp in place, and nothing reaches the metadata until Apply. The two
// buttons appear only while the form differs from the stored settings.
void Slicer::importSection(AssetID id, const asset::SourceMeta& meta) {
  ui::core::Context& c = *hub_->UI;
  w::HeaderIcon(c, "file.download", i18n::Tr("editor.shell.import", "Import"), false);
  ImportForm& f = state_.Imp;
  // The order must match the index used by formOf and formSettings, where 1 means linear.
  static constexpr std::string_view filters[] = {"nearest", "linear"};
  w::Combo(c, c.ID("slice.filter"), &f.Filter, filters, false, w::Field(c, i18n::Tr("editor.shell.filter", "Filter")));
  w::Checkbox(c, i18n::Tr("editor.shell.srgb", "sRGB"), f.SRGB);
  w::Checkbox(c, i18n::Tr("editor.shell.mipmaps", "Mipmaps"), f.Mips);
  {
    const auto r = w::Field(c, i18n::Tr("editor.shell.atlas_group", "Atlas group"));
    w::TextFieldRect(c, c.ID("slice.atlas"), f.Atlas, true, r.X, r.Y, r.W, r.H);
  }
  w::DragInt(c, c.ID("slice.padding"), i18n::Tr("editor.shell.atlas_padding", "Atlas padding"), f.Padding);
  w::Checkbox(c, i18n::Tr("editor.shell.extrude_edges", "Extrude edges"), f.Extrude);
  const ImportForm stored = formOf(meta.Settings);
  if (f == stored) return;
  const auto row = c.Cursor().Next(c.Cursor().RowH);
  const float bw = (row.W - 4) / 2;
  if (w::ButtonRect(c, c.ID("slice.apply"), i18n::Tr("editor.shell.apply", "Apply"), {row.X, row.Y, bw, row.H})) {
    (void)ApplyImport(id, formSettings(f, meta.Settings));
  } else if (w::ButtonRect(c, c.ID("slice.revert"), i18n::Tr("editor.shell.revert", "Revert"),
                           {row.X + bw + 4, row.Y, bw, row.H})) {
    f = stored;
  }
}

void Slicer::drawSheet(AssetID id, const asset::SourceMeta& meta, float x, float y, float wd, float ht) {
  ui::core::Context& c = *hub_->UI;
  const ui::core::Rect area{x, y, wd, ht};
  c.Rect(area, c.Theme.Background);
  // Also guards the divisions below against a zero width or height.
  if (state_.W <= 0 || state_.H <= 0) return;
  // Fits the sheet inside the area and centres it. A 128 by 64 sheet in a 256 by 256 area gets s =
  // min(2, 4) = 2, so it is drawn 256 by 128 and starts 64 down.
  const float s = std::min(wd / float(state_.W), ht / float(state_.H));
  const float ox = x + (wd - float(state_.W) * s) / 2, oy = y + (ht - float(state_.H) * s) / 2;
  if (hub_->Thumbs)
    if (auto [reg, ok] = hub_->Thumbs->ByID(id); ok) {
      render::texture::Region r;
      // The 64-bit thumbnail handle is split into its low and high 32-bit halves.
      r.Texture = gpu::Texture{uint32_t(reg.Texture), uint32_t(reg.Texture >> 32)};
      r.UVMin = {reg.U0, reg.V0};
      r.UVMax = {reg.U1, reg.V1};
      c.List().Texture(r, {ox, oy, float(state_.W) * s, float(state_.H) * s}, {1, 1, 1, 1});
    }
  // Maps sheet pixels to screen space with the same scale and origin as the image, so outlines
  // stay aligned with it.
  auto place = [&](int64_t rx, int64_t ry, int64_t rw, int64_t rh) {
    return ui::core::Rect{ox + float(rx) * s, oy + float(ry) * s, float(rw) * s, float(rh) * s};
  };
  // Rects may reach past the sheet, and the clip keeps their outlines inside the preview area.
  c.PushClip(area);
  for (const sl::Rect& r : state_.Rects) c.List().RectOutline(place(r.X, r.Y, r.W, r.H), c.Theme.Accent, 1);
  for (const asset::SourceFrame& f : meta.Subs) {
    const ui::core::Rect r = place(f.Rect[0], f.Rect[1], f.Rect[2], f.Rect[3]);
    c.List().RectOutline(r, c.Theme.TextDim, 1);
    // Only the part after the last underscore is shown, so "hero_idle_3" is labelled "3". A name
    // without one is shown whole.
    const size_t us = f.Name.rfind('_');
    const std::string label = us == std::string::npos ? f.Name : f.Name.substr(us + 1);
    if (r.W > c.TextSize(label).X + 4 && r.H > c.LineHeight()) c.Text(label, r.X + 2, r.Y + 1, c.Theme.Text);
  }
  c.PopClip();
}

void Slicer::Body(AssetID id, const asset::SourceMeta& meta) {
  if (hub_ == nullptr || hub_->UI == nullptr || hub_->Pipeline == nullptr) return;
  auto [path, known] = hub_->Pipeline->PathOf(id);
  if (!known) return;
  ui::core::Context& c = *hub_->UI;
  SliceState& st = Setup(id, path, meta);
  if (!st.Info.empty()) {
    w::LabelWrapped(c, st.Info, true);
    return;
  }
  importSection(id, meta);
  w::HeaderIcon(c, "anim.slice", i18n::Tr("editor.shell.slicing", "Slicing"), false);
  // drawSheet reads state_.Rects directly, so the plan must be current before it runs.
  st.Plan();
  ui::core::Cursor& k = c.Cursor();
  // The preview is as tall as it is wide up to 260: a width of 180 gives 180, a width of 400 gives
  // 260.
  const float h = k.W > 0 ? std::min(k.W, 260.0f) : k.RowH;
  drawSheet(id, meta, k.X, k.Y, k.W, h);
  // drawSheet paints at fixed coordinates without moving the cursor, so the space is reserved by
  // hand.
  k.Y += h + k.Space;
  const std::string modes[] = {i18n::Tr("editor.shell.slice.grid", "Grid"),
                               i18n::Tr("editor.shell.slice.alpha", "Alpha")};
  // These views point into modes, which must stay alive until the combo call has finished.
  const std::string_view modeViews[] = {modes[0], modes[1]};
  w::Combo(c, c.ID("slice.mode"), &st.Mode, modeViews, false, w::Field(c, i18n::Tr("editor.shell.slice_by", "Slice by")));
  if (st.Mode == 1) {
    w::DragInt(c, c.ID("slice.thresh"), i18n::Tr("editor.shell.alpha_above", "Alpha above"), st.Thresh);
  } else {
    w::DragInt(c, c.ID("slice.cw"), i18n::Tr("editor.shell.cell_width", "Cell width"), st.Cell[0]);
    w::DragInt(c, c.ID("slice.ch"), i18n::Tr("editor.shell.cell_height", "Cell height"), st.Cell[1]);
    w::DragInt(c, c.ID("slice.ox"), i18n::Tr("editor.shell.offset_x", "Offset X"), st.Offset[0]);
    w::DragInt(c, c.ID("slice.oy"), i18n::Tr("editor.shell.offset_y", "Offset Y"), st.Offset[1]);
    w::DragInt(c, c.ID("slice.px"), i18n::Tr("editor.shell.padding_x", "Padding X"), st.Padding[0]);
    w::DragInt(c, c.ID("slice.py"), i18n::Tr("editor.shell.padding_y", "Padding Y"), st.Padding[1]);
    w::DragInt(c, c.ID("slice.count"), i18n::Tr("editor.shell.count_0_all", "Count (0 = all)"), st.Count);
  }
  // Planned again because the controls above may have changed an input this frame. The count and
  // the Slice button use the new rects, while the preview catches up on the next draw.
  const auto& cells = st.Plan();
  w::LabelDim(c, i18n::Tr("editor.shell.rects_cell_s_subs_in", "{rects} cell(s); {subs} in the meta",
                          {i18n::Int("rects", int64_t(cells.size())), i18n::Int("subs", int64_t(meta.Subs.size()))}));
  if (w::Button(c, i18n::Tr("editor.shell.slice", "Slice"))) {
    // cells refers to the cached Rects, so a copy keeps the list fixed even if the state is
    // rebuilt during the call.
    const std::vector<sl::Rect> planned = cells;
    (void)ApplySlice(id, path, meta.Subs, planned);
  }
  // Passing no cells replaces the stored frames with an empty plan.
  if (!meta.Subs.empty() && w::Button(c, i18n::Tr("editor.shell.remove_cells", "Remove Cells")))
    (void)ApplySlice(id, path, meta.Subs, {});
}

void Slicer::View(AssetID id) {
  ui::core::Context& c = *hub_->UI;
  auto d = document(id);
  if (!d) {
    w::LabelWrapped(c, d.error().Text(), true);
    return;
  }
  // The metadata is parsed from the document's current bytes on every draw, so edits applied but
  // not yet saved are already visible.
  const docns::ScriptDocument* md = (*d)->Metadata;
  auto meta = asset::ParseSourceMeta(md->Code ? md->Code->Bytes() : std::string(), md->Path);
  if (!meta) {
    w::LabelWrapped(c, meta.error().Text(), true);
    return;
  }
  if (hub_->Pipeline != nullptr)
    if (auto [path, known] = hub_->Pipeline->PathOf(id); known) {
      // This call loads the sheet so the heading can show its size. Body calls Setup again and
      // normally gets the same held state back.
      const SliceState& st = Setup(id, path, *meta);
      w::Label(c, fs::path((*d)->Path).filename().string() + "  " + std::to_string(st.W) + "\u00d7" +
                      std::to_string(st.H));
    }
  Body(id, *meta);
}

}  // namespace vorn::editor::shell
