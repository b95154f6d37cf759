// The particle preset panel: one open ".vnpreset" document with its live preview, buttons
// to save, undo, redo and open the text, the transport, seven quick numeric fields and the
// colour-over-life gradient. Every edit rewrites the document's text as one step of the
// text's own undo history. Only the package's sources and tests include this. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::particles::editor {

struct presetPanel final : vorn::editor::core::workspace::Panel, std::enable_shared_from_this<presetPanel> {
  presetPanel(adapter* owner, vorn::editor::core::document::AssetDocument& doc);
  ~presetPanel() override;

  std::string ID() const override { return id; }
  std::string Title() const override;
  bool Dirty() const override;
  std::string Scope() const override { return "particles.preset"; }
  std::string Icon() const override { return "file.preset"; }
  vorn::editor::core::document::AssetDocument* EditedDocument() override { return doc(); }
  bool ClosesItself() const override { return true; }
  void RequestClose() override;
  void Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) override;

  // Saves through the save validation; false (with an error notice) when refused.
  bool save();
  void close(bool discard);
  void dispose();
  // Gives the component's first field of that name the value (or appends it), rewrites
  // the whole text and records it as one snapshot step, joined to the open one when merge.
  core::errs::Status change(std::string_view field, bool merge, const format::vntext::Value& v);
  // Takes an open drawing's imported frames as the preset's flipbook: one undo step.
  core::errs::Status assignDrawing(vorn::editor::core::document::AssetDocument* drawing);
  // The document while it is still the open one of its asset; null after it was closed.
  vorn::editor::core::document::AssetDocument* doc() const;

  float scroll = 0, height = 0;
  ui::widgets::ScrollState bar;
  adapter* a = nullptr;
  vorn::editor::core::document::AssetDocument* d = nullptr;
  uint32_t docID = 0;
  core::ids::AssetID asset{};
  std::string id, path;
  transport v;
  surface surf;
  GradientEditor grad;
  drawingPicker drawing;
  uint64_t rev = 0;
  uint32_t generation = 0;
  double now = 0;
  bool closed = false;
  std::string gesture;
  // Where the seven quick fields began in the last frame (window units).
  float fieldsTop = 0;

 private:
  void body(vorn::editor::core::services::Frame& f, ui::core::Context& c);
  void readPreview();
  void quickFields(ui::core::Context& c);
};

}  // namespace vorn::modules::particles::editor
