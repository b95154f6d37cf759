// Writing a drawing somewhere else than its own source: Save As (a new drawing, another
// existing drawing, or its own path after confirmation), the exports of the Save / Export
// menu (editable copy, current frame PNG, sprite sheet with its clip and frame list,
// palette) and the Aseprite interchange copy. Every write is one source transaction that
// creates files and never overwrites one.
#include <nlohmann/json.hpp>

#include "vorn/art/session.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace assetops = vorn::editor::core::assetops;
namespace strs = vorn::core::strs;
namespace vt = vorn::format::vntext;
using asset::pipeline::SourceEdit;

namespace {

// Copies the bytes one for one into the string type SourceEdit::After takes. The range constructor
// keeps zero bytes, so PNG data survives.
std::string artExportBytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Shared refusal for a panel, model or dialog that no longer matches the state its flow began
// with. The tests compare this text.
errs::Error artExportRevisionChanged() { return errs::Plain("art: document revision changed"); }

// Applies the edits forward and hands the batch to the editor.
errs::Status artExportApply(EditorCtx& ed, std::vector<SourceEdit>& edits) {
  // The batch is passed on before err is looked at, so a failed apply still hands the editor
  // whatever batch came back.
  auto [batch, err] = ed.Sources->ApplySources(edits, false);
  assetops::detail::apply(ed, batch);
  if (err) return std::unexpected(err);
  return {};
}

// What every step of a Save As or Aseprite flow must find unchanged.
struct artExportCapture {
  // Dialog callbacks hold copies of this capture. Weak pointers keep a waiting dialog from holding
  // a closed panel, model or document alive, and check() fails once one of them is gone.
  std::weak_ptr<artPanel> panel;
  std::weak_ptr<ArtModel> model;
  std::weak_ptr<art::Document> document;
  // The raw pointers are only compared by address in check(), not followed.
  const art::Session* session = nullptr;
  const void* docs = nullptr;
  const void* pipe = nullptr;
  const void* project = nullptr;
  AssetID asset;
  vorn::editor::core::selection::DocID docID = 0;
  uint64_t preview = 0;
  art::ID layer, frame;
  std::string channel;
  // A lock() that yields nothing could mean no selection or one destroyed since, so hadSelection
  // records whether there was one at capture time.
  std::weak_ptr<const art::Selection> selection;
  bool hadSelection = false;
  // Set for Save As, clear for the Aseprite copy: there, picking another layer, frame, channel or
  // selection between the dialogs does not by this comparison refuse the export.
  bool compareCursor = false;

