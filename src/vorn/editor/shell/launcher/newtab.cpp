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
  // lstat looks at the link itself, so a dangling symlink still counts as a taken name, where stat
  // would report ENOENT.
  if (::lstat(path.c_str(), &st) == 0) return 0;
  return errno;
}

}  // namespace

// Tries new-game, new-game-2, new-game-3 and so on in folder until lstat finds one absent: with
// the first two present the result is new-game-3. Only the bare name is returned and nothing is
// created, so the name can still be taken before Create is pressed.
std::string nextProjectName(const std::string& folder) {
  // One buffer for the probes: a warm frame that proposes the name again allocates nothing.
  thread_local std::string probe;
  for (int n = 1;; ++n) {
    char name[32];
    const int len = n == 1 ? std::snprintf(name, sizeof name, "new-game") : std::snprintf(name, sizeof name, "new-game-%d", n);
    probe.assign(folder);
    // An empty folder gets no slash, otherwise the probe would look in the root directory instead
    // of at a relative path.
    if (!probe.empty() && probe.back() != '/') probe.push_back('/');
    probe.append(name, size_t(len));
    const int e = launcherLstat(probe);
    if (e == ENOENT) return std::string(name, size_t(len));
    // Other errors, such as a denied search, could repeat for each n, and the loop has no upper
    // bound. The plain name ends it, and projectTargetInto then reports the error to the user.
    if (e != 0) return "new-game";
  }
}

// Joins parent and the trimmed name into out and returns 0 when that path is free, 1 for an
// unusable name, 2 when something is already there, otherwise lstat's errno. For code 1 out stays
// empty; for the others it holds the path, which newTab shows and projectTarget quotes.
int projectTargetInto(const std::string& parent, std::string_view typed, std::string& out) {
  const std::string_view name = strs::TrimSpace(typed);
  out.clear();
  // "." would name the parent itself, ".." the folder above it, and a separator could lead
  // elsewhere, so a passed name is always a direct child of parent.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos)
    return 1;
  out.assign(parent);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  const int e = launcherLstat(out);
  // ENOENT also comes back when parent itself does not exist, so 0 means only that the target is
  // absent.
  if (e == ENOENT) return 0;
  return e == 0 ? 2 : e;
}

namespace {

// The target check's message for a code of projectTargetInto.
std::string_view targetMessage(int code) {
  if (code == 1) return lt("launcher.invalid_project_name", "Enter a project name without path separators.");
  if (code == 2) return lt("launcher.project_folder_exists", "A file or folder with this name already exists.");
  // The view points at storage of the C library that a later strerror call may overwrite, so it
  // has to be drawn or copied at once.
  return std::strerror(code);
}

}  // namespace

// Wraps projectTargetInto for the click on Create, giving the path or a readable error. The
// messages for codes 1 and 2 stand alone, while a system error is prefixed with the path, because
// strerror's text does not say what failed.
errs::Result<std::string> projectTarget(const std::string& parent, std::string_view typed) {
  std::string out;
  const int code = projectTargetInto(parent, typed, out);
  if (code == 0) return out;
  if (code == 1 || code == 2) return std::unexpected(errs::Plain(std::string(targetMessage(code))));
  return std::unexpected(errs::Plain(out + ": " + std::string(targetMessage(code))));
}

errs::Result<std::string> Launcher::Create(const std::string& folder, const std::string& tmpl,
                                           const std::string& module, const std::string& example) {
  // native_ keeps its value while nativeRow shows the hint instead of the checkbox, so the flag
  // counts only with an empty hint, and never for an example.
  return create(CreateRequest{.Dir = folder,
                              .Template = tmpl,
                              .Module = module,
                              .Example = example,
                              .Native = native_ && opt_.NativeHint.empty() && example.empty()});
}

