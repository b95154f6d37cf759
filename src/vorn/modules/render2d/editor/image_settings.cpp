// The metadata controls of the image viewer: editability, Save, Undo and Redo, the states
// of unsaved edits, the working generation and the normal candidate, the surface channels
// and the import settings, preserved entries and the texture source's problems. Every
// edit is one named texture operation on the metadata text through the image state.
#include <algorithm>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/modules/render2d/editor/labels.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace docns = vorn::editor::core::document;
namespace vt = vorn::format::vntext;
namespace mutate = vorn::scene::mutate;

namespace {

// Looks at the stored value alone: a missing key or a value of another kind counts as false, and
// the default in the setting's spec is not consulted.
bool storedTrue(const asset::SourceMeta& m, std::string_view key) {
  const vt::Value* v = m.Settings.Get(key);
  return v != nullptr && v->Kind() == vt::KindBool && v->Bool();
}

// An atlas name may be stored as a string or as a bare identifier; an empty one counts as no
// atlas.
bool storedAtlas(const asset::SourceMeta& m) {
  const vt::Value* v = m.Settings.Get("atlas");
  if (v == nullptr) return false;
  if (v->Kind() == vt::KindString) return !v->Str().empty();
  if (v->Kind() == vt::KindIdent) return !v->Ident().empty();
  return false;
}

mutate::Op settingOp(std::string_view name, vt::Value v) {
  mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = std::string(name);
  op.Value = std::move(v);
  op.HasValue = true;
  return op;
}

// A height source can serve as a normal when it generates one. Any channel name other than normal
// and height is treated as emission.
bool fitsChannel(std::string_view channel, const asset::TextureSourceInfo& c) {
  if (channel == "normal") return c.Role == "normal" || (c.Role == "height" && c.GenerateNormal);
  if (channel == "height") return c.Role == "height";
  return c.Role == "emission-rgb" || c.Role == "emission-mask";
}

// A source may not refer to itself, nor a frame to the image it is cut from. Size and pivot must
// match exactly: a 32 × 32 frame of a 64 × 64 sheet accepts another 32 × 32 frame with the same
// pivot, but not a 64 × 64 image.
bool compatible(std::string_view channel, const asset::TextureSourceInfo& target, const asset::TextureSourceInfo& c) {
  return c.ID != target.ID && c.ID != target.SourceID && c.Width == target.Width && c.Height == target.Height &&
         c.Pivot == target.Pivot && fitsChannel(channel, c);
}

uint64_t imageLanguageHash() { return imageSlot(i18n::Default().Language()); }

}  // namespace

// Adds the language to the inputs of a cached text, so the callers of texts.get pass just the
// values their message depends on and a language switch still makes the text anew.
uint64_t imageTexts::mixInputs(uint64_t inputs) { return imageMix(inputs, imageLanguageHash()); }

// ---- the block ------------------------------------------------------------------------------

