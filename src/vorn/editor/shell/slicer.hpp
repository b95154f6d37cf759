// The texture section of the shell: the import form (filter, sRGB, mipmaps, atlas group,
// atlas padding, edge extrusion) and the sprite-sheet slicer, which cuts the image along
// a grid or around opaque islands and writes the frames into the texture's metadata. Each
// change is one undoable edit of the metadata document. The shell installs it as the
// texture asset view (when no module has one) and as the hub's sprite slicer, which the
// image editor's inspector calls. Main thread only.
//
// slicer.cpp implements all of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/slice/slice.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class AssetDocument;
}
namespace vorn::scene::mutate {
struct Op;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// The import settings as the form edits them.
struct ImportForm {
  int Filter = 0;  // 0 nearest, 1 linear
  bool SRGB = true;
  bool Mips = false;
  std::string Atlas;
  int32_t Padding = 2;
  bool Extrude = true;
  friend bool operator==(const ImportForm&, const ImportForm&) = default;
};
ImportForm formOf(const asset::ImportSettings& s);
// Every existing setting, then the form's six (a negative padding written as 0).
asset::ImportSettings formSettings(const ImportForm& f, const asset::ImportSettings& base);

// The slicer's state for one sheet.
struct SliceState {
  vorn::core::ids::AssetID Sheet{};
  uint64_t AssetRevision = 0;
  int Mode = 0;  // 0 grid, 1 alpha
  std::array<int32_t, 2> Cell{}, Offset{}, Padding{};
  int32_t Count = 0, Thresh = 8;
  int64_t W = 0, H = 0;
  std::vector<uint8_t> Px;
  std::vector<core::slice::Rect> Rects;
  std::array<int32_t, 9> Of{};
  std::string Info;
  ImportForm Imp, Base;

  // The cells for the current inputs, recomputed only when one of them changed.
  const std::vector<core::slice::Rect>& Plan();
};

class Slicer final : public editor::core::services::SpriteSlicer {
 public:
  explicit Slicer(editor::core::context::Editor* hub) : hub_(hub) {}

  // The texture asset view (unless one is registered) and the hub's sprite slicer.
  void Install();
  // The asset view: the document's heading, then the body.
  void View(vorn::core::ids::AssetID id);
  // The import form and the slicer for a parsed metadata.
  void Body(vorn::core::ids::AssetID id, const asset::SourceMeta& meta);
  void Draw(vorn::core::ids::AssetID id, const asset::SourceMeta& meta) override { Body(id, meta); }

  // The held state for this sheet, rebuilt for another sheet or a new asset revision.
  SliceState& Setup(vorn::core::ids::AssetID id, const std::string& path, const asset::SourceMeta& meta);
  // Writes frames for the cells (none: every frame removed) as one "Slice image" step.
  errs::Status ApplySlice(vorn::core::ids::AssetID id, const std::string& path,
                          std::span<const asset::SourceFrame> existing, std::span<const core::slice::Rect> cells);
  // Writes the changed import settings as one "Texture import settings" step.
  errs::Status ApplyImport(vorn::core::ids::AssetID id, const asset::ImportSettings& next);
  const SliceState& State() const { return state_; }

 private:
  errs::Result<editor::core::document::AssetDocument*> document(vorn::core::ids::AssetID id);
  errs::Status mutate(vorn::core::ids::AssetID id, std::string_view label, std::span<const scene::mutate::Op> ops);
  void importSection(vorn::core::ids::AssetID id, const asset::SourceMeta& meta);
  void drawSheet(vorn::core::ids::AssetID id, const asset::SourceMeta& meta, float x, float y, float w, float h);

  editor::core::context::Editor* hub_;
  SliceState state_;
  bool held_ = false;
};

}  // namespace vorn::editor::shell
