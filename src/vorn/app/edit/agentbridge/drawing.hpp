// The bridge's file steps: project files changed through the asset pipeline's journalled
// source transaction, hot-reloaded into the editor; and an approved drawing as one such
// step that refuses to overwrite unsaved editor buffers or, undone, a file changed since.
#pragma once

#include <string>
#include <vector>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/history/history.hpp"

namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::app::edit::agentbridge {

// The edits applied forward or in reverse, the batch hot-reloaded and the open scripts
// checked against the disk.
vorn::core::errs::Status applySourceEdits(editor::core::context::Editor* ed,
                                          std::vector<asset::pipeline::SourceEdit> edits, bool reverse);

class drawingCommand final : public editor::core::history::Command {
 public:
  drawingCommand(std::string label, editor::core::context::Editor* ed, std::vector<asset::pipeline::SourceEdit> edits)
      : label_(std::move(label)), ed_(ed), edits_(std::move(edits)) {}
  vorn::core::errs::Status Do(editor::core::history::Target*) override { return apply(false); }
  std::string Label() const override { return label_; }
  bool Merge(editor::core::history::Command&) override { return false; }
  vorn::core::errs::Status Undo(editor::core::history::Target*) override { return apply(true); }

  vorn::core::errs::Status check(bool reverse) const;
  vorn::core::errs::Status apply(bool reverse);
  // From now on only the drawn files and their ".meta" files are undone and redone.
  void keepOnly(const std::vector<std::string>& files);

 private:
  std::string label_;
  editor::core::context::Editor* ed_;
  std::vector<asset::pipeline::SourceEdit> edits_;
};

}  // namespace vorn::app::edit::agentbridge
