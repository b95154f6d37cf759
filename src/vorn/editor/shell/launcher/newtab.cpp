// The New Project tab: default names, the target check, creation and its drawing.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/shell/launcher/internal.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::launcher {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace w = vorn::ui::widgets;

namespace {

// lstat: 0 exists, ENOENT absent, another errno a failure to tell.
int launcherLstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return 0;
  return errno;
}

}  // namespace

std::string nextProjectName(const std::string& folder) {
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? std::string("new-game") : "new-game-" + std::to_string(n);
    const int e = launcherLstat((fs::path(folder) / name).string());
    if (e == ENOENT) return name;
    if (e != 0) return "new-game";
  }
}

errs::Result<std::string> projectTarget(const std::string& parent, std::string_view typed) {
  const std::string name(strs::TrimSpace(typed));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || fs::path(name).filename().string() != name)
    return std::unexpected(
        errs::Plain(i18n::Tr("launcher.invalid_project_name", "Enter a project name without path separators.")));
  const std::string target = (fs::path(parent) / name).string();
  const int e = launcherLstat(target);
  if (e == ENOENT) return target;
  if (e != 0) return std::unexpected(errs::Plain(target + ": " + std::strerror(e)));
  return std::unexpected(
      errs::Plain(i18n::Tr("launcher.project_folder_exists", "A file or folder with this name already exists.")));
}

errs::Result<std::string> Launcher::Create(const std::string& folder, const std::string& tmpl,
                                           const std::string& module, const std::string& example) {
  return create(CreateRequest{.Dir = folder,
                              .Template = tmpl,
                              .Module = module,
                              .Example = example,
                              .Native = native_ && opt_.NativeHint.empty() && example.empty()});
}

errs::Result<std::string> Launcher::create(const CreateRequest& req) {
  errs::Result<std::string> made = std::unexpected(errs::Plain("project creation is not available"));
  if (opt_.CreateWith) {
    made = opt_.CreateWith(req);
  } else if (opt_.Create) {
    made = opt_.Create(req.Dir, req.Template, req.Module, req.Example);
  }
  if (!made) {
    err_ = made.error().Text();
    return made;
  }
  if (ws_ > 0 && size_t(ws_) < opt_.Workspaces.size()) {
    // A fresh record: its defaults are the new project's (grid, autosave and the code
    // view aids on, the usual snap steps).
    core::state::Editor st;
    st.Workspace = opt_.Workspaces[size_t(ws_)].ID;
    if (auto saved = core::state::Save(*made, st); !saved)
      err_ = i18n::Tr("launcher.workspace_not_saved",
                      "The project was created, but its workspace was not saved: {error}",
                      {i18n::Str("error", saved.error().Text())});
  }
  choose(*made);
  return made;
}

void Launcher::location(ui::core::Context& c) {
  const auto [label, field] = w::FieldRects(c, i18n::Tr("launcher.location", "Location"));
  (void)label;
  const std::string browse = i18n::Tr("launcher.browse", "Browse…");
  float fw = field.W;
  if (opt_.PickFolder) {
    const float bw = c.TextSize(browse).X + 20;
    fw -= bw + 4;
    if (w::ButtonRect(c, c.ID("new.pick"), browse, Rect{field.X + field.W - bw, field.Y, bw, field.H}))
      opt_.PickFolder(dir_, [this](std::string folder) {
        dir_ = std::move(folder);
        if (autoName_) name_ = nextProjectName(dir_);
      });
  }
  w::TextFieldRect(c, c.ID("new.dir"), dir_, true, field.X, field.Y, std::max(0.0f, fw), field.H);
}

void Launcher::nativeRow(ui::core::Context& c) {
  if (opt_.NativeHint.empty()) {
    w::Checkbox(c, i18n::Tr("launcher.native_go_code", "Native C++ code"), native_);
    return;
  }
  const Rect row = c.Cursor().Next(c.Cursor().RowH);
  float bw = 0;
  if (opt_.OpenURL) {
    const std::string label = i18n::Tr("launcher.get_go", "Get a Compiler");
    bw = c.TextSize(label).X + 20;
    if (w::ButtonRect(c, c.ID("new.go"), label, Rect{row.X + row.W - bw, row.Y, bw, row.H}))
      if (auto st = opt_.OpenURL("https://gcc.gnu.org/install/"); !st) err_ = st.error().Text();
  }
  c.PushClip(Rect{row.X, row.Y, std::max(0.0f, row.W - bw - 8), row.H});
  c.Text(opt_.NativeHint, row.X, c.TextY(row), c.Theme.TextDim);
  c.PopClip();
}

