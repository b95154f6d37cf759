// The Assets menu's repair of the project's ".meta" files: what would change is shown
// first, the repair runs only when the user confirms.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/shell/assets.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

namespace ctxns = vorn::editor::core::context;

// Builds the text of the confirm dialog: one line for each of the first eight issues, then a count
// of the rest. Ten issues give eight lines and "and 2 more"; an empty list gives an empty text.
std::string metaRepairMessage(const std::vector<MetaIssue>& issues) {
  std::string msg;
  for (size_t i = 0; i < issues.size() && i < 8; ++i) {
    const auto& is = issues[i];
    const i18n::Arg path[] = {i18n::Str("path", is.Path)};
    switch (is.Kind) {
      case 0: msg += i18n::Tr("editor.shell.meta_create", "create {path}.meta", path); break;
      case 1: msg += i18n::Tr("editor.shell.meta_delete", "delete {path}", path); break;
      case 2: msg += i18n::Tr("editor.shell.meta_new_id", "give {path} a new asset id", path); break;
      default: msg += i18n::Tr("editor.shell.meta_drop_id", "drop the indexed asset ID for {path}", path); break;
    }
    msg += "\n";
  }
  if (issues.size() > 8)
    msg += i18n::Tr("editor.shell.meta_more", "and {n} more", {i18n::Int("n", int64_t(issues.size() - 8))});
  return msg;
}

errs::Status AssetMenu::RegisterRepair() {
  // The command is registered only when the scan and the repair are both supplied; lacking either
  // still counts as success.
  if (!d_.MetaIssues || !d_.RepairMeta) return {};
  return d_.Commands->Register({.ID = "assets.repair_meta",
                                .Name = "Repair Meta Files\u2026",
                                .Category = "Assets",
                                .Order = 300,
                                .Enabled = [this] { return !d_.MetaIssues().empty() && !d_.SharedIndex; },
                                .Run = [this] { return repair(); }});
}

// Success here only means that the question was asked. The outcome of the repair reaches the user
// later, as a notice.
errs::Status AssetMenu::repair() {
  // The list the user confirms, not whatever a later scan finds.
  std::vector<MetaIssue> issues = d_.MetaIssues();
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.repair_meta_files", "Repair meta files");
  q.Message = metaRepairMessage(issues);
  q.Buttons = {i18n::Tr("editor.shell.repair", "Repair"), i18n::Tr("editor.shell.cancel", "Cancel")};
  // The callback runs after this method has returned, so it holds its own copy of the list, and
  // the menu object must outlive the question.
  q.Then = [this, issues](int b) {
    if (b != 0) return;
    auto n = d_.RepairMeta(issues);
    // The revision goes up before the result is checked, so a failed repair counts as an asset
    // change too.
    ++d_.Hub->AssetRev;
    if (!n) {
      d_.Hub->Notify(ctxns::LevelError, n.error().Text());
      return;
    }
    d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.repaired_n_meta_issue_s", "Repaired {n} meta issue(s)",
                                              {i18n::Int("n", *n)}));
  };
  d_.Hub->Ask(std::move(q));
  return {};
}

}  // namespace vorn::editor::shell