void imagesEditor::metadataControls(AssetDocument& d, imageState& st, imageSections& sec) {
  // Draws the block from the broadest state to the narrowest: read-only and conflict states end it
  // early, then come the actions and status lines, and the channels and settings follow once the
  // metadata has parsed.
  EditorCtx& ed = *ctx;
  ui::core::Context& c = *ed.UI;
  if (!st.message.empty()) wd::LabelWrapped(c, st.message, true);
  // The null test must come first, as the last condition reads through the metadata pointer.
  if (d.Metadata == nullptr || !d.Caps.Has(docns::CapEditMetadata) || d.Metadata->ReadOnly) {
    wd::LabelWrapped(c,
                     text::Tr("editor.image.readonly", "This generated or built-in image is read-only. Edit its source "
                                                       "asset to change import settings."),
                     false);
    return;
  }
  // While the conflict stands no other control is drawn, so the text cannot be edited from here
  // before the user has kept the buffer or reloaded the disk version.
  if (d.Metadata->Conflict) {
    wd::LabelWrapped(c,
                     text::Tr("editor.image.conflict", "The metadata changed on disk while this document was dirty. "
                                                       "Resolve the conflict before editing or saving."),
                     true);
    if (wd::Button(c, text::Tr("editor.image.keep_buffer", "Keep my buffer \u00b7 acknowledge disk change")))
      ed.Docs->KeepScript(d.Metadata);
    if (wd::Button(c, text::Tr("editor.image.reload_disk", "Reload disk \u00b7 discard these edits"))) st.reload(ed, d);
    return;
  }
  // Drawn before the parse error is checked below, so Undo stays within reach when an edit left
  // metadata that cannot be read.
  metadataActions(d, st);
  if (d.Metadata->Dirty())
    wd::LabelWrapped(c,
                     text::Tr("editor.image.dirty", "Unsaved metadata. Save settings writes the import settings; source "
                                                    "image pixels are never edited."),
                     false);
  // At most one of these lines shows: a pending generation hides an older error, and an error
  // hides the note about the applied generation.
  const docns::MetadataPreviewState& w = d.WorkingPreview;
  if (w.Pending) {
    wd::LabelWrapped(c,
                     text::Tr("editor.image.working_pending", "Preparing the Undo/Redo generation for the running "
                                                              "scene. The previous valid assets remain active."),
                     false);
  } else if (!w.Error.empty()) {
    wd::LabelWrapped(c, st.texts.get(imageSlot("working_failed"), imageSlot(w.Error), [&] {
      return i18n::Tr("editor.image.working_failed", "The working generation could not be applied: {error}",
                      {i18n::Str("error", w.Error)});
    }),
                     true);
  } else if (w.Applied != 0 && d.Metadata->Dirty()) {
    wd::LabelWrapped(c,
                     text::Tr("editor.image.working_active", "The scene shows this working metadata generation. Save "
                                                             "settings to make it the exportable source version."),
                     false);
  }
  if (st.metaError) {
    // The cached text is keyed by the address of the error's node, so the message is not formatted
    // on each frame while the same error stands.
    wd::LabelWrapped(c, st.texts.get(imageSlot("meta_error"), uint64_t(uintptr_t(st.metaError.node().get())),
                                     [&] { return st.metaError.Text(); }),
                     true);
    return;
  }
  if (!st.meta) return;
  if (st.candidate.pending())
    wd::LabelWrapped(c,
                     text::Tr("editor.image.preparing", "Preparing the latest normal candidate. The previous valid "
                                                        "preview remains visible."),
                     false);
  if (st.pendingSave)
    wd::LabelWrapped(c,
                     text::Tr("editor.image.save_pending",
                              "Save requested: waiting for the current normal candidate to validate."),
                     false);
  if (st.candidate.err)
    wd::LabelWrapped(c, st.texts.get(imageSlot("candidate_failed"), uint64_t(uintptr_t(st.candidate.err.node().get())), [&] {
      return i18n::Tr("editor.image.candidate_failed", "Candidate failed; the previous valid normal is retained: {error}",
                      {i18n::Str("error", st.candidate.err.Text())});
    }),
                     true);
  // The last good normal stays on display while newer text is prepared. If it was made for
  // revision 4 and the input is now at 5, this line says so.
  if (st.candidate.good && st.candidate.goodRevision != st.inputRevision)
    wd::LabelWrapped(c,
                     text::Tr("editor.image.candidate_previous",
                              "The displayed generated normal belongs to a previous metadata revision."),
                     false);
  // The role is tested first, so for images of other roles not even the section's heading is
  // drawn.
  if (st.role == "color" && imageSection(c, "image.section.channels",
                                         text::Tr("editor.image.section_channels", "Surface channels"), sec.channels)) {
    if (wd::Button(c, text::Tr("editor.image.albedo_open", "Albedo \u00b7 open this source/frame")))
      if (auto o = ed.OpenAsset(d.Selected.IsZero() ? d.Asset : d.Selected); !o) st.message = o.error().Text();
    for (std::string_view ch : {"normal", "height", "emission"}) channelField(d, st, ch);
  }
  // The channel fields may have refreshed the state through an edit.
  if (!st.meta) return;
  if (imageSection(c, "image.section.settings", text::Tr("editor.image.section_settings", "Import settings"),
                   sec.settings)) {
    // The table is made once per editor: TextureSettings() builds it anew on each call.
    if (settingSpecs.empty()) settingSpecs = asset::TextureSettings();
    for (const asset::TextureSettingSpec& spec : settingSpecs) {
      const i18n::Text* label = SettingLabel(spec.Name);
      if (label == nullptr) continue;
      // An empty role list means the setting applies to all roles; otherwise the image's role must
      // be in the list.
      if (!spec.Roles.empty() && std::find(spec.Roles.begin(), spec.Roles.end(), st.role) == spec.Roles.end())
        continue;
      if (spec.Name == "colorspace" && st.role != "color" && st.role != "emission-rgb") continue;
      // These three matter once the image belongs to an atlas, so they stay hidden until an atlas
      // name is stored.
      if ((spec.Name == "padding" || spec.Name == "extrude" || spec.Name == "trim") && !storedAtlas(*st.meta)) continue;
      settingField(d, st, *label, spec);
      // The field may have written an edit that refreshed the state and left no parsed metadata,
      // and both the next pass and the code after the loop read it.
      if (!st.meta) return;
    }
    if (st.role == "height") {
      wd::LabelWrapped(c,
                       text::Tr("editor.image.height_shared",
                                "These generation settings belong to this height source and affect all of its "
                                "consumers after Save. Preview controls above are local only."),
                       false);
      if (storedTrue(*st.meta, "generate_normal") &&
          wd::Button(c, text::Tr("editor.image.prepare", "Prepare normal candidate")))
        if (auto p = st.prepare(ed, d); !p) st.message = p.error().Text();
    }
    // Made again only when the metadata text or the language changed.
    const uint64_t keptRev = imageState::metaText(d).second, lang = imageLanguageHash();
    // The valid flag covers the first pass, when there is no earlier revision or language to
    // compare with.
    if (!st.keptValid || st.keptRev != keptRev || st.keptLang != lang) {
      st.keptValid = true;
      st.keptRev = keptRev;
      st.keptLang = lang;
      st.kept.clear();
      std::set<std::string, std::less<>> known;
      for (const auto& spec : asset::TextureSettings()) known.insert(spec.Name);
      for (const auto& [name, value] : st.meta->Settings.Values()) {
        // Skips what is not unknown: settings from the table, the three channel keys and keys such
        // as normal_frames, which the suffix test catches. Anything else is listed so the user
        // sees that it is kept.
        if (known.contains(name) || name == "normal" || name == "height" || name == "emission" ||
            name.ends_with("_frames"))
          continue;
        st.kept.push_back(name + " = " + vt::FormatValue(value));
      }
      // Sorted before the translated wording is put around each line, so the order depends on the
      // setting names and not on the language.
      std::sort(st.kept.begin(), st.kept.end());
      for (auto& line : st.kept)
        line = i18n::Tr("editor.image.unknown", "Preserved metadata: {value}", {i18n::Str("value", line)});
    }
    for (const auto& line : st.kept) wd::LabelDim(c, line);
  }
  // The source's problems, found again only when the metadata or the assets changed.
  const auto [code, rev] = imageState::metaText(d);
  (void)code;
  // The revisions are recorded before the environment is asked for. If that fails, the list stays
  // empty until the metadata or the assets change again.
  if (!st.problemsValid || st.problemsMetaRev != rev || st.problemsAssetRev != ed.AssetRev) {
    st.problems.clear();
    st.problemsValid = true;
    st.problemsMetaRev = rev;
    st.problemsAssetRev = ed.AssetRev;
    if (auto env = ed.TextureAuthoringEnv(d.Asset)) {
      // The lookup holds its own copy of the resolver, and without a resolver it reports each id
      // as not found.
      asset::TextureSourceLookup look = [r = env->Resolve](const AssetID& id) { return r ? r(id) : std::nullopt; };
      for (const auto& p : asset::ValidateTextureSource(*st.meta, d.Path, env->Width, env->Height, look))
        st.problems.push_back({p.Code + ": " + p.Field + ": " + p.Message, p.Error});
    }
  }
  for (const auto& [line, error] : st.problems) wd::LabelWrapped(c, line, error);
}

