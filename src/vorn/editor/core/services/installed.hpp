// The services the hub holds for parts that are made after it: each is installed once by
// whoever provides it (the shell, a module's editor part, a test) and read through the
// hub by the panels that need it. An absent service (null) means the feature is not
// there; each field of the hub says what its absence does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset::pipeline {
struct SourceEdit;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::format::image {
class Image;
}
namespace vorn::editor::core::context {
struct Batch;
}
namespace vorn::editor::core::document {
class AssetDocument;
}
namespace vorn::asset {
struct SourceMeta;
}

namespace vorn::editor::core::services {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;

// Asset files made by editor parts, recorded in the editor's one asset undo log: a file
// with its bytes (its id, with the failure of its import when that came after the
// write), several steps as one undoable step, and new source files in one import.
class AssetCreation {
 public:
  virtual ~AssetCreation() = default;
  virtual errs::WithPartial<ids::AssetID> CreateFile(std::string_view path, std::string_view bytes) = 0;
  virtual errs::Status Transaction(const std::function<errs::Status()>& fn) = 0;
  virtual errs::Result<std::vector<ids::AssetID>> CreateSources(const std::vector<vorn::asset::pipeline::SourceEdit>& edits) = 0;
};

// New scene and prefab files from the panels' create menus: created, imported and opened.
class SceneFiles {
 public:
  virtual ~SceneFiles() = default;
  virtual errs::Status NewScene(std::string_view path) = 0;
  virtual errs::Status NewPrefab(std::string_view path) = 0;
};

// What the post-processing inspector of a render module lets the views preview: the scene
// whose selected camera with post-processing the game view shows, and the node and effect
// to show bypassed while the inspector holds it.
class PostPreview {
 public:
  virtual ~PostPreview() = default;
  virtual vorn::scene::Scene* CameraPreview() = 0;
  virtual std::pair<ids::NodeID, std::string> EffectPreview() = 0;
};

// The source art of image assets (a render module's): an asset's image content as 8-bit
// straight-alpha pixels with its representation's name, and whether and how its source art
// opens for editing.
class SourceArt {
 public:
  virtual ~SourceArt() = default;
  virtual errs::Result<std::pair<vorn::format::image::Image, std::string>> ImageContent(ids::AssetID id,
                                                                                  std::string_view repr) = 0;
  virtual bool CanEditSourceArt(ids::AssetID id) = 0;
  virtual errs::Status EditSourceArt(ids::AssetID id) = 0;
};

// The panels the hub's navigation and the panels' links lead to (the shell's). This base is
// also the editor without them: every link leads nowhere, and the two questions say so.
class PanelLinks {
 public:
  virtual ~PanelLinks() = default;
  // The Problems panel with a filter, the documentation at a page and query, the project
  // settings at a page, the Event Monitor at a play frame.
  virtual void ShowProblems(std::string_view filter) {}
  virtual void ShowDocs(std::string_view page, std::string_view query) {}
  virtual void ShowSettings(std::string_view page) {}
  virtual void ShowEvents(uint64_t frame) {}
  // The asset browser: whether there is one, a path shown in it, the folder new assets go
  // to (empty: none), the data asset inspected and the uses of an asset.
  virtual bool CanReveal() { return false; }
  virtual void RevealPath(std::string_view path) {}
  virtual std::string AssetFolder() { return {}; }
  virtual void InspectAsset(ids::AssetID id) {}
  virtual void FindAssetUses(ids::AssetID id) {}
  // Whether FindAssetUses leads anywhere.
  virtual bool CanFindAssetUses() { return false; }
  // The script editor: whether there is one, and a script opened at a line.
  virtual bool CanOpenScript() { return false; }
  virtual void OpenScript(std::string_view path, int64_t line) {}
};

// Told of each batch of outside asset changes before the loader swaps it in (the prefab
// service, which refreshes open instances): the returned step runs after the swap.
class SwapWatcher {
 public:
  virtual ~SwapWatcher() = default;
  virtual std::function<void()> BeforeSwap(const context::Batch& b) = 0;
};

// What opens an asset that only the read-only handler can show (the shell's document
// handlers: the generic asset panel).
class AssetFallback {
 public:
  virtual ~AssetFallback() = default;
  virtual errs::Status OpenFallback(document::AssetDocument* doc) = 0;
};

// Where the asset previews run: their work off the main thread, their results on it, and
// the graphics context's generation and whether it is lost.
class PreviewRunner {
 public:
  virtual ~PreviewRunner() = default;
  virtual void Submit(std::function<void()> fn) = 0;
  virtual void OnMain(std::function<void()> fn) = 0;
  virtual std::pair<uint64_t, bool> Device() = 0;
};

// The import form and sprite-sheet slicer of a texture, drawn inside the image editor's
// inspector (the shell's); absent: the inspector offers no slicing.
class SpriteSlicer {
 public:
  virtual ~SpriteSlicer() = default;
  virtual void Draw(ids::AssetID id, const asset::SourceMeta& meta) = 0;
};

// Where a caught fault of a panel, an extension or a play step is written down (the editor
// host's crash bundles); absent: nowhere.
class CrashSink {
 public:
  virtual ~CrashSink() = default;
  virtual void Crash(std::string_view label, std::string_view fault, std::string_view stack) = 0;
};

}  // namespace vorn::editor::core::services
