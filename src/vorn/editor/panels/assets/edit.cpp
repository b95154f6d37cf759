// The Assets panel's file changes: new folders, deleting with the references named first,
// folder deletion, duplicates, reimports, and copy, cut and paste through the system
// clipboard.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace assetops = vorn::editor::core::assetops;

namespace {

std::string editNote(std::string_view key, std::string_view en, std::initializer_list<i18n::Arg> args = {}) {
  return i18n::Note(key, en, std::span<const i18n::Arg>(args.begin(), args.size()));
}

}  // namespace

void Parts::newFolder(std::string_view parent) {
  if (d.Pipeline == nullptr) return;
  // The folder's name is a file name, the same in every interface language.
  const std::string p = d.Pipeline->UniqueDir(paths::Join(parent, "New Folder"));
  if (auto st = d.Pipeline->Mkdir(p); !st) {
    report(st.error());
    return;
  }
  list.Expanded().emplace(parent);
  renames.StartDir(p);
  list.Invalidate();
}

// ---- deleting ----

void Parts::DeleteSelected() {
  const std::vector<AssetID> ids = pick.FileSelection();
  if (ids.empty() || d.Notices == nullptr) return;
  if (d.Refs != nullptr && d.ShowReferences) {
    const std::set<AssetID> set(ids.begin(), ids.end());
    std::vector<std::string> kept;
    AssetID first{};
    for (const auto& id : ids)
      for (const auto& r : d.Refs->Referrers(id)) {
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
    inner = i18n::Tr("editor.assets.delete_rel", "Delete {rel}?", {i18n::Str("rel", d.Pipeline != nullptr ? d.Pipeline->PathOf(ids[0]).first : "")});
  } else {
    q.Title = i18n::Tr("editor.assets.delete_assets", "Delete assets");
    inner = i18n::Tr("editor.assets.delete_list_assets", "Delete {list} assets?", {i18n::Str("list", std::to_string(ids.size()))});
  }
  q.Message = i18n::Tr("editor.assets.msg_nothing_in_the_project", "{msg} Nothing in the project references them.",
                       {i18n::Str("msg", inner)});
  q.Buttons = {i18n::Tr("editor.assets.delete", "Delete"), i18n::Tr("editor.assets.cancel", "Cancel")};
  q.Then = [this, ids](int button) {
    if (button == 0) DeleteNow(ids);
  };
  d.Notices->Ask(std::move(q));
}

void Parts::askUsed(const std::vector<AssetID>& ids, const std::vector<std::string>& paths, AssetID first) {
  std::string join;
  for (size_t i = 0; i < paths.size() && i < 8; ++i) {
    if (i > 0) join += '\n';
    join += paths[i];
  }
  if (paths.size() > 8) join += "\nand " + std::to_string(paths.size() - 8) + " more";
  ctxns::Question q;
  q.Title = i18n::Tr("editor.assets.assets_in_use", "Assets in use");
  q.Message = i18n::Tr("editor.assets.still_referenced_by_join_deleting",
                       "Still referenced by:\n{join}\n\nDeleting them leaves these references missing.",
                       {i18n::Str("join", join)});
  q.Buttons = {i18n::Tr("editor.assets.show_references", "Show References"),
               i18n::Tr("editor.assets.delete_anyway", "Delete Anyway"), i18n::Tr("editor.assets.cancel", "Cancel")};
  q.Then = [this, ids, first](int button) {
    if (button == 0 && d.ShowReferences) d.ShowReferences(first, ids);
    if (button == 1) DeleteNow(ids);
  };
  d.Notices->Ask(std::move(q));
}

void Parts::DeleteNow(const std::vector<AssetID>& ids) {
  errs::Status st;
  if (d.Files != nullptr) st = d.Files->Delete(ids);
  for (const auto& id : ids) {
    if (d.Thumbs != nullptr) d.Thumbs->Forget(id);
    pick.Erase(id);
  }
  pick.ClearActive();
  reportStatus(st);
  list.Invalidate();
}

void Parts::deleteDir(std::string_view dir) {
  if (d.Notices == nullptr) return;
  const std::string p(dir);
  std::vector<AssetID> inside;
  for (const auto& e : list.Items())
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
    if (d.Files != nullptr) st = d.Files->DeleteDir(p);
    for (const auto& id : inside) {
      if (d.Thumbs != nullptr) d.Thumbs->Forget(id);
      pick.Erase(id);
    }
    if (list.Folder() == p || paths::Under(list.Folder(), p)) list.Show(ParentOf(p));
    reportStatus(st);
    list.Invalidate();
  };
  d.Notices->Ask(std::move(q));
}

// ---- duplicates and reimports ----

errs::Status Parts::DuplicateSelected() {
  if (d.Files == nullptr) return {};
  errs::Error first;
  std::vector<AssetID> copies;
  bool script = false;
  for (const auto& id : pick.FileSelection()) {
    auto got = d.Files->Duplicate(id);
    if (got.Err && !first) first = got.Err;
    if (got.Value.IsZero()) continue;
    copies.push_back(got.Value);
    if (d.Pipeline != nullptr && d.Pipeline->PathOf(got.Value).first.ends_with(".vns")) script = true;
  }
  if (!copies.empty()) pick.Assign(copies);
  if (script)
    notify(ctxns::LevelWarning, editNote("editor.assets.rename_the_script_types_in",
                                           "Rename the script types in the copy, a package cannot declare a script twice"));
  list.Invalidate();
  if (first) return std::unexpected(first);
  return {};
}