// Three equal buttons with gaps of 4 between them: a width of 308 gives (308 - 8) / 3 = 100 each,
// at offsets 0, 104 and 208.
void imagesEditor::metadataActions(AssetDocument& d, imageState& st) {
  EditorCtx& ed = *ctx;
  ui::core::Context& c = *ed.UI;
  auto& cur = c.Cursor();
  const float w = (cur.W - 8) / 3;
  const float x = cur.X, y = cur.Y, h = cur.RowH;
  if (wd::ButtonRect(c, c.ID("meta.save"), text::Tr("editor.image.save_button", "Save"), {x, y, w, h})) st.save(ed, d);
  if (wd::ButtonRect(c, c.ID("meta.undo"), text::Tr("editor.image.undo", "Undo"), {x + w + 4, y, w, h})) {
    if (auto e = ed.UndoAsset(&d); !e) st.message = e.error().Text();
    // Undo has changed the text beneath any edit in progress, so the gesture is dropped and the
    // next edit starts a new one. Redo does the same.
    st.gesture.clear();
  }
  if (wd::ButtonRect(c, c.ID("meta.redo"), text::Tr("editor.image.redo", "Redo"), {x + 2 * w + 8, y, w, h})) {
    if (auto e = ed.RedoAsset(&d); !e) st.message = e.error().Text();
    st.gesture.clear();
  }
  // The buttons were placed by explicit rectangles, so the layout cursor is moved past the row by
  // hand.
  cur.Y += h + cur.Space;
}

