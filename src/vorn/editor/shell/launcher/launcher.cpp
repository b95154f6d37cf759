// The launcher window: its life, the frame with heading, tab bar, error line, update
// banner and settings, and the card grid every tab draws with.
#include "vorn/editor/shell/launcher/launcher.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"
#include "vorn/editor/shell/launcher/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::launcher {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace w = vorn::ui::widgets;
namespace uu = vorn::editor::core::updateui;
using ui::core::Color;

// Copies the text byte for byte into a byte vector. A read error is passed on unchanged, so the
// caller sees what project::ReadFile reported.
errs::Result<vfs::Bytes> readAll(const std::string& path) {
  auto text = project::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  return vfs::Bytes(text->begin(), text->end());
}

// The first test looks only at the path's text, so a path ending in project.vorn is answered
// without touching the disk. The second needs a real folder holding the file, and hands the path
// back exactly as given, trailing separator included.
std::optional<std::string> ProjectRoot(const std::string& path) {
  const fs::path p(path);
  if (p.filename() == "project.vorn") return p.parent_path().string();
  std::error_code ec;
  // The error_code overload keeps an unreadable or missing path from throwing; it simply counts as
  // no folder.
  if (fs::is_directory(p, ec) && project::Exists((p / "project.vorn").string())) return path;
  return std::nullopt;
}

bool HasExampleScheme(std::string_view text) {
  static constexpr std::string_view scheme = "vorn:";
  const std::string_view t = strs::TrimSpace(text);
  return t.size() >= scheme.size() && strs::EqualFoldASCII(t.substr(0, scheme.size()), scheme);
}

// The result doubles as a theme number in the order of the drop-down in settings: "dark" gives 1,
// "LIGHT" gives 2, an unknown word gives 0. A variable set to the empty string counts as unset.
int ThemeOverride() {
  const char* v = std::getenv("VORN_EDITOR_THEME");
  if (v == nullptr || *v == 0) return -1;
  static constexpr const char* names[] = {"System", "Dark", "Light"};
  for (int i = 0; i < 3; ++i)
    if (::strcasecmp(v, names[i]) == 0) return i;
  return 0;
}

std::string PreviewPath(const std::string& folder) { return strs::Join({folder, ".vorn", "cache", "preview.png"}); }

// remote_ is made here, before any other method can run, because Draw, Close and the accessors
// work on it.
Launcher::Launcher(Options opt) : opt_(std::move(opt)), remote_(std::make_unique<remoteState>()) {}

Launcher::~Launcher() { Close(); }

// Builds the card texts and loaders once, so that the tabs can draw them each frame without making
// strings. All of it is taken from opt_, the launcher's own copy, after the options have been
// moved in.
std::unique_ptr<Launcher> Launcher::New(Options opt) {
  std::unique_ptr<Launcher> l(new Launcher(std::move(opt)));
  l->name_ = nextProjectName(l->opt_.Home);
  l->autoName_ = true;
  l->dir_ = l->opt_.Home;
  // With two or more templates the second is preselected; with one or none the index stays 0, so
  // an index of 0 does not prove that a template exists.
  l->tmpl_ = l->opt_.Templates.size() >= 2 ? 1 : 0;
  for (const launcher::Template& t : l->opt_.Templates)
    l->templateCards_.push_back({t.Name, t.Description, "template:" + t.ID, t.Preview});
  for (const std::string& name : l->opt_.Examples) {
    Loader load;
    // The loader captures the preview function and the name by value, so it does not depend on the
    // loop variable or on opt_ later. Without a preview function it stays empty, and card falls
    // back to the icon.
    if (l->opt_.ExamplePreview) load = [f = l->opt_.ExamplePreview, name] { return f(name); };
    l->exampleCards_.push_back({name, "examples/" + name, "example:" + name, std::move(load)});
  }
  // These are views into opt_.Workspaces. Changing that vector or its titles after this point
  // would leave them dangling.
  for (const Choice& ch : l->opt_.Workspaces) l->wsTitles_.push_back(ch.Title);
  // The list has to be loaded before the starting tab is picked from it. A file that cannot be
  // read leaves it empty, and the launcher then starts on New Project.
  l->reload();
  l->tab_ = l->recent_.empty() ? Tab::New : Tab::Recent;
  return l;
}

