// The particle preset panel, its document handler, the panels' lifetime with their
// documents, and the question that creates a preset from a built-in template.
#include "vorn/modules/particles/editor/preset.hpp"

#include <algorithm>
#include <cctype>

#include "vorn/art/art.hpp"
#include "vorn/art/session.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::modules::particles::editor {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;
namespace wd = vorn::ui::widgets;
namespace code = vorn::editor::core::code;
namespace artedit = vorn::editor::core::artedit;

namespace {
// The panel previews its emitter with no scene node behind it, so the simulation is stepped with
// an identity transform: at the origin, unrotated and unscaled.
constexpr Mat3 kPanelIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
// Side of the square offscreen target in pixels; body draws that picture at up to kPanelImageSide
// (160) units wide, so the two numbers can differ.
constexpr int kPanelPreviewSize = 192;
constexpr float kPanelImageSide = 160;

// A successful status and a null editor are both ignored, so callers can pass the result of an
// edit straight in without testing it first.
void presetNotifyError(EditorCtx* ed, const errs::Status& st) {
  if (!st && ed != nullptr) ed->Notify(ctxns::LevelError, st.error().Text());
}

// The colour-over-life keys as the preset text writes them.
vt::Value presetGradientValue(const std::vector<ColorKey>& keys) {
  vt::ValueList items;
  for (const ColorKey& k : keys) {
    // Each key becomes a struct of time and packed colour, in the order of the given list; nothing
    // is sorted or merged here.
    vt::FieldList f;
    f.push_back({"time", vt::Float32(k.Time)});
    f.push_back({"color", vt::Color(scene::sceneio::packColor(k.Color.R, k.Color.G, k.Color.B, k.Color.A))});
    items.push_back(vt::Struct(std::move(f)));
  }
  return vt::List(std::move(items));
}
}  // namespace

// ---- the panel ------------------------------------------------------------------------------

presetPanel::presetPanel(adapter* owner, docns::AssetDocument& doc)
    : a(owner), d(&doc), docID(doc.ID), asset(doc.Asset), id("particles.preset/" + doc.Asset.String()),
      path(doc.Path) {}

// Only the panel's own preview and target are released here. The adapter's map and the document's
// View are left to dispose, because by now the panel has no owners left.
presetPanel::~presetPanel() {
  v.close();
  surf.close();
}

// Finds the document again on each call instead of trusting the stored pointer. The stored pointer
// is compared but not dereferenced until a live document matches it, and the ID must match too,
// since a new document could be allocated at an old address. Null means the panel is disposed, its
// services are gone or the document is closed, so callers test the result before use.
docns::AssetDocument* presetPanel::doc() const {
  if (closed || a == nullptr || a->ed == nullptr || a->ed->Docs == nullptr) return nullptr;
  for (const auto& p : a->ed->Docs->AssetDocuments())
    if (p.get() == d && p->ID == docID) return d;
  return nullptr;
}

// Falls back to the path recorded at construction, so the tab keeps a title after its document is
// gone.
std::string presetPanel::Title() const {
  const docns::AssetDocument* x = doc();
  return vorn::editor::ext::DocumentTitle(x != nullptr ? x->Path : path);
}

bool presetPanel::Dirty() const {
  const docns::AssetDocument* x = doc();
  return x != nullptr && x->Dirty();
}

// Applies one field edit by parsing the whole text, setting the field in the particle component
// and writing everything back. The new text must read as a preset before it replaces the old one,
// so a rejected value leaves the document as it was. The merge flag is handed on to the text's
// snapshot: quickFields sets it for the later changes of one drag. Resources are not checked here
// but by the ValidateSave hook that openPanel installs.
errs::Status presetPanel::change(std::string_view field, bool merge, const vt::Value& value) {
  docns::AssetDocument* x = doc();
  if (x == nullptr || x->Source == nullptr || !x->Source->Code)
    return std::unexpected(errs::Plain("preset source unavailable"));
  code::Doc& text = *x->Source->Code;
  const std::string before = text.Bytes();
  auto parsed = particleNode(before, x->Path);
  if (!parsed) return std::unexpected(parsed.error());
  parsed->component->SetField(field, value);
  const std::string after = vt::Write(*parsed->top);
  // Err is a status, so its negation means failure, here and wherever a ReadResult is tested.
  if (ReadResult r = readPresetText(a->ed, after); !r.Err) return std::unexpected(r.Err.error());
  // An edit that writes the same text adds no snapshot. The comparison covers the whole file, so a
  // text laid out differently from the writer's output still counts as changed even when the value
  // is equal.
  if (after == before) return {};
  text.ReplaceSnapshot(after, merge);
  return {};
}

