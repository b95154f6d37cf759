// The project's asset pipeline as reference search and the refactorings read it: the
// pipeline's own lookups behind the project search's Source interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/project/refs/refs.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
}

namespace vorn::editor::core::refs {

class PipelineSource final : public vorn::project::refs::Source {
 public:
  explicit PipelineSource(const asset::pipeline::Pipeline& p) : p_(p) {}
  std::string Abs(std::string_view rel) const override;
  std::vector<vorn::project::refs::AssetInfo> Assets() const override;
  std::optional<asset::Entry> Entry(const vorn::core::ids::AssetID& id) const override;
  std::optional<vorn::project::refs::Grave> Grave(const vorn::core::ids::AssetID& id) const override;
  std::optional<vorn::core::ids::AssetID> Lookup(std::string_view path) const override;
  std::optional<std::string> PathOf(const vorn::core::ids::AssetID& id) const override;

 private:
  const asset::pipeline::Pipeline& p_;
};

}  // namespace vorn::editor::core::refs
