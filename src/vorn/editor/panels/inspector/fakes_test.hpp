// Stand-ins for the asset index, the system clipboard and the asset operations, shared
// by the field-row and panel tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace insp_fakes {

namespace ids = vorn::core::ids;
namespace ctxns = vorn::editor::core::context;
namespace services = vorn::editor::core::services;
using ids::NodeID;

// Answers the pipeline, clipboard and asset-operation interfaces from plain public members, so a
// test sets up maps beforehand and reads back what was recorded. Nothing touches the disk or the
// system clipboard. Lookups miss unless the test filled the matching map, and imports report
// success without creating anything.
class FakePipeline final : public ctxns::Pipeline {
 public:
  std::map<std::string, ids::AssetID> paths;
  std::map<ids::AssetID, EntryInfo> entries;
  std::pair<ids::AssetID, bool> Lookup(std::string_view path) override {
    auto it = paths.find(std::string(path));
    return it == paths.end() ? std::pair<ids::AssetID, bool>{{}, false} : std::pair{it->second, true};
  }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override {
    // Searches by value, so if two paths share an asset the alphabetically first one is returned.
    for (const auto& [p, a] : paths)
      if (a == id) return {p, true};
    return {{}, false};
  }
  std::pair<EntryInfo, bool> Entry(ids::AssetID id) override {
    auto it = entries.find(id);
    return it == entries.end() ? std::pair<EntryInfo, bool>{{}, false} : std::pair{it->second, true};
  }
  // Constant, so code that refreshes on a new revision will not notice maps changed in the middle
  // of a test.
  uint64_t Revision() override { return 1; }
  std::pair<vorn::asset::SourceMeta, bool> MetaOf(ids::AssetID) override { return {{}, false}; }
};

class FakeReader final : public vorn::platform::clip::Reader {
 public:
  std::map<std::string, std::vector<uint8_t>> data;
  std::optional<vorn::platform::Bytes> Data(std::string_view mime) override {
    auto it = data.find(std::string(mime));
    // A missing type gives nullopt, which differs from a type stored with no bytes.
    if (it == data.end()) return std::nullopt;
    return it->second;
  }
  std::string Text() override { return {}; }
};

class FakeAssets final : public services::AssetOps {
 public:
  std::vector<std::string> bases;
  // Handed out by each import until the test changes it, so two imports in a row get the same id.
  ids::AssetID next{0x77, 1};
  vorn::core::errs::Status AttachScriptType(std::span<const NodeID>, std::string_view) override { return {}; }
  bool CopyAssets(std::span<const ids::AssetID>) override { return true; }
  Imported ImportImage(std::string_view folder, std::string_view base, const vorn::format::image::Image&) override {
    bases.emplace_back(base);
    return {next, std::string(folder) + "/" + std::string(base) + ".png", {}};
  }
  std::string ScriptDir(std::string_view) override { return "scripts"; }
};

}  // namespace insp_fakes