// Returns true only when the document was saved; a failure has already been shown to the user.
// RequestClose relies on this to keep the panel open when saving fails.
bool presetPanel::save() {
  docns::AssetDocument* x = doc();
  if (x == nullptr) return false;
  if (auto st = a->ed->Docs->SaveAsset(x); !st) {
    presetNotifyError(a->ed, st);
    return false;
  }
  return true;
}

// Closes at once when there is nothing to save, and otherwise leaves the decision to the answer of
// a question. Answers are button indexes: 0 saves and then closes if the save worked, 1 closes and
// discards, and any other value, such as 2 for Cancel, changes nothing.
void presetPanel::RequestClose() {
  docns::AssetDocument* x = doc();
  if (x == nullptr || !x->Dirty()) {
    close(false);
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.particles.close", "Unsaved particle preset");
  q.Message = x->Path;
  q.Buttons = {i18n::Tr("editor.particles.save", "Save preset"), i18n::Tr("editor.particles.discard", "Discard changes"),
               i18n::Tr("editor.particles.cancel", "Cancel")};
  // The question may outlive the panel, so it holds a weak reference; an answer that comes after
  // the panel is gone is dropped.
  std::weak_ptr<presetPanel> self = weak_from_this();
  q.Then = [self](int answer) {
    auto p = self.lock();
    if (!p) return;
    if (answer == 0) {
      if (p->save()) p->close(false);
    } else if (answer == 1) {
      p->close(true);
    }
  };
  a->ed->Ask(std::move(q));
}

// The document is closed first and the panel second. If the manager refuses, the error is shown
// and the panel stays usable with its document still open.
void presetPanel::close(bool discard) {
  if (closed) return;
  if (a == nullptr || a->ed == nullptr || a->ed->Docs == nullptr) return;
  if (auto st = a->ed->Docs->CloseAsset(asset, discard); !st) {
    presetNotifyError(a->ed, st);
    return;
  }
  // dispose drops the references held by the document's View and the adapter's map, which may be
  // the last ones. This local reference keeps the object alive for the use of a and id below.
  auto keep = shared_from_this();
  dispose();
  if (a->reg != nullptr) a->reg->ClosePanel(id);
}

// Detaches the panel from its document and the adapter, and can be called repeatedly. Callers must
// hold their own shared reference, as close and documentClosed do, because the resets below may
// release the remaining owners.
void presetPanel::dispose() {
  if (closed) return;
  // The lookup has to come before closed is set, since doc returns null for a closed panel and the
  // View would then not be cleared.
  docns::AssetDocument* x = doc();
  closed = true;
  v.close();
  surf.close();
  // Both this test and the one on the map entry compare identity, so a newer panel that openPanel
  // has put in the same place is left alone.
  if (x != nullptr && x->View.get() == this) x->View.reset();
  if (a != nullptr) {
    auto it = a->panels.find(docID);
    if (it != a->panels.end() && it->second.get() == this) a->panels.erase(it);
  }
}

// Brings the preview in line with the text, doing work only when the preview is missing, the text
// revision moved or the runtime generation changed. The caller must already have checked that the
// document has a source with code, as body does.
void presetPanel::readPreview() {
  docns::AssetDocument* x = doc();
  const code::Doc& text = *x->Source->Code;
  EditorCtx* ed = a->ed;
  const uint32_t g = ed->Runtime != nullptr ? ed->Runtime->Generation() : 0;
  if (v.sim && text.Rev() == rev && g == generation) return;
  const bool had = bool(v.sim);
  if (!had) v.make(ed);
  // A text that cannot be read only sets the message; the configuration last applied stays in
  // v.cfg, so the preview and the quick fields keep showing it while the user repairs the text. A
  // newly made preview is configured with force.
  ReadResult r = readPresetText(ed, text.Bytes());
  if (!r.Err)
    v.bad = r.Err.error().Text();
  else
    v.configure(ed, !had, r.Value);
  // Recorded after a failed read as well, so a broken text is not parsed again each frame but only
  // after its next change.
  rev = text.Rev();
  generation = g;
}

// Lays the panel out in a clipped, scrollable column. The content height is known only once body
// has run, so scrolling is limited by the height measured in the previous frame.
void presetPanel::Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) {
  if (f.UI == nullptr) return;
  ui::core::Context& c = *f.UI;
  const float p = c.Theme.Padding;
  c.PushID(id);
  c.PushClip(r);
  c.PushCursor({.X = r.X + p, .Y = r.Y + p, .W = r.W - 2 * p, .RowH = c.Theme.RowHeight, .Pad = p,
                .Space = c.Theme.Spacing});
  ui::core::Cursor& k = c.Cursor();
  if (c.MouseOver(c.ID("fx.scroll"), r))
    if (const platform::input::State* in = c.Input()) {
      // One wheel line moves three rows, and precise input moves 10 units per step. Scrolling is
      // taken only while the pointer is over the panel.
      const mathx::Vec2 lines = in->WheelLines(), precise = in->WheelPrecise();
      scroll -= 3 * c.Theme.RowHeight * lines.Y + 10 * precise.Y;
    }
  // With a measured height of 900 in a panel 600 high, scroll stays between 0 and 300. Content
  // shorter than the panel gives a limit of 0.
  scroll = scroll < 0 ? 0 : std::min(scroll, std::max(height - r.H, 0.0f));
  k.Y -= scroll;
  // Leaves room for the scroll bar: 7 units for the bar itself and 2 for a gap.
  k.W -= 9;
  // The destructor closes the layout on every way out of body, which returns early when the source
  // is missing. The pops run in the reverse order of the pushes, and the bar is drawn before them
  // so that its ID falls inside the panel's ID scope.
  struct restore {
    presetPanel& self;
    ui::core::Context& c;
    vorn::editor::core::workspace::Rect r;
    ~restore() {
      // Adding scroll undoes the shift applied to the cursor. With r.Y 100, scroll 50 and a final
      // cursor at 650, the content height is 600 however far it is scrolled.
      self.height = self.scroll + c.Cursor().Y - r.Y;
      wd::ScrollBar(c, c.ID("fx.bar"), self.scroll, self.bar, {r.X + r.W - 7, r.Y, 7, r.H}, self.height, r.H);
      c.PopCursor();
      c.PopClip();
      c.PopID();
    }
  } done{*this, c, r};
  body(f, c);
}

