// Aseprite files made into new drawings of the project: by the "asset.import_aseprite"
// command (input and target typed) or by dropping ".ase" / ".aseprite" files on a folder.
// The importer's notes are shown and a lossy conversion waits for "Import Anyway"; right
// before writing the input is read again and must still be what was converted. The input
// is never written.
#include "vorn/art/aseprite.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/project/project.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace assetops = vorn::editor::core::assetops;
namespace strs = vorn::core::strs;

namespace {

// What a commit finds unchanged: the editor's services, the input's bytes.
struct asepriteCommit {
  // The services are kept as plain addresses that run only compares and does not follow, so they
  // may outlive the project they came from. ed is dereferenced and has to outlive the commit,
  // which may wait behind an open question.
  EditorCtx* ed = nullptr;
  const void* pipe = nullptr;
  const void* docs = nullptr;
  const void* project = nullptr;
  std::string input, bytes, target, encoded;

  // Writes the new drawing; its id.
  errs::Result<AssetID> run(bool dropped) const {
    // This comes first because the question may have stayed open while another project was loaded.
    // Without it the target path, chosen for the old project, would be written through the new
    // project's pipeline.
    if (ed->Sources != pipe || ed->Docs != docs || ed->Project != project)
      return std::unexpected(errs::Plain(
          i18n::Tr("editor.art.import_project_changed", "The project changed before the import completed.")));
    // The encoded drawing was made from the captured bytes, so a differing input would give a copy
    // that no longer matches its source. Contents are compared rather than file times: an input
    // that was changed and then put back passes again.
    auto now = readAsepriteImport(input);
    if (!now) return std::unexpected(now.error());
    if (*now != bytes)
      return std::unexpected(errs::Plain(
          i18n::Tr("editor.art.import_source_changed", "The Aseprite source changed before import completed.")));
    // The edits hold the .vnart together with its .meta, and both go to the pipeline in one
    // ApplySources call.
    auto edits = newArtCopyEdits(*ed->Sources, target, encoded);
    if (!edits) return std::unexpected(edits.error());
    auto [batch, err] = ed->Sources->ApplySources(*edits, false);
    // The batch is handed to the editor before err is looked at, so what the pipeline reports
    // alongside an error still reaches the editor.
    assetops::detail::apply(*ed, batch);
    if (err) return std::unexpected(err);
    // The edits carry no id back to this method, so the new one is looked up by path. dropped only
    // selects the wording of the error.
    auto [id, ok] = ed->Sources->Lookup(target);
    if (!ok)
      return std::unexpected(errs::Plain(dropped ? "imported source is not in the asset index: " + target
                                                 : "art: imported source is not in the asset index"));
    return id;
  }
};

// The values fill the struct by position. All three services convert to const void* and the last
// four values are all strings, so two swapped arguments would still compile; swapped services
// would make run report a changed project.
asepriteCommit asepriteCapture(EditorCtx& ed, std::string input, std::string bytes, std::string target,
                               std::string encoded) {
  return {&ed, ed.Sources, ed.Docs, ed.Project, std::move(input), std::move(bytes), std::move(target), std::move(encoded)};
}

// Returns at once; then runs later, when the user picks the first button. Whatever it captures has
// to stay valid until that moment, which is why the callers capture their commit by value.
void asepriteAskLoss(EditorCtx& ed, const std::vector<art::ImportDiagnostic>& notes, std::function<void()> then) {
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.import_diagnostics", "Import diagnostics");
  q.Message = i18n::Tr("editor.art.import_loss_warning",
                       "Some metadata will not be retained. Review the diagnostics before creating the new source:") +
              "\n\n" + asepriteDiagnostics(notes);
  q.Buttons = {i18n::Tr("editor.art.import_anyway", "Import Anyway"), i18n::Tr("editor.art.cancel", "Cancel")};
  // The answer is the index into Buttons, so "Import Anyway" has to stay first. Cancel is 1 and,
  // like any other value, drops the conversion without writing.
  q.Then = [then = std::move(then)](int answer) {
    if (answer == 0) then();
  };
  ed.Ask(std::move(q));
}

// The converted drawing's archive, the document closed either way.
errs::Result<std::string> asepriteEncode(const art::AsepriteImport& imp) {
  // The result is checked only after Close, so a failed encoding does not leave the document open.
  // Callers may still read imp.Notes afterwards but must not use imp.Document.
  auto bytes = imp.Document->Encode();
  imp.Document->Close();
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

void asepriteFail(EditorCtx& ed, const errs::Error& e) { ed.Notify(ctxns::LevelError, e.Text()); }

// The command's import step with the two typed values.
void asepriteImportTyped(EditorCtx& ed, const void* pipe, const void* docs, const void* project,
                         const std::vector<std::string>& v) {
  // Both values are read by index below, so a list of any other length is ignored.
  if (v.size() != 2) return;
  // The pointers date from the moment the question was asked. Checking them here keeps a relative
  // input from being resolved against the root of a project opened since then.
  if (ed.Sources != pipe || ed.Docs != docs || ed.Project != project)
    return asepriteFail(ed, errs::Plain(i18n::Tr("editor.art.import_project_changed",
                                                 "The project changed before the import completed.")));
  std::string input(strs::TrimSpace(v[0]));
  const std::string target(strs::TrimSpace(v[1]));
  // Only the input's extension is lowered: "Sprite.ASE" is accepted, while a target
  // "imported.VNART" is refused because ".vnart" must match exactly.
  const std::string ext = strs::LowerASCII(artPathExtension(input));
  if (ext != ".ase" && ext != ".aseprite")
    return asepriteFail(ed, errs::Plain(i18n::Tr("editor.art.import_aseprite_type",
                                                 "The input file must use .ase or .aseprite.")));
  if (artPathExtension(target) != ".vnart")
    return asepriteFail(ed, errs::Plain(i18n::Tr("editor.art.import_aseprite_target", "The new source must use .vnart.")));
  // With a project open, "art/hero.aseprite" becomes Root + "/art/hero.aseprite". The resolved
  // path is what the commit stores, so the second read before writing goes to the same path as
  // this one.
  if (!input.starts_with("/")) input = ed.Project != nullptr ? ed.Project->Root + "/" + input : input;
  auto bytes = readAsepriteImport(input);
  if (!bytes) return asepriteFail(ed, bytes.error());
  auto imp = art::ImportAseprite(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), {});
  // A result without a document counts as a failure even when the importer set no error; it then
  // gets a general message.
  if (imp.Err || !imp.Document) {
    const errs::Error e = imp.Err ? imp.Err : errs::Plain("art: the Aseprite file could not be converted");
    asepriteFail(ed, e);
    // The notes may tell why the conversion failed, so they follow the notice in a question with a
    // single button and no action behind it.
    if (!imp.Notes.empty()) {
      ctxns::Question q;
      q.Title = i18n::Tr("editor.art.import_diagnostics", "Import diagnostics");
      q.Message = e.Text() + "\n\n" + asepriteDiagnostics(imp.Notes);
      q.Buttons = {i18n::Tr("editor.art.close", "Close")};
      ed.Ask(std::move(q));
    }
    // asepriteEncode, which otherwise closes the document, is not reached on this path.
    if (imp.Document) imp.Document->Close();
    return;
  }
  auto encoded = asepriteEncode(imp);
  if (!encoded) return asepriteFail(ed, encoded.error());
  // bytes is moved only here, after the importer has finished reading through the span over it.
  auto commit = asepriteCapture(ed, input, std::move(*bytes), target, std::move(*encoded));
  // The commit is copied into the closure because the question can be answered long after this
  // function has returned.
  auto run = [commit] {
    auto id = commit.run(false);
    if (!id) return asepriteFail(*commit.ed, id.error());
    if (auto d = commit.ed->OpenAsset(*id); !d) asepriteFail(*commit.ed, d.error());
  };
  // Nothing is lost without notes, so the drawing is written and opened right away. With notes,
  // the same closure waits for the user's answer.
  if (imp.Notes.empty()) return run();
  asepriteAskLoss(ed, imp.Notes, run);
}

}  // namespace

