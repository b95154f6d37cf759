// The Assets menu's repair of the project's ".meta" files: what would change is shown
// first, the repair runs only when the user confirms.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

std::string metaRepairMessage(const std::vector<MetaIssue>& issues) {
  std::string msg;
  for (size_t i = 0; i < issues.size() && i < 8; ++i) {
    const auto& is = issues[i];
    switch (is.Kind) {
      case 0: msg += "create " + is.Path + ".meta"; break;
      case 1: msg += "delete " + is.Path; break;
      case 2: msg += "give " + is.Path + " a new asset id"; break;
      default: msg += "drop the indexed asset ID for " + is.Path; break;
    }
    msg += "\n";
  }
  if (issues.size() > 8) msg += "and " + std::to_string(issues.size() - 8) + " more";
  return msg;
}

errs::Status App::registerMeta() {
  if (!opt_.MetaIssues || !opt_.RepairMeta) return {};
  return cmds_->Register({.ID = "assets.repair_meta",
                          .Name = "Repair Meta Files\u2026",
                          .Category = "Assets",
                          .Order = 300,
                          .Enabled = [this] { return !opt_.MetaIssues().empty() && !opt_.SharedIndex; },
                          .Run = [this] { return repairMeta(); }});
}

errs::Status App::repairMeta() {
  // The list the user confirms, not whatever a later scan finds.
  std::vector<MetaIssue> issues = opt_.MetaIssues();
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.repair_meta_files", "Repair meta files");
  q.Message = metaRepairMessage(issues);
  q.Buttons = {i18n::Tr("editor.shell.repair", "Repair"), i18n::Tr("editor.shell.cancel", "Cancel")};
  q.Then = [this, issues](int b) {
    if (b != 0) return;
    auto n = opt_.RepairMeta(issues);
    ++ctx_->AssetRev;
    if (!n) {
      ctx_->Notify(ctxns::LevelError, n.error().Text());
      return;
    }
    ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.repaired_n_meta_issue_s", "Repaired {n} meta issue(s)",
                                            {i18n::Int("n", *n)}));
  };
  ctx_->Ask(std::move(q));
  return {};
}

}  // namespace vorn::editor::shell
