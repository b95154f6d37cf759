// The reference and asset-file group: who references an asset, which references dangle,
// redirecting references with backups, and listing, moving, renaming and deleting
// asset files without breaking references (they name assets by id).
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refactor/moves.hpp"
#include "vorn/project/refs/refs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace refs = vorn::project::refs;
namespace refactor = vorn::project::refactor;
using core::ids::AssetID;

namespace {

// Turns each hit into one JSON object with optional keys left out when they have nothing to say.
// An asset nobody references gives an empty array and success; only an asset argument that does
// not resolve is an error.
RunResult refsFind(Session& s, const Args& a) {
  auto id = s.asset(a.Str("asset"));
  if (!id) return std::unexpected(id.error());
  Json hits = Json::array();
  for (const auto& h : refs::Find(&s.Project, &s.refs(), *id)) {
    Json v = Json::object();
    // The project file is shown under a fixed name, and the extra project flag lets a caller tell
    // that hit from an ordinary file without comparing paths.
    v["path"] = h.Ref.Project ? "project.vorn" : h.Ref.Path;
    if (h.Ref.Project) v["project"] = true;
    Json places = Json::array();
    for (const auto& p : h.Places) places.push_back(p.String());
    if (!places.empty()) v["places"] = std::move(places);
    // A hit that carries its own error stays in the list, so one failing file does not hide the
    // other references.
    if (h.Err) v["error"] = h.Err.Text();
    hits.push_back(std::move(v));
  }
  auto out = std::make_shared<Output>();
  out->Value = std::move(hits);
  return out;
}

// Reports each finding twice, as structured JSON in Value and as a readable line in Problems.
// Finding missing references is still a successful run of the command.
RunResult refsMissing(Session& s, const Args&) {
  auto out = std::make_shared<Output>();
  Json assets = Json::array(), nodes = Json::array();
  for (const auto& m : refs::MissingAssets(&s.Project, s.refs())) {
    Json v = Json::object();
    v["asset"] = m.ID.String();
    // The former path is given only when the id has a grave record that names one, which is how an
    // asset removed by asset.delete can still be recognised here.
    if (m.Buried && !m.Grave.Path.empty()) v["was"] = m.Grave.Path;
    std::vector<std::string> users;
    for (const auto& r : m.Refs) users.push_back(r.Project ? "project.vorn" : r.Path);
    v["usedBy"] = users;
    if (!m.Path.empty()) v["suggest"] = m.Path;
    assets.push_back(std::move(v));
    std::string joined;
    // The separator goes in front of each name but the first, so two users read as "a, b" with
    // nothing to strip at the end.
    for (const auto& u : users) joined += (joined.empty() ? "" : ", ") + u;
    out->Problems.push_back({.Error = true, .Node = "", .Message = "missing asset " + m.Label() + ", used by " + joined});
  }
  for (const auto& m : refs::MissingNodes(s.refs())) {
    nodes.push_back(Json{{"file", m.Scene}, {"node", m.Path}, {"field", m.Owner + "." + m.Field},
                         {"target", "#" + m.Target.String()}});
    out->Problems.push_back({.Error = true,
                             .Node = m.Scene + " " + m.Path,
                             .Message = m.Owner + "." + m.Field + " references a node that is not in the scene"});
  }
  out->Value = Json{{"assets", std::move(assets)}, {"nodes", std::move(nodes)}};
  return out;
}

// Plans the replacement and works out the edits before touching the disk, then writes with
// backups, updates the project, reimports and reloads. Up to the dry-run check, a failure leaves
// the project as it was.
RunResult refsFix(Session& s, const Args& a) {
  auto from = s.asset(a.Str("from"));
  if (!from) return std::unexpected(from.error());
  // Without a replacement this stays the default id, which the rest of the function takes to mean
  // that references are cleared.
  AssetID to{};
  if (a.Has("to")) {
    auto t = s.asset(a.Str("to"));
    if (!t) return std::unexpected(t.error());
    to = *t;
  }
  auto plan = refactor::PlanReplace(&s.Project, s.refs(), *from, to);
  if (!plan) return std::unexpected(plan.error());
  // Planning the edits and writing them share this one path mapping, so both address the same
  // files.
  auto abs = [&s](std::string_view r) { return s.abs(r); };
  auto edits = plan->Edits(abs);
  if (!edits) return std::unexpected(edits.error());
  auto out = std::make_shared<Output>();
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    for (const auto& e : *edits) out->Notes.push_back("would write " + e.Path);
    if (plan->Project && to != AssetID{}) out->Notes.push_back("would set mainScene");
    return out;
  }
  const std::string backup = refactor::BackupDir(refactor::LocalNow());
  auto written = refactor::WriteEdits(s.Project.Root, abs, backup, *edits);
  // Recorded before the error is looked at, so that a failure halfway still tells the caller which
  // files were already changed.
  out->Files = written.Written;
  if (written.Err) {
    // Some files may have been written before the error, so the session must be reloaded on this
    // path too.
    s.reload();
    return std::unexpected(Failure(written.Err, out));
  }
  // The project is touched only after the file edits have succeeded, and only with a real
  // replacement. The dry run tests the same condition, so keep the two in step.
  if (plan->Project && to != AssetID{}) {
    if (auto ok = plan->ApplyProject(&s.Project); !ok) return std::unexpected(Failure(ok.error(), out));
    out->Notes.push_back("mainScene is now " + s.label(to));
  }
  // The tests read the backup folder from the last note, so a note added after this one would
  // break them.
  if (!out->Files.empty()) out->Notes.push_back("originals in " + written.Backup);
  // The error is held back instead of returned at once, because the files have changed and the
  // session has to reload whether or not the reimport worked.
  errs::Error reimported = refactor::Reimport(s.refs(), out->Files).Err;
  s.reload();
  return Outcome(std::move(out), std::move(reimported));
}

