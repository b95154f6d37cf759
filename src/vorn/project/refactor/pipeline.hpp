// What the refactorings ask of the project's asset import pipeline: the reference
// source of reference search, plus scanning, importing, moving and deleting sources
// together with their .meta files. Each call takes the pipeline's own lock for its
// duration only, so a refactoring made of several calls is not atomic.
//
// The asset pipeline implements this interface; until it exists, tests use a folder
// double (folder_test.hpp).
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/project/refs/refs.hpp"

namespace vorn::project::refactor {

using core::ids::AssetID;

// The outcome of an import run.
struct Batch {
  std::vector<asset::Entry> Imported;
  std::map<AssetID, core::errs::Error> Failed;
  std::vector<AssetID> Removed;
  std::vector<AssetID> Retry;

  // Appends other's lists and copies its failures.
  void Merge(const Batch& other);
};

// A batch, when the run produced one, together with its error; both can be present.
struct BatchResult {
  std::optional<refactor::Batch> Batch;
  core::errs::Error Err;
};

struct ScanResult {
  std::vector<AssetID> Changed;
  std::vector<AssetID> Removed;
  core::errs::Error Err;
};

class Pipeline : public refs::Source {
 public:
  // Rescans the source folders.
  virtual ScanResult Scan() = 0;
  // Imports the given assets.
  virtual BatchResult Import(const std::vector<AssetID>& ids) = 0;
  // Forgets the import keys of the given assets and imports them again.
  virtual BatchResult Reimport(const std::vector<AssetID>& ids) = 0;
  // Moves the asset's source and its .meta file to a project-relative path inside the
  // source folders, keeping its extension; nothing when the path is the current one.
  virtual core::errs::Status Move(const AssetID& id, std::string_view path) = 0;
  // Removes the asset's source and its .meta file, rescans and imports what changed; the
  // batch lists the id among the removed.
  virtual BatchResult Delete(const AssetID& id) = 0;
};

}  // namespace vorn::project::refactor
