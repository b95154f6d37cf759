// The Assets panel as the shell builds it: over the editor's one asset file log, the
// pipeline, the preview service (reached once it exists), the hub's documents, selection,
// notices and navigation, the scene operations, the prefab service, the reference service
// and the favourites; a click inspects the asset under the Assets menu's rule. The Batch
// Rename dialog beside it, for the panel's assets and the selected nodes.
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/batchrename/batchrename.hpp"
#include "vorn/editor/panels/favorites/favorites.hpp"
#include "vorn/editor/panels/references/references.hpp"
#include "vorn/editor/panels/search/search.hpp"
#include "vorn/editor/shell/search.hpp"
#include "vorn/editor/shell/assets.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/panels/vcsdiff/vcsdiff.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/shell/links.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;

namespace {

// The preview service as the Assets panel asks it; the service is made after the panel,
// so every call looks it up and answers "nothing yet" without it.
class shellAssetThumbs final : public panels::assets::Thumbs {
 public:
  explicit shellAssetThumbs(const std::shared_ptr<core::preview::Service>& s) : s_(s) {}
  std::pair<core::services::TextureRegion, bool> Get(const asset::pipeline::AssetInfo& a) override {
    return s_ ? s_->Get(a) : std::pair<core::services::TextureRegion, bool>{};
  }
  void Prefetch(const asset::pipeline::AssetInfo& a) override {
    if (s_) s_->Prefetch(a);
  }
  std::pair<core::services::TextureRegion, bool> ByID(vorn::core::ids::AssetID id) override {
    return s_ ? s_->ByID(id) : std::pair<core::services::TextureRegion, bool>{};
  }
  std::pair<vorn::core::ids::AssetID, bool> HoverFrame(vorn::core::ids::AssetID id, double t) override {
    return s_ ? s_->HoverFrame(id, t) : std::pair<vorn::core::ids::AssetID, bool>{};
  }
  std::string_view Role(vorn::core::ids::AssetID id) override { return s_ ? std::string_view(s_->Role(id)) : ""; }
  std::string_view Reason(vorn::core::ids::AssetID id) override { return s_ ? std::string_view(s_->Reason(id)) : ""; }
  bool RefreshSources() override { return s_ && s_->RefreshSources(); }
  std::vector<asset::pipeline::AssetInfo> SourceFiles() override {
    return s_ ? s_->SourceFiles() : std::vector<asset::pipeline::AssetInfo>{};
  }
  void Forget(vorn::core::ids::AssetID id) override {
    if (s_) s_->Forget(id);
  }
  std::span<const std::string> Lines(const asset::pipeline::AssetInfo& a) override {
    return s_ ? s_->Lines(a) : std::span<const std::string>{};
  }

 private:
  const std::shared_ptr<core::preview::Service>& s_;
};

}  // namespace

void App::makeAssetsPanel() {
  // A host that brings its own asset browser keeps it.
  if (opt_.AssetsPanel != nullptr) return;
  assetThumbs_ = std::make_unique<shellAssetThumbs>(previews_);
  auto* ctx = ctx_.get();
  panels::assets::Deps d;
  d.Files = files_.get();
  d.Pipeline = opt_.Sources;
  d.Thumbs = assetThumbs_.get();
  d.Docs = ctx;
  d.Selection = ctx;
  d.Scenes = sceneOps_.get();
  d.Prefabs = prefabs_.get();
  d.Commands = cmds_.get();
  d.Notices = ctx;
  d.Nav = ctx;
  d.Project = opt_.Project;
  d.Schema = opt_.Types != nullptr ? opt_.Types->Schema() : nullptr;
  d.Refs = refs_.get();
  d.Inspect = [this](vorn::core::ids::AssetID id) {
    if (assetMenu_) assetMenu_->Clicked(id);
  };
  d.Viewable = [ctx](std::string_view kind) { return ctx->AssetViews.contains(kind); };
  d.CreateActions = [ctx] {
    return ctx->CreateActions != nullptr ? ctx->CreateActions->All() : std::vector<core::services::CreateAction>{};
  };
  batchRename_ = std::make_unique<panels::batchrename::Dialog>(panels::batchrename::Deps{
      .Pipeline = opt_.Sources,
      .Docs = ctx,
      .Exists = [files = files_.get()](std::string_view path) { return files->Exists(path); },
      .Move =
          [this](std::vector<core::assetops::FileOp> ops) {
            auto st = files_->Apply(std::move(ops));
            if (assets_) assets_->Relist();
            return st;
          },
      .Notices = ctx});
  d.BatchRename = [this](const std::vector<vorn::core::ids::AssetID>& ids) { batchRename_->OpenAssets(*ui_, ids); };
  // "Compare with HEAD": the scene differences of the file against its committed text.
  d.Compare = [this](std::string_view path) {
    if (!diff_) return;
    ws_->Show(diff_->ID());
    diff_->Show(path);
  };
  d.ImportFile = [this](std::string_view folder) { importAssetFile(std::string(folder)); };
  // The References panel; the task queue is given once the shell has made it.
  references_ = std::make_shared<panels::references::Panel>(panels::references::Deps{
      .Refs = refs_.get(),
      .Pipeline = opt_.Sources,
      .Docs = ctx,
      .Selection = ctx,
      .Nav = ctx,
      .Notices = ctx,
      .Delete = [this](const std::vector<vorn::core::ids::AssetID>& ids) { assets_->DeleteNow(ids); },
      .Show = [this](vorn::core::ids::AssetID id) { showReferences(id, {}); },
      .ShowHierarchy = [this] { ws_->Show("hierarchy"); }});
  missingRefs_ = std::make_shared<panels::references::Missing>(references_->Dependencies());
  // The favourites store is given once the shell has loaded it.
  favoritesPanel_ = std::make_shared<panels::favorites::Panel>(panels::favorites::Deps{
      .Env = {.Pipeline = ctx->Pipeline,
              .Docs = docs_.get(),
              .Selection = ctx->SelectionState(),
              .Commands = cmds_.get(),
              .Nav = ctx,
              .ShowHierarchy = [this] { ws_->Show("hierarchy"); }},
      .Notices = ctx});
  d.ShowReferences = [this](vorn::core::ids::AssetID id, const std::vector<vorn::core::ids::AssetID>& deleting) {
    showReferences(id, deleting);
  };
  // Search Everywhere, unless the host brings its own overlay.
  if (opt_.Search == nullptr) {
    panels::search::Deps sd{.Pipeline = opt_.Sources,
                            .SourceFiles = [this] {
                              return previews_ ? previews_->SourceFiles() : std::vector<asset::pipeline::AssetInfo>{};
                            },
                            .Docs = ctx,
                            .Selection = ctx,
                            .Commands = cmds_.get(),
                            .Notices = ctx,
                            .Nav = ctx,
                            .Env = favoritesPanel_->Dependencies().Env};
    sd.Thumbs = previews_.get();  // also given when the preview service is made later
    sd.Symbols = [ctx] { return ctx->Code != nullptr ? ctx->Code->Symbols() : std::vector<core::services::SearchItem>{}; };
    searchOverlay_ = std::make_unique<panels::search::Overlay>(std::move(sd));
    searchOverlay_->ShowHierarchy = [this] { ws_->Show("hierarchy"); };
    searchOverlay_->SetContext(ui_.get());
    opt_.Search = searchOverlay_.get();
    if (search_) search_->SetOverlay(searchOverlay_.get());
  }
  assets_ = std::make_shared<panels::assets::Panel>(std::move(d));
  // A prefab from the asset menu goes under the selected node of the active scene, or its
  // root; a missing template is a warning, a failure an error notice.
  assets_->Instantiate = [this](vorn::core::ids::AssetID prefab, std::string_view name) {
    InstantiatePrefab(prefab, name);
  };
  opt_.AssetsPanel = assets_.get();
}

