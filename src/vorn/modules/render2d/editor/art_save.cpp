// The checked destination of a drawing's save: the typed path judged before anything is
// read, new or replaced drawings decided by what is on disk, the identity, references,
// open documents and recoveries of the destination checked, and the two source edits
// (drawing and .meta) the pipeline writes in one transaction. A replacement keeps the
// destination's .meta byte for byte as a read-only guard.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "vorn/asset/builtin.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace strs = vorn::core::strs;

namespace {

// Turns CR LF and a lone CR into LF, so "a\r\nb\rc" becomes "a\nb\nc". It serves only to compare
// an open text view with the disk; the bytes to be written never pass through it.
std::string artSaveLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

errs::Error artSaveChanged() {
  return errs::Plain(
      i18n::Tr("editor.art.replace_changed", "The destination changed while saving. Review it and try again."));
}

// The manager must hold this very object for the asset. Another document opened for the same asset
// does not count, and null gives false.
bool artSaveOpenHere(const AssetDocument* d, const docns::Manager& docs) {
  return d != nullptr && docs.AssetDoc(d->Asset) == d;
}

// A binding without the callback counts as having no recovery pending; the callback is tested
// first because it may be unset.
bool artSaveRecoveryPending(const AssetDocument& d) { return d.Binding.PendingRecovery && d.Binding.PendingRecovery(); }

// The bytes at the path must still be those expected, in presence and content.
errs::Status artSaveSame(const asset::pipeline::Pipeline& pipe, const std::string& path,
                         const std::optional<std::string>& expected) {
  // A missing file and an empty one are different states: nullopt matches only absence, and ""
  // only a file with no bytes. A failed read is reported as a change too, since the content can no
  // longer be confirmed.
  auto now = pipe.SourceBytes(path);
  if (!now || now->has_value() != expected.has_value() || (expected && **now != *expected))
    return std::unexpected(artSaveChanged());
  return {};
}

}  // namespace

// Returns the cleaned path, or one and the same error for every refusal. "././assets/a.vnart"
// becomes "assets/a.vnart", while "./" alone shrinks to nothing and is refused.
errs::Result<std::string> artSavePath(std::string_view typed) {
  std::string_view p = strs::TrimSpace(typed);
  while (p.size() >= 2 && p.starts_with("./")) p.remove_prefix(2);
  const errs::Error bad = errs::Plain("art: enter a project-relative source path");
  // The emptiness test has to come first, because front() and back() are undefined on an empty
  // view.
  if (p.empty() || p.find_first_of("\\:#") != std::string_view::npos || p.front() == '/' || p.back() == '/')
    return std::unexpected(bad);
  // Let through before the loop, which would refuse it as a component. It names the project
  // folder: artSaveReplaces calls it taken, and prepareArtSaveTarget turns it down for its
  // extension.
  if (p == ".") return std::string(p);
  // Components are refused, not resolved: "assets/../a.vnart" fails although it would end inside
  // the project, and "assets//a.vnart" fails on its empty component.
  for (const std::string_view e : strs::Split(p, "/"))
    if (e.empty() || e == "." || e == "..") return std::unexpected(bad);
  return std::string(p);
}

// False does not only mean that the name is free. It is also the answer for an unusable path, a
// missing project or a number of values other than one; prepareArtSaveTarget is where such input
// gets its error.
bool artSaveReplaces(EditorCtx* ed, const std::vector<std::string>& values) {
  if (ed == nullptr || ed->Project == nullptr || values.size() != 1) return false;
  auto path = artSavePath(values[0]);
  if (!path) return false;
  auto root = vorn::project::confined::OpenRoot(ed->Project->Root);
  if (!root) return false;
  if (*path == ".") return true;
  // The lookup stays beneath the project: a link on the way is refused, not followed, and
  // a final link is found as itself. Only "does not exist" is free: anything the lookup
  // cannot tell (a link among the folders included) counts as taken.
  auto found = vorn::project::confined::Open(root->Get(), *path, O_PATH);
  return found.has_value() || !vorn::vfs::IsNotExist(found.error());
}

