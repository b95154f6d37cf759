// The Assets panel's file changes: deleting with the references named first, folder
// deletion, duplicates, reimports, and copy, cut and paste through the system clipboard.
#include <algorithm>

#include <set>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::assets {

namespace ctxns = vorn::editor::core::context;
namespace assetops = vorn::editor::core::assetops;

namespace {

// Lets callers write the arguments in braces. The span points into the list's temporary array, so
// it is good only for the length of this call; the returned string is what outlives it.
std::string editNote(std::string_view key, std::string_view en, std::initializer_list<i18n::Arg> args = {}) {
  return i18n::Note(key, en, std::span<const i18n::Arg>(args.begin(), args.size()));
}

}  // namespace

// ---- deleting ----

void Edits::DeleteSelected() {
  const std::vector<AssetID> ids = p_.pick.FileSelection();
  if (ids.empty() || p_.d.Notices == nullptr) return;
  // Looks for references from outside the selection first. If there is at least one, askUsed takes
  // over with its own question and the plain one below is not asked.
  if (p_.d.Refs != nullptr && p_.d.ShowReferences) {
    const std::set<AssetID> set(ids.begin(), ids.end());
    std::vector<std::string> kept;
    // The first selected asset that something outside the selection refers to. Zero means none was
    // found yet, and askUsed hands it to ShowReferences.
    AssetID first{};
    for (const auto& id : ids)
      for (const auto& r : p_.d.Refs->Referrers(id)) {
        // A reference from an asset that is being deleted too doesn't count, unless it comes from
        // the project itself. Deleting a material together with its texture ignores the material's
        // reference to the texture, but a scene outside the selection that uses the texture is
        // kept and named.
        if (!r.Project && set.contains(r.Asset)) continue;
        if (first.IsZero()) first = id;
        kept.push_back(r.Path);
      }
    if (!kept.empty()) {
      askUsed(ids, kept, first);
      return;
    }
  }
  std::string inner;
  ctxns::Question q;
  if (ids.size() == 1) {
    q.Title = i18n::Tr("editor.assets.delete_asset", "Delete asset");
    const std::string rel = p_.d.Pipeline != nullptr ? p_.d.Pipeline->PathOf(ids[0]).first : "";
    inner = i18n::Tr("editor.assets.delete_rel", "Delete {rel}?", {i18n::Str("rel", rel)});
  } else {
    q.Title = i18n::Tr("editor.assets.delete_assets", "Delete assets");
    inner = i18n::Tr("editor.assets.delete_list_assets", "Delete {list} assets?", {i18n::Str("list", std::to_string(ids.size()))});
  }
  q.Message = i18n::Tr("editor.assets.msg_nothing_in_the_project", "{msg} Nothing in the project references them.",
                       {i18n::Str("msg", inner)});
  q.Buttons = {i18n::Tr("editor.assets.delete", "Delete"), i18n::Tr("editor.assets.cancel", "Cancel")};
  // The answer comes after this method may have returned, so the ids are captured by value and a
  // later change of selection doesn't alter what is deleted. The number is the index in Buttons: 0
  // deletes, any other leaves everything as it is.
  q.Then = [this, ids](int button) {
    if (button == 0) DeleteNow(ids);
  };
  p_.d.Notices->Ask(std::move(q));
}

// Relies on DeleteSelected having checked Notices, which is used here without a test.
void Edits::askUsed(const std::vector<AssetID>& ids, const std::vector<std::string>& paths, AssetID first) {
  std::string join;
  for (size_t i = 0; i < paths.size() && i < 8; ++i) {
    if (i > 0) join += '\n';
    join += paths[i];
  }
  // The question names at most eight paths to stay readable. With 11 paths it lists eight and adds
  // "and 3 more".
  if (paths.size() > 8) join += "\nand " + std::to_string(paths.size() - 8) + " more";
  ctxns::Question q;
  q.Title = i18n::Tr("editor.assets.assets_in_use", "Assets in use");
  q.Message = i18n::Tr("editor.assets.still_referenced_by_join_deleting",
                       "Still referenced by:\n{join}\n\nDeleting them leaves these references missing.",
                       {i18n::Str("join", join)});
  q.Buttons = {i18n::Tr("editor.assets.show_references", "Show References"),
               i18n::Tr("editor.assets.delete_anyway", "Delete Anyway"), i18n::Tr("editor.assets.cancel", "Cancel")};
  // The indexes follow the order of Buttons: 0 shows the references and deletes nothing, 1
  // deletes, 2 does neither. Reordering the buttons means changing these numbers as well.
  q.Then = [this, ids, first](int button) {
    if (button == 0 && p_.d.ShowReferences) p_.d.ShowReferences(first, ids);
    if (button == 1) DeleteNow(ids);
  };
  p_.d.Notices->Ask(std::move(q));
}