// CreateWith is preferred and gets the whole request; with neither callback set the initial error
// stands. On failure the text goes to err_ and no workspace is saved or project chosen.
errs::Result<std::string> Launcher::create(const CreateRequest& req) {
  errs::Result<std::string> made = std::unexpected(errs::Plain("project creation is not available"));
  if (opt_.CreateWith) {
    made = opt_.CreateWith(req);
  } else if (opt_.Create) {
    // This callback has no parameter for Native, so that choice is not passed on here.
    made = opt_.Create(req.Dir, req.Template, req.Module, req.Example);
  }
  if (!made) {
    err_ = made.error().Text();
    return made;
  }
  // Index 0 saves no record, and the upper bound guards the lookup below.
  if (ws_ > 0 && size_t(ws_) < opt_.Workspaces.size()) {
    // A fresh record: its defaults are the new project's (grid, autosave and the code
    // view aids on, the usual snap steps).
    core::state::Editor st;
    st.Workspace = opt_.Workspaces[size_t(ws_)].ID;
    // A failed save only sets err_: the project already exists by now, so it is still chosen and
    // returned.
    if (auto saved = core::state::Save(*made, st); !saved)
      err_ = i18n::Tr("launcher.workspace_not_saved",
                      "The project was created, but its workspace was not saved: {error}",
                      {i18n::Str("error", saved.error().Text())});
  }
  choose(*made);
  return made;
}

// The browse button takes the right end of the field and the text gets the rest less a gap of 4.
// With a field 300 wide and a label of 50, the button is 70 wide and the text field 226.
void Launcher::location(ui::core::Context& c) {
  const auto [label, field] = w::FieldRects(c, lt("launcher.location", "Location"));
  (void)label;
  const std::string_view browse = lt("launcher.browse", "Browse…");
  float fw = field.W;
  if (opt_.PickFolder) {
    const float bw = c.TextSize(browse).X + 20;
    fw -= bw + 4;
    if (w::ButtonRect(c, c.ID("new.pick"), browse, Rect{field.X + field.W - bw, field.Y, bw, field.H}))
      opt_.PickFolder(dir_, [this](std::string folder) {
        // The callback captures this, so the launcher must still exist when it runs. It proposes
        // the name itself because newTab's comparison with dirSeen_ misses a change made after
        // location has returned.
        dir_ = std::move(folder);
        if (autoName_) name_ = nextProjectName(dir_);
      });
  }
  w::TextFieldRect(c, c.ID("new.dir"), dir_, true, field.X, field.Y, std::max(0.0f, fw), field.H);
}

void Launcher::nativeRow(ui::core::Context& c) {
  if (opt_.NativeHint.empty()) {
    w::Checkbox(c, lt("launcher.native_go_code", "Native C++ code"), native_);
    return;
  }
  const Rect row = c.Cursor().Next(c.Cursor().RowH);
  float bw = 0;
  if (opt_.OpenURL) {
    const std::string_view label = lt("launcher.get_go", "Get a Compiler");
    bw = c.TextSize(label).X + 20;
    if (w::ButtonRect(c, c.ID("new.go"), label, Rect{row.X + row.W - bw, row.Y, bw, row.H}))
      if (auto st = opt_.OpenURL("https://gcc.gnu.org/install/"); !st) err_ = st.error().Text();
  }
  // The hint is clipped 8 short of the button so that long text cannot run under it; bw stays 0
  // when there is no button.
  c.PushClip(Rect{row.X, row.Y, std::max(0.0f, row.W - bw - 8), row.H});
  c.Text(opt_.NativeHint, row.X, c.TextY(row), c.Theme.TextDim);
  c.PopClip();
}