// Refreshes the preview from the text before anything is drawn, so the picture, the transport and
// the fields below all work from the same v.cfg. Edits made by the widgets go into the text and
// reach the preview through readPreview in a later frame.
void presetPanel::body(vorn::editor::core::services::Frame& f, ui::core::Context& c) {
  docns::AssetDocument* x = doc();
  if (x == nullptr || x->Source == nullptr || !x->Source->Code) {
    wd::LabelDim(c, i18n::Tr("editor.particles.no_source", "Preset source is unavailable"));
    return;
  }
  EditorCtx* ed = a->ed;
  readPreview();
  // The first frame has no earlier time and does not step. The gap is limited to 0.1 s before the
  // speed is applied, so a stall of 2 s at speed 2 advances the simulation by 0.2 s instead of 4
  // s.
  if (v.sim && !v.paused && now != 0) v.sim->Step(std::clamp(f.Now - now, 0.0, 0.1) * double(v.speed), kPanelIdentity);
  // Updated while paused too; otherwise the first step after resuming would count the pause as
  // elapsed time.
  now = f.Now;

  ui::core::Cursor& k = c.Cursor();
  std::weak_ptr<presetPanel> self = weak_from_this();
  if (auto st = surf.prepare(ed, kPanelPreviewSize); !st) {
    wd::LabelDim(c, st.error().Text());
  } else {
    // The render callback holds the panel weakly and tests closed again, because dispose may have
    // closed the preview and the target by the time it runs.
    ed->OnRender(surf.out->Guard([self] {
      auto p = self.lock();
      if (!p || p->closed) return;
      p->surf.render(p->v.sim, false);
    }));
    const ui::widgets::Rect row = k.Next(kPanelImageSide);
    c.List().Texture(surf.out->Get()->Region(), {row.X, row.Y, std::min(kPanelImageSide, k.W), kPanelImageSide},
                     {1, 1, 1, 1});
  }
  if (wd::Button(c, i18n::Tr("editor.particles.save", "Save preset"))) save();
  if (wd::Button(c, i18n::Tr("editor.particles.undo", "Undo preset edit"))) x->Source->Code->Undo();
  if (wd::Button(c, i18n::Tr("editor.particles.redo", "Redo preset edit"))) x->Source->Code->Redo();
  if (ed->Code != nullptr && wd::Button(c, i18n::Tr("editor.particles.source", "Edit preset source"))) {
    ctxns::Location loc;
    loc.Path = x->Path;
    loc.Line = 1;
    loc.Col = 1;
    ed->Code->Goto(loc);
  }
  // If the panel is gone, the picker gets the same message that assignDrawing gives for an
  // unusable preset, and it shows that as a notification.
  drawing.draw(ed, [self](docns::AssetDocument* d) -> errs::Status {
    auto p = self.lock();
    if (!p) return std::unexpected(errs::Plain(i18n::Tr("editor.particles.preset_unavailable",
                                                        "The particle preset is closed, read-only or in conflict.")));
    return p->assignDrawing(d);
  });
  v.buttons(ed);
  wd::LabelWrapped(c,
                   i18n::Tr("editor.particles.rewrite_note",
                            "Quick edits rewrite the whole preset text: its comments and layout are not kept."),
                   true);
  quickFields(c);
  // Each gradient commit is an edit of its own, without merging, and replaces the whole key list.
  grad.Draw(c, v.cfg.ColorOverLife, [this](std::vector<ColorKey> keys) {
    presetNotifyError(a->ed, change("colorOverLife", false, presetGradientValue(keys)));
  });
}

