// The project health checks HLT001 to HLT009. Run is quick (the asset list, the index
// entries, the main scene, the project's diagnostics and a count of missing references:
// HLT001 to HLT006) and meant for the UI thread; Scan reads and decodes the texture and
// scene artifacts (HLT007 to HLT009) and is meant for a background task. Nothing is kept
// between calls; each answer belongs to its caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::engine::problems {
struct Diagnostic;
}

namespace vorn::editor::core::health {

using Severity = uint8_t;  // 0 information, 1 warning, 2 error

struct Item {
  std::string Code;
  health::Severity Severity = 0;
  std::string Title;
  std::vector<std::string> Paths;
  std::string Action;  // "reveal", "problems" or "missing"
};

// What the checks read of the asset pipeline; each call takes the pipeline's read lock
// for itself alone, so entries may vanish between calls.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::vector<asset::pipeline::AssetInfo> Assets() const = 0;
  virtual std::optional<asset::Entry> Entry(const vorn::core::ids::AssetID& id) const = 0;
  virtual std::optional<asset::SourceMeta> MetaOf(const vorn::core::ids::AssetID& id) const = 0;
  // An artifact file by its path in the artifact store.
  virtual vorn::core::errs::Result<std::vector<uint8_t>> ReadArtifact(std::string_view path) const = 0;
};
// The pipeline as a source; it must outlive the answer.
std::unique_ptr<Source> Of(const asset::pipeline::Pipeline& p);

// HLT001 to HLT006; empty without a source. exclude: paths or folders whose assets count
// as used.
std::vector<Item> Run(const Source* src, const project::Project* proj,
                      std::span<const engine::problems::Diagnostic> diagnostics, int64_t missing,
                      std::span<const std::string> exclude);
// HLT007 to HLT009; empty without a source. A limit of 0 or less means 4096.
std::vector<Item> Scan(const Source* src, std::span<const std::string> cameras, int64_t textureLimit,
                       std::span<const format::image::RGBA> palette);
// The source path inside a path entry: the text before a note after two spaces, else the
// whole text cleaned.
std::string PathOf(std::string_view entry);

}  // namespace vorn::editor::core::health