// An empty kind lists everything, and an unknown kind gives an empty list, not an error. Text
// carries one line per asset with two spaces between id, kind and path.
RunResult assetList(Session& s, const Args& a) {
  const std::string kind = a.Str("kind");
  Json list = Json::array();
  auto out = std::make_shared<Output>();
  for (const auto& as : s.Pipeline->Assets()) {
    if (!kind.empty() && as.Kind != kind) continue;
    Json v{{"id", as.ID.String()}, {"path", as.Path}, {"kind", as.Kind}};
    if (!as.Error.empty()) v["error"] = as.Error;
    list.push_back(std::move(v));
    out->Text += as.ID.String() + "  " + as.Kind + "  " + as.Path + "\n";
  }
  out->Value = std::move(list);
  return out;
}

// The common end of move and rename. The destination must already have been through Session::rel,
// since no confinement is done here.
RunResult assetMoveTo(Session& s, const Args& a, const AssetID& id, const std::string& dest) {
  auto out = std::make_shared<Output>();
  if (a.Bool("dry-run")) {
    // The dry run never reaches refactor::Move, so it has to look for an occupied destination
    // itself or it would announce a move onto an existing file.
    if (s.exists(dest)) return std::unexpected(errs::Plain(dest + " already exists"));
    out->DryRun = true;
    out->Notes.push_back("would move " + s.label(id) + " to " + dest);
    return out;
  }
  auto note = refactor::Move(&s.Project, s.refs(), id, dest);
  if (!note) return std::unexpected(note.error());
  out->Files.push_back(dest);
  if (!note->empty()) out->Notes.push_back(*note);
  // Later commands in this session look assets up by path, so they need the new location at once.
  s.reload();
  return out;
}

RunResult assetMove(Session& s, const Args& a) {
  auto id = s.asset(a.Str("asset"));
  if (!id) return std::unexpected(id.error());
  auto dest = s.rel(a.Str("to"));
  if (!dest) return std::unexpected(dest.error());
  return assetMoveTo(s, a, *id, *dest);
}

