// The file-level refactorings: who still uses assets about to be deleted, deleting them,
// moving one asset with the fix-up of a script's package line, and turning the rows of a
// batch rename into moves that can be carried out one after another without two files
// ever claiming one name. The file operations themselves are the pipeline's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/refactor/pipeline.hpp"
#include "vorn/project/rename/rename.hpp"

namespace vorn::project {
struct Project;
}

namespace vorn::project::refactor {

// One move of a batch rename.
struct Op {
  AssetID ID{};
  std::string From;  // current project-relative path
  std::string To;
};

// Delete's outcome: the merged batch of everything done (always present) and the error
// that stopped it.
struct DeleteResult {
  refactor::Batch Batch;
  core::errs::Error Err;
};

// The references that would dangle if all the assets were deleted: one per referring
// file, files being deleted themselves left out, sorted with refs::Sort.
std::vector<refs::Ref> Users(const vorn::project::Project* p, const refs::Source& src, const std::vector<AssetID>& ids);
// Deletes the assets one after another; stops at the first failure.
DeleteResult Delete(Pipeline& pipe, const std::vector<AssetID>& ids);
// The script text with its first package line naming pkg (only the name changes), or
// with "package <pkg>" and an empty line put in front when it has none.
std::string SetPackage(std::string_view script, std::string_view pkg);
// The package of the scripts in a project-relative folder: the folder's last element
// below scripts/, else the last element of the project's module path ("game" without).
std::string PackageOf(const vorn::project::Project* p, std::string_view folder);
// Moves one asset. A script that changes its package gets its package line rewritten
// and the result is a note for the user; when that rewrite fails the move is undone, so
// the script is either where it was or where it was asked to go with its new package.
core::errs::Result<std::string> Move(const vorn::project::Project* p, Pipeline& pipe, const AssetID& id,
                                     std::string_view dest);
// The ordered moves of a batch rename (three parallel lists). Swaps, chains and changes of
// letter case only go through temporary names "__rename_<k>_<old name>" in two phases.
std::vector<Op> RenameOps(const std::vector<std::string>& paths, const std::vector<AssetID>& ids,
                          const std::vector<rename::Row>& rows);
// Carries out the moves in order. When one fails, the moves already made are undone in
// reverse order, so that the project is never left half renamed; the error of the
// failing move is returned (joined with any error of the undo).
core::errs::Status RunOps(Pipeline& pipe, const std::vector<Op>& ops);

}  // namespace vorn::project::refactor