// Deletes without asking, so callers have to put the question first. Thumbnails and selection are
// dropped for each id before the status is reported, which keeps the panel from holding on to ids
// that are gone.
void Edits::DeleteNow(const std::vector<AssetID>& ids) {
  errs::Status st;
  if (p_.d.Files != nullptr) st = p_.d.Files->Delete(ids);
  for (const auto& id : ids) {
    if (p_.d.Thumbs != nullptr) p_.d.Thumbs->Forget(id);
    p_.pick.Erase(id);
  }
  p_.pick.ClearActive();
  p_.reportStatus(st);
  p_.list.Invalidate();
}

void Edits::DeleteDir(std::string_view dir) {
  if (p_.d.Notices == nullptr) return;
  // A copy, because the view passed in may no longer be valid when the question is answered.
  const std::string p(dir);
  // Gathered when the question is put, from the full item list and not the filtered view, so a
  // search doesn't make the count in the message too small. The answer uses this same list to drop
  // thumbnails and selection.
  std::vector<AssetID> inside;
  for (const auto& e : p_.list.Items())
    if (paths::Under(e.Path, p)) inside.push_back(e.ID);
  ctxns::Question q;
  q.Title = i18n::Tr("editor.assets.delete_folder", "Delete folder");
  // What the folder holds on disk besides assets is the file service's to refuse: it
  // never removes a folder with files that no importer claims.
  q.Message = inside.empty()
                  ? i18n::Tr("editor.assets.delete_the_empty_folder_dir", "Delete the empty folder {dir}?", {i18n::Str("dir", p)})
                  : i18n::Tr("editor.assets.delete_dir_and_the_n",
                             "Delete {dir} and the {n} file(s) inside it? Scenes that reference them show them as missing.",
                             {i18n::Str("dir", p), i18n::Str("n", std::to_string(inside.size()))});
  q.Buttons = {i18n::Tr("editor.assets.delete", "Delete"), i18n::Tr("editor.assets.cancel", "Cancel")};
  q.Then = [this, p, inside](int button) {
    if (button != 0) return;
    errs::Status st;
    if (p_.d.Files != nullptr) st = p_.d.Files->DeleteDir(p);
    for (const auto& id : inside) {
      if (p_.d.Thumbs != nullptr) p_.d.Thumbs->Forget(id);
      p_.pick.Erase(id);
    }
    // The panel can't stay in a folder that is being removed. If it shows "art/ui/icons" while
    // "art/ui" is deleted, it goes to "art"; a folder elsewhere stays shown.
    if (p_.list.Folder() == p || paths::Under(p_.list.Folder(), p)) p_.list.Show(ParentOf(p));
    p_.reportStatus(st);
    p_.list.Invalidate();
  };
  p_.d.Notices->Ask(std::move(q));
}

// ---- duplicates and reimports ----

errs::Status Edits::Duplicate() {
  if (p_.d.Files == nullptr) return {};
  // The first error is kept while the loop goes on, so one asset that fails doesn't stop the rest
  // from being copied.
  errs::Error first;
  std::vector<AssetID> copies;
  bool script = false;
  for (const auto& id : p_.pick.FileSelection()) {
    auto got = p_.d.Files->Duplicate(id);
    if (got.Err && !first) first = got.Err;
    // A result can carry an error and a copy at once. The error is noted above, and a copy that
    // was made still counts; only a zero id is passed over.
    if (got.Value.IsZero()) continue;
    copies.push_back(got.Value);
    // A flag rather than a notice here, so that several copied scripts give one warning after the
    // loop.
    if (p_.d.Pipeline != nullptr && p_.d.Pipeline->PathOf(got.Value).first.ends_with(".vns")) script = true;
  }
  // The copies become the selection, ready for a rename or a move. If none was made, the old
  // selection stays.
  if (!copies.empty()) p_.pick.Assign(copies);
  if (script)
    p_.notify(ctxns::LevelWarning, editNote("editor.assets.rename_the_script_types_in",
                                           "Rename the script types in the copy, a package cannot declare a script twice"));
  p_.list.Invalidate();
  if (first) return std::unexpected(first);
  return {};
}

