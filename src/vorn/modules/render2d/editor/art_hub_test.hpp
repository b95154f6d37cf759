// The editor hub's view of a real asset pipeline, for the pixel-art files tests and the
// live-preview benchmark. A test fixture, not a user feature.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/context/editor.hpp"

namespace vorn::modules::render2d::editor::artfiles {

// The hub's view of the real pipeline.
class hubPipeline final : public vorn::editor::core::context::Pipeline {
 public:
  explicit hubPipeline(vorn::asset::pipeline::Pipeline& p) : pipe_(p) {}
  std::pair<AssetID, bool> Lookup(std::string_view path) override { return pipe_.Lookup(path); }
  std::pair<std::string, bool> PathOf(AssetID id) override { return pipe_.PathOf(id); }
  std::pair<EntryInfo, bool> Entry(AssetID id) override {
    auto e = pipe_.Entry(id);
    if (!e) return {{}, false};
    return {EntryInfo{e->Kind, e->Name}, true};
  }
  uint64_t Revision() override { return pipe_.Revision(); }
  std::pair<asset::SourceMeta, bool> MetaOf(AssetID id) override {
    auto m = pipe_.MetaOf(id);
    if (!m) return {{}, false};
    return {*m, true};
  }

 private:
  vorn::asset::pipeline::Pipeline& pipe_;
};

}  // namespace vorn::modules::render2d::editor::artfiles