// ---- one setting ----------------------------------------------------------------------------

void imagesEditor::settingField(AssetDocument& d, imageState& st, const i18n::Text& label,
                                const asset::TextureSettingSpec& spec) {
  // Shows the stored value, or the spec's default when none is stored, with a widget chosen by the
  // spec's type. Showing a default writes nothing; the metadata changes when the widget reports an
  // edit.
  EditorCtx& ed = *ctx;
  ui::core::Context& c = *ed.UI;
  const vt::Value* stored = st.meta->Settings.Get(spec.Name);
  // This refers into the parsed metadata or the spec. An edit may replace the metadata, so each
  // branch below reads cur before it calls mutate and not afterwards.
  const vt::Value& cur = stored != nullptr ? *stored : spec.Default;
  // The labels live in a table that is never changed, so their keys outlive the cache.
  const std::string& text = text::Tr(label.Key, label.En);
  // The setting's name in the id stack keeps the fields apart, as they all use the id "value". The
  // guard below pops both levels on each of the early returns.
  c.PushID("setting");
  c.PushID(spec.Name);
  struct pop {
    ui::core::Context& c;
    ~pop() {
      c.PopID();
      c.PopID();
    }
  } undo{c};
  // For widgets that change in one step: changed, began and ended are all true, so the edit is a
  // complete gesture by itself. The drag fields pass the three flags as they occur.
  auto one = [&](vt::Value v) {
    const mutate::Op op = settingOp(spec.Name, std::move(v));
    st.mutate(ed, d, spec.Name, true, true, true, std::span<const mutate::Op>(&op, 1));
  };
  if (spec.Type == "bool") {
    bool v = cur.Kind() == vt::KindBool && cur.Bool();
    if (wd::Checkbox(c, text, v)) one(vt::Bool(v));
    return;
  }
  if (spec.Type == "enum") {
    // Enum values may be stored as identifiers or as strings, so both are read.
    const std::string_view now = cur.Kind() == vt::KindIdent ? cur.Ident() : cur.Str();
    int index = 0;
    for (size_t i = 0; i < spec.Choices.size(); ++i)
      if (spec.Choices[i] == now) index = int(i);
    // The views point into the choices of settingSpecs, which is filled once and kept by the
    // editor. Rebuilding that table would require clearing this cache as well.
    auto views = enumViews.find(spec.Name);
    if (views == enumViews.end())
      views = enumViews.emplace(spec.Name, std::vector<std::string_view>(spec.Choices.begin(), spec.Choices.end())).first;
    const std::vector<std::string_view>& opts = views->second;
    auto [lr, field] = wd::FieldRects(c, text);
    (void)lr;
    const int before = index;
    // Picking the entry that is already shown writes nothing, so it does not make the metadata
    // dirty.
    if (wd::Combo(c, c.ID("value"), &index, opts, false, field) && index != before && index >= 0 &&
        size_t(index) < spec.Choices.size())
      one(vt::String(spec.Choices[size_t(index)]));
    return;
  }
  if (spec.Type == "int" || spec.Type == "float") {
    auto [lr, field] = wd::FieldRects(c, text);
    (void)lr;
    wd::NumberOpts o;
    o.HasMin = true;
    o.Min = 0;
    if (spec.Type == "float") {
      o.Speed = 0.02;
      o.Decimals = 2;
      // An integer is accepted for a float setting, so a stored 2 shows as 2.00. A value of any
      // other kind shows as 0.
      float v = cur.Kind() == vt::KindFloat ? float(cur.Float()) : (cur.Kind() == vt::KindInt ? float(cur.Int()) : 0);
      if (spec.Type == "float" && !(cur.Kind() == vt::KindFloat || cur.Kind() == vt::KindInt)) v = 0;
      const wd::Edit e = wd::DragFloat32(c, c.ID("value"), v, field.X, field.Y, field.W, field.H, o);
      // The start and end of a drag are passed on even when the value did not change in that
      // frame, so the state can tell where the gesture begins and ends.
      if (e.Changed || e.Began || e.Ended) {
        const mutate::Op op = settingOp(spec.Name, vt::Float32(v));
        st.mutate(ed, d, spec.Name, e.Changed, e.Began, e.Ended, std::span<const mutate::Op>(&op, 1));
      }
    } else {
      o.Speed = 0.1;
      o.HasMax = true;
      o.Max = 64;
      o.Integer = true;
      int64_t v = cur.Kind() == vt::KindInt ? cur.Int() : 0;
      const wd::Edit e = wd::DragInt64(c, c.ID("value"), v, field.X, field.Y, field.W, field.H, o);
      if (e.Changed || e.Began || e.Ended) {
        const mutate::Op op = settingOp(spec.Name, vt::Int(v));
        st.mutate(ed, d, spec.Name, e.Changed, e.Began, e.Ended, std::span<const mutate::Op>(&op, 1));
      }
    }
    return;
  }
  auto [lr, field] = wd::FieldRects(c, text);
  (void)lr;
  // One buffer in the state serves all text settings, because it is filled again from the current
  // value just before each field is drawn.
  std::string& v = st.editText;
  v.assign(cur.Kind() == vt::KindIdent ? cur.Ident() : cur.Str());
  const wd::TextEdit e = wd::TextFieldRect(c, c.ID("value"), v, false, field.X, field.Y, field.W, field.H);
  // Text is written once it is committed and not on each keystroke, so half-typed values do not
  // reach the metadata.
  if (e.Committed) one(vt::String(v));
}