  // Needs a panel with a context and a live model, which both callers test first. The braces fill
  // the fields in declaration order, so a field added or moved above must be matched here; preview
  // starts as 0 and is set just after.
  static artExportCapture of(artPanel& p, bool compareCursor) {
    const art::Session& s = *p.model->Session;
    artExportCapture c{p.weak_from_this(), p.model,   s.Document, &s,        p.ctx->Docs,  p.ctx->Sources, p.ctx->Project,
                       p.asset,            p.docID,   0,          s.Layer,   s.Frame,      s.Channel,      s.Selection,
                       s.Selection != nullptr, compareCursor};
    c.preview = p.model->PreviewRevision();
    return c;
  }
  // The panel when nothing changed, else the error.
  errs::Result<std::shared_ptr<artPanel>> check() const {
    // The locks are held to the end of the function, so none of the three objects can vanish
    // between the tests below.
    auto p = panel.lock();
    auto m = model.lock();
    auto d = document.lock();
    // Two pointers share an owner when neither orders before the other. This works on an expired
    // weak pointer too, and since that pointer still holds its control block, a later object
    // cannot be mistaken for the old one.
    auto same = [](const auto& w, const auto& sp) { return !w.owner_before(sp) && !sp.owner_before(w); };
    if (!p || !m || !d || p->ctx == nullptr || p->ctx->Docs != docs || p->ctx->Sources != pipe ||
        p->ctx->Project != project || p->model != m || m->Closed())
      return std::unexpected(artExportRevisionChanged());
    const AssetDocument* open = p->ctx->Docs->AssetDoc(asset);
    // The asset must still be open as the very document the panel shows, and that document must
    // still be bound to the captured model. A drawing that was closed, or given another document
    // or model, is refused.
    if (open == nullptr || open->ID != docID || open != p->doc || vorn::editor::core::artedit::FromBinding(*open) != m)
      return std::unexpected(artExportRevisionChanged());
    const art::Session& s = *m->Session;
    // The session address alone is not enough, because its Document pointer could be exchanged
    // while the session stays; hence the owner comparison. A recovery or gesture that began since
    // the capture also refuses.
    if (&s != session || !same(document, s.Document) || m->PendingRecovery || m->Gesture())
      return std::unexpected(artExportRevisionChanged());
    if (compareCursor) {
      // Selections are compared by object, not by content, so an equal selection made anew counts
      // as a change. With none at capture and one now, sel differs from hadSelection and the flow
      // stops.
      const bool sel = s.Selection != nullptr;
      if (s.Layer != layer || s.Frame != frame || s.Channel != channel || sel != hadSelection ||
          (sel && !same(selection, s.Selection)))
        return std::unexpected(artExportRevisionChanged());
    }
    // Catches edits to the content itself: in the tests, adding a frame while the Save As dialog
    // is open makes the submission fail.
    if (!m->PreviewCurrent(preview)) return std::unexpected(artExportRevisionChanged());
    if (compareCursor && m->Draft)
      if (auto st = m->CheckDraftInputs(); !st) return std::unexpected(st.error());
    // The strong pointer keeps the panel alive for as long as the caller holds the result; callers
    // take a plain reference out of it.
    return p;
  }
};

// The import settings of an exported PNG for the channel it shows.
void artExportPNGSettings(asset::SourceMeta& meta, std::string_view channel) {
  // Both automatic maps are switched off for every channel. The role and colorspace lines then
  // touch only their own channels: "normal" gets role normal and linear, "emission" gets a role
  // alone, and "albedo" keeps what NewSourceMeta gave it.
  meta.Settings.Set("auto_normal", vt::Bool(false));
  meta.Settings.Set("auto_emission", vt::Bool(false));
  if (channel == "height") meta.Settings.Set("role", vt::String("height"));
  if (channel == "height" || channel == "normal") meta.Settings.Set("colorspace", vt::String("linear"));
  if (channel == "normal") meta.Settings.Set("role", vt::String("normal"));
  if (channel == "emission") meta.Settings.Set("role", vt::String("emission-rgb"));
}

// The pivot of a frame as fractions of the canvas: its own "pivot" slice, else the
// frame-independent one (the last of each kind).
std::optional<std::array<float, 2>> artExportPivot(const art::Info& info, const art::ID& frame) {
  const art::Slice* own = nullptr;
  const art::Slice* any = nullptr;
  // The loop runs to the end without a break, which is what makes the last matching slice win.
  for (const art::Slice& s : info.Slices) {
    if (s.Name != "pivot") continue;
    if (s.Frame == frame) own = &s;
    else if (s.Frame.empty()) any = &s;
  }
  const art::Slice* s = own != nullptr ? own : any;
  // No pivot slice gives no pivot rather than a default one, and the size test keeps the divisions
  // below from dividing by zero.
  if (s == nullptr || info.Canvas.Width <= 0 || info.Canvas.Height <= 0) return std::nullopt;
  // A pivot at 8,16 on a 16 by 32 canvas gives 0.5,0.5. Nothing clamps the result, so a pivot
  // outside the canvas gives a fraction outside 0 to 1.
  return std::array<float, 2>{float(s->Pivot.X) / float(info.Canvas.Width),
                              float(s->Pivot.Y) / float(info.Canvas.Height)};
}

}  // namespace

// Returns a folder and a file name without extension, which the callers pass to UniqueFile. With
// "-export", "assets/hero.vnart" gives "assets" and "hero-export", and a bare "hero.vnart" gives
// the folder ".".
std::pair<std::string, std::string> artExportLocation(const AssetDocument& d, std::string_view suffix) {
  if (d.Transient) return {"assets", "drawing" + std::string(suffix)};
  const size_t slash = d.Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : d.Path.substr(0, slash);
  std::string name = slash == std::string::npos ? d.Path : d.Path.substr(slash + 1);
  // The dot is searched in the name only, after the folder is split off, so a dotted folder is
  // left whole. Just the last extension goes: "hero.v2.vnart" becomes "hero.v2".
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return {folder, name + std::string(suffix)};
}