errs::Status Parts::ReimportSelected() {
  if (d.Pipeline == nullptr || d.Files == nullptr) return {};
  errs::Error first;
  const std::vector<AssetID> ids = pick.FileSelection();
  for (const auto& id : ids)
    if (auto st = d.Files->Reimport(id); !st && !first) first = st.error();
  if (first) return std::unexpected(first);
  // Only when something was reimported: a selection of sheet cells or source files alone
  // reimports nothing, and saying "Reimported" then would report work that did not happen.
  if (!ids.empty()) notify(ctxns::LevelInfo, editNote("editor.assets.reimported", "Reimported"));
  return {};
}

// ---- copy, cut and paste ----

errs::Status Parts::CopySelected() {
  cut = {};
  if (d.Files == nullptr) return {};
  const auto paths = d.Files->CopyAssets(pick.FileSelection());
  if (!paths.empty())
    notify(ctxns::LevelInfo, editNote("editor.assets.copied_paths_asset_s", "Copied {paths} asset(s)",
                                        {i18n::Str("paths", std::to_string(paths.size()))}));
  return {};
}

errs::Status Parts::CutSelected() {
  if (d.Files == nullptr) return {};
  const std::vector<AssetID> ids = pick.FileSelection();
  auto paths = d.Files->CopyAssets(ids);
  cut = {};
  if (paths.empty()) return {};
  const size_t n = paths.size();
  cut = {ids, std::move(paths)};
  notify(ctxns::LevelInfo, editNote("editor.assets.cut_paths_asset_s_paste", "Cut {paths} asset(s), paste into another folder to move them",
                                      {i18n::Str("paths", std::to_string(n))}));
  return {};
}

errs::Status Parts::Paste(std::string_view dir) {
  if (d.Files == nullptr || d.Pipeline == nullptr || d.Files->Clipboard() == nullptr) return {};
  if (auto files = d.Files->ClipboardFiles(); files && !files->empty()) {
    if (!cut.paths.empty() && assetops::SamePaths(cut.paths, *files)) return pasteCut(dir);
    return pasteFiles(*files, dir);
  }
  if (auto img = d.Files->ClipboardImage()) {
    const std::string path = d.Files->NextNumbered(dir, "Pasted", " ", ".png");
    auto got = d.Files->CreatePNG(path, *img);
    if (got.Value.IsZero()) {
      if (got.Err) return std::unexpected(got.Err);
      return {};
    }
    list.Invalidate();
    list.Refresh();
    openPasted(dir, {got.Value});
    renames.Start();
    return {};
  }
  notify(ctxns::LevelInfo, editNote("editor.assets.the_clipboard_has_no_image", "The clipboard has no image or files to paste"));
  return {};
}

void Parts::openPasted(std::string_view dir, const std::vector<AssetID>& ids) {
  list.Show(dir);
  list.Search().clear();
  list.Expanded().emplace(ParentOf(dir));
  pick.List(ids);
}

errs::Status Parts::pasteCut(std::string_view dir) {
  std::vector<ctxns::AssetPayload> keep;
  std::vector<AssetID> ids;
  for (const auto& id : cut.list)
    if (auto e = d.Pipeline->Entry(id); e && !e->Missing) {
      keep.push_back({id, e->Kind, e->Name});
      ids.push_back(id);
    }
  cut = {};
  if (keep.empty()) return {};
  moveInto(keep, {}, dir);
  if (auto paths = d.Files->AbsPaths(ids); !paths.empty()) d.Files->SetClipboardFiles(paths);
  openPasted(dir, ids);
  return {};
}

std::pair<AssetID, errs::Error> Parts::copyInto(AssetID id, std::string_view dir) {
  auto [path, ok] = d.Pipeline->PathOf(id);
  if (!ok) return {{}, errs::New("editor.document", "the copied asset no longer exists")};
  auto copy = d.Files->Duplicate(id);
  if (copy.Value.IsZero()) return {{}, copy.Err};
  if (ParentOf(path) == dir) return {copy.Value, copy.Err};
  auto [copyPath, known] = d.Pipeline->PathOf(copy.Value);
  if (!known) return {copy.Value, {}};
  const std::string_view ext = paths::Extension(path);
  const std::string to = d.Files->UniqueFile(dir, assetops::Stem(path), ext);
  return {copy.Value, FailureOf(d.Files->MoveFile(copy.Value, copyPath, to))};
}

errs::Status Parts::pasteFiles(const std::vector<std::string>& paths, std::string_view dir) {
  errs::Error first;
  std::vector<AssetID> made;
  std::vector<std::string> outside;
  for (const auto& abs : paths) {
    auto [rel, inside] = assetops::RelIn(d.Pipeline, abs);
    if (!inside) {
      outside.push_back(abs);
      continue;
    }
    auto [id, found] = d.Pipeline->Lookup(rel);
    if (!found) {
      if (!first) first = errs::New("editor.document", rel + " is not an asset, folders are moved by dragging");
      continue;
    }
    auto [copy, err] = copyInto(id, dir);
    if (err && !first) first = err;
    if (!copy.IsZero()) made.push_back(copy);
  }
  if (!outside.empty()) {
    auto got = d.Files->ImportExternal(outside, dir);
    if (got.Err && !first) first = got.Err;
    made.insert(made.end(), got.Value.begin(), got.Value.end());
  }
  if (!made.empty()) {
    openPasted(dir, made);
    if (!first)
      notify(ctxns::LevelInfo, editNote("editor.assets.pasted_made_file_s_into", "Pasted {made} file(s) into {dir}",
                                          {i18n::Str("made", std::to_string(made.size())),
                                                                           i18n::Str("dir", dir)}));
  }
  list.Invalidate();
  if (first) return std::unexpected(first);
  return {};
}

}  // namespace vorn::editor::panels::assets