// ---- one surface channel --------------------------------------------------------------------

void imagesEditor::channelField(AssetDocument& d, imageState& st, std::string_view channel) {
  // Draws one channel's picker, drop target and source details from cached rows. A pick or a drop
  // becomes a single operation on the metadata.
  EditorCtx& ed = *ctx;
  ui::core::Context& c = *ed.UI;
  c.PushID("channel");
  c.PushID(channel);
  struct pop {
    ui::core::Context& c;
    ~pop() {
      c.PopID();
      c.PopID();
    }
  } undo{c};
  const std::string& label = channel == "normal"   ? text::Tr("editor.image.normal_channel", "Normal")
                             : channel == "height" ? text::Tr("editor.image.height_channel_asset", "Height source")
                                                   : text::Tr("editor.image.emission_channel", "Emission \u00b7 RGB or mask");
  // With a frame selected, the edit applies to that frame; otherwise it applies to the image as a
  // whole.
  const AssetID target = d.Selected.IsZero() ? d.Asset : d.Selected;
  imageChannelRows& k = st.channelRows[channel == "normal" ? 0 : channel == "height" ? 1 : 2];
  (void)choices();  // brings choiceGeneration up to date
  // The stamp gathers what the rows are made from: channel, metadata revision, choices, assets,
  // target and language. A new input of channelRowsFor has to be added here too, or the rows go
  // stale.
  uint64_t stamp = imageMix(imageSlot(channel), imageState::metaText(d).second);
  for (uint64_t v : {choiceGeneration, ed.AssetRev, target.Hi, target.Lo, d.Asset.Hi, d.Asset.Lo,
                     uint64_t(uintptr_t(st.meta ? &*st.meta : nullptr)), imageLanguageHash()})
    stamp = imageMix(stamp, v);
  if (!k.valid || k.stamp != stamp) channelRowsFor(d, st, channel, label, target, k);
  k.valid = true;
  k.stamp = stamp;
  if (!k.error.empty()) {
    wd::LabelWrapped(c, k.error, true);
    return;
  }
  auto [lr, field] = wd::FieldRects(c, label);
  (void)lr;
  // Reset goes back to inheriting, whereas an assignment with a zero id disables the channel
  // explicitly. Both carry a zero id, so the flag is what tells them apart.
  auto write = [&](bool reset, AssetID id) {
    mutate::Op op;
    if (reset) {
      op.Kind = "texture-channel-reset";
      op.ID = target.String();
      op.Path = std::string(channel);
    } else {
      op = mutate::TextureChannel(target, channel, id);
    }
    st.mutate(ed, d, channel, true, true, true, std::span<const mutate::Op>(&op, 1));
  };
  // Returns the chosen id, whether the first row was chosen, and whether a choice was made in this
  // call; without the last one the other two mean nothing.
  auto [chosen, first, now] =
      st.chooseChannel(c, label, k.rows, k.current, field.X, field.Y, field.W, field.H, k.ids, target);
  if (now) write(first, chosen);
  // A dragged asset is accepted when both it and the target resolve and the two are compatible,
  // the same test that fills the picker's rows.
  if (ed.DnD != nullptr && ed.DnD->Hovering(c, field)) {
    bool accept = false;
    AssetID dragged{};
    if (auto [p, active] = ed.DnD->Payload(); active && p->Kind == "asset")
      if (const auto* a = p->Data.As<vorn::editor::core::context::AssetPayload>()) {
        dragged = a->ID;
        if (auto env = ed.TextureAuthoringEnv(d.Asset); env && env->Resolve)
          if (auto tgt = env->Resolve(target))
            if (auto info = env->Resolve(a->ID)) accept = compatible(channel, *tgt, *info);
      }
    // For an asset that does not fit, the field asks for a kind that differs from the payload's,
    // so the drop is not taken as an asset.
    const std::string_view kinds[] = {accept ? std::string_view("asset") : std::string_view("incompatible-surface-channel")};
    auto [got, dropped] = ed.DnD->Target(c, kinds, field);
    if (dropped && accept) write(false, dragged);
  }
  // A write above may have refreshed the state and left no parsed metadata; the details below are
  // then left out for this frame.
  if (!st.meta) return;
  if (!k.shown.IsZero()) {
    wd::LabelDim(c, k.shownText);
    if (wd::Button(c, k.openText))
      if (auto o = ed.OpenAsset(k.shown); !o) st.message = o.error().Text();
    if (k.ownerKnown) {
      wd::LabelWrapped(c, k.ownerText, false);
      if (k.notGenerated)
        wd::LabelWrapped(c,
                         text::Tr("editor.image.height_not_generated",
                                  "This height reference is retained, but Generate normal is disabled on its source."),
                         true);
    }
  }
  if (target != d.Asset) wd::LabelDim(c, k.frameText);
}