// Builds the edits for a new drawing and its .meta but writes nothing; the caller applies them
// together. The .meta is a fresh one for this path, so the copy gets its own asset identity
// instead of sharing the original's.
errs::Result<std::vector<SourceEdit>> newArtCopyEdits(const asset::pipeline::Pipeline& pipe, std::string_view path,
                                                      std::string bytes) {
  auto meta = pipe.NewSourceMeta(path);
  if (!meta) return std::unexpected(meta.error());
  std::vector<SourceEdit> out(2);
  out[0].Path = std::string(path);
  out[0].After = std::move(bytes);
  out[1].Path = std::string(path) + ".meta";
  out[1].After = asset::MarshalSourceMeta(*meta);
  return out;
}

// Builds the whole list of edits for one kind in memory and applies it in a single call at the
// end, so any error before that leaves the project untouched. The snapshot is taken here, at
// submission, so edits made while the path dialog was open are part of the export.
errs::Status artPanel::exportTo(std::string_view path, std::string_view kind) {
  if (!model || model->Closed() || ctx == nullptr || ctx->Sources == nullptr)
    return std::unexpected(artExportRevisionChanged());
  if (model->Gesture()) return std::unexpected(errs::Plain("art: finish or cancel the gesture before export"));
  // Read before the snapshot and tested after it, so the snapshot is known to belong to this
  // revision. The same number is tested once more just before the edits are applied.
  const uint64_t rev = model->PreviewRevision();
  art::Session& s = *model->Session;
  auto snap = s.Document->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  if (!model->PreviewCurrent(rev)) return std::unexpected(artExportRevisionChanged());
  auto& pipe = *ctx->Sources;
  const std::string p(path);
  // Lower case serves the comparison only: "hero.PNG" passes as .png and is written under the name
  // as typed.
  const std::string ext = strs::LowerASCII(artPathExtension(p));
  std::vector<SourceEdit> edits;
  if (kind == "vnart") {
    if (ext != ".vnart") return std::unexpected(errs::Plain("art: editable copies need .vnart"));
    auto bytes = snap->Encode();
    if (!bytes) return std::unexpected(bytes.error());
    auto e = newArtCopyEdits(pipe, p, artExportBytes(*bytes));
    if (!e) return std::unexpected(e.error());
    edits = std::move(*e);
  } else if (kind == "palette") {
    if (ext != ".json") return std::unexpected(errs::Plain("art: palettes need .json"));
    auto text = art::EncodePalette(snap->GetInfo().Palette);
    if (!text) return std::unexpected(text.error());
    // An auxiliary file comes without a .meta and so without an asset identity.
    edits.push_back({.Path = p, .After = std::move(*text), .Auxiliary = true});
  } else if (kind == "png" || kind == "sheet") {
    if (ext != ".png") return std::unexpected(errs::Plain("art: pixel exports need .png"));
    auto meta = pipe.NewSourceMeta(p);
    if (!meta) return std::unexpected(meta.error());
    // An empty session channel means albedo. The resolved name matters twice: it selects the
    // import settings and becomes part of each sheet frame's name.
    const std::string channel = s.Channel.empty() ? "albedo" : s.Channel;
    artExportPNGSettings(*meta, channel);
    if (kind == "png") {
      art::RenderOptions opt;
      opt.Channel = channel;
      auto img = snap->Render(s.Frame, opt);
      if (!img) return std::unexpected(img.error());
      auto png = art::EncodePNG(*img);
      if (!png) return std::unexpected(png.error());
      edits.push_back({.Path = p, .After = artExportBytes(*png)});
      edits.push_back({.Path = p + ".meta", .After = asset::MarshalSourceMeta(*meta)});
    } else {
      auto sheet = snap->ExportSheet(0, channel);
      if (!sheet) return std::unexpected(sheet.error());
      const art::Info info = snap->GetInfo();
      // Maps each drawing frame to the sub-asset made for it in the sheet. ClipText needs it
      // complete, so the clip is built after the loop.
      std::map<art::ID, AssetID> frames;
      for (const art::SheetFrame& f : sheet->Frames) {
        asset::SourceFrame sub;
        // The name uses the frame's id rather than its position, and the sub-asset ID is derived
        // from the .meta's ID and this name. Moving a frame within the drawing therefore does not
        // change its name.
        sub.Name = "frame_" + f.Id + "_" + channel;
        sub.ID = asset::importers::artsource::StableID(meta->ID, sub.Name);
        sub.Rect = {f.Cell.Min.X, f.Cell.Min.Y, f.Cell.Dx(), f.Cell.Dy()};
        if (auto pivot = artExportPivot(info, f.Id)) {
          sub.Pivot = *pivot;
          sub.HasPivot = true;
        }
        frames[f.Id] = sub.ID;
        meta->Subs.push_back(std::move(sub));
      }
      auto clip = asset::importers::artsource::ClipText(*snap, {}, frames);
      if (!clip) return std::unexpected(clip.error());
      // Cuts the extension off the path as typed, so the companions sit beside the image:
      // "assets/run.png" gives "assets/run.vnanim" and "assets/run.frames.json".
      const std::string base = p.substr(0, p.size() - artPathExtension(p).size());
      auto clipMeta = pipe.NewSourceMeta(base + ".vnanim");
      if (!clipMeta) return std::unexpected(clipMeta.error());
      std::string list;
      try {
        // Parsed again only to indent it by two spaces. The ordered type keeps the keys in their
        // sequence, and the catch turns a parse exception into an ordinary error.
        list = nlohmann::ordered_json::parse(art::SheetJSON(*sheet)).dump(2);
      } catch (const std::exception& e) {
        return std::unexpected(errs::Plain(std::string("art: frame list: ") + e.what()));
      }
      edits.push_back({.Path = base + ".vnanim", .After = artExportBytes(*clip)});
      edits.push_back({.Path = base + ".vnanim.meta", .After = asset::MarshalSourceMeta(*clipMeta)});
      edits.push_back({.Path = base + ".frames.json", .After = std::move(list), .Auxiliary = true});
      edits.push_back({.Path = p, .After = artExportBytes(sheet->PNG)});
      // The image's .meta is turned into text only here, after the loop has added the frames to
      // it. All five files go in one transaction, so a single taken path, such as an old frame
      // list, stops them all.
      edits.push_back({.Path = p + ".meta", .After = asset::MarshalSourceMeta(*meta)});
    }
  } else {
    return std::unexpected(errs::Plain("art: unknown export format"));
  }
  if (!model->PreviewCurrent(rev)) return std::unexpected(artExportRevisionChanged());
  if (auto st = artExportApply(*ctx, edits); !st) return st;
  ctx->Notify(ctxns::LevelInfo, i18n::Tr("editor.art.exported", "Exported: {path}", {i18n::Str("path", p)}));
  return {};
}