// Shows drag fields for a few numbers of the last applied configuration and writes changes through
// change.
void presetPanel::quickFields(ui::core::Context& c) {
  // Ties a preset field name to the member it is read into. The name also serves as the label, the
  // widget ID and the gesture key, so it must match the spelling in the preset text.
  struct quick {
    const char* name;
    float ParticleSystem2D::* field;
  };
  static constexpr quick fields[] = {
      {"rate", &ParticleSystem2D::Rate},     {"duration", &ParticleSystem2D::Duration},
      {"frameFPS", &ParticleSystem2D::FrameFPS}, {"radius", &ParticleSystem2D::Radius},
      {"direction", &ParticleSystem2D::Direction}, {"spread", &ParticleSystem2D::Spread},
      {"drag", &ParticleSystem2D::Drag},
  };
  fieldsTop = c.Cursor().Y;
  for (const quick& q : fields) {
    float value = v.cfg.*q.field;
    if (!wd::DragFloat(c, c.ID(q.name), q.name, value, 0.02f)) continue;
    // The first change of a drag starts a new edit and the following ones merge into it. Dragging
    // rate from 10 to 10.02 and then 10.04 passes merge as false, then true.
    presetNotifyError(a->ed, change(q.name, gesture == q.name, vt::Float32(value)));
    gesture = q.name;
  }
  // Releasing the button ends the gesture, so a second drag on the same field does not merge into
  // the first.
  if (c.Input() == nullptr || !c.MouseDown(0)) gesture.clear();
}

