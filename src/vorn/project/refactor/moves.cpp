/*
 * Deletes, moves and renames assets through a Pipeline and keeps a script's package line in step
 * with its folder. After a failure Delete stops and reports what is already gone, while Move and
 * RunOps try to move the assets back. RenameOps only plans: its list must be run in order, as
 * RunOps does, because it may first park files under temporary names.
 */
#include "vorn/project/refactor/moves.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::project::refactor {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace assetmove_detail {

// Compiled once, at the first call. Group 1 is the name alone, which lets SetPackage replace it
// without touching the rest of the line.
const RE2& packageLine() {
  static const RE2 re(R"((?m)^[ \t]*package[ \t]+([A-Za-z_][A-Za-z0-9_]*))");
  return re;
}

// The folder of a project-relative path ("" for a path without one).
std::string folderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace assetmove_detail

namespace amd = assetmove_detail;

std::vector<refs::Ref> Users(const vorn::project::Project* p, const refs::Source& src, const std::vector<AssetID>& ids) {
  std::unordered_set<AssetID> going(ids.begin(), ids.end());
  std::unordered_set<std::string> seen;
  std::vector<refs::Ref> out;
  for (const AssetID& id : ids) {
    for (refs::Ref& r : refs::Referrers(p, &src, id)) {
      // A referrer that is itself in ids does not count as a user, since it goes along with them.
      // The project's own reference is always considered.
      if (!r.Project && going.contains(r.Asset)) continue;
      // A file that refers to two of the ids is listed once, with the reference found first.
      if (!seen.insert(r.Path).second) continue;
      out.push_back(std::move(r));
    }
  }
  refs::Sort(out);
  return out;
}

DeleteResult Delete(Pipeline& pipe, const std::vector<AssetID>& ids) {
  DeleteResult r;
  for (const AssetID& id : ids) {
    BatchResult one = pipe.Delete(id);
    // Merged before the error is looked at, so a result that carries both still adds its batch.
    // The ids after a failure are not tried.
    if (one.Batch) r.Batch.Merge(*one.Batch);
    if (one.Err) {
      r.Err = one.Err;
      return r;
    }
  }
  return r;
}

std::string SetPackage(std::string_view script, std::string_view pkg) {
  const re2::StringPiece text(script.data(), script.size());
  re2::StringPiece groups[2];
  if (!amd::packageLine().Match(text, 0, script.size(), RE2::UNANCHORED, groups, 2))
    return "package " + std::string(pkg) + "\n\n" + std::string(script);
  // The group points into script, so the difference is the name's offset: 8 in "package old". Only
  // those three letters change; spacing and line ends stay.
  const size_t at = size_t(groups[1].data() - script.data());
  std::string out(script.substr(0, at));
  out += pkg;
  out += script.substr(at + groups[1].size());
  return out;
}

std::string PackageOf(const vorn::project::Project* p, std::string_view folder) {
  constexpr std::string_view prefix = "scripts/";
  // "scripts/ai/foes" gives "foes". "scripts" itself does not have the prefix and takes the
  // module's name below, as do folders elsewhere.
  if (strs::HasPrefix(folder, prefix) && folder.size() > prefix.size()) return strs::Base(folder.substr(prefix.size()));
  const std::string module = p != nullptr && !p->Module.empty() ? p->Module : "game";
  size_t slash = module.rfind('/');
  // A module "studio/core" gives "core"; one without a slash is used whole.
  return slash == std::string::npos ? module : module.substr(slash + 1);
}