ctxns::ExternalFileImport::Result importDroppedAseprite(EditorCtx& ed, std::string_view input, std::string_view folder);

errs::Result<std::string> readAsepriteImport(const std::string& path) {
  auto r = asset::pipeline::ReadExternalFile(path, kAsepriteImportLimit);
  // The pipeline's refusal is recognised by its exact text alone. If that wording changes there,
  // the untranslated message reaches the user; other errors are returned as they are.
  if (r) return r;
  // The pipeline's refusal of what is no regular file or is too large.
  if (r.error().Text() == "external file is not regular or exceeds the size limit")
    return std::unexpected(errs::Plain(i18n::Tr("editor.art.import_aseprite_size",
                                                "The input must be a regular Aseprite file within the import size limit."),
                                       r.error()));
  return r;
}

std::string asepriteDiagnostics(const std::vector<art::ImportDiagnostic>& notes) {
  std::string out;
  for (const art::ImportDiagnostic& d : notes) {
    // Codes without a translation below keep the importer's own message.
    std::string msg = d.Message;
    if (d.Code == "layer-uuid") msg = i18n::Tr("editor.art.ase_uuid", "Aseprite's layer UUID is replaced by an Art Document ID.");
    else if (d.Code == "tag-repeat")
      msg = i18n::Tr("editor.art.ase_repeat", "A finite tag repeat count is not retained; the imported tag loops.");
    else if (d.Code == "slice-ninepatch")
      msg = i18n::Tr("editor.art.ase_ninepatch",
                     "The nine-patch center is not retained; slice bounds and pivot are retained.");
    else if (d.Code == "metadata-skipped")
      msg = i18n::Tr("editor.art.ase_metadata", "Metadata in this chunk is not imported.");
    // Always with the prefix, so that chunk type 0 reads 0x0.
    char chunk[16];
    std::snprintf(chunk, sizeof chunk, "0x%x", unsigned(d.Chunk));
    if (!out.empty()) out += "\n";
    // Frames are counted from 0 in the note and from 1 in the text, so frame 0 reads "frame 1".
    out += i18n::Tr("editor.art.ase_diagnostic", "{code} (frame {frame}, chunk {chunk}): {message}",
                    {i18n::Str("code", d.Code), i18n::Str("frame", std::to_string(d.Frame + 1)),
                     i18n::Str("chunk", chunk), i18n::Str("message", msg)});
  }
  return out;
}