// Replaces the preset's frames with those of an open drawing in one edit. The full new text is
// built and checked first, and the document is touched only in the last step, so each failure
// before that leaves the preset unchanged.
errs::Status presetPanel::assignDrawing(docns::AssetDocument* drawingDoc) {
  const auto unavailable = [] {
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.particles.preset_unavailable", "The particle preset is closed, read-only or in conflict.")));
  };
  docns::AssetDocument* x = doc();
  if (x == nullptr || a->ed->Docs->AssetDoc(asset) != x || x->Source == nullptr || !x->Source->Code ||
      x->Source->ReadOnly || x->Source->Conflict)
    return unavailable();
  docns::ScriptDocument* src = x->Source;
  code::Doc* text = src->Code.get();
  // Remembered together with the source and text pointers, so the final check can tell whether the
  // text being replaced is still the one that was parsed.
  const uint64_t before = text->Rev();
  auto frames = prepareDrawingFrames(a->ed, drawingDoc);
  if (!frames) return std::unexpected(frames.error());
  const std::string now = text->Bytes();
  auto parsed = particleNode(now, x->Path);
  if (!parsed) return std::unexpected(parsed.error());
  ReadResult read = readPresetText(a->ed, now);
  if (!read.Err) return read.Err;
  vt::ValueList refs;
  for (const core::ids::AssetID& id : frames->ids) refs.push_back(vt::AssetRef(id));
  parsed->component->SetField("frames", vt::List(std::move(refs)));
  // A flipbook of several frames at 0 FPS gets 12; a rate already set is kept, and a single frame
  // leaves the field alone.
  if (frames->ids.size() > 1 && read.Value.FrameFPS == 0) parsed->component->SetField("frameFPS", vt::Float32(12));
  const std::string after = vt::Write(*parsed->top);
  ReadResult again = readPresetText(a->ed, after);
  if (!again.Err) return again.Err;
  if (auto r = resources(again.Value, a->ed->Runtime); !r.err) return r.err;
  // Everything the new text was built from is tested once more just before writing. The order
  // matters: the panel and document are confirmed before x is read, and the source and text are
  // confirmed before their revision and flags are.
  if (closed || doc() != x || a->ed->Docs->AssetDoc(asset) != x || x->Source != src || src->Code.get() != text ||
      text->Rev() != before || src->ReadOnly || src->Conflict || !frames->current())
    return std::unexpected(
        errs::Plain(i18n::Tr("editor.particles.drawing_changed", "The drawing or its preview changed; try again.")));
  text->ReplaceSnapshot(after, false);
  return {};
}

// ---- drawing frames -------------------------------------------------------------------------

namespace {
errs::Status drawingFail(std::string_view key, std::string_view en) {
  return std::unexpected(errs::Plain(i18n::Tr(key, en)));
}

// A drawing without a metadata document passes, as there is nothing to save or resolve.
bool drawingMetadataClean(const docns::AssetDocument* d) {
  return d->Metadata == nullptr || (!d->Metadata->Dirty() && !d->Metadata->Conflict);
}

// The drawing's frame sub-asset, known to the pipeline and the loader alike as an imported,
// sound sprite region of that source.
bool drawingFrameReady(const asset::Entry* e, const std::string& path) {
  return e != nullptr && e->Source == path && e->Kind == "spriteregion" && !e->Missing && e->Error.empty();
}
}  // namespace