// The order of the rows matters: name and folder are settled first, then the target is checked,
// and only then is the Create button drawn from that result.
void Launcher::newTab(ui::core::Context& c) {
  const auto& templates = opt_.Templates;
  const ui::core::ID cardBase = c.ID("tmpl/");
  grid(c, int(templates.size()), [&](int i, Rect r) {
    const launcher::Template& t = templates[size_t(i)];
    // The cards are looked up by the template's index, so templateCards_ must hold an entry for
    // each template in the same order.
    const cardText& ct = templateCards_[size_t(i)];
    if (card(c, ui::core::HashBytes(cardBase, t.ID), r, ct.title, ct.sub, t.Icon, ct.key, ct.load, i == tmpl_, false))
      tmpl_ = i;
  });
  if (tmpl_ >= 0 && size_t(tmpl_) < templates.size()) {
    const launcher::Template& t = templates[size_t(tmpl_)];
    heading(c, t.Name);
    w::LabelWrapped(c, t.Description, true);
    if (!t.Files.empty())
      w::LabelWrapped(c, memo(containsText_, memoKey(t.ID), [&] {
                        std::string files;
                        for (const std::string& f : t.Files) files += (files.empty() ? "" : ", ") + f;
                        return i18n::Tr("launcher.contains", "Contains: {files}", {i18n::Str("files", files)});
                      }),
                      true);
  }
  heading(c, lt("launcher.project", "Project"));

  const ui::core::ID nameID = c.ID("new.name");
  // An automatic name is proposed again each frame, so it moves on when the folder it names
  // appears. This pauses while the field has focus, to keep the text from changing under the
  // cursor.
  if (autoName_ && c.Focus() != nameID) name_ = nextProjectName(dir_);
  {
    const Rect field = w::Field(c, lt("launcher.name", "Name"));
    if (w::TextFieldRect(c, nameID, name_, true, field.X, field.Y, field.W, field.H).Edited) autoName_ = false;
  }
  // The folder as it was before this row: kept in a member, so the frame copies nothing.
  if (dirSeen_ != dir_) dirSeen_ = dir_;
  location(c);
  // location may have just changed the folder, so the name is proposed again before the target
  // check below sees the pair.
  if (autoName_ && dir_ != dirSeen_) name_ = nextProjectName(dir_);
  dirSeen_ = dir_;
  {
    const ui::core::ID moduleID = c.ID("new.module");
    const Rect field = w::Field(c, lt("launcher.module", "Module"));
    w::TextFieldRect(c, moduleID, module_, true, field.X, field.Y, field.W, field.H);
    // The derived module name is only drawn as a hint. module_ stays empty, and Create receives
    // the empty string.
    if (module_.empty() && c.Focus() != moduleID)
      c.Text(memo(moduleHint_, memoKey(name_), [&] { return project::ModuleName(strs::TrimSpace(name_)); }),
             field.X + 4, c.TextY(field), c.Theme.TextDisabled);
  }
  if (!opt_.Workspaces.empty()) {
    const Rect field = w::Field(c, lt("launcher.workspace", "Workspace"));
    w::Combo(c, c.ID("new.workspace"), &ws_, wsTitles_, false, field);
  }
  nativeRow(c);

  const int code = projectTargetInto(dir_, name_, target_);
  w::LabelDim(c, code == 1 ? std::string_view() : std::string_view(target_));
  if (code != 0) {
    const Rect row = c.Cursor().Next(c.Cursor().RowH);
    c.PushClip(row);
    c.Text(targetMessage(code), row.X, c.TextY(row), c.Theme.Error);
    c.PopClip();
  }
  const std::string_view label = lt("launcher.create", "Create");
  const Rect r = c.Cursor().Next(c.Cursor().RowH);
  const Rect b{r.X, r.Y, c.TextSize(label).X + 40, r.H};
  // A blocked button is drawn by hand in the same rectangle, and the return keeps it from taking
  // clicks.
  if (code != 0) {
    c.Box(b, c.Theme.Radius.Button, c.Theme.Widget, c.Theme.Border);
    c.TextIn(label, ui::core::AlignCenter, b, c.Theme.TextDisabled);
    return;
  }
  if (!w::ButtonRect(c, c.ID("new.create"), label, b)) return;
  // The disk may have changed since the check above, so the click checks again and creates at the
  // path this second check returns.
  auto again = projectTarget(dir_, name_);
  if (!again) {
    err_ = again.error().Text();
    return;
  }
  // Without a valid selection the template ID is empty. Create's result can be dropped because
  // create has already put a failure into err_.
  const std::string id = tmpl_ >= 0 && size_t(tmpl_) < templates.size() ? templates[size_t(tmpl_)].ID : std::string();
  (void)Create(*again, id, std::string(strs::TrimSpace(module_)), "");
}

}  // namespace vorn::editor::shell::launcher