// Rebuilds the cached rows of one channel. Everything is cleared first, so an early return leaves
// an error text without rows from an earlier state.
void imagesEditor::channelRowsFor(AssetDocument& d, imageState& st, std::string_view channel,
                                  const std::string& label, AssetID target, imageChannelRows& k) {
  EditorCtx& ed = *ctx;
  k.error.clear();
  k.rows.clear();
  k.ids.clear();
  k.shown = {};
  k.ownerKnown = k.notGenerated = false;
  auto ref = asset::TextureChannel(*st.meta, target, channel);
  if (!ref) {
    k.error = ref.error().Text();
    return;
  }
  auto env = ed.TextureAuthoringEnv(d.Asset);
  if (!env) {
    k.error = env.error().Text();
    return;
  }
  const std::optional<asset::TextureSourceInfo> tgt = env->Resolve ? env->Resolve(target) : std::nullopt;
  k.rows = {text::Tr("editor.image.inherit", "Inherit / discover"),
            text::Tr("editor.image.disabled_channel", "Disabled explicitly")};
  // rows and ids run in parallel. The first two rows both have a zero id and differ by position
  // alone: 0 inherits and 1 disables.
  k.ids = {AssetID{}, AssetID{}};
  if (tgt)
    for (const auto& ch : choices())
      if (compatible(channel, *tgt, ch.info)) {
        k.rows.push_back(ch.name + " \u00b7 " + ch.info.Role);
        k.ids.push_back(ch.info.ID);
      }
  // Three cases follow: no entry selects row 0, an entry with a zero id selects row 1, and an
  // entry with an id selects the row holding that source.
  std::tie(k.refID, k.has) = *ref;
  k.current = 0;
  if (k.has) {
    k.current = 1;
    if (!k.refID.IsZero()) {
      k.current = -1;
      // The search starts at 2 to pass over the two fixed rows. A reference to the third
      // compatible source therefore gives index 4.
      for (size_t i = 2; i < k.ids.size(); ++i)
        if (k.ids[i] == k.refID) k.current = int(i);
      if (k.current < 0) {
        // A reference that matches no compatible source gets a row of its own at the end, so the
        // field still shows what is stored. After two fixed rows and three sources its index is 5.
        k.rows.push_back(i18n::Tr("editor.image.retained_reference", "Unresolved or incompatible: {asset}",
                                  {i18n::Str("asset", k.refID.String())}));
        k.ids.push_back(k.refID);
        k.current = int(k.rows.size() - 1);
      }
    }
  }
  k.shown = k.refID;
  if (!k.has) {
    k.shown = {};
    // Without an entry, the runtime is asked which source is in use for the target, and its id is
    // shown; the region and emission it fills in are dropped. Height is not looked up, so an
    // inherited height shows no source.
    if (ed.Runtime != nullptr && channel != "height") {
      render::texture::Region r;
      render::texture::Emission e;
      if (channel == "normal")
        (void)ed.Runtime->NormalFor(target, k.shown, r);
      else
        (void)ed.Runtime->EmissionFor(target, k.shown, e);
    }
  }
  k.frameText = fmt::format("{} \u2192 {}", target.Short(), channel);
  if (k.shown.IsZero()) return;
  k.shownText = k.shown.String();
  k.openText = i18n::Tr("editor.image.open_channel", "Open {channel} source", {i18n::Str("channel", label)});
  // Height settings live on the height source, so the row names that source and notes whether it
  // generates a normal at all.
  if (channel == "height" && env->Resolve)
    if (auto h = env->Resolve(k.shown)) {
      k.ownerKnown = true;
      k.notGenerated = !h->GenerateNormal;
      k.ownerText = i18n::Tr("editor.image.height_settings_owner",
                             "Channel, strength and Y are shared settings of {source}. Open that height source "
                             "to preview and edit them.",
                             {i18n::Str("source", h->Path)});
    }
}