// Collects the imported frame assets of an open drawing, along with the revisions they were taken
// at. It refuses while a gesture, unsaved metadata or a pending preview could make the frames
// differ from what the user sees. The ids follow the drawing's frame order, which becomes the
// order of the flipbook.
errs::Result<drawingFrames> prepareDrawingFrames(EditorCtx* ed, docns::AssetDocument* d) {
  if (ed == nullptr || ed->Docs == nullptr || ed->Sources == nullptr || ed->Runtime == nullptr || d == nullptr ||
      ed->Docs->AssetDoc(d->Asset) != d)
    return std::unexpected(
        drawingFail("editor.particles.drawing_closed", "The selected drawing is no longer open.").error());
  std::shared_ptr<artedit::Document> model = artedit::FromBinding(*d);
  if (!model || model->Closed() || !model->Session || model->Session->GestureActive())
    return std::unexpected(
        drawingFail("editor.particles.drawing_finish", "Finish the drawing gesture before assigning frames.").error());
  if (!drawingMetadataClean(d))
    return std::unexpected(drawingFail("editor.particles.drawing_metadata",
                                       "Save or resolve the drawing's metadata before assigning frames.")
                               .error());
  drawingFrames out;
  out.ed = ed;
  out.doc = d;
  out.model = model;
  out.path = d->Path;
  out.revision = model->PreviewRevision();
  out.pipeline = ed->Sources->Revision();
  out.generation = ed->Runtime->Generation();
  out.dirty = model->Session->Dirty();
  const auto pending = [] {
    return drawingFail("editor.particles.drawing_preview_pending",
                       "Wait for the current drawing preview before assigning frames.")
        .error();
  };
  // Revision 0 counts as no preview yet. A drawing with unsaved changes is accepted only if the
  // editor's working source matches this very preview revision.
  if (out.revision == 0 || (out.dirty && !ed->WorkingSourceCurrent(d, out.revision))) return std::unexpected(pending());
  if (auto st = ed->Sources->VerifyCurrent(d->Asset); !st)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.particles.drawing_reimport", "Reimport the saved drawing before assigning frames") + ": " +
            st.error().Text(),
        st.error()));
  const art::Info info = model->Session->Document->GetInfo();
  if (info.Frames.empty() || info.Frames.size() > 1024)
    return std::unexpected(
        drawingFail("editor.particles.drawing_frame_limit", "A particle flipbook requires 1\u20131024 frames.").error());
  const asset::Index* index = ed->Runtime->Index();
  if (index == nullptr) return std::unexpected(pending());
  for (const art::Frame& f : info.Frames) {
    // Sub-assets are found by name: a frame whose Id is f1 in a drawing at art/a is looked up as
    // art/a#frame_f1_albedo.
    auto [id, known] = ed->Sources->Lookup(out.path + "#frame_" + f.Id + "_albedo");
    const std::optional<asset::Entry> piped = known ? ed->Sources->Entry(id) : std::nullopt;
    const std::shared_ptr<asset::Entry> loaded = known ? index->Lookup(id) : nullptr;
    // The pipeline may already know a frame that the loaded index does not hold yet, so both must
    // have a sound entry. One missing frame fails the whole request instead of giving a shorter
    // flipbook.
    if (!known || !drawingFrameReady(piped ? &*piped : nullptr, out.path) || !drawingFrameReady(loaded.get(), out.path))
      return std::unexpected(drawingFail("editor.particles.drawing_save_frames",
                                         "Save the drawing and wait for import before assigning new frames.")
                                 .error());
    out.ids.push_back(id);
  }
  // The lookups above span several services, so the snapshot is compared with the live state once
  // more before it is handed out.
  if (!out.current())
    return std::unexpected(
        drawingFail("editor.particles.drawing_changed", "The drawing or its preview changed; try again.").error());
  return out;
}

// Compares the live editor state with what prepareDrawingFrames recorded. Any difference in path,
// model, revision, dirty flag, pipeline or runtime generation makes the snapshot stale; the caller
// then has to prepare again, not refresh single fields.
bool drawingFrames::current() const {
  if (ed == nullptr || ed->Docs == nullptr || ed->Sources == nullptr || ed->Runtime == nullptr || doc == nullptr)
    return false;
  if (ed->Docs->AssetDoc(doc->Asset) != doc || doc->Path != path) return false;
  // The document must still be bound to the same model object; a reopened drawing could otherwise
  // match on path alone.
  std::shared_ptr<artedit::Document> bound = artedit::FromBinding(*doc);
  if (!model || bound != model || model->Closed() || model->Asset != doc) return false;
  if (revision == 0 || model->PreviewRevision() != revision) return false;
  if (!model->Session || model->Session->GestureActive() || model->Session->Dirty() != dirty) return false;
  if (ed->Sources->Revision() != pipeline || ed->Runtime->Generation() != generation) return false;
  if (!drawingMetadataClean(doc)) return false;
  if (dirty && !ed->WorkingSourceCurrent(doc, revision)) return false;
  return bool(ed->Sources->VerifyCurrent(doc->Asset));
}

