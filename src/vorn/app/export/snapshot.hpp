// The frozen asset state of one export: a private copy of the asset index, every
// artifact's bytes (checked against the index) in read-only in-memory mounts, the asset
// list and metadata issues of the pipeline, and the problems met while copying. Taken
// once under the pipeline's read lock, so an import or an edit during the export cannot
// change what is checked and shipped; the live pipeline is kept only to find out later
// that the project moved on.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/project/project.hpp"

namespace vorn::vfs {
class VFS;
}
namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::engine::module {
class Manifest;
}

namespace vorn::app::exporter {

// The type tables, bindings and default modules of the asset checks, frozen.
struct CheckWorld {
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Binds;
  std::shared_ptr<engine::module::Manifest> Modules;
};

class Snapshot {
 public:
  asset::Index idx;
  std::shared_ptr<vfs::VFS> files;  // null when nothing could be mounted
  std::vector<asset::pipeline::AssetInfo> assets;
  std::vector<asset::pipeline::MetaIssue> issues;
  std::shared_ptr<asset::pipeline::Pipeline> current;  // may be null
  std::vector<engine::problems::Diagnostic> capture;
  // Paths of sources with unsaved edits, named by the caller.
  std::vector<std::string> DirtySources;
  // The world a fresh snapshot was imported with, which the checks reuse; null for a
  // snapshot of another pipeline (the checks then build their own).
  std::shared_ptr<CheckWorld> World;

  // The asset store view the module asset validators read.
  const asset::Index& Index() const { return idx; }
  vfs::VFS* Artifacts() const { return files.get(); }
  uint64_t Revision() const { return 1; }
  // The bytes of a frozen artifact by its full path.
  core::errs::Result<std::vector<uint8_t>> Read(std::string_view path) const;
};

// Captures a pipeline's imported state; never fails (problems land in capture).
std::shared_ptr<Snapshot> Take(std::shared_ptr<asset::pipeline::Pipeline> p);

// Opens a pipeline of its own for the project, scans and imports everything and takes
// the snapshot; the close function closes that pipeline.
struct Fresh_ {
  std::shared_ptr<Snapshot> Snap;
  std::function<void()> Close;
};
core::errs::Result<Fresh_> Fresh(const project::Project& p);

// The frozen store of an index's artifacts and the problems met (EXP003, EXP009).
std::pair<std::shared_ptr<vfs::VFS>, std::vector<engine::problems::Diagnostic>> freezeArtifacts(
    const asset::Index& idx, vfs::FS& store);

// Whether a document holds a 2D particle system (a "particles.ParticleSystem2D"
// component at any depth of "node" objects).
bool particlePreset(std::string_view bytes, std::string_view name);
// Whether the export leaves an entry out: a preset without a particle system.
bool exportSkip(const Snapshot& s, const asset::Entry& e);

// An export diagnostic: owner "export", the file subject, blocking when an error.
engine::problems::Diagnostic diag(std::string code, engine::problems::Severity sev, std::string msg,
                                  std::string file);

}  // namespace vorn::app::exporter