// ---- texture choices ------------------------------------------------------------------------

const std::vector<imageChoice>& imagesEditor::choices() {
  // Lists the texture sources a channel can refer to, whole images and their frames, with unsaved
  // edits taken into account. The result is a reference to a member, which the next rebuild
  // changes in place.
  EditorCtx& ed = *ctx;
  if (ed.Sources == nullptr || ed.Docs == nullptr) {
    choiceList.clear();
    return choiceList;
  }
  // Compared in place, so an unchanged frame allocates nothing.
  uint64_t stamp = ed.AssetRev + 1;
  const auto& scripts = ed.Docs->Scripts();
  // The documents are compared one by one besides the stamp, so two different sets of revisions
  // that happen to mix to the same stamp still cause a rebuild.
  bool same = scripts.size() == choiceDocs.size();
  for (size_t i = 0; i < scripts.size(); ++i) {
    const auto& t = scripts[i];
    const imageChoiceRevision r{t->ID, t->Code.get(), t->Code ? t->Code->Rev() : 0};
    stamp = (stamp * 0x100000001b3ull) ^ (uint64_t(r.id) ^ r.revision);
    same = same && choiceDocs[i] == r;
  }
  if (stamp == choiceStamp && same) return choiceList;
  choiceStamp = stamp;
  choiceDocs.clear();
  for (const auto& t : scripts) choiceDocs.push_back({t->ID, t->Code.get(), t->Code ? t->Code->Rev() : 0});
  // channelField mixes this counter into its stamp, so a rebuilt list also makes the channel rows
  // anew.
  ++choiceGeneration;
  choiceList.clear();
  docns::Manager* dm = ed.Docs;
  // Gives the unsaved text for a path, looking at the open scripts first and then at the source
  // and metadata of open asset documents. An empty result means there is no unsaved text for that
  // path.
  asset::pipeline::Pipeline::Overlay unsaved = [dm](std::string_view path) -> std::optional<std::string> {
    docns::ScriptDocument* t = dm->Script(path);
    if (t == nullptr || !t->Code || !t->Dirty()) {
      for (const auto& a : dm->AssetDocuments())
        for (docns::ScriptDocument* s : {a->Source, a->Metadata})
          if (s != nullptr && s->Path == path && s->Code && s->Dirty()) return s->Code->Bytes();
      return std::nullopt;
    }
    return t->Code->Bytes();
  };
  for (const auto& a : ed.Sources->Assets()) {
    if (a.Importer != "texture") continue;
    auto info = ed.Sources->TextureSourceInfo(a.ID, unsaved);
    if (!info) continue;
    choiceList.push_back({*info, a.Path});
    std::optional<asset::SourceMeta> meta;
    // Unsaved metadata takes the place of the saved one even if it does not parse. In that case
    // meta stays empty and the image is listed without its frames.
    if (auto text = unsaved(a.Path + ".meta")) {
      if (auto m = asset::ParseSourceMeta(*text, a.Path + ".meta")) meta = std::move(*m);
    } else {
      meta = ed.Sources->MetaOf(a.ID);
    }
    if (!meta) continue;
    for (const auto& f : meta->Subs) {
      // A frame starts as a copy of its image's information, which keeps the role, and then takes
      // its own id, rectangle, size and pivot. A frame with the rectangle {32, 0, 16, 16} is thus
      // matched as 16 × 16.
      imageChoice ch{*info, a.Path + "#" + f.Name};
      ch.info.ID = f.ID;
      ch.info.Rect = f.Rect;
      ch.info.Width = f.Rect[2];
      ch.info.Height = f.Rect[3];
      ch.info.Pivot = f.EffectivePivot();
      choiceList.push_back(std::move(ch));
    }
  }
  return choiceList;
}

// ---- the channel picker -----------------------------------------------------------------------

