// The Assets panel's drops: which folder takes which payload, moving assets and folders
// as one undo group, importing outside files and making prefabs of dropped scene nodes.
#include <algorithm>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::assets {

namespace ctxns = vorn::editor::core::context;

namespace {

// The same four kinds that Accepts knows and OnDir branches on. A new payload kind has to be added
// in all three places, or its drop is refused or does nothing.
constexpr std::string_view kAssetDropKinds[] = {"asset", "assets", "files", "nodes"};
// Passed instead of the accepted kinds when Accepts refuses. OnDir ignores the result of that
// call, so a refused payload can't move anything.
constexpr std::string_view kAssetRejectKinds[] = {"reject"};

}  // namespace

// Decides from the payload alone and changes nothing, so OnDir can ask on each frame of a drag. An
// "asset" payload whose data has another type is accepted here, but OnDir casts again before it
// acts, so such a drop moves nothing.
bool Drops::Accepts(const ui::dnd::Payload& p, std::string_view target) const {
  const Listing& list = p_.list;
  const Deps& d = p_.d;
  if (p.Kind == "asset") {
    const auto* a = p.Data.As<ctxns::AssetPayload>();
    return a == nullptr || !list.IsCell(a->ID);
  }
  if (p.Kind == "files") return true;
  if (p.Kind == "nodes") return d.Prefabs != nullptr;
  if (p.Kind != "assets") return false;
  const auto* a = p.Data.As<AssetsPayload>();
  if (a == nullptr) return false;
  for (const auto& it : a->Items)
    if (list.IsCell(it.ID)) return false;
  // With "art/ui" dragged, the targets "art/ui" (itself), "art/ui/icons" (its subtree) and "art"
  // (where it already is) are refused, while "sound" is accepted. One refused folder refuses the
  // whole payload.
  for (const auto& dir : a->Dirs)
    if (dir == target || paths::Under(target, dir) || ParentOf(dir) == target) return false;
  return true;
}

void Drops::OnDir(const std::string& dir, Rect r) {
  const services::Frame& f = p_.f;
  if (SourceFolder(dir) || f.DnD == nullptr) return;
  auto& c = *f.UI;
  auto& dnd = *f.DnD;
  if (!dnd.Active() || !dnd.Hovering(c, r)) return;
  auto [payload, active] = dnd.Payload();
  if (!active || payload == nullptr) return;
  if (!Accepts(*payload, dir)) {
    dnd.Target(c, kAssetRejectKinds, r);
    return;
  }
  // The payload returned with the drop is the one acted on. The cast in each branch guards against
  // data of another type, which ends the drop without a change.
  auto [got, dropped] = dnd.Target(c, kAssetDropKinds, r);
  if (!dropped) return;
  if (got.Kind == "asset") {
    if (const auto* a = got.Data.As<ctxns::AssetPayload>()) MoveInto({*a}, {}, dir);
  } else if (got.Kind == "assets") {
    if (const auto* a = got.Data.As<AssetsPayload>()) MoveInto(a->Items, a->Dirs, dir);
  } else if (got.Kind == "files") {
    if (const auto* files = got.Data.As<std::vector<std::string>>()) Import(*files, dir);
  } else if (got.Kind == "nodes") {
    if (const auto* n = got.Data.As<ctxns::NodesPayload>()) nodes(*n, dir);
  }
}

// Collects the whole drop into one list and hands it to a single Apply call, which keeps it one
// undo group. Edits::pasteCut comes here too, without passing through Accepts, so the checks for
// moves that change nothing are made here again.
void Drops::MoveInto(const std::vector<ctxns::AssetPayload>& dropped, const std::vector<std::string>& folders,
                     std::string_view target) {
  Listing& list = p_.list;
  const Deps& d = p_.d;
  if (d.Files == nullptr || d.Pipeline == nullptr) return;
  std::vector<core::assetops::FileOp> ops;
  for (const auto& dir : folders) {
    // The folder keeps its last name: "art/ui" dropped on "sound" becomes "sound/ui".
    const std::string to = paths::Join(target, paths::Last(dir));
    if (to == dir || target == dir || paths::Under(target, dir)) continue;
    ops.push_back({.Dir = true, .From = dir, .To = to});
  }
  for (const auto& it : dropped) {
    auto [path, known] = d.Pipeline->PathOf(it.ID);
    if (!known) continue;
    // An asset inside a dragged folder goes with its folder.
    if (std::any_of(folders.begin(), folders.end(), [&](const std::string& dir) { return paths::Under(path, dir); }))
      continue;
    std::string to = paths::Join(target, paths::Last(path));
    // Accepts lets an asset be dropped on the folder it already lies in, and a cut can be pasted
    // there. Both end here without an operation.
    if (to == path) continue;
    ops.push_back({.ID = it.ID, .From = path, .To = std::move(to)});
  }
  if (ops.empty()) return;
  // The status is held back until the listing has followed the moved folders, so that a failure of
  // one operation doesn't keep the others from being shown.
  const errs::Status st = d.Files->Apply(ops);
  // The grid stays on the folder it showed, at the folder's new place.
  for (const auto& op : ops) {
    // A folder that still exists at its old path did not move, so the listing must not follow it.
    // This is judged for each folder, not from the status of the whole group.
    if (!op.Dir || d.Files->Exists(op.From)) continue;
    list.Moved(op.From, op.To);
  }
  p_.reportStatus(st);
  list.Invalidate();
}

void Drops::Import(const std::vector<std::string>& paths, std::string_view dir) {
  Listing& list = p_.list;
  Picks& pick = p_.pick;
  const Deps& d = p_.d;
  if (d.Files == nullptr) return;
  auto got = d.Files->ImportExternal(paths, dir);
  // The listing is invalidated on failure as well, then the error is reported. Selection and shown
  // folder stay as they were.
  if (got.Err) {
    list.Invalidate();
    p_.report(got.Err);
    return;
  }
  if (!got.Value.empty()) {
    const i18n::Arg args[] = {i18n::Str("created", std::to_string(got.Value.size())), i18n::Str("dir", dir)};
    p_.notify(ctxns::LevelInfo,
              i18n::Note("editor.assets.imported_created_file_s_into", "Imported {created} file(s) into {dir}", args));
    // Only the first created file is selected, even when several were imported. When nothing was
    // created, there is no notice and the selection is left alone.
    pick.Only(got.Value.front());
    list.Show(dir);
  }
  list.Invalidate();
}

void Drops::nodes(const ctxns::NodesPayload& n, std::string_view dir) {
  Listing& list = p_.list;
  const Deps& d = p_.d;
  if (d.Prefabs == nullptr) return;
  core::document::SceneDocument* doc = nullptr;
  // The document stays null when there is no document service or no document list, and CreateFrom
  // is still called with it.
  if (d.Docs != nullptr && d.Docs->Documents() != nullptr) doc = d.Docs->Documents()->Get(n.Doc);
  p_.reportStatus(d.Prefabs->CreateFrom(doc, n.Nodes, dir));
  list.Invalidate();
}

}  // namespace vorn::editor::panels::assets