// Ends in one of three ways: Err set, Pending set while the loss question is open, or ID set once
// the drawing is written. Nothing has been written in the first two cases.
ctxns::ExternalFileImport::Result importDroppedAseprite(EditorCtx& ed, std::string_view input, std::string_view folder) {
  ctxns::ExternalFileImport::Result res;
  auto bytes = readAsepriteImport(std::string(input));
  if (!bytes) {
    res.Err = bytes.error();
    return res;
  }
  auto imp = art::ImportAseprite(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), {});
  if (imp.Err || !imp.Document) {
    if (imp.Document) imp.Document->Close();
    res.Err = imp.Err ? imp.Err : errs::Plain("art: the Aseprite file could not be converted");
    return res;
  }
  auto encoded = asepriteEncode(imp);
  if (!encoded) {
    res.Err = encoded.error();
    return res;
  }
  // The drawing takes the input's own name, and UniqueFile steps aside for a taken one:
  // "hero.aseprite" dropped where hero.vnart exists becomes "hero 2.vnart".
  std::string base = assetops::Stem(input);
  if (base.empty()) base = "imported";
  const std::string target = assetops::UniqueFile(ed, folder, base, ".vnart");
  auto commit = asepriteCapture(ed, std::string(input), std::move(*bytes), target, std::move(*encoded));
  if (!imp.Notes.empty()) {
    // The caller has long received Pending when the answer comes, so the closure has to report
    // errors, open the drawing and announce its path by itself.
    asepriteAskLoss(ed, imp.Notes, [commit] {
      EditorCtx& e = *commit.ed;
      auto id = commit.run(true);
      if (!id) return asepriteFail(e, id.error());
      if (auto d = e.OpenAsset(*id); !d) return asepriteFail(e, d.error());
      e.Notify(ctxns::LevelInfo, i18n::Tr("editor.art.import_copy_created", "Created editable copy: {path}",
                                          {i18n::Str("path", commit.target)}));
    });
    res.Pending = true;
    return res;
  }
  // Without notes the id goes straight back to the caller, and the drawing is not opened here.
  auto id = commit.run(true);
  if (!id) res.Err = id.error();
  else res.ID = *id;
  return res;
}

errs::Status registerAsepriteImport(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  // Without an editor or commands this succeeds with neither the command nor the drop import
  // registered.
  if (ed == nullptr || !r.CommandsAvailable()) return {};
  vorn::editor::core::command::Desc d;
  d.ID = "asset.import_aseprite";
  d.Name = "Import Aseprite\u2026";
  d.Category = "Assets";
  d.Icon = "file.art";
  d.Order = 221;
  d.Label = [] { return i18n::Tr("editor.art.import_aseprite", "Import Aseprite\u2026"); };
  d.Enabled = [ed] { return ed->Sources != nullptr && ed->Docs != nullptr; };
  d.Run = [ed]() -> errs::Status {
    // Repeats the condition of Enabled, so a run that did not ask it first ends quietly without a
    // question.
    if (ed->Sources == nullptr || ed->Docs == nullptr) return {};
    ctxns::Question q;
    q.Title = i18n::Tr("editor.art.import_aseprite", "Import Aseprite\u2026");
    q.Message = i18n::Tr("editor.art.import_aseprite_hint", "The original file is not overwritten.");
    q.Fields = {i18n::Tr("editor.art.import_aseprite_input", "Aseprite file path"),
                i18n::Tr("editor.art.import_aseprite_output", "New project source path")};
    // The order of the fields is the order asepriteImportTyped reads: input first, target second.
    q.Values = {"", assetops::UniqueFile(*ed, "assets", "imported", ".vnart")};
    q.Buttons = {i18n::Tr("editor.art.import_action", "Import"), i18n::Tr("editor.art.cancel", "Cancel")};
    // The services are captured when the question is asked, not when it is submitted; the
    // difference between the two is what the import step checks.
    q.Submit = [ed, pipe = static_cast<const void*>(ed->Sources), docs = static_cast<const void*>(ed->Docs),
                project = static_cast<const void*>(ed->Project)](const std::vector<std::string>& v) {
      asepriteImportTyped(*ed, pipe, docs, project, v);
    };
    ed->Ask(std::move(q));
    return {};
  };
  // A refused command ends the registration here, before the drop import is added.
  if (auto st = r.Command(std::move(d)); !st) return st;
  ctxns::ExternalFileImport imp;
  imp.Key = "render2d.aseprite";
  imp.Extensions = {".ase", ".aseprite"};
  imp.Import = [ed](std::string_view input, std::string_view folder) { return importDroppedAseprite(*ed, input, folder); };
  return r.ExternalFileImport(std::move(imp));
}

}  // namespace vorn::modules::render2d::editor