// Replaces both pickers together; an empty function takes the place of an earlier one too.
void Launcher::SetPickers(std::function<void(const std::string&, std::function<void(std::string)>)> folder,
                          std::function<void(const std::string&, std::function<void(std::string)>)> project) {
  opt_.PickFolder = std::move(folder);
  opt_.PickProject = std::move(project);
}

// An empty result_ stands for "nothing chosen yet", so a chosen folder must never be stored as an
// empty string.
std::optional<std::string> Launcher::Result() const {
  if (result_.empty()) return std::nullopt;
  return result_;
}

// The parameter is written launcher::Tab because inside the class the plain name finds the Tab()
// accessor. The scroll offset goes back to the top, since it belonged to the page of the previous
// tab.
void Launcher::SetTab(launcher::Tab t) {
  tab_ = t;
  scroll_ = 0;
}

// An unknown id leaves the current choice alone. If two workspaces share an id, the last one wins,
// as the loop does not stop at a match.
void Launcher::SetWorkspace(std::string_view id) {
  for (size_t i = 0; i < opt_.Workspaces.size(); ++i)
    if (opt_.Workspaces[i].ID == id) ws_ = int(i);
}

// Remote work is dropped first, so a download still running cannot compete with the folder just
// chosen. The entry and remote flag are reset as well; a caller that wants to set them must do so
// after this call.
void Launcher::choose(std::string folder) {
  dropRemote();
  result_ = std::move(folder);
  resultEntry_.clear();
  resultRemote_ = false;
}

// Takes the project folder itself, not the project.vorn path. On failure the same text goes to the
// error line and to the caller, and an earlier result stays in place.
errs::Status Launcher::Open(const std::string& path) {
  const std::string trimmed(strs::TrimSpace(path));
  std::error_code ec;
  // A blank text skips fs::absolute and falls through to the error; otherwise it could end up
  // meaning the working folder.
  const fs::path abs = trimmed.empty() ? fs::path() : fs::absolute(trimmed, ec);
  if (!trimmed.empty() && !ec && project::Exists((abs / "project.vorn").string())) {
    err_.clear();
    choose(abs.lexically_normal().string());
    // Normalizing "/games/a/" keeps the last separator, and recent entries are compared as exact
    // strings, so it is cut to "/games/a". The size check leaves the root "/" whole.
    if (result_.size() > 1 && result_.back() == '/') result_.pop_back();
    return {};
  }
  err_ = i18n::Tr("launcher.no_project_file", "No {file} in {dir}",
                  {i18n::Str("file", "project.vorn"), i18n::Str("dir", path)});
  return std::unexpected(errs::Plain(err_));
}

// The scheme is tested before anything else, because a link would otherwise be looked up as a
// relative path. For a link, true means only that the request was taken; no project is chosen yet.
bool Launcher::Drop(const std::string& text) {
  std::string t(strs::TrimSpace(text));
  if (HasExampleScheme(t)) {
    if (auto st = RequestExampleLink(t); !st) {
      err_ = st.error().Text();
      return false;
    }
    return true;
  }
  // A dropped project file stands for its folder, which is the form that Open expects.
  if (fs::path(t).filename() == "project.vorn") t = fs::path(t).parent_path().string();
  return Open(t).has_value();
}

// May run more than once: the destructor calls it again after a host that has already closed the
// launcher.
void Launcher::Close() {
  if (!remote_) return;
  remote_->closed = true;
  dropRemote();
}

// Nothing is returned without a host hook or a loader, and card then draws its icon instead.
std::optional<render::texture::Region> Launcher::image(std::string_view key, const Loader& load) {
  if (!opt_.Image || !load) return std::nullopt;
  return opt_.Image(key, load);
}

// ---- drawing pieces ---------------------------------------------------------------------