std::tuple<AssetID, bool, bool> imageState::chooseChannel(ui::core::Context& c, std::string_view label,
                                                          std::span<const std::string> rows, int current, float x,
                                                          float y, float w, float h, std::span<const AssetID> refs,
                                                          AssetID owner) {
  namespace pal = vorn::ui::widgets::palette;
  // The id depends on the id stack, where channelField has pushed the channel's name, so each
  // channel gets a picker of its own that lasts from frame to frame.
  const uint64_t key = c.ID("image.channel.palette");
  std::unique_ptr<imageChannelPicker>& slot = pickers[key];
  if (!slot) {
    slot = std::make_unique<imageChannelPicker>();
    slot->palette = std::make_unique<pal::Palette>(key);
    // The callback keeps the picker's own address, which stays put because the picker is on the
    // heap. The palette holding the callback belongs to that same picker.
    imageChannelPicker* p = slot.get();
    slot->palette->Describe = [p](ui::core::Context& cc, vorn::core::mathx::Rect r, int64_t row) {
      if (row < 0 || size_t(row) >= p->items.size()) return;
      const float pad = cc.Theme.Padding;
      cc.PushCursor({r.X + pad, r.Y + pad, r.W - 2 * pad, cc.Theme.RowHeight, cc.Theme.Padding, cc.Theme.Spacing});
      wd::LabelWrapped(cc, p->items[size_t(row)].Label, false);
      // The two fixed rows have a zero id, so they show just their label.
      if (size_t(row) < p->refs.size() && !p->refs[size_t(row)].IsZero())
        wd::LabelWrapped(cc, p->refs[size_t(row)].String(), false);
      cc.PopCursor();
    };
  }
  imageChannelPicker& p = *slot;
  // Marks the field as drawn for the images tick, which closes the palette of a field that was not
  // drawn since the last one.
  p.drawn = true;
  const ui::core::ID button = c.ID("choose");
  const std::string_view now = current >= 0 && size_t(current) < rows.size() ? std::string_view(rows[size_t(current)])
                                                                             : std::string_view();
  const float room = std::max(w - 12, 0.0f);
  // The shortened label is made again when the text, the font or the room changes. The room counts
  // in steps of 1/64, so 108.5 becomes 6944 and tiny shifts in layout do not count.
  uint64_t elideKey = imageMix(imageSlot(now), uint64_t(room * 64));
  elideKey = imageMix(elideKey, uint64_t(uintptr_t(c.Font())));
  if (p.elidedFor != elideKey || p.elided.empty()) {
    p.elidedFor = elideKey;
    p.elided = wd::Elide(c, now, room);
  }
  if (wd::ButtonRect(c, button, p.elided, {x, y, w, h})) {
    // Rows, ids and owner are copied when the palette opens, so a pick refers to the list the user
    // sees even if the rows are rebuilt meanwhile.
    p.refs.assign(refs.begin(), refs.end());
    p.frame = owner;
    p.items.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
      pal::Item it;
      it.Key = i < refs.size() ? refs[i].String() : std::string();
      it.Label = rows[i];
      it.Category = std::string(label);
      it.Icon = "file.texture";
      p.items.push_back(std::move(it));
    }
    p.palette->Title = i18n::Tr("editor.image.choose_channel", "Choose {channel}", {i18n::Str("channel", label)});
    p.palette->Hint = text::Tr("editor.image.picker_hint",
                               "Type to search \u00b7 arrows to choose \u00b7 Enter to assign \u00b7 Esc to cancel");
    p.palette->SetItems(&p.items);
    p.palette->Show(c);
  }
  wd::TooltipAfter(c, button, now, 0.5);
  if (p.palette->Active()) {
    // If another frame was selected while the palette was open, the owner differs and the palette
    // closes without a result, so a pick cannot land on the wrong frame.
    if (owner == p.frame) {
      const vorn::core::mathx::Vec2 win = c.Size();
      // Keeps a margin of 16 on each side within fixed limits. A 640 × 480 window gives 608 × 448,
      // and a 1920 × 1080 one gives the largest size, 720 × 520.
      const float pw = std::min(std::max(win.X - 32, 240.0f), 720.0f);
      const float ph = std::min(std::max(win.Y - 32, 200.0f), 520.0f);
      const pal::Result res = p.palette->Draw(c, {(win.X - pw) / 2, (win.Y - ph) / 2, pw, ph});
      // The index is checked against the ids copied at opening. Row 0 returns with the reset flag
      // set; row 1 returns a zero id without it, which the caller writes as an explicit disable.
      if (res.Pick >= 0 && size_t(res.Pick) < p.refs.size()) {
        p.palette->Hide(c);
        return {p.refs[size_t(res.Pick)], res.Pick == 0, true};
      }
      if (res.Close) p.palette->Hide(c);
    } else {
      p.palette->Hide(c);
    }
  }
  return {AssetID{}, false, false};
}

}  // namespace vorn::modules::render2d::editor