// Lists the open drawings and hands the chosen one to assign when the button is pressed. The list
// is rebuilt on each call, and the choice is kept as an asset ID, so opening or closing other
// drawings does not shift it.
void drawingPicker::draw(EditorCtx* ed, const Assign& assign) {
  if (ed == nullptr || ed->UI == nullptr || ed->Docs == nullptr) return;
  ui::core::Context& c = *ed->UI;
  std::vector<docns::AssetDocument*> open;
  for (const auto& d : ed->Docs->AssetDocuments())
    if (artedit::FromBinding(*d)) open.push_back(d.get());
  std::sort(open.begin(), open.end(), [](const docns::AssetDocument* x, const docns::AssetDocument* y) {
    return x->Path < y->Path;
  });
  if (open.empty()) {
    wd::LabelDim(c, i18n::Tr("editor.particles.drawing_open", "Open a drawing to use its frames."));
    return;
  }
  std::vector<std::string> items{i18n::Tr("editor.particles.drawing_choose", "Choose an open drawing")};
  // Entry 0 is the prompt, so drawing i sits at entry i + 1: with the second of three drawings
  // selected, shown is 2, and picking entry 3 selects open[2]. A selected drawing that is no
  // longer open shows the prompt again.
  int shown = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    items.push_back(open[i]->Path);
    if (!selected.IsZero() && open[i]->Asset == selected) shown = int(i + 1);
  }
  std::vector<std::string_view> views(items.begin(), items.end());
  const auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.particles.drawing", "Drawing"));
  (void)lr;
  int pick = shown;
  if (wd::Combo(c, c.ID("particle.drawing"), &pick, views, false, vr) && pick != shown)
    selected = pick >= 1 && size_t(pick) <= open.size() ? open[size_t(pick - 1)]->Asset : core::ids::AssetID{};
  // This also covers a remembered drawing that has been closed: its ID is still set, but pick is
  // 0, so no button is offered.
  if (pick < 1 || selected.IsZero()) return;
  wd::LabelWrapped(c,
                   i18n::Tr("editor.particles.drawing_fps_hint",
                            "Particles use constant FPS, not individual frame durations. Save new frames before "
                            "assigning them. For multiple frames, zero FPS becomes 12."),
                   false);
  if (!wd::Button(c, i18n::Tr("editor.particles.drawing_assign", "Use drawing frames"))) return;
  docns::AssetDocument* chosen = nullptr;
  for (const auto& d : ed->Docs->AssetDocuments())
    if (d->Asset == selected) {
      chosen = d.get();
      break;
    }
  if (assign)
    if (auto st = assign(chosen); !st) ed->Notify(ctxns::LevelError, st.error().Text());
}

// ---- the plug-in's side ---------------------------------------------------------------------

std::shared_ptr<presetPanel> adapter::openPanel(docns::AssetDocument& d) {
  // A panel is reused only while it is still open and still the document's View; otherwise a new
  // one takes over both places.
  if (auto it = panels.find(d.ID); it != panels.end() && !it->second->closed && d.View.get() == it->second.get())
    return it->second;
  auto p = std::make_shared<presetPanel>(this, d);
  d.View = p;
  panels[d.ID] = p;
  if (d.Source != nullptr) {
    // The hook checks that the text reads as a preset and that its resources pass. It captures the
    // editor pointer and not the panel, so it does not depend on how long the panel lives.
    d.Source->ExplicitSave = true;
    EditorCtx* e = ed;
    d.Source->ValidateSave = [e](std::string_view text) -> errs::Status {
      ReadResult r = readPresetText(e, text);
      if (!r.Err) return r.Err;
      return CheckResources(r.Value, e != nullptr ? static_cast<asset::Resolver*>(e->Runtime) : nullptr);
    };
  }
  return p;
}

// Ignores the notice while the manager still finds a document for the asset. The local shared
// reference keeps the panel alive after dispose erases the map entry that it points to.
void adapter::documentClosed(uint32_t doc) {
  auto it = panels.find(doc);
  if (it == panels.end()) return;
  std::shared_ptr<presetPanel> p = it->second;
  if (ed != nullptr && ed->Docs != nullptr && ed->Docs->AssetDoc(p->asset) != nullptr) return;
  p->dispose();
  if (reg != nullptr) reg->ClosePanel(p->id);
}