uint64_t Launcher::memoKey(std::string_view in, uint64_t more) const {
  // The number is mixed in whole and then once more by its upper half. The banner relies on this:
  // it packs the phase above bit 32 and the percentage below, and both must change the key.
  ui::core::ID h = ui::core::HashBytes(ui::core::kIDBasis, in);
  h = ui::core::IDSeq(h, int64_t(more));
  h = ui::core::IDSeq(h, int64_t(more >> 32));
  // The language is part of every key: a switch formats every text again.
  return ui::core::HashBytes(h, i18n::Default().Language());
}


void Launcher::heading(ui::core::Context& c, std::string_view text) {
  c.Cursor().Y += 10;
  w::Label(c, text);
  w::Separator(c);
}


// disabled only dims the card. A click is still reported, so the caller decides what clicking a
// dimmed card does.
bool Launcher::card(ui::core::Context& c, uint64_t id, Rect r, std::string_view title, std::string_view subtitle,
                    std::string_view icon, std::string_view key, const Loader& load, bool selected, bool disabled) {
  const bool clicked = c.Clicked(id, r);
  const auto& t = c.Theme;
  if (selected) {
    c.Box(r, t.Radius.Card, t.SelectionDim, t.Accent);
  } else {
    c.Box(r, t.Radius.Card, c.Hovered(id) ? t.WidgetHot : t.CardBg, t.Border);
  }
  const float lh = c.LineHeight();
  // The height leaves room for two text lines. With a card height of 176 and a line height of 20
  // the picture gets 120: text starts 4 below it, at 130, and ends at 170, 6 above the card's
  // edge.
  const Rect area{r.X + 6, r.Y + 6, r.W - 12, r.H - 16 - 2 * lh};
  c.Rect(area, t.PanelAlt);
  if (auto pic = image(key, load)) {
    Rect dst = area;
    if (pic->W > 0 && pic->H > 0) {
      // The smaller ratio fits the whole picture without distortion. A 640 by 360 picture in a 198
      // by 120 area is scaled by about 0.309 to 198 by 111.4 and centred with about 4.3 above and
      // below. The size check above prevents a division by zero.
      const float s = std::min(area.W / float(pic->W), area.H / float(pic->H));
      dst.W = float(pic->W) * s;
      dst.H = float(pic->H) * s;
      dst.X = area.X + (area.W - dst.W) / 2;
      dst.Y = area.Y + (area.H - dst.H) / 2;
    }
    c.List().Texture(*pic, dst, Color{1, 1, 1, disabled ? 0.4f : 1.0f});
  } else if (!icon.empty()) {
    const float side = std::min(area.H / 2, 40.0f);
    w::IconAt(c, icon, Rect{area.X + (area.W - side) / 2, area.Y + (area.H - side) / 2, side, side}, t.TextDim);
  }
  // The title is not shortened, so the clip is what keeps a long one inside the card; the subtitle
  // is fitted to the width as well.
  c.PushClip(r);
  const float ty = area.Y + area.H + 4;
  c.Text(title, r.X + 8, ty, disabled ? t.TextDisabled : t.Text);
  c.Text(w::fitLabel(c, subtitle, r.W - 16), r.X + 8, ty + lh, disabled ? t.TextDisabled : t.TextDim);
  c.PopClip();
  return clicked;
}