// Builds the new path from the old folder, the given name and the old extension. For
// assets/hero.png and the name player, the parts are "assets/", "player" and ".png". A name given
// as player.png would end up as player.png.png.
RunResult assetRename(Session& s, const Args& a) {
  auto id = s.asset(a.Str("asset"));
  if (!id) return std::unexpected(id.error());
  auto [path, ok] = s.Pipeline->PathOf(*id);
  if (!ok) return std::unexpected(errs::New("asset.not_found", "the asset has no file"));
  const std::string name = a.Str("name");
  // Both separators are refused on every platform, so a rename cannot turn into a move to another
  // folder.
  if (name.find_first_of("/\\") != std::string::npos)
    return std::unexpected(
        errs::New("vfs.bad_path", "a name cannot contain a path separator, use asset move", errs::F("name", name)));
  auto slash = path.rfind('/');
  // The slash is kept in the folder part, so the pieces join without a separator and a file in the
  // root simply has an empty folder.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // The dot is sought in the file name alone. For v1.2/hero, a search of the whole path would take
  // ".2/hero" for the extension.
  auto dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  // The new name goes through the same confinement as any path an agent names.
  auto dest = s.rel(folder + name + ext);
  if (!dest) return std::unexpected(dest.error());
  return assetMoveTo(s, a, *id, *dest);
}

RunResult assetDelete(Session& s, const Args& a) {
  auto id = s.asset(a.Str("asset"));
  if (!id) return std::unexpected(id.error());
  // Taken while the asset still exists, because the messages after the deletion need its name.
  const std::string label = s.label(*id);
  auto users = refactor::Users(&s.Project, s.refs(), {*id});
  // This check comes before the dry-run branch, so a dry run of a referenced asset is refused as
  // well unless force is given.
  if (!users.empty() && !a.Bool("force")) {
    std::string joined;
    for (const auto& u : users) joined += (joined.empty() ? "" : ", ") + (u.Project ? "project.vorn" : u.Path);
    return std::unexpected(errs::Plain(label + " is referenced by " + joined + "; pass --force to delete it anyway"));
  }
  auto out = std::make_shared<Output>();
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    out->Notes.push_back("would delete " + label);
    return out;
  }
  auto del = refactor::Delete(s.refs(), {*id});
  if (del.Err) return std::unexpected(del.Err);
  s.reload();
  out->Files.push_back(label);
  out->Notes.push_back("deleted " + label + ", its id stays in the graveyard for refs missing");
  return out;
}

}  // namespace

std::vector<Command> RefsCommands() {
  // One shared definition keeps the required id-or-path argument the same in all commands that
  // take an existing asset under this name.
  const Arg asset = StrArg("asset", "asset id or path", true, true);
  std::vector<Command> out;
  out.push_back(MakeCommand("refs.find", "files and fields that reference an asset", {asset}, false, false, refsFind));
  out.push_back(MakeCommand("refs.missing", "references to assets and nodes that do not exist", {}, false, false,
                            refsMissing));
  // The commands that change files pass true for both flags and the ones that only read pass
  // false. The handlers behind the true ones are also those that honour dry-run.
  out.push_back(MakeCommand(
      "refs.fix", "point every reference to one asset at another (none clears them); originals go to .vorn/recovery",
      {StrArg("from", "asset id or path being replaced", true, true),
       StrArg("to", "replacement id or path, empty clears", false, true)},
      true, true, refsFix));
  out.push_back(MakeCommand("asset.list", "assets with their ids and kinds",
                            {StrArg("kind", "only this kind: scene, prefab, texture, data, table, script\u2026")}, false,
                            false, assetList));
  out.push_back(MakeCommand("asset.move", "move an asset with its .meta; the id and every reference stay",
                            {asset, StrArg("to", "new path", true, true)}, true, true, assetMove));
  out.push_back(MakeCommand("asset.rename", "rename an asset in its folder",
                            {asset, StrArg("name", "new name without the extension", true, true)}, true, true,
                            assetRename));
  out.push_back(MakeCommand(
      "asset.delete", "delete an asset; refuses while it is referenced unless --force",
      {asset, Arg{"force", "boolean", "delete even when referenced; the references become missing", false, false,
                  std::nullopt}},
      true, true, assetDelete));
  return out;
}

}  // namespace vorn::app::agent