void Launcher::newTab(ui::core::Context& c) {
  const auto& templates = opt_.Templates;
  grid(c, int(templates.size()), [&](int i, Rect r) {
    const launcher::Template& t = templates[size_t(i)];
    if (card(c, c.ID("tmpl/" + t.ID), r, t.Name, t.Description, t.Icon, "template:" + t.ID, t.Preview, i == tmpl_,
             false))
      tmpl_ = i;
  });
  if (tmpl_ >= 0 && size_t(tmpl_) < templates.size()) {
    const launcher::Template& t = templates[size_t(tmpl_)];
    heading(c, t.Name);
    w::LabelWrapped(c, t.Description, true);
    if (!t.Files.empty()) {
      std::string files;
      for (const std::string& f : t.Files) files += (files.empty() ? "" : ", ") + f;
      w::LabelWrapped(c, i18n::Tr("launcher.contains", "Contains: {files}", {i18n::Str("files", files)}), true);
    }
  }
  heading(c, i18n::Tr("launcher.project", "Project"));

  const ui::core::ID nameID = c.ID("new.name");
  if (autoName_ && c.Focus() != nameID) name_ = nextProjectName(dir_);
  {
    const Rect field = w::Field(c, i18n::Tr("launcher.name", "Name"));
    if (w::TextFieldRect(c, nameID, name_, true, field.X, field.Y, field.W, field.H).Edited) autoName_ = false;
  }
  const std::string dirBefore = dir_;
  location(c);
  if (autoName_ && dir_ != dirBefore) name_ = nextProjectName(dir_);
  {
    const ui::core::ID moduleID = c.ID("new.module");
    const Rect field = w::Field(c, i18n::Tr("launcher.module", "Module"));
    w::TextFieldRect(c, moduleID, module_, true, field.X, field.Y, field.W, field.H);
    if (module_.empty() && c.Focus() != moduleID)
      c.Text(project::ModuleName(strs::TrimSpace(name_)), field.X + 4, c.TextY(field), c.Theme.TextDisabled);
  }
  if (!opt_.Workspaces.empty()) {
    std::vector<std::string_view> titles;
    titles.reserve(opt_.Workspaces.size());
    for (const Choice& ch : opt_.Workspaces) titles.push_back(ch.Title);
    const Rect field = w::Field(c, i18n::Tr("launcher.workspace", "Workspace"));
    w::Combo(c, c.ID("new.workspace"), &ws_, titles, false, field);
  }
  nativeRow(c);

  auto target = projectTarget(dir_, name_);
  w::LabelDim(c, target ? *target : std::string());
  if (!target) {
    const Rect row = c.Cursor().Next(c.Cursor().RowH);
    c.PushClip(row);
    c.Text(target.error().Text(), row.X, c.TextY(row), c.Theme.Error);
    c.PopClip();
  }
  const std::string label = i18n::Tr("launcher.create", "Create");
  if (!target) {
    const Rect r = c.Cursor().Next(c.Cursor().RowH);
    const Rect b{r.X, r.Y, c.TextSize(label).X + 40, r.H};
    c.Box(b, c.Theme.Radius.Button, c.Theme.Widget, c.Theme.Border);
    c.TextIn(label, ui::core::AlignCenter, b, c.Theme.TextDisabled);
    return;
  }
  const Rect r = c.Cursor().Next(c.Cursor().RowH);
  if (!w::ButtonRect(c, c.ID("new.create"), label, Rect{r.X, r.Y, c.TextSize(label).X + 40, r.H})) return;
  auto again = projectTarget(dir_, name_);
  if (!again) {
    err_ = again.error().Text();
    return;
  }
  const std::string id = tmpl_ >= 0 && size_t(tmpl_) < templates.size() ? templates[size_t(tmpl_)].ID : std::string();
  (void)Create(*again, id, std::string(strs::TrimSpace(module_)), "");
}

}  // namespace vorn::editor::shell::launcher