// Draws up to two rows: the rollback notice, then the offer for the current phase. The state is
// copied once, so the text, the buttons and the actions of a frame all go by the same phase.
void Launcher::banner(ui::core::Context& c) {
  uu::Host* up = opt_.Updates;
  if (up == nullptr) return;
  const uu::State st = up->State();
  const auto& t = c.Theme;
  ui::core::Cursor& k = c.Cursor();
  if (!st.RolledBack.empty()) {
    const Rect row = k.Next(k.RowH);
    c.RoundRect(row, t.Radius.Card, t.SelectionDim);
    c.PushClip(row);
    c.Text(memo(rolledBackText_, memoKey(st.RolledBack),
                [&] {
                  return i18n::Tr("launcher.update_rolled_back",
                                  "Vorn {version} stopped right after it started, so the previous version was restored",
                                  {i18n::Str("version", st.RolledBack)});
                }),
           row.X + 8, c.TextY(row), t.Warn);
    c.PopClip();
  }
  // Checked only after the rollback notice, which therefore shows even when the offer is hidden.
  if (st.Hidden) return;
  std::array<std::string_view, 4> buttons{};
  size_t nb = 0;
  const std::string_view later = lt("launcher.update_later", "Later");
  const std::string_view skip = lt("launcher.update_skip", "Skip This Version");
  // Whole percent, with 0 while the total is unknown: 1 of 4 gives 25. As it is part of the key,
  // the progress text is formatted again only when this number changes.
  const int64_t n = st.Total < 1 ? 0 : st.Done * 100 / st.Total;
  const uint64_t key = memoKey(st.Version, uint64_t(st.Phase) << 32 | uint64_t(n));
  const std::string* text = nullptr;
  switch (st.Phase) {
    case uu::Phase::Available:
      text = &memo(bannerText_, key, [&] {
        return i18n::Tr("launcher.update_available", "Vorn {version} is available", {i18n::Str("version", st.Version)});
      });
      if (st.Installable) {
        buttons = {lt("launcher.update_download", "Download"), later, skip};
        nb = 3;
      } else {
        buttons = {lt("launcher.update_page", "Get It"), later};
        nb = 2;
      }
      break;
    case uu::Phase::Downloading:
      text = &memo(bannerText_, key, [&] {
        return i18n::Tr("launcher.update_downloading", "Downloading Vorn {version}: {n} %",
                        {i18n::Str("version", st.Version), i18n::Int("n", n)});
      });
      break;
    case uu::Phase::Downloaded:
      text = &memo(bannerText_, key, [&] {
        return i18n::Tr("launcher.update_ready", "Vorn {version} downloaded", {i18n::Str("version", st.Version)});
      });
      buttons = {lt("launcher.update_restart", "Restart to Update"), later, skip};
      nb = 3;
      break;
    default:
      return;
  }
  const bool withNotes = !st.Notes.empty();
  // Notes always take the last place. The largest case is three phase buttons plus this one, which
  // fills the array of four.
  if (withNotes) buttons[nb++] = lt("launcher.update_notes", "Release Notes");
  const Rect row = k.Next(k.RowH);
  c.RoundRect(row, t.Radius.Card, t.SelectionDim);
  float x = row.X + row.W;
  std::array<Rect, 4> rects{};
  // Laid out from the right edge backwards, so the first button ends up leftmost and the text gets
  // what remains. With no buttons the text has the full row.
  for (size_t i = nb; i-- > 0;) {
    const float bw = c.TextSize(buttons[i]).X + 20;
    x -= bw;
    rects[i] = Rect{x, row.Y, bw, row.H};
    x -= 4;
  }
  const float textRight = (nb == 0 ? row.X + row.W : rects[0].X) - 4;
  c.PushClip(Rect{row.X, row.Y, std::max(0.0f, textRight - row.X), row.H});
  c.Text(*text, row.X + 8, c.TextY(row), t.Text);
  c.PopClip();
  for (size_t i = 0; i < nb; ++i) {
    if (!w::ButtonRect(c, ui::core::IDSeq(c.ID("update.btn"), int64_t(i)), buttons[i], rects[i])) continue;
    // Must be tested before the index cases, because the notes button's index varies: 0 while
    // downloading, 2 when the version is not installable, where it would otherwise act as Skip.
    if (withNotes && i + 1 == nb) {
      notes_ = !notes_;
    } else if (i == 0 && st.Phase == uu::Phase::Available) {
      if (!st.Installable) {
        if (opt_.OpenURL)
          if (auto r = opt_.OpenURL(up->Page()); !r) err_ = r.error().Text();
      } else {
        up->Download();
      }
    } else if (i == 0 && st.Phase == uu::Phase::Downloaded) {
      if (opt_.RestartToUpdate)
        if (auto r = opt_.RestartToUpdate(true); !r) err_ = r.error().Text();
    } else if (i == 1) {
      up->Later();
    } else if (i == 2) {
      up->Skip();
    }
  }
}

