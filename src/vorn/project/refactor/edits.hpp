// File rewrites of refactorings: every new file text is computed in memory first as a
// list of Edit records and only then written, either with a backup copy of every file it
// overwrites (WriteEdits) or restoring the files already written when a later write fails
// (WriteAll). Each file is replaced atomically, so a document is always either as it was
// or as planned. Replacing every reference to one asset by another is the refactoring
// that makes its edits by plain text substitution.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/project/refactor/pipeline.hpp"

namespace vorn::project {
struct Project;
}

namespace vorn::project::refactor {

// One file rewrite.
struct Edit {
  AssetID ID{};        // the file's asset; empty when the producer does not know it
  std::string Path;    // project-relative, "/"-separated
  std::string Before;  // the file's bytes when the edit was computed
  std::string After;   // the new bytes
};

// Maps a project-relative path to the absolute path of the file (the pipeline's Abs).
using PathFunc = std::function<std::string(std::string_view rel)>;

// What WriteEdits did: the paths written, in order; the backup folder actually used
// (project-relative, empty when none was made); and the error that stopped it.
struct WriteResult {
  std::vector<std::string> Written;
  std::string Backup;
  core::errs::Error Err;
};

// A planned replacement of every reference to From by a reference to To.
struct Replacement {
  AssetID From{};
  AssetID To{};  // the empty id clears the references
  bool Project = false;            // the project file refers to From (its main scene)
  std::vector<std::string> Files;  // referring files to rewrite, in the order of Referrers

  // The edits of the referring files that hold From's token; a read failure ends the call.
  core::errs::Result<std::vector<Edit>> Edits(const PathFunc& abs) const;
  // Edits, then WriteEdits.
  WriteResult Write(const std::string& root, const PathFunc& abs, const std::string& backup) const;
  // Makes To the project's main scene when the project file refers to From and To is
  // not empty (clearing references never clears the main scene).
  core::errs::Status ApplyProject(vorn::project::Project* p) const;
};

// ".vorn/recovery/refs-YYYYMMDD-HHMMSS" for a broken-down local time.
std::string BackupDir(const std::tm& local);
// The current local time, broken down.
std::tm LocalNow();

// Refusals ("editor.command"): an asset replacing itself, a replacement that is not an
// imported asset, and a replacement of another kind.
core::errs::Status CheckReplace(const refs::Source& src, const AssetID& from, const AssetID& to);
// CheckReplace, then the referrers of From: the project file sets Project, other files
// are listed unless leaveOut answers true for their path.
core::errs::Result<Replacement> PlanReplace(const vorn::project::Project* p, const refs::Source& src,
                                            const AssetID& from, const AssetID& to,
                                            const std::function<bool(std::string_view)>& leaveOut = nullptr);

// Writes the edits in order, each file backed up (a plain copy of Before under the
// backup folder, keeping its project-relative path) immediately before it is replaced.
// The backup folder is given relative to root (empty: no backups); when a folder of
// that name exists already, a fresh one with a numeric suffix is made, so that no
// earlier backup is ever overwritten. On an error the files written before it stay
// written and keep their backups.
WriteResult WriteEdits(const std::string& root, const PathFunc& abs, const std::string& backup,
                       const std::vector<Edit>& edits);
// Writes the edits in order; when one fails, the earlier ones get their Before back.
core::errs::Status WriteAll(const PathFunc& abs, const std::vector<Edit>& edits);
// Reimports the assets at the given paths; no batch and no error when none is known.
BatchResult Reimport(Pipeline& pipe, const std::vector<std::string>& paths);

}  // namespace vorn::project::refactor
