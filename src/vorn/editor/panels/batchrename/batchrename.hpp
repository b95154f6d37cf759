// The Batch Rename dialog: many assets or many scene nodes renamed by one rule (a pattern
// with tokens, an optional find and replace, a case rule and a running number), with a
// preview of every old and new name and the conflicts that block the rename. Assets are
// renamed as one group of file moves (swaps go through temporary names), nodes as one
// history transaction of their scene. Each planned node row keeps its node's identity:
// at apply time the nodes are resolved again, and when the live set changed the rule is
// planned again, so a node never receives another node's name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/project/rename/rename.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::asset::pipeline {
class Pipeline;
}

namespace vorn::editor::panels::batchrename {

namespace errs = vorn::core::errs;
namespace services = vorn::editor::core::services;
namespace rename = vorn::project::rename;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

struct Deps {
  asset::pipeline::Pipeline* Pipeline = nullptr;
  services::DocumentAccess* Docs = nullptr;
  std::function<bool(std::string_view path)> Exists{};  // absent: nothing exists
  // Runs the moves as one undo group of the asset file log.
  std::function<errs::Status(std::vector<core::assetops::FileOp>)> Move{};
  services::Notices* Notices = nullptr;
};

class Dialog {
 public:
  explicit Dialog(Deps d) : d_(std::move(d)) {}

  // Opens for the assets that have a source path; none: stays closed.
  void OpenAssets(ui::core::Context& c, std::span<const AssetID> ids);
  // Opens for nodes of a scene document; no document or no nodes: stays closed.
  void OpenNodes(ui::core::Context& c, uint32_t doc, std::span<const NodeID> nodes);
  bool Active() const { return open_; }
  void Draw(ui::core::Context& c);

  // ---- the steps, as the dialog's fields and buttons run them ----
  rename::Rule& Rule() { return rule_; }
  void SetCase(int i) { caseIdx_ = i, dirty_ = true; }
  void SetNumbers(double start, double step) { start_ = start, step_ = step, dirty_ = true; }
  void Changed() { dirty_ = true; }
  // Plans when the rule changed since the last plan.
  void Replan();
  const std::vector<rename::Row>& Rows() const { return rows_; }
  const std::string& Err() const { return err_; }
  // At least one row changes, none is blocked and the rule is sound.
  bool CanApply() const;
  errs::Status Apply();

 private:
  struct liveNode {
    NodeID ID{};
    rename::Item Item{};
  };
  void reset(ui::core::Context& c);
  void close(ui::core::Context& c);
  std::vector<rename::Item> assetItems() const;
  std::vector<liveNode> liveNodes() const;
  void plan();
  errs::Status applyAssets();
  errs::Status applyNodes();

  Deps d_;
  uint64_t id_ = 0;
  bool open_ = false;
  uint8_t what_ = 0;  // 0 assets, 1 nodes
  std::vector<AssetID> assets_;
  std::vector<std::string> paths_;
  uint32_t doc_ = 0;
  std::vector<NodeID> nodes_;
  std::vector<NodeID> planned_;  // the node of each row, in row order
  rename::Rule rule_{};
  int caseIdx_ = 0;
  double start_ = 1, step_ = 1;
  std::vector<rename::Row> rows_;
  std::string err_;
  bool dirty_ = true;
  float scroll_ = 0;
};

}  // namespace vorn::editor::panels::batchrename