namespace {

// A labelled drop-down of fixed items; returns the chosen index, or -1.
int launcherChoice(ui::core::Context& c, std::string_view key, std::string_view label,
                   std::span<const std::string_view> items, int current) {
  // The combo edits a local copy. Picking the current item again gives -1, so callers run their
  // setters only on a real change.
  int index = current;
  const Rect r = w::Field(c, label);
  if (w::Combo(c, c.ID(key), &index, items, false, r) && index != current) return index;
  return -1;
}

}  // namespace

void Launcher::updateSettings(ui::core::Context& c) {
  uu::Host* up = opt_.Updates;
  if (up == nullptr) return;
  const uu::State st = up->State();
  // The banner's Release Notes button toggles notes_; the text itself appears down here, under the
  // tab's content.
  if (notes_) w::LabelWrapped(c, st.Notes, false);
  const auto policy = up->Policy();
  static constexpr std::array<std::string_view, 3> modes = {"auto", "ask", "off"};
  const std::array<std::string_view, 3> modeItems = {
      lt("launcher.updates_auto", "Download and install on restart"),
      lt("launcher.updates_ask", "Ask before downloading"),
      lt("launcher.updates_off", "Only when I check")};
  // modes and modeItems must keep the same order, as one index serves both. A policy mode outside
  // the three shows as the first item.
  int mode = 0;
  for (size_t i = 0; i < modes.size(); ++i)
    if (policy.Mode == modes[i]) mode = int(i);
  if (int chosen = launcherChoice(c, "launcher.updates", lt("launcher.updates", "Updates"), modeItems, mode);
      chosen >= 0)
    up->SetMode(std::string(modes[size_t(chosen)]));
  const std::array<std::string_view, 2> channels = {lt("launcher.channel_stable", "Stable"),
                                               lt("launcher.channel_nightly", "Nightly")};
  const int channel = policy.Channel == "nightly" ? 1 : 0;
  if (int chosen =
          launcherChoice(c, "launcher.channel", lt("launcher.update_channel", "Channel"), channels, channel);
      chosen >= 0)
    up->SetChannel(chosen == 1 ? "nightly" : "stable");
  if (w::Button(c, lt("launcher.check_updates", "Check for Updates"))) up->Check();
  if (st.Phase == uu::Phase::UpToDate) w::LabelDim(c, lt("launcher.up_to_date", "Vorn is up to date"));
  if (st.Phase == uu::Phase::Failed)
    w::LabelDim(c, memo(failedText_, memoKey(st.Err), [&] {
      return i18n::Tr("launcher.update_failed", "Could not check for updates: {error}", {i18n::Str("error", st.Err)});
    }));
  // The tests run from left to right, so the button is not even drawn unless a restart hook exists
  // and there is a version to restore. The false argument asks for the restore instead of the
  // install.
  if (opt_.RestartToUpdate && up->CanRestore() &&
      w::Button(c, lt("launcher.restore_previous", "Restore Previous Version")))
    if (auto r = opt_.RestartToUpdate(false); !r) err_ = r.error().Text();
}

void Launcher::settings(ui::core::Context& c) {
  // Needs the getter and the setter; with only one of them the row is left out. The item order is
  // the numeric theme value passed to the setter.
  if (opt_.Theme && opt_.SetTheme) {
    const std::array<std::string_view, 3> items = {lt("launcher.theme.system", "System"),
                                              lt("launcher.theme.dark", "Dark"),
                                              lt("launcher.theme.light", "Light")};
    if (int chosen = launcherChoice(c, "launcher.theme", lt("launcher.theme", "Theme"), items, opt_.Theme());
        chosen >= 0)
      opt_.SetTheme(uint8_t(chosen));
  }
  if (opt_.Language && opt_.SetLanguage) {
    static constexpr std::array<std::string_view, 3> codes = {"auto", "en", "ru"};
    // The two language names are fixed, not looked up, so users can find their own whatever
    // language is active. An unknown code shows as Auto.
    const std::array<std::string_view, 3> items = {lt("launcher.language.auto", "Auto"), "English", "Русский"};
    const std::string cur = opt_.Language();
    int index = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      if (cur == codes[i]) index = int(i);
    if (int chosen = launcherChoice(c, "launcher.language", lt("launcher.language", "Language"), items, index);
        chosen >= 0)
      opt_.SetLanguage(std::string(codes[size_t(chosen)]));
  }
}