errs::Result<std::string> Move(const vorn::project::Project* p, Pipeline& pipe, const AssetID& id,
                               std::string_view dest) {
  // The old path has to be fetched before the move, as both the package comparison and the undo
  // need it.
  auto from = pipe.PathOf(id);
  if (!from) return std::unexpected(errs::New("asset.not_found", "asset is not in the project", F("asset", id.String())));
  if (auto ok = pipe.Move(id, dest); !ok) return std::unexpected(ok.error());
  if (strs::Ext(dest) != ".vns") return std::string();
  const std::string oldPkg = PackageOf(p, amd::folderOf(*from));
  const std::string newPkg = PackageOf(p, amd::folderOf(dest));
  // Only the last folder name counts: from "scripts/a/ai" to "scripts/b/ai" the package stays "ai"
  // and the file is not rewritten. The empty string means success with nothing to tell.
  if (oldPkg == newPkg) return std::string();

  // The script keeps its old package line only where it was: a failed rewrite moves it back.
  auto undo = [&](errs::Error e) -> errs::Result<std::string> {
    // If moving back fails too, the caller gets both errors and the asset may still be at dest.
    if (auto back = pipe.Move(id, *from); !back) e = errs::Join({e, back.error()});
    return std::unexpected(std::move(e));
  };
  const std::string abs = pipe.Abs(dest);
  auto text = ReadFile(abs);
  if (!text) return undo(errs::Wrap("vfs.io", "cannot read " + std::string(dest), text.error()));
  if (auto ok = WriteAtomic(abs, SetPackage(*text, newPkg)); !ok)
    return undo(errs::Wrap("vfs.io", "cannot update the package of " + std::string(dest), ok.error()));
  return strs::Base(dest) + " is now in package " + newPkg + " (was " + oldPkg + "), fix the imports that used it";
}

std::vector<Op> RenameOps(const std::vector<std::string>& paths, const std::vector<AssetID>& ids,
                          const std::vector<rename::Row>& rows) {
  std::vector<Op> ops;
  std::unordered_set<std::string> targets, sources;
  const size_t n = std::min({paths.size(), ids.size(), rows.size()});
  for (size_t i = 0; i < n; ++i) {
    // Unchanged rows stay out of both sets, so they cannot cause the detour through temporary
    // names.
    if (rows[i].From == rows[i].To) continue;
    const std::string& path = paths[i];
    const std::string base = strs::Base(path);
    const size_t dot = base.rfind('.');
    // The row holds the name without its extension, and the last dot decides: "hero.old.png"
    // renamed to "foe" becomes "foe.png".
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    const std::string target = strs::Join({amd::folderOf(path), rows[i].To + ext});
    ops.push_back(Op{ids[i], path, target});
    // Compared in lower case, so "Hero.png" to "hero.png" meets its own source and takes the
    // detour. On a file system that ignores case the two are the same file.
    targets.insert(strs::LowerASCII(target));
    sources.insert(strs::LowerASCII(path));
  }
  bool meets = false;
  for (const auto& t : targets) meets = meets || sources.contains(t);
  if (!meets) return ops;

  std::vector<Op> out;
  out.reserve(ops.size() * 2);
  std::vector<std::string> temps;
  for (size_t k = 0; k < ops.size(); ++k) {
    const std::string folder = amd::folderOf(ops[k].From);
    // The index keeps the names apart within the list: "assets/a.png" at k = 0 is parked as
    // "assets/__rename_0_a.png".
    const std::string name = "__rename_" + std::to_string(k) + "_" + strs::Base(ops[k].From);
    temps.push_back(folder.empty() ? name : folder + "/" + name);
    out.push_back(Op{ops[k].ID, ops[k].From, temps.back()});
  }
  // Starts only after every source has been vacated. Swapping a.png and b.png thus takes four
  // moves, two to park and two to the final names.
  for (size_t k = 0; k < ops.size(); ++k) out.push_back(Op{ops[k].ID, temps[k], ops[k].To});
  return out;
}

errs::Status RunOps(Pipeline& pipe, const std::vector<Op>& ops) {
  for (size_t i = 0; i < ops.size(); ++i) {
    auto ok = pipe.Move(ops[i].ID, ops[i].To);
    if (ok) continue;
    std::vector<errs::Error> errs{ok.error()};
    // Undone from the last finished move back to the first, because a later move may have taken a
    // path that an earlier one left. A failure at i = 2 undoes 1, then 0; at i = 0 nothing runs. A
    // failed undo is added to the errors and the rest go on.
    for (size_t j = i; j-- > 0;)
      if (auto back = pipe.Move(ops[j].ID, ops[j].From); !back) errs.push_back(back.error());
    return std::unexpected(errs::Join(std::move(errs)));
  }
  return {};
}

}  // namespace vorn::project::refactor