errs::Status adapter::registerPresets(vorn::editor::ext::Registry& r) {
  docns::Handler h;
  h.ID = "particles.preset";
  h.Name = {"editor.particles.preset", "Particle preset"};
  h.Icon = "file.preset";
  h.Kinds = {"preset"};
  h.Roles = {"particles.ParticleSystem2D"};
  h.SourceExtensionsOnly = false;
  h.Caps = docns::Capabilities{
      uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits | docns::CapPreview.Bits | docns::CapRevealSource.Bits)};
  h.TextSource = true;
  h.Open = r.DocumentPanelFactory(
      [w = weak_from_this()](docns::AssetDocument& d) -> std::shared_ptr<vorn::editor::core::workspace::Panel> {
        auto self = w.lock();
        return self ? self->openPanel(d) : nullptr;
      });
  if (auto st = r.DocumentHandler(std::move(h)); !st) return st;
  vorn::editor::core::services::CreateAction create;
  create.Key = "particles.create-preset";
  create.Name = i18n::Tr("editor.particles.create_preset_file", "Particle Preset (.vnpreset)\u2026");
  create.Category = i18n::Tr("editor.assets.create_category", "Files");
  create.Icon = "file.preset";
  // The pointer is copied at registration, so the adapter's ed must be set before this method is
  // called.
  EditorCtx* e = ed;
  create.Run = [e](core::ids::NodeID) { return askCreatePreset(e, e->AssetCreateDirectory("assets")); };
  create.RunInFolder = [e](std::string_view folder) { return askCreatePreset(e, folder); };
  return r.CreateAction(std::move(create));
}

// ---- creating a preset ----------------------------------------------------------------------

errs::Status askCreatePreset(EditorCtx* ed, std::string_view folder) {
  if (ed == nullptr || ed->Sources == nullptr || ed->Docs == nullptr || ed->Creation == nullptr)
    return std::unexpected(errs::Plain("particle preset creation requires project asset services"));
  ctxns::Question q;
  q.Title = i18n::Tr("editor.particles.create_preset_file", "Particle Preset (.vnpreset)\u2026");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path"),
              i18n::Tr("editor.particles.preset_template", "Template: Dust / Spark / Smoke / Rain / Explosion")};
  // Values pair with Fields by position, and createPresetAnswer reads them the same way: the path
  // first, the template name second.
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ed, folder, "effect", ".vnpreset"), "Dust"};
  q.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Submit = [ed](const std::vector<std::string>& vals) { createPresetAnswer(ed, vals); };
  ed->Ask(std::move(q));
  return {};
}

void createPresetAnswer(EditorCtx* ed, const std::vector<std::string>& vals) {
  if (ed == nullptr || vals.size() != 2) return;
  const std::string path(core::strs::TrimSpace(vals[0]));
  const std::string name(core::strs::TrimSpace(vals[1]));
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash, so fx.v1/dust has no extension and is refused, while
  // fx/Dust.VNPRESET is accepted because case is ignored.
  const std::string ext = vorn::core::strs::LowerASCII(
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? std::string_view(path).substr(dot) : "");
  if (ext != ".vnpreset") {
    ed->Notify(ctxns::LevelError, i18n::Tr("editor.particles.preset_extension", "Preset path must end with .vnpreset."));
    return;
  }
  // An unknown template name stops here, before a file is created.
  auto text = PresetSource(name);
  if (!text) {
    ed->Notify(ctxns::LevelError, text.error().Text());
    return;
  }
  // Tested again because the answer arrives later than the check in askCreatePreset.
  if (ed->Creation == nullptr) {
    ed->Notify(ctxns::LevelError, "particle preset creation requires project asset services");
    return;
  }
  // A file that was written is opened even when its import reported a problem.
  auto [made, err] = ed->Creation->CreateFile(path, *text);
  if (err) ed->Notify(ctxns::LevelError, err.Text());
  if (made.IsZero()) return;
  if (auto opened = ed->OpenAsset(made); !opened) ed->Notify(ctxns::LevelError, opened.error().Text());
}

}  // namespace vorn::modules::particles::editor
