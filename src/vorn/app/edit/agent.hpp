// The editor's agent host: the agent panel's host over one conversation with a coding
// agent back end and the agent bridge. It starts the conversation with the bridge's
// endpoint address, token and instructions, forwards the user's messages, and once per
// frame turns the conversation's events and the bridge's proposals and questions into the
// panel's events, cards and questions; it also keeps the provider settings, lists models,
// checks the connection and describes tool steps. Main thread, except ListModels.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"

namespace vorn::app::agentui::backend {
class Backend;
class Conversation;
}
namespace vorn::app::edit::agentbridge {
class Bridge;
struct Proposal;
}
namespace vorn::editor::core::agentui {
class PlaytestTrust;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::scene::mutate {
struct Change;
}

namespace vorn::app::edit {

namespace aui = vorn::editor::core::agentui;

class agentHost final : public aui::Host,
                        public aui::ProviderHost,
                        public aui::ModelHost,
                        public aui::ModelCatalogHost,
                        public aui::SceneHost,
                        public aui::PlaytestTrustHost,
                        public aui::ImageSender {
 public:
  std::shared_ptr<agentui::backend::Backend> backend;  // handed in; cannot be changed
  std::string dir;
  std::function<core::errs::Result<agentbridge::Bridge*>()> bridgeOf;
  std::function<bool()> bridgeOpen;
  std::function<aui::ProviderSettings(std::string_view)> settings;
  std::function<void(const aui::ProviderSettings&)> save;
  std::shared_ptr<const aui::PlaytestTrust> playtestTrust;

  agentHost();
  ~agentHost() override;

  // ---- Host ----
  void Answer(int64_t question, const std::vector<int64_t>& picked, std::string_view text) override;
  bool AutoApply() override { return auto_; }
  core::errs::Result<std::string> Available(std::string_view command) override;
  aui::Budgets Budgets() override { return budgets_; }
  bool Busy() override { return busy_; }
  void Cancel() override;
  std::vector<aui::Card> Cards(std::vector<aui::Card> into) override;
  void Close() override;
  std::string Command() override;
  std::pair<std::string, std::string> ContextBase() override;
  void Decide(int64_t card, bool apply) override;
  aui::Step Describe(std::string_view tool, std::string_view args, std::string_view result, bool failed) override;
  bool PlanOnly() override { return plan_; }
  std::vector<aui::Event> Poll(std::vector<aui::Event> into) override;
  std::vector<aui::Question> Questions(std::vector<aui::Question> into) override;
  void Reset() override;
  bool Running() override { return conv_ != nullptr; }
  core::errs::Status Send(std::string_view text) override;
  void SetAutoApply(bool on) override;
  void SetBudgets(const aui::Budgets& b) override;
  void SetCommand(std::string_view command) override;
  void SetPlanOnly(bool on) override;
  core::errs::Status Undo(int64_t card) override;

  // ---- the optional parts ----
  std::string Provider() override;
  core::errs::Status SetProvider(std::string_view name) override;
  std::string Effort() override { return current().Effort; }
  std::string Model() override { return current().Model; }
  core::errs::Status SetEffort(std::string_view effort) override;
  core::errs::Status SetModel(std::string_view model) override;
  core::errs::Result<std::vector<aui::ModelOption>> ListModels(vorn::core::wait::Scope* ctx, std::string_view provider,
                                                               std::string_view command) override;
  core::errs::Status CheckConnection() override;
  aui::Connection Diagnostics() override;
  core::errs::Status ExplainScene(std::string_view request) override;
  bool PlaytestTrusted() override;
  core::errs::Status RevokePlaytestTrust() override;
  core::errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) override;

  agentbridge::Bridge* attached() const { return bridge_; }

 private:
  core::errs::Status attach();
  core::errs::Status start();
  bool readable();
  aui::ProviderSettings current();
  void closeConversation();
  aui::Card cardOf(const agentbridge::Proposal& p);

  aui::Connection lastConn_;
  std::map<std::string, std::string> lastTools_;
  bool sceneTurn_ = false, sceneRead_ = false;
  agentbridge::Bridge* bridge_ = nullptr;
  std::unique_ptr<agentui::backend::Conversation> conv_;
  bool busy_ = false, auto_ = false, plan_ = false;
  aui::Budgets budgets_;
  struct cachedCard {
    aui::Card card;
    bool applied = false;  // the applied changes were taken
  };
  std::map<int64_t, cachedCard> static_;
};

// The panel's changes of a proposal's document changes, with the line of script changes.
std::vector<aui::Change> changesOf(const std::vector<scene::mutate::Change>& in);

// The display rows of document changes, in the user's terms (type and field titles, asset
// and node names), for the scene path the changes belong to.
std::vector<aui::Row> changeRows(editor::core::context::Editor* ed, std::string_view scene,
                                 const std::vector<scene::mutate::Change>& changes);
// A step of a tool call, described for the panel.
aui::Step describeStep(editor::core::context::Editor* ed, std::string_view tool, std::string_view args,
                       std::string_view result, bool failed);

// ---- the start-up tables ----

struct templateText {
  std::string NameKey, Name, DocKey, Doc;
};
// The launcher's texts of the project templates, by template id.
const std::map<std::string, templateText, std::less<>>& templateTexts();
// A template's name and description as the launcher shows them: the catalogue's texts,
// replaced by the translated texts of the table where it has keys.
std::pair<std::string, std::string> templateLabel(std::string_view id, std::string_view name, std::string_view doc);
// The text with every asset and node reference replaced by the user's name for it.
std::string readableRefs(editor::core::context::Editor* ed, std::string_view scene, std::string_view text);

}  // namespace vorn::app::edit