errs::Status Edits::Reimport() {
  if (p_.d.Pipeline == nullptr || p_.d.Files == nullptr) return {};
  errs::Error first;
  const std::vector<AssetID> ids = p_.pick.FileSelection();
  // Goes through the whole selection even after a failure and returns the first error at the end.
  // A single failure suppresses the notice of success.
  for (const auto& id : ids)
    if (auto st = p_.d.Files->Reimport(id); !st && !first) first = st.error();
  if (first) return std::unexpected(first);
  // Only when something was reimported: a selection of sheet cells or source files alone
  // reimports nothing, and saying "Reimported" then would report work that did not happen.
  if (!ids.empty()) p_.notify(ctxns::LevelInfo, editNote("editor.assets.reimported", "Reimported"));
  return {};
}

// ---- copy, cut and paste ----

errs::Status Edits::Copy() {
  // A copy ends a pending cut. Without this, copying the assets that were just cut would put the
  // same paths on the clipboard, and Paste would take them for the cut and move them.
  cut_ = {};
  if (p_.d.Files == nullptr) return {};
  const auto paths = p_.d.Files->CopyAssets(p_.pick.FileSelection());
  if (!paths.empty())
    p_.notify(ctxns::LevelInfo, editNote("editor.assets.copied_paths_asset_s", "Copied {paths} asset(s)",
                                        {i18n::Str("paths", std::to_string(paths.size()))}));
  return {};
}

// Puts the paths on the clipboard as Copy does and remembers them in cut_. Nothing moves until
// Paste finds those paths still there.
errs::Status Edits::Cut() {
  if (p_.d.Files == nullptr) return {};
  const std::vector<AssetID> ids = p_.pick.FileSelection();
  auto paths = p_.d.Files->CopyAssets(ids);
  cut_ = {};
  if (paths.empty()) return {};
  // Counted before the paths are moved into cut_ on the next line, which leaves the local vector
  // without dependable contents for the notice.
  const size_t n = paths.size();
  cut_ = {ids, std::move(paths)};
  p_.notify(ctxns::LevelInfo, editNote("editor.assets.cut_paths_asset_s_paste",
                                       "Cut {paths} asset(s), paste into another folder to move them",
                                       {i18n::Str("paths", std::to_string(n))}));
  return {};
}

// Tries files first, then an image, and shows a notice when the clipboard has neither. A failed
// read of the file list is treated like an empty one and falls through to the image.
errs::Status Edits::Paste(std::string_view dir) {
  if (p_.d.Files == nullptr || p_.d.Pipeline == nullptr || p_.d.Files->Clipboard() == nullptr) return {};
  if (auto files = p_.d.Files->ClipboardFiles(); files && !files->empty()) {
    // The cut holds only while the clipboard still has exactly what was cut. If something else was
    // copied meanwhile, even by another program, the paste is an ordinary copy.
    if (!cut_.paths.empty() && assetops::SamePaths(cut_.paths, *files)) return pasteCut(dir);
    return pasteFiles(*files, dir);
  }
  if (auto img = p_.d.Files->ClipboardImage()) {
    const std::string path = p_.d.Files->NextNumbered(dir, "Pasted", " ", ".png");
    auto got = p_.d.Files->CreatePNG(path, *img);
    // No asset was made. An error is passed on, and a result with neither asset nor error ends the
    // paste quietly.
    if (got.Value.IsZero()) {
      if (got.Err) return std::unexpected(got.Err);
      return {};
    }
    p_.list.Invalidate();
    // The order counts: the listing is refreshed so that it knows the new file, openPasted selects
    // it, and only then does the rename start, which is given no id of its own.
    p_.list.Refresh();
    openPasted(dir, {got.Value});
    p_.renames.Start();
    return {};
  }
  p_.notify(ctxns::LevelInfo,
            editNote("editor.assets.the_clipboard_has_no_image", "The clipboard has no image or files to paste"));
  return {};
}

// Makes pasted assets visible: it shows their folder, clears the search that might filter them
// out, and expands the folder's parent so that the folder has a row in the tree. The selection is
// set last.
void Edits::openPasted(std::string_view dir, const std::vector<AssetID>& ids) {
  p_.list.Show(dir);
  p_.list.Search().clear();
  p_.list.Expanded().emplace(ParentOf(dir));
  p_.pick.List(ids);
}