void App::importAssetFile(const std::string& folder) {
  const project::Project* project = opt_.Project;
  const void* pipeline = opt_.Pipeline;
  auto finish = [this, project, pipeline, folder](std::string_view text) {
    if (opt_.Project != project || opt_.Pipeline != pipeline) {
      ctx_->Notify(ctxns::LevelError,
                   i18n::Tr("editor.assets.import_project_changed", "The project changed before import completed."));
      return;
    }
    const std::string path(vorn::core::strs::TrimSpace(text));
    if (!path.empty() && assets_) assets_->ImportFiles({path}, folder);
  };
  if (auto pick = core::sysopen::Picker(eng_ != nullptr ? eng_->Window() : nullptr, platform::DialogKind::OpenFile, "", "")) {
    pick(project != nullptr ? project->Root : std::string(), finish);
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.assets.import_file", "Import File…");
  q.Fields = {i18n::Tr("editor.assets.external_file_path", "File path")};
  q.Values = {""};
  q.Buttons = {i18n::Tr("editor.art.import_action", "Import"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Submit = [finish](const std::vector<std::string>& v) {
    if (!v.empty()) finish(v[0]);
  };
  ctx_->Ask(std::move(q));
}

void App::showReferences(vorn::core::ids::AssetID id, const std::vector<vorn::core::ids::AssetID>& deleting) {
  if (!references_) return;
  ws_->Show("references");
  references_->Show(id, deleting);
}

errs::Status App::registerAssetPanels() {
  if (!batchRename_) return {};
  static constexpr uint16_t kF12 = 69;
  if (assets_)
    if (auto st = cmds_->Register({.ID = "assets.find_references",
                                   .Name = "Find References",
                                   .Category = "Assets",
                                   .Shortcut = {kF12, cmdns::ModShift},
                                   .Icon = "panel.references",
                                   .Order = 220,
                                   .Enabled = [this] { return assets_->Selection().size() == 1; },
                                   .Run = [this]() -> errs::Status {
                                     if (const auto sel = assets_->Selection(); sel.size() == 1) showReferences(sel[0], {});
                                     return {};
                                   }});
        !st)
      return st;
  // Offered for several nodes (renaming one is F2's); the action itself takes any
  // selection of the active scene, each time with the rule reset to "{name}".
  return cmds_->Register({.ID = "edit.batch_rename",
                          .Name = "Batch Rename Nodes…",
                          .Category = "Edit",
                          .Icon = "edit.batch_rename",
                          .Order = 405,
                          .Enabled = [this] { return ctx_->Doc() != nullptr && ctx_->Selected().size() > 1; },
                          .Run = [this]() -> errs::Status {
                            const auto sel = ctx_->Selected();
                            if (ctx_->Doc() == nullptr || sel.empty()) return {};
                            batchRename_->OpenNodes(*ui_, ctx_->Doc()->ID, sel);
                            return {};
                          }});
}

}  // namespace vorn::editor::shell
