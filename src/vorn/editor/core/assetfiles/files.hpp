// The asset files service: the editor's one asset file undo log and every file
// operation the panels use, bound to the editor; import of outside files (routed first
// to the handlers module editor parts registered) and reimport of one asset. A Files
// made with only an editor is a valid, separate service with a log of its own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/services/installed.hpp"

namespace vorn::editor::core::services {
class DataClipboard;
}

namespace vorn::editor::core::assetfiles {

namespace errs = vorn::core::errs;
namespace assetops = vorn::editor::core::assetops;
using assetops::AssetID;
using assetops::FileOp;
using assetops::SourceEdit;
using context::Editor;

class Files final : public services::AssetCreation {
 public:
  explicit Files(Editor* ed) : ctx_(ed) {}

  assetops::Ops& History() { return ops_; }
  services::DataClipboard* Clipboard() const;
  bool ScriptEditor() const;
  bool CanNewScene() const;
  bool CanNewPrefab() const;
  errs::Status NewScene(std::string_view path) const;
  errs::Status NewPrefab(std::string_view path) const;

  errs::Status Apply(std::vector<FileOp> ops) { return ops_.Apply(*ctx_, std::move(ops)); }
  errs::Status Undo() { return ops_.Undo(*ctx_); }
  errs::Status Redo() { return ops_.Redo(*ctx_); }
  bool CanUndo() const { return ops_.CanUndo(); }
  bool CanRedo() const { return ops_.CanRedo(); }
  errs::Status Transaction(const std::function<errs::Status()>& fn) override { return ops_.Transaction(*ctx_, fn); }
  errs::WithPartial<AssetID> CreateFile(std::string_view path, std::string_view bytes) override {
    return ops_.CreateFile(*ctx_, path, bytes);
  }
  errs::Result<std::vector<AssetID>> CreateSources(const std::vector<SourceEdit>& edits) override {
    return ops_.CreateSources(*ctx_, edits);
  }

  errs::Status EnsureDir(std::string_view folder) { return assetops::EnsureDir(*ctx_, folder); }
  bool Exists(std::string_view path) { return assetops::Exists(*ctx_, path); }
  std::string UniqueFile(std::string_view folder, std::string_view base, std::string_view ext) {
    return assetops::UniqueFile(*ctx_, folder, base, ext);
  }
  std::string NextNumbered(std::string_view folder, std::string_view prefix, std::string_view sep, std::string_view ext) {
    return assetops::NextNumbered(*ctx_, folder, prefix, sep, ext);
  }
  errs::Status Delete(std::span<const AssetID> ids) { return assetops::Delete(*ctx_, ids); }
  errs::Status DeleteDir(std::string_view folder) { return assetops::DeleteDir(*ctx_, folder); }
  errs::WithPartial<AssetID> Duplicate(const AssetID& id) { return assetops::Duplicate(*ctx_, id); }
  errs::Status MoveFile(const AssetID& id, std::string_view from, std::string_view to) {
    return assetops::MoveFile(*ctx_, id, from, to);
  }
  errs::Result<std::string> CreateScript(std::string_view folder, std::string_view typeName) {
    return assetops::CreateScript(*ctx_, folder, typeName);
  }
  std::string PackageOf(std::string_view folder) const;
  errs::WithPartial<AssetID> CreatePNG(std::string_view path, const format::image::Image& img) {
    return assetops::CreatePNG(*ctx_, path, img);
  }
  std::vector<std::string> CopyAssets(std::span<const AssetID> ids) { return assetops::CopyAssets(*ctx_, ids); }
  std::vector<std::string> AbsPaths(std::span<const AssetID> ids) { return assetops::AbsPaths(*ctx_, ids); }
  bool CanPaste() { return assetops::CanPaste(*ctx_); }
  std::optional<std::vector<std::string>> ClipboardFiles() { return assetops::ClipboardFiles(*ctx_); }
  std::optional<format::image::Image> ClipboardImage();
  bool SetClipboardFiles(const std::vector<std::string>& paths) { return assetops::SetClipboardFiles(*ctx_, paths); }
  void SetStartup(const AssetID& scene, std::string_view path) { assetops::SetStartup(*ctx_, scene, path); }

  // Copies and imports outside files into the folder; files whose extension a
  // registered handler claims go to it after the pipeline's own import. The identities
  // imported come back also with the error of a partial import; copied files stay.
  errs::WithPartial<std::vector<AssetID>> ImportExternal(std::span<const std::string> paths,
                                                              std::string_view folder);
  errs::Status Reimport(const AssetID& id);

 private:
  Editor* ctx_;
  assetops::Ops ops_;
};

}  // namespace vorn::editor::core::assetfiles