void artPanel::askExport(std::string_view kind) {
  if (!model || doc == nullptr || ctx == nullptr) return;
  const std::string ext = kind == "vnart" ? ".vnart" : kind == "palette" ? ".palette.json" : ".png";
  auto [folder, name] = artExportLocation(*doc, "-export");
  askArtValues(i18n::Tr("editor.art.export_actions", "Save / Export\u2026"),
               {i18n::Tr("editor.art.new_export_path", "New project path (existing files are not overwritten)")},
               {assetops::UniqueFile(*ctx, folder, name, ext)},
               [self = weak_from_this(), k = std::string(kind)](const std::vector<std::string>& v) -> errs::Status {
                 // A panel closed while the dialog was open counts as success with nothing done,
                 // as there is no drawing left to export.
                 auto p = self.lock();
                 if (!p) return {};
                 return p->exportTo(strs::TrimSpace(v[0]), k);
               });
}

// Encodes the drawing before asking, then lets the submitted path choose the way: the drawing's
// own path without a draft leads to an ordinary save after confirmation, any other case to a
// prepared target that receives the snapshot taken here.
void artPanel::askSaveAs() {
  if (ctx == nullptr || ctx->Docs == nullptr || ctx->Sources == nullptr || ctx->Project == nullptr || doc == nullptr ||
      !model || model->Closed() || model->PendingRecovery || model->Gesture())
    return report(errs::Plain("art: resolve recovery and finish the current gesture before saving"));
  // Captured before the snapshot, so the check after encoding also covers a change made while the
  // snapshot was being taken.
  auto cap = artExportCapture::of(*this, true);
  auto snap = model->Session->Document->TakeSnapshot();
  if (!snap) return report(snap.error());
  auto bytes = snap->Encode();
  if (!bytes) return report(bytes.error());
  if (auto ok = cap.check(); !ok) return report(ok.error());
  auto [folder, name] = artExportLocation(*doc, "-copy");
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.save_as", "Save As\u2026");
  q.Message = i18n::Tr("editor.art.save_blank_notice",
                       "Choose a project source. Replacing an existing drawing requires confirmation.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path")};
  q.Values = {assetops::UniqueFile(*ctx, folder, name, ".vnart")};
  q.Buttons = {i18n::Tr("editor.art.save", "Save"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.DestructiveLabel = i18n::Tr("editor.art.replace", "Replace");
  q.DestructiveWhen = [ed = ctx](const std::vector<std::string>& v) { return artSaveReplaces(ed, v); };
  // Shared, so that the copyable callbacks refer to one snapshot instead of each copying it, and
  // it lives as long as a dialog that may still need it.
  auto shot = std::make_shared<art::Snapshot>(std::move(*snap));
  auto encoded = std::make_shared<std::string>(artExportBytes(*bytes));
  q.Submit = [cap, shot, encoded](const std::vector<std::string>& v) {
    // The panel is locked apart from check() because a failed check returns no panel, yet its
    // error has to be reported somewhere.
    auto pp = cap.panel.lock();
    if (!pp) return;
    if (v.size() != 1) return pp->report(artExportRevisionChanged());
    auto p = cap.check();
    if (!p) return pp->report(p.error());
    auto path = artSavePath(v[0]);
    if (!path) return pp->report(path.error());
    artPanel& panel = **p;
    EditorCtx& ed = *panel.ctx;
    if (!panel.model->Draft && *path == panel.doc->Path) {
      // The drawing and .meta bytes read now are kept for the confirmation, so the guard judges
      // the same file contents before the question and after the answer.
      auto src = ed.Sources->SourceBytes(*path);
      if (!src) return panel.report(src.error());
      auto meta = ed.Sources->SourceBytes(*path + ".meta");
      if (!meta) return panel.report(meta.error());
      if (auto st = artCurrentSaveGuard(&ed, panel.doc, *src, *meta); !st) return panel.report(st.error());
      ctxns::Question r;
      r.Title = i18n::Tr("editor.art.replace_title", "Replace existing drawing?");
      r.Message = i18n::Tr("editor.art.replace_notice",
                           "Replace {path}? Its current drawing will be overwritten. The asset identity is kept, so "
                           "all users of this shared asset can change.",
                           {i18n::Str("path", *path)});
      r.Buttons = {i18n::Tr("editor.art.replace", "Replace"), i18n::Tr("editor.art.cancel", "Cancel")};
      r.Then = [cap, src = *src, meta = *meta](int answer) {
        // Answers are button positions: 0 is Replace, and anything else leaves without a message.
        if (answer != 0) return;
        auto pp = cap.panel.lock();
        if (!pp) return;
        auto p = cap.check();
        if (!p) return pp->report(p.error());
        artPanel& panel = **p;
        if (auto st = artCurrentSaveGuard(panel.ctx, panel.doc, src, meta); !st) return panel.report(st.error());
        // The hook runs code of its own that may change the drawing or its files, so both the
        // capture and the file guard are tested again before saving.
        if (panel.doc->Binding.BeforeSave) {
          if (auto st = panel.doc->Binding.BeforeSave(); !st) return panel.report(st.error());
          if (auto again = cap.check(); !again) return panel.report(again.error());
          if (auto st = artCurrentSaveGuard(panel.ctx, panel.doc, src, meta); !st) return panel.report(st.error());
        }
        panel.report(panel.model->Save());
        panel.view->refresh = true;
      };
      ed.Ask(std::move(r));
      return;
    }
    auto target = prepareArtSaveTarget(&ed, panel.doc, *path, shot.get());
    if (!target) return panel.report(target.error());
    // Shared because the callback below must still reach the target when it runs, which may be
    // after another question.
    auto t = std::make_shared<artSaveTarget>(std::move(*target));
    t->confirm([cap, shot, t] {
      auto pp = cap.panel.lock();
      if (!pp) return;
      auto p = cap.check();
      if (!p) return pp->report(p.error());
      artPanel& panel = **p;
      // Time may have passed since the target was prepared, so it is verified again right before
      // publishing.
      if (auto st = t->verify(); !st) return panel.report(st.error());
      auto st = publishArtSave(*panel.model->Session->Document, *shot, *t);
      // The result is opened only once it is published. If opening fails, that error is reported
      // although the file has already been written.
      if (st) {
        if (auto opened = panel.ctx->OpenAssetPath(t->path); !opened) st = std::unexpected(opened.error());
      }
      panel.report(st);
      panel.view->refresh = true;
    });
  };
  ctx->Ask(std::move(q));
}

// Asks two questions in turn, a warning and then a path, and checks the capture after each. The
// bytes are encoded before the first, so a drawing the format cannot hold is refused without any
// dialog.
void artPanel::askAsepriteExport() {
  const std::string unavailable =
      i18n::Tr("editor.art.aseprite_export_unavailable",
               "Resolve pending recovery and open a project drawing before exporting.");
  if (!model || model->Closed() || ctx == nullptr || ctx->Docs == nullptr || ctx->Sources == nullptr ||
      model->PendingRecovery || doc == nullptr)
    return report(errs::Plain(unavailable));
  if (model->Gesture()) return report(errs::Plain("art: finish or cancel the gesture before export"));
  auto cap = artExportCapture::of(*this, false);
  auto snap = model->Session->Document->TakeSnapshot();
  if (!snap) return report(snap.error());
  art::AsepriteExport out = snap->EncodeAseprite();
  if (out.Err)
    return report(errs::Plain(
        i18n::Tr("editor.art.aseprite_export_unsupported", "Cannot export this drawing without losing data") + ": " +
            out.Err.Text(),
        out.Err));
  if (auto ok = cap.check(); !ok) return report(artExportRevisionChanged());
  std::string warning = i18n::Tr(
      "editor.art.aseprite_export_warning",
      "This is an unindexed interchange copy, not a replacement for your source. Vorn identities and asset links are "
      "not carried into the copy. Your original and its links remain unchanged. Verify the copy in Aseprite before "
      "using it.");
  // The fixed text already says that identities are not carried over, so that diagnostic is
  // skipped; each other one becomes a paragraph of its own.
  for (const art::AsepriteExportDiagnostic& d : out.Diagnostics)
    if (d.Code != "vorn-identities") warning += "\n\n" + d.Message;
  auto bytes = std::make_shared<std::string>(artExportBytes(out.Bytes));
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.export_aseprite", "Export Aseprite interchange copy\u2026");
  q.Message = std::move(warning);
  q.Buttons = {i18n::Tr("editor.art.export_copy", "Export copy"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Then = [cap, bytes](int answer) {
    if (answer != 0) return;
    auto pp = cap.panel.lock();
    if (!pp) return;
    auto p = cap.check();
    if (!p) return pp->report(artExportRevisionChanged());
    artPanel& panel = **p;
    auto [folder, name] = artExportLocation(*panel.doc, "-export");
    panel.askArtValues(
        i18n::Tr("editor.art.export_aseprite", "Export Aseprite interchange copy\u2026"),
        {i18n::Tr("editor.art.new_export_path", "New project path (existing files are not overwritten)")},
        {assetops::UniqueFile(*panel.ctx, folder, name, ".aseprite")},
        [cap, bytes](const std::vector<std::string>& v) -> errs::Status {
          const std::string path(strs::TrimSpace(v[0]));
          // ".ASEPRITE" passes through the lower-casing, while the short ".ase" is refused.
          if (strs::LowerASCII(artPathExtension(path)) != ".aseprite")
            return std::unexpected(errs::Plain(
                i18n::Tr("editor.art.aseprite_export_extension", "The interchange copy must use .aseprite.")));
          auto p = cap.check();
          if (!p) return std::unexpected(artExportRevisionChanged());
          EditorCtx& ed = *(*p)->ctx;
          const errs::Error open = errs::Plain(i18n::Tr("editor.art.aseprite_export_open_target",
                                                        "Close the open destination or its metadata before exporting."));
          // Both the copy's path and its .meta path are looked up among open scripts and open
          // asset documents, so the export does not create a file underneath an open document.
          for (const std::string& q : {path, path + ".meta"}) {
            if (ed.Docs->Script(q) != nullptr) return std::unexpected(open);
            for (const auto& a : ed.Docs->AssetDocuments())
              if (a->Path == q) return std::unexpected(open);
          }
          std::vector<SourceEdit> edits(2);
          edits[0].Path = path;
          edits[0].After = *bytes;
          edits[0].Auxiliary = true;
          edits[1].Path = path + ".meta";
          // This edit carries no content. It makes an existing .meta at that path refuse the
          // transaction, and no .meta is created.
          edits[1].ReadOnlyGuard = true;
          if (auto st = artExportApply(ed, edits); !st) return st;
          ed.Notify(ctxns::LevelInfo, i18n::Tr("editor.art.aseprite_exported", "Created interchange copy: {path}",
                                               {i18n::Str("path", path)}));
          return {};
        });
  };
  ctx->Ask(std::move(q));
}

}  // namespace vorn::modules::render2d::editor