errs::Status Edits::pasteCut(std::string_view dir) {
  std::vector<ctxns::AssetPayload> keep;
  std::vector<AssetID> ids;
  // Assets that have vanished or are marked missing since the cut are left out, and the others
  // still move.
  for (const auto& id : cut_.list)
    if (auto e = p_.d.Pipeline->Entry(id); e && !e->Missing) {
      keep.push_back({id, e->Kind, e->Name});
      ids.push_back(id);
    }
  // Cleared before the move, so that a cut is used up by one paste. What the move needs has
  // already been copied to keep and ids.
  cut_ = {};
  if (keep.empty()) return {};
  // MoveInto reports its own status to the panel, which is why success is returned below whatever
  // came of the move.
  p_.drops.MoveInto(keep, {}, dir);
  // The clipboard still names the places the files were cut from. It is given their present paths,
  // so that pasting again copies them from where they are now.
  if (auto paths = p_.d.Files->AbsPaths(ids); !paths.empty()) p_.d.Files->SetClipboardFiles(paths);
  openPasted(dir, ids);
  return {};
}

// Duplicates the asset beside the original, then moves the copy if another folder was asked for.
// The returned id and error are independent: both are set when the copy exists but could not be
// moved.
std::pair<AssetID, errs::Error> Edits::copyInto(AssetID id, std::string_view dir) {
  auto [path, ok] = p_.d.Pipeline->PathOf(id);
  if (!ok) return {{}, errs::New("editor.document", "the copied asset no longer exists")};
  auto copy = p_.d.Files->Duplicate(id);
  if (copy.Value.IsZero()) return {{}, copy.Err};
  if (ParentOf(path) == dir) return {copy.Value, copy.Err};
  auto [copyPath, known] = p_.d.Pipeline->PathOf(copy.Value);
  if (!known) return {copy.Value, {}};
  const std::string_view ext = paths::Extension(path);
  // The name is built from the original's path, not from the copy's, so the name Duplicate had to
  // pick beside the original isn't carried into the new folder. The extension is a view into path,
  // which has to live until here.
  const std::string to = p_.d.Files->UniqueFile(dir, assetops::Stem(path), ext);
  return {copy.Value, FailureOf(p_.d.Files->MoveFile(copy.Value, copyPath, to))};
}

// Sorts the paths into project assets, copied one by one, and outside files, imported together in
// one call. Each failure is skipped over, and the first one is returned after everything else was
// pasted.
errs::Status Edits::pasteFiles(const std::vector<std::string>& paths, std::string_view dir) {
  errs::Error first;
  std::vector<AssetID> made;
  std::vector<std::string> outside;
  for (const auto& abs : paths) {
    auto [rel, inside] = assetops::RelIn(p_.d.Pipeline, abs);
    if (!inside) {
      outside.push_back(abs);
      continue;
    }
    auto [id, found] = p_.d.Pipeline->Lookup(rel);
    // The path lies in the project but the pipeline knows no asset there, as with a folder. It is
    // reported rather than imported as an outside file.
    if (!found) {
      if (!first) first = errs::New("editor.document", rel + " is not an asset, folders are moved by dragging");
      continue;
    }
    auto [copy, err] = copyInto(id, dir);
    if (err && !first) first = err;
    if (!copy.IsZero()) made.push_back(copy);
  }
  if (!outside.empty()) {
    auto got = p_.d.Files->ImportExternal(outside, dir);
    if (got.Err && !first) first = got.Err;
    // Files that were created before an import failed are in the result too, so they are shown and
    // selected along with the rest.
    made.insert(made.end(), got.Value.begin(), got.Value.end());
  }
  if (!made.empty()) {
    openPasted(dir, made);
    // The notice claims success, so it is left out when anything failed. The files that were made
    // are still opened above.
    if (!first)
      p_.notify(ctxns::LevelInfo, editNote("editor.assets.pasted_made_file_s_into", "Pasted {made} file(s) into {dir}",
                                          {i18n::Str("made", std::to_string(made.size())),
                                                                           i18n::Str("dir", dir)}));
  }
  p_.list.Invalidate();
  if (first) return std::unexpected(first);
  return {};
}

}  // namespace vorn::editor::panels::assets
