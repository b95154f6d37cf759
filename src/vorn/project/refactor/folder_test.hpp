// The folder double of the asset pipeline for the refactoring tests and benchmarks: the
// reference search's folder database behind the pipeline interface. Import and scan read
// the folder again; every import succeeds unless a failure is planted.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "vorn/project/refactor/pipeline.hpp"
#include "vorn/project/refs/folder_test.hpp"

namespace projpipe {

namespace refactor = vorn::project::refactor;

// Forwards lookups and changes to a projfolder::Folder and wraps the outcomes in the batch results
// that the refactoring functions expect. Import and Reimport share importAll, which reads the
// folder again and sorts the ids into Imported and Failed. The public fields belong to the tests:
// failImport and failImports plant failures, afterMove lets a test step in right after a move, and
// reimported and scans record what was called.
class FolderPipeline final : public refactor::Pipeline {
 public:
  explicit FolderPipeline(std::string root) : db(std::move(root)) {}

  std::string Abs(std::string_view rel) const override { return db.Abs(rel); }
  std::vector<projfolder::refs::AssetInfo> Assets() const override { return db.Assets(); }
  std::optional<vorn::asset::Entry> Entry(const projfolder::ids::AssetID& id) const override { return db.Entry(id); }
  std::optional<projfolder::refs::Grave> Grave(const projfolder::ids::AssetID& id) const override { return db.Grave(id); }
  std::optional<projfolder::ids::AssetID> Lookup(std::string_view path) const override { return db.Lookup(path); }
  std::optional<std::string> PathOf(const projfolder::ids::AssetID& id) const override { return db.PathOf(id); }

  refactor::ScanResult Scan() override {
    scans++;
    db.Rescan();
    return {};
  }
  refactor::BatchResult Import(const std::vector<refactor::AssetID>& ids) override { return importAll(ids); }
  refactor::BatchResult Reimport(const std::vector<refactor::AssetID>& ids) override {
    // Ids are recorded before the import runs, so those that fail are listed too, and repeated
    // calls add up.
    reimported.insert(reimported.end(), ids.begin(), ids.end());
    return importAll(ids);
  }
  vorn::core::errs::Status Move(const refactor::AssetID& id, std::string_view path) override {
    auto ok = db.Move(id, path);
    // Runs before the caller gets its answer, so a test can change the moved file before
    // refactor::Move reads it.
    if (ok && afterMove) afterMove(id, path);
    return ok;
  }
  refactor::BatchResult Delete(const refactor::AssetID& id) override {
    refactor::BatchResult r;
    if (auto ok = db.Delete(id); !ok) {
      r.Err = ok.error();
      return r;
    }
    // The batch is made only after success: a failed delete carries Err and no Batch.
    r.Batch.emplace();
    r.Batch->Removed.push_back(id);
    return r;
  }

  projfolder::Folder db;
  // Imports of these ids fail.
  std::set<refactor::AssetID> failImport;
  bool failImports = false;
  // Called after every successful move.
  std::function<void(const refactor::AssetID&, std::string_view)> afterMove;
  std::vector<refactor::AssetID> reimported;
  int scans = 0;

 private:
  refactor::BatchResult importAll(const std::vector<refactor::AssetID>& ids) {
    // This reading is not counted in scans, which counts calls of Scan only.
    db.Rescan();
    refactor::BatchResult r;
    r.Batch.emplace();
    for (const auto& id : ids) {
      // A planted failure is stored for its id while Err stays empty, and the remaining ids are
      // still handled.
      if (failImports || failImport.contains(id)) {
        r.Batch->Failed[id] = vorn::core::errs::New("asset.load_failed", "import failed");
        continue;
      }
      // An id that has no entry after the rescan ends up in neither Imported nor Failed.
      if (auto e = db.Entry(id)) r.Batch->Imported.push_back(*e);
    }
    return r;
  }
};

}  // namespace projpipe