// Lists the names under which other assets can refer to parts of a drawing. Each frame is paired
// with every channel used by any cel, even if that frame has no cel there: frames a and b with
// albedo and normal give four frame names, plus "animation".
std::vector<std::string> artReferenceNames(const art::Info& info) {
  std::set<std::string> channels{"albedo"};
  for (const art::Cel& c : info.Cels) channels.insert(c.Channel.empty() ? "albedo" : c.Channel);
  std::vector<std::string> names{"animation"};
  for (const art::Frame& f : info.Frames)
    for (const std::string& ch : channels) names.push_back("frame_" + f.Id + "_" + ch);
  // A tag without an id falls back to "animation", which is already listed; the unique step below
  // removes the double.
  for (const art::Tag& t : info.Tags) names.push_back(t.Id.empty() ? "animation" : "tag_" + t.Id);
  // Sorting is needed twice: std::unique drops only neighbouring equals, and
  // artReplacementKeepsReferences searches the list with binary_search.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Checks one direction only: the replacement may add names but must keep every existing one. Names
// are built from ids, so an equal number of frames is not enough if their ids differ.
errs::Status artReplacementKeepsReferences(const art::Info& existing, const art::Info& replacement) {
  const auto have = artReferenceNames(replacement);
  for (const std::string& n : artReferenceNames(existing))
    if (!std::binary_search(have.begin(), have.end(), n))
      return std::unexpected(errs::Plain(i18n::Tr("editor.art.replace_incompatible",
                                                  "Replacing this drawing would remove existing frame, animation, or "
                                                  "surface references. Choose a new name instead.")));
  return {};
}

// Works out the case and records what was found on disk, without writing. The target keeps those
// bytes as the expected state, against which verify compares the disk and from which edits builds
// the Before values.
errs::Result<artSaveTarget> prepareArtSaveTarget(EditorCtx* ed, AssetDocument* owner, std::string_view typed,
                                                 const art::Snapshot* snap) {
  if (ed == nullptr || ed->Docs == nullptr || ed->Sources == nullptr || ed->Project == nullptr || owner == nullptr ||
      snap == nullptr || !*snap)
    return std::unexpected(errs::Plain("art: project and drawing are required"));
  auto path = artSavePath(typed);
  if (!path) return std::unexpected(path.error());
  // Lower case is used for the comparison only: "assets/new.VNART" is accepted and keeps its
  // spelling in the target.
  const std::string ext = strs::LowerASCII(artPathExtension(*path));
  if (ext != ".vnart")
    return std::unexpected(errs::Plain(i18n::Tr("editor.art.link_extension", "The editable source must use .vnart.")));
  auto& pipe = *ed->Sources;
  // Checked before the reads, so that nothing is recorded as the expected state while the pipeline
  // reports a recovery problem.
  if (auto st = pipe.CheckSourceRecovery(); !st) return std::unexpected(st.error());
  artSaveTarget t;
  t.ed = ed;
  t.docs = ed->Docs;
  t.pipe = ed->Sources;
  t.project = ed->Project;
  t.owner = owner;
  t.path = *path;
  auto before = pipe.SourceBytes(t.path);
  if (!before) return std::unexpected(before.error());
  auto metaBefore = pipe.SourceBytes(t.path + ".meta");
  if (!metaBefore) return std::unexpected(metaBefore.error());
  t.before = *before;
  t.metaBefore = *metaBefore;
  t.replacement = t.before.has_value();
  // Presence of the two files gives four cases: neither means a new drawing with fresh metadata,
  // both mean a replacement, and only one of them is refused, because the identity of the
  // destination would be unclear.
  if (!t.before && !t.metaBefore) {
    auto m = pipe.NewSourceMeta(t.path);
    if (!m) return std::unexpected(m.error());
    t.meta = std::move(*m);
  } else if (!t.before) {
    return std::unexpected(errs::Plain(i18n::Tr(
        "editor.art.replace_orphan_meta",
        "The destination already has metadata but no source. Resolve it or choose another name.")));
  } else if (!t.metaBefore) {
    return std::unexpected(errs::Plain(i18n::Tr(
        "editor.art.replace_missing_meta", "The existing drawing has no metadata. Resolve its identity before replacing it.")));
  } else {
    auto m = asset::ParseSourceMeta(*t.metaBefore, t.path + ".meta");
    // The replacement takes over this identity, so it must be a usable one that belongs to a
    // drawing: a .meta whose importer is "texture" is refused even if it parses.
    if (!m || m->ID.IsZero() || asset::IsBuiltin(m->ID) || m->Importer != "artsource")
      return std::unexpected(errs::Plain(i18n::Tr(
          "editor.art.replace_invalid_meta",
          "The existing drawing has invalid or incompatible metadata. It was not replaced.")));
    t.meta = std::move(*m);
    // The old drawing is decoded only to learn its reference names. If it cannot be read, there is
    // no way to tell what a replacement would remove, so the save stops.
    auto existing = art::Decode(std::span(reinterpret_cast<const uint8_t*>(t.before->data()), t.before->size()), {});
    if (!existing)
      return std::unexpected(errs::Plain(
          i18n::Tr("editor.art.replace_invalid_source", "The existing drawing could not be read; it was not replaced") +
              ": " + existing.error().Text(),
          existing.error()));
    // Info is held by value, so it can still be used after the document is closed on the next
    // line.
    const art::Info old = (*existing)->GetInfo();
    (*existing)->Close();
    if (auto st = artReplacementKeepsReferences(old, snap->GetInfo()); !st) return std::unexpected(st.error());
  }
  if (auto st = t.verify(); !st) return std::unexpected(st.error());
  return t;
}

// Changes nothing in the target, so it can be repeated at any time after preparing. The stored
// pointers are compared with the editor's present ones first, which catches a project or document
// manager exchanged in the meantime.
errs::Status artSaveTarget::verify() const {
  if (ed == nullptr || ed->Docs != docs || ed->Sources != pipe || ed->Project != project || docs == nullptr ||
      pipe == nullptr || !artSaveOpenHere(owner, *docs))
    return std::unexpected(errs::Plain("art: the project or drawing changed before saving"));
  if (auto st = pipe->CheckSourceRecovery(); !st) return st;
  const std::string metaPath = path + ".meta";
  for (const auto& [p, expected] : {std::pair{&path, &before}, std::pair{&metaPath, &metaBefore}}) {
    if (const docns::ScriptDocument* s = docs->Script(*p)) {
      // An open text view of the drawing itself blocks, and so does any view at a new destination.
      // Only a replacement tolerates a clean view of the .meta, since that file keeps its bytes;
      // the next test still requires equal text, line endings aside.
      if (!replacement || *p == path || s->Dirty() || s->Conflict)
        return std::unexpected(errs::Plain("art: close or resolve the open destination before saving: " + *p));
      if (!expected->has_value() || artSaveLF(s->Code->Bytes()) != artSaveLF(**expected))
        return std::unexpected(errs::Plain("art: open destination metadata differs from the saved file: " + *p));
    }
    auto rec = docs->HasScriptRecovery(*p);
    if (!rec) return std::unexpected(rec.error());
    if (*rec) return std::unexpected(errs::Plain("art: destination has a pending recovery: " + *p));
  }
  for (const auto& a : docs->AssetDocuments()) {
    // A document matches by path or by identity, so one that is open under another path but
    // carries the same asset id is caught as well.
    if (a.get() == owner || (a->Path != path && a->Asset != meta.ID)) continue;
    // An open document of the destination is tolerated only if it is idle: nothing unsaved or
    // waiting for recovery, no model or save and close handlers bound, no source or scene loaded.
    const bool passive = replacement && !a->Dirty() && !artSaveRecoveryPending(*a) && !a->Binding.Model &&
                         !a->Binding.Close && !a->Binding.Save && a->Source == nullptr && a->Scene == nullptr &&
                         a->Caps.Has(docns::CapEditSource);
    if (!passive) return std::unexpected(errs::Plain("art: close or resolve the open destination before saving: " + path));
  }
  // Saving a drawing over its own file ends here, because the destination then carries the owner's
  // id.
  if (meta.ID == owner->Asset || meta.ID.IsZero() || asset::IsBuiltin(meta.ID))
    return std::unexpected(errs::Plain("art: destination identity is already in use"));
  auto rec = docs->HasAssetRecovery(meta.ID);
  if (!rec) return std::unexpected(rec.error());
  if (*rec) return std::unexpected(errs::Plain("art: destination has a pending recovery: " + path));
  if (auto st = artSaveSame(*pipe, path, before); !st) return st;
  if (auto st = artSaveSame(*pipe, metaPath, metaBefore); !st) return st;
  if (!replacement) {
    // A new id must be unknown to the pipeline both as an entry and as a path, or two sources
    // would share one identity.
    if (pipe->Entry(meta.ID) || pipe->PathOf(meta.ID).second)
      return std::unexpected(errs::Plain("art: destination identity is already indexed"));
    return {};
  }
  // The index must agree with the .meta on disk. If the file was given another id that has not
  // been imported yet, the replacement would act on the wrong asset.
  if (auto [id, ok] = pipe->Lookup(path); !ok || id != meta.ID)
    return std::unexpected(
        errs::Plain("art: existing destination identity is not current; reimport it before replacing"));
  if (auto st = pipe->VerifyCurrent(meta.ID); !st)
    return std::unexpected(
        errs::Plain("art: resolve the existing destination before replacing: " + st.error().Text(), st.error()));
  // Replacing the drawing can change the assets that use it, so unsaved work or a pending recovery
  // in a dependent stops the save.
  for (const AssetID& dep : pipe->Dependents(meta.ID)) {
    if (const AssetDocument* a = docs->AssetDoc(dep); a != nullptr && (a->Dirty() || artSaveRecoveryPending(*a)))
      return std::unexpected(
          errs::Plain("art: a dependent asset has unsaved changes or pending recovery: " + a->Path));
    auto drec = docs->HasAssetRecovery(dep);
    if (!drec) return std::unexpected(drec.error());
    if (*drec) return std::unexpected(errs::Plain("art: a dependent asset has a pending recovery: " + dep.String()));
  }
  return {};
}

// Entry 0 is the drawing and entry 1 its .meta. For a new destination both Before values are empty
// and the .meta is written from meta; for a replacement Before and After of the .meta are the same
// bytes.
std::vector<asset::pipeline::SourceEdit> artSaveTarget::edits(std::string after) const {
  std::vector<asset::pipeline::SourceEdit> out(2);
  out[0].Path = path;
  out[0].Before = before;
  out[0].After = std::move(after);
  out[1].Path = path + ".meta";
  out[1].Before = metaBefore;
  out[1].After = replacement ? metaBefore : std::optional<std::string>(asset::MarshalSourceMeta(meta));
  out[1].ReadOnlyGuard = replacement;
  return out;
}

// For a new destination the callback runs before this returns; for a replacement it runs later or
// not at all. It must therefore own whatever it needs.
void artSaveTarget::confirm(std::function<void()> then) const {
  if (!replacement) {
    then();
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.replace_title", "Replace existing drawing?");
  q.Message = i18n::Tr("editor.art.replace_notice",
                       "Replace {path}? Its current drawing will be overwritten. The asset identity is kept, so all "
                       "users of this shared asset can change.",
                       {i18n::Str("path", path)});
  q.Buttons = {i18n::Tr("editor.art.replace", "Replace"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Then = [then = std::move(then)](int answer) {
    // Answers are button positions: 0 is Replace, 1 is Cancel. The closure holds only the
    // callback, so the target may be gone by the time of the answer.
    if (answer == 0) then();
  };
  ed->Ask(std::move(q));
}

// The counterpart of verify for a drawing saved to its own path: source and meta are the bytes
// read earlier, and both must be present, which the loop below relies on when it dereferences
// them.
errs::Status artCurrentSaveGuard(EditorCtx* ed, const AssetDocument* d, const std::optional<std::string>& source,
                                 const std::optional<std::string>& meta) {
  if (ed == nullptr || ed->Sources == nullptr || ed->Docs == nullptr || !artSaveOpenHere(d, *ed->Docs) || !source ||
      !meta)
    return std::unexpected(errs::Plain("art: the current source or its metadata is unavailable"));
  auto& pipe = *ed->Sources;
  if (auto st = pipe.CheckSourceRecovery(); !st) return st;
  if (auto [p, ok] = pipe.PathOf(d->Asset); !ok || p != d->Path)
    return std::unexpected(errs::Plain("art: the current source identity changed"));
  const std::string metaPath = d->Path + ".meta";
  if (auto m = asset::ParseSourceMeta(*meta, metaPath); !m || m->ID != d->Asset || m->Importer != "artsource")
    return std::unexpected(errs::Plain("art: the current source metadata identity changed"));
  for (const auto& [p, expected] : {std::pair{&d->Path, &source}, std::pair{&metaPath, &meta}}) {
    if (const docns::ScriptDocument* s = ed->Docs->Script(*p)) {
      // A text view of the drawing itself blocks even when clean; a view of the .meta blocks only
      // with unsaved changes, a conflict or different text.
      if (s->Dirty() || s->Conflict || *p == d->Path)
        return std::unexpected(errs::Plain("art: close or resolve the open source settings before saving: " + *p));
      if (artSaveLF(s->Code->Bytes()) != artSaveLF(**expected))
        return std::unexpected(errs::Plain("art: the open source metadata differs from disk: " + *p));
    }
    auto rec = ed->Docs->HasScriptRecovery(*p);
    if (!rec) return std::unexpected(rec.error());
    if (*rec) return std::unexpected(errs::Plain("art: the source has a pending recovery: " + *p));
    if (auto st = artSaveSame(pipe, *p, *expected); !st) return st;
  }
  return {};
}

errs::Status publishArtSave(art::Document& doc, const art::Snapshot& snap, const artSaveTarget& t,
                            std::vector<asset::pipeline::SourceEdit> extra) {
  // Encoding comes before Publish, so a failure here leaves the project untouched and the work is
  // not done under the lock.
  auto bytes = snap.Encode();
  if (!bytes) return std::unexpected(bytes.error());
  std::optional<asset::pipeline::Batch> batch;
  // The transaction runs under the drawing's lock; its import batch reaches the editor
  // (and whatever it notifies) only after the lock is released.
  auto st = doc.Publish(snap, [&]() -> errs::Status {
    auto edits = t.edits(std::string(bytes->begin(), bytes->end()));
    // Extra edits join the same ApplySources call, after the drawing and its .meta.
    for (auto& e : extra) edits.push_back(std::move(e));
    auto [b, err] = t.pipe->ApplySources(edits, false);
    // Kept before the error is looked at, so whatever batch came back with a failure still reaches
    // the editor below.
    batch = std::move(b);
    if (err) return std::unexpected(err);
    return {};
  });
  // Runs after a failed Publish too. If the callback was never called, the optional passed here is
  // empty.
  vorn::editor::core::assetops::detail::apply(*t.ed, batch);
  return st;
}

}  // namespace vorn::modules::render2d::editor
