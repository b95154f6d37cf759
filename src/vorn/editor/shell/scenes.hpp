// Scene documents as the shell makes and opens them: saving a scene or a prefab, new
// unsaved scenes, new scene and prefab files (created, imported and opened), and the scene
// picker, a small search over the project's scene files drawn over the workspace. Main
// thread only.
//
// scenes.cpp implements all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/installed.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::project {
struct Project;
}
namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::asset {
class Resolver;
}
namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::editor::core::document {
class Manager;
class SceneDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class Notices;
class Selection;
}  // namespace vorn::editor::core::services
namespace vorn::editor::core::assetfiles {
class Files;
}
namespace vorn::editor::core::prefabs {
class Service;
}
namespace vorn::editor::core::templates {
class Registry;
}

namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class ModalQueue;

// The scene picker's state.
struct scenePicker {
  bool open = false;
  bool focus = false;
  std::string query;
  int64_t sel = 0;
  std::vector<std::string> items;  // scene paths, sorted
  std::vector<int64_t> view;       // positions in items that pass the filter
};

class SceneDocs final : public editor::core::services::SceneFiles {
 public:
  struct Deps {
    editor::core::document::Manager* Docs = nullptr;
    editor::core::services::Selection* Selection = nullptr;
    editor::core::services::Notices* Notices = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    ui::core::Context* UI = nullptr;
    const ModalQueue* Modals = nullptr;  // a shell dialog closes the picker
    project::Project* Project = nullptr;  // its default space decides 2D or 3D
    std::shared_ptr<scene::Types> Types{};
    asset::Resolver* Assets = nullptr;              // new scenes load prefabs through it
    asset::pipeline::Pipeline* Sources = nullptr;   // null: the picker lists nothing
    editor::core::templates::Registry* Templates = nullptr;  // null: new scenes are empty
    editor::core::assetfiles::Files* Files = nullptr;
    editor::core::prefabs::Service* Prefabs = nullptr;  // null: prefabs save as scenes do
    editor::core::context::Editor* Hub = nullptr;        // null: prefabs cannot be placed
  };
  explicit SceneDocs(Deps d) : d_(std::move(d)) {}

  // Saves one scene document: a prefab through the prefab service, others through the
  // document manager.
  errs::Status Save(editor::core::document::SceneDocument* d);
  // A new unsaved scene (2D: a camera; 3D: camera, plane and cube) at a path made unique,
  // active, with the selection cleared.
  errs::Status NewUnsaved(std::string_view path, bool threeD);
  // New scene and prefab files, created, imported and opened; the project's default space
  // decides 2D or 3D.
  errs::Status NewScene(std::string_view path) override;
  errs::Status NewPrefab(std::string_view path) override;
  // One instance of the prefab in the active scene, under the last selected node of that
  // scene or its root, as one undo step; failures are notices.
  void InstantiatePrefab(vorn::core::ids::AssetID prefab, std::string_view name);

  // ---- the scene picker ----
  errs::Status OpenPicker();
  void Filter();
  void Pick(int64_t pos);
  void DrawPicker();
  scenePicker& Picker() { return picker_; }

 private:
  // A default scene: empty, or built from the camera (and plane and cube) templates.
  errs::Result<std::shared_ptr<scene::Scene>> sceneFor(bool threeD, bool prefab);

  Deps d_;
  scenePicker picker_;
};

}  // namespace vorn::editor::shell
