// The scene and asset operations that panels hold as two small contracts, implemented by
// one object that forwards each call to the template placement or to the asset
// operations. It adds no policy of its own: only the fixed mapping, the scene root and
// appended index of the point forms, and the hook through which the shell plugs the
// create-node palette in.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/editor/core/services/services.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::assetops {
class Ops;
}

namespace vorn::editor::core::sceneops {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
using vorn::core::mathx::Vec2;
using vorn::core::mathx::Vec3;

using CreateHook = std::function<void(ids::NodeID parent, const templates::Place& place, std::optional<Vec2> screen,
                                      std::function<void(std::span<const ids::NodeID>)> done)>;

class Ops final : public services::SceneOps, public services::AssetOps {
 public:
  // files is the asset files service's undo log; scene renames are recorded in it.
  Ops(context::Editor& ed, assetops::Ops* files) : ctx(ed), files(files) {}

  void SetCreate(CreateHook hook) { create = std::move(hook); }

  // ---- SceneOps ----
  void AttachScript(std::span<const ids::NodeID> nodes, ids::AssetID script) override;
  void Create(ids::NodeID parent, const templates::Place& place, std::optional<Vec2> screen,
              std::function<void(std::span<const ids::NodeID>)> done) override;
  errs::Status Instantiate(const templates::Template& t, ids::NodeID parent, int64_t index) override;
  errs::Status InstantiateAt(const templates::Template& t, std::optional<Vec2> at) override;
  errs::Status InstantiateAt3(const templates::Template& t, Vec3 at) override;
  void RenameScene(document::SceneDocument* doc) override;
  void SaveSceneAs(document::SceneDocument* doc) override;

  // ---- AssetOps ----
  errs::Status AttachScriptType(std::span<const ids::NodeID> nodes, std::string_view type) override;
  bool CopyAssets(std::span<const ids::AssetID> assets) override;
  Imported ImportImage(std::string_view folder, std::string_view base, const format::image::Image& img) override;
  std::string ScriptDir(std::string_view type) override;

 private:
  context::Editor& ctx;
  assetops::Ops* files;
  CreateHook create;
};

}  // namespace vorn::editor::core::sceneops