// Lays out the page from top to bottom in one pass, acting on input as each widget is drawn. The
// remote reply is polled first, so its outcome already shows in this frame.
void Launcher::Draw(ui::core::Context& c, float x, float y, float w, float h) {
  pollRemote();
  const auto& t = c.Theme;
  const Rect whole{x, y, w, h};
  c.Rect(whole, t.Background);
  if (c.MouseOver(c.ID("launcher.scroll"), whole)) scroll_ -= c.ScrollY(3 * t.RowHeight);
  // The limit uses the content height measured in the previous frame plus 24 of margin at each
  // end: content 1000 in a 700 high window scrolls at most 348. In the first frame it is 0.
  scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, content_ - h + 48));

  // The column keeps 24 on each side and stops growing at 960: a 900 wide window gives 852, a 1200
  // wide one gives 960 starting at 120.
  const float width = std::min(w - 48, 960.0f);
  const float left = x + (w - width) / 2;
  const float top = y + 24 - scroll_;
  c.PushCursor(ui::core::Cursor{left, top, width, t.RowHeight, 0, t.Spacing});
  ui::core::Cursor& k = c.Cursor();

  {
    const Rect row = k.Next(k.RowH);
    const float side = std::min(row.H, 16.0f);
    w::IconAt(c, "app", Rect{row.X, row.Y + (row.H - side) / 2, side, side}, t.Text);
    c.Text(lt("launcher.vorn", "Vorn"), row.X + side + 6, c.TextY(row), t.Text);
  }
  w::LabelDim(c, lt("launcher.open_a_recent_project_start", "Open a recent project, start a new one or learn from an example."));
  banner(c);

  {
    const Rect row = k.Next(k.RowH);
    const float bw = std::min(width / 3, 150.0f);
    const std::array<std::string_view, 3> labels = {lt("launcher.tab.recent", "Recent"),
                                               lt("launcher.tab.new", "New Project"),
                                               lt("launcher.tab.examples", "Examples")};
    // The loop index is the Tab value, so the labels must follow the enum's order. A click takes
    // effect in this frame, as the tab's content is drawn below.
    for (int i = 0; i < 3; ++i) {
      bool on = int(tab_) == i;
      if (w::ToggleButton(c, ui::core::IDSeq(c.ID("tab"), i), labels[size_t(i)], &on,
                          Rect{row.X + float(i) * (bw + 4), row.Y, bw, row.H}))
        SetTab(launcher::Tab(i));
    }
    k.Y += 6;
  }
  // Drawn after the banner, so an error from its buttons shows at once; one raised further down
  // shows in the next frame.
  if (!err_.empty()) {
    const Rect row = k.Next(k.RowH);
    c.PushClip(row);
    c.Text(err_, row.X, c.TextY(row), t.Error);
    c.PopClip();
  }
  switch (tab_) {
    case Tab::Recent:
      recentTab(c);
      break;
    case Tab::New:
      newTab(c);
      break;
    case Tab::Examples:
      examplesTab(c);
      break;
  }
  k.Y += 10;
  if (opt_.Docs && w::Button(c, lt("launcher.documentation", "Documentation"))) opt_.Docs();
  updateSettings(c);
  settings(c);
  // Both values include the scroll offset, so the difference is the plain height. It is taken
  // before the cursor is popped, since k refers to that cursor.
  content_ = k.Y - top;
  c.PopCursor();
}

}  // namespace vorn::editor::shell::launcher
