// The menu bar and the toolbar, derived every frame from the command registry, and the
// status bar along the bottom of the window (the Bars class), with the menu grouping helpers.
#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/updates.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/bars.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/shell/help.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/menus.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/editor/shell/recent.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace uw = vorn::ui::widgets;
using vorn::core::mathx::Rect;

namespace {
// Draws the menus, the toolbar and the status line in immediate mode: a widget call both draws and
// reports its click, so commands run in the middle of drawing. For the menus, menuCategoriesOf
// picks the titles, groupsOf splits a category into lists of command ids, and DrawMenuBar looks
// the ids up again and draws them. The toolbar and the status line read the same play state and
// session. A category outside the list below lands in the Tools menu.
constexpr std::array<std::string_view, 10> kBuiltinCategories = {"File",   "Edit",   "Create", "Scene", "Play",
                                                                 "Assets", "Window", "Help",   "Theme", "Language"};
}  // namespace

bool isBuiltinCategory(std::string_view c) {
  return std::find(kBuiltinCategories.begin(), kBuiltinCategories.end(), c) != kBuiltinCategories.end();
}

// Gives the menus from left to right, with Tools between Assets and Window. Theme and Language are
// built in but not listed, because DrawMenuBar nests them under Window.
std::vector<std::string> menuCategoriesOf(core::command::Registry& r) {
  std::vector<std::string> out;
  // Create stays even without registered commands, since its content comes from the palette.
  for (std::string_view c : {"File", "Edit", "Create", "Scene", "Play", "Assets"})
    if (c == "Create" || r.HasCategory(c)) out.emplace_back(c);
  for (const auto& c : r.Categories())
    if (!isBuiltinCategory(c)) {
      // One custom category is enough to show Tools; the break keeps it from being added again for
      // the next one.
      out.emplace_back(kToolsCategory);
      break;
    }
  for (std::string_view c : {"Window", "Help"})
    if (r.HasCategory(c)) out.emplace_back(c);
  return out;
}

// The group of a Window command: 0 workspaces, 1 scene and assets, 2 art, 3 run and
// diagnose, 4 other panels, 5 agent, 6 layout.
int windowGroupOf(std::string_view id, const std::function<bool(std::string_view)>& isPanel) {
  // Tested first, so agent commands get their group whatever the panel test would say.
  if (id.starts_with("agent.") || id == "editor.proxy.confirm") return 5;
  if (id.starts_with("window.") && isPanel(id.substr(7))) {
    // Drops the seven characters of "window.". For example, "window.audio.mixer" becomes
    // "audio.mixer" and gives 1, and "window.console" gives 3.
    const std::string_view p = id.substr(7);
    static constexpr std::string_view author[] = {"game",     "scene",     "assets",    "scenes",   "animator",
                                                  "animation", "favorites", "hierarchy", "inspector", "audio.mixer"};
    static constexpr std::string_view debug[] = {"tasks",   "watch",    "health",   "events",
                                                 "console", "crashes",  "problems", "profiler"};
    if (std::find(std::begin(author), std::end(author), p) != std::end(author)) return 1;
    if (std::find(std::begin(debug), std::end(debug), p) != std::end(debug)) return 3;
    if (p == "agent") return 5;
    if (p.starts_with("art.")) return 2;
    return 4;
  }
  // Reached when the id names no panel of the workspace. Whatever matches nothing here falls
  // through to the layout group.
  if (id.starts_with("window.workspace.") || id == "window.workspace_save_as" || id == "window.workspace_rename" ||
      id == "window.workspace_delete")
    return 0;
  return 6;
}

// Returns one titled group per custom category for Tools, seven fixed groups for Window, and a
// single untitled group otherwise. The title matters to DrawMenuBar: titled groups become
// submenus, an untitled one is drawn flat with separators.
std::vector<menuGroup> groupsOf(core::command::Registry& r, std::string_view category,
                                const std::function<bool(std::string_view)>& isPanel) {
  std::vector<menuGroup> out;
  if (category == kToolsCategory) {
    for (const auto& c : r.Categories())
      if (!isBuiltinCategory(c)) {
        menuGroup g{.Title = menuTitle(c)};
        for (auto& d : r.Category(c)) g.IDs.push_back(d.ID);
        out.push_back(std::move(g));
      }
    return out;
  }
  if (category == "Window") {
    // The order has to match the numbers windowGroupOf returns, because they index the list built
    // from these titles.
    static constexpr std::pair<const char*, const char*> titles[] = {
        {"editor.menu.workspace_group", "Workspaces"},   {"editor.menu.author_group", "Scene and assets"},
        {"editor.menu.art_group", "Art"},                {"editor.menu.debug_group", "Run and diagnose"},
        {"editor.menu.utility_group", "Other panels"},   {"editor.menu.agent_group", "Agent"},
        {"editor.menu.layout_group", "Layout"}};
    for (auto [k, en] : titles) out.push_back(menuGroup{.Title = i18n::Tr(k, en)});
    // The seven groups exist before this loop, so the index 0 to 6 is valid. Groups that stay
    // empty are returned too and skipped when drawn.
    for (auto& d : r.Category("Window")) out[size_t(windowGroupOf(d.ID, isPanel))].IDs.push_back(d.ID);
    return out;
  }
  menuGroup g;
  for (auto& d : r.Category(category)) g.IDs.push_back(d.ID);
  out.push_back(std::move(g));
  return out;
}

// One menu entry for a registered command; true when it ran.
bool shellCommandEntry(ui::core::Context& c, core::command::Registry& r, const core::command::Desc& d) {
  // Checked may be unset, so it is tested before it is called. hasCheck is passed on separately to
  // tell an unticked command from one that has no tick at all.
  const bool hasCheck = bool(d.Checked);
  const bool checked = hasCheck && d.Checked();
  if (!uw::Entry(c, d.Title(), r.Shortcut(d.ID), d.Icon, d.TipText(), r.Enabled(d.ID), checked, hasCheck))
    return false;
  (void)r.Run(d.ID);  // failures reach the registry's error callback
  // Also true when Run reported an error, since its result is dropped.
  return true;
}

void Bars::DrawMenuBar(float x, float y, float w, float h) {
  auto& c = *d_.UI;
  uw::MenuBar bar = uw::BeginMenuBar(c, x, y, w, h);
  auto isPanel = [this](std::string_view id) { return d_.Workspace->Has(id); };
  for (const auto& cat : menuCategoriesOf(*d_.Commands)) {
    // Pushed for each menu, so each way out of the loop body has to pop it again, including the
    // two that continue early.
    c.PushID("menu/");
    const std::string title = menuTitle(cat);
    if (cat == "Create") {
      // Node and asset creation belong to the palette, shown inside the menu's popup; new
      // nodes go under the last selected node.
      const uint64_t popup = ui::core::HashBytes(c.ID("menu/"), title);
      // Both an unset callback and a null palette leave the Create title disabled.
      auto* palette = d_.Palette ? d_.Palette() : nullptr;
      const bool can = palette != nullptr && palette->CanCreateMenu();
      // The popup is 280 wide, or as wide as the bar if that is narrower.
      if (bar.MenuEnabled(title, can, std::min(w, 280.0f))) {
        const auto sel = d_.Hub->Selected();
        // New nodes get a zero parent id when nothing is selected. The height is 60 % of the UI's
        // with a floor of 120: 1000 gives 600, while 150 would give 90 and so gets 120.
        palette->DrawCreateMenu(popup, sel.empty() ? vorn::core::ids::NodeID{} : sel.back(),
                                std::max(120.0f, c.Size().Y * 0.6f));
        c.EndPopup();
      }
      c.PopID();
      continue;
    }
    // The groups are built only for an open menu; a closed one pops its id and moves on.
    if (!bar.MenuEnabled(title, true, 280)) {
      c.PopID();
      continue;
    }
    for (const auto& g : groupsOf(*d_.Commands, cat, isPanel)) {
      if (g.IDs.empty()) continue;
      const bool titled = !g.Title.empty();
      // A closed submenu returns false and must skip EndSubMenu, which belongs to an open one.
      if (titled && !uw::SubMenuIcon(c, g.Title, "", 280)) continue;
      int64_t prev = 0;
      bool first = true;
      for (const auto& id : g.IDs) {
        // The groups carry ids rather than descriptions, so an id that is no longer registered is
        // skipped here.
        auto [d, ok] = d_.Commands->Get(id);
        if (!ok) continue;
        // Integer division groups the orders by hundreds: 130, 140, 200 gives 1, 1, 2 and one line
        // before the third entry. The first entry gets no line, and submenus have none.
        if (!titled && !first && prev / 100 != d.Order / 100) uw::Separator(c);
        prev = d.Order;
        first = false;
        // The recent projects are one submenu, where the first of them sorts.
        if (cat == "File" && id.starts_with("file.recent.")) {
          // The first recent entry stands for the whole submenu; the others are passed over so it
          // is drawn once.
          if (id == "file.recent.1" && d_.RecentMenu->Available()) d_.RecentMenu->DrawMenu();
          continue;
        }
        // The bug report is a submenu: an issue, or a word to the developers.
        if (cat == "Help" && id == "help.report_bug") {
          d_.HelpMenu->DrawReportBugMenu(d.Title());
          continue;
        }
        shellCommandEntry(c, *d_.Commands, d);
      }
      if (titled) uw::EndSubMenu(c);
    }
    // The open documents follow the Scene commands. An unsaved one has " *" after its path, and
    // clicking an entry makes that document active.
    if (cat == "Scene" && !d_.Docs->Docs().empty()) {
      uw::Separator(c);
      for (const auto& d : d_.Docs->Docs()) {
        std::string label = d->Path + (d->Dirty() ? " *" : "");
        if (uw::Entry(c, label, "", "", "", true, d.get() == d_.Docs->Active(), false)) d_.Docs->SetActive(d->ID);
      }
    }
    if (cat == "Window") {
      // Gives one separator before whichever of the two submenus comes first, so Language still
      // gets it when there is no Theme category.
      bool sep = true;
      for (std::string_view sub : {"Theme", "Language"}) {
        if (!d_.Commands->HasCategory(sub)) continue;
        if (sep) uw::Separator(c);
        sep = false;
        if (!uw::SubMenuIcon(c, menuTitle(sub), "", 160)) continue;
        for (auto& d : d_.Commands->Category(sub)) {
          // These entries are drawn as checkable even if Checked is unset, which then counts as
          // off.
          const bool on = d.Checked && d.Checked();
          if (uw::Entry(c, subLabel(sub, d.Title()), "", "", d.TipText(), true, on, true)) (void)d_.Commands->Run(d.ID);
        }
        uw::EndSubMenu(c);
      }
    }
    c.EndPopup();
    c.PopID();
  }
}

// Either shortcut can be missing, which makes four texts. With "F5" for start and nothing for full
// screen the result is "Play (F5)".
std::string playTooltip(std::string_view start, std::string_view fullscreen) {
  // A command without a shortcut (or absent) shows none, never an empty "()".
  if (!start.empty() && !fullscreen.empty())
    return i18n::Tr("editor.shell.play_playstart_full_screen_commandfullscreenplay",
                    "Play ({playstart}), full screen ({commandfullscreenplay})",
                    {i18n::Str("playstart", start), i18n::Str("commandfullscreenplay", fullscreen)});
  if (!fullscreen.empty())
    return i18n::Tr("editor.shell.play_full_screen_commandfullscreenplay", "Play, full screen ({commandfullscreenplay})",
                    {i18n::Str("commandfullscreenplay", fullscreen)});
  if (!start.empty())
    return i18n::Tr("editor.shell.play_playstart", "Play ({playstart})", {i18n::Str("playstart", start)});
  return i18n::Tr("editor.shell.play", "Play");
}

// Works out the positions from the right edge and the label widths before drawing, so it knows
// whether the play group and the workspace button fit. The save button is drawn in any case.
void Bars::DrawToolbar(float x, float y, float w, float h) {
  auto& c = *d_.UI;
  const auto& th = c.Theme;
  auto* play = d_.Session;
  const int state = d_.Play->State();
  const bool running = state != core::services::PlayStopped;
  auto shortcut = [this](std::string_view id) { return d_.Commands->Shortcut(id); };
  // Measured first: the workspace, time-scale and tick labels.
  const std::string wsLabel = d_.Workspace->Current().Title + "   ";
  // Without a session the label shows a scale of 1. The trailing spaces widen the button, over
  // whose right end the chevron is drawn later.
  const std::string scaleLabel = "\u00d7" + scaleText(play != nullptr ? play->Scale() : 1) + "   ";
  const std::string tickLabel = i18n::Tr("editor.shell.plus_one_tick", "+1 tick");
  const float side = h - 4;
  // The width of the play group: two text buttons, four square ones (play, pause, step, stop) and
  // 54 for the spacing. At h = 36 a side is 32, so the fixed part is 128 + 54 = 182.
  const float f = c.TextSize(scaleLabel).X + c.TextSize(tickLabel).X + 4 * side + 54;
  // Centres the group but keeps it 6 from the left edge: with x = 0, w = 1000 and f = 400 it
  // starts at 300.
  const float px = std::max(x + (w - f) / 2, x + 6);
  const float saveX = x + w - side - 6;
  const float wsX = saveX - c.TextSize(wsLabel).X - 22;
  uw::Toolbar tb = uw::BeginToolbar(c, x, y, w, h);
  // The play group, centred, only when it fits left of the workspace button.
  if (wsX - 8 >= px + f) {
    // Painted before the buttons so that the tint lies behind them.
    if (running) {
      auto tint = th.PlayTint;
      tint.A = 0.22f;
      c.RoundRect({px, y + 2, f, h - 4}, th.Radius.Popup, tint);
    }
    tb.Tint = th.Accent;
    if (running) tb.TextColor = th.Text;
    tb.NextX = px + 4;
    // Updated only in frames where the play group is drawn.
    playRect_ = {px + 4, y + 3, h - 6, h - 6};
    // Play is refused by script errors, or by a prefab that no scene hosts.
    const int64_t blocked = !running && d_.Scripts != nullptr ? d_.Scripts->Errors() : 0;
    // Both blocks apply only while stopped. A running session is not held back by errors that turn
    // up later.
    const bool prefabBlock = !running && d_.Docs->Edit() != nullptr && !d_.Play->CanPlay();
    std::string tip;
    // Script errors win over the prefab hint when both apply.
    if (blocked > 0)
      tip = i18n::Tr("editor.shell.blocked_script_package_error_s", "{blocked} script package error(s), see Problems",
                     {i18n::Int("blocked", blocked)});
    else if (prefabBlock)
      tip = i18n::Tr("editor.shell.play_prefab_hint",
                     "Play runs a scene: open this prefab from a scene to play it there");
    else
      tip = playTooltip(shortcut("play.start"), shortcut("play.fullscreen"));
    // Without a play session there is no Play command, and the button says so by being off.
    const bool canStart = blocked == 0 && !prefabBlock && d_.Commands->Get("play.start").second;
    if (tb.TintButton(c.ID("tb.play"), "play.start", tip, state == core::services::PlayRunning, canStart,
                      state == core::services::PlayRunning ? th.Text : th.Accent)) {
      // One button, three cases: stopped starts play, paused makes the same Pause call as the
      // pause button, and running does nothing.
      if (!running) (void)d_.Commands->Run("play.start");
      else if (state == core::services::PlayPaused) play->Pause();
    }
    // Enabled while running or paused, as running means any state but stopped. The call relies on
    // such a state implying a session.
    if (tb.TintButton(c.ID("tb.pause"), "play.pause",
                      i18n::Tr("editor.shell.pause_playpause", "Pause ({playpause})",
                               {i18n::Str("playpause", shortcut("play.pause"))}),
                      state == core::services::PlayPaused, running, th.Text))
      play->Pause();
    // A frame step is offered only while paused, unlike the pause button.
    if (tb.TintButton(c.ID("tb.step"), "play.step",
                      i18n::Tr("editor.shell.step_one_frame_playstep", "Step one frame ({playstep})",
                               {i18n::Str("playstep", shortcut("play.step"))}),
                      false, state == core::services::PlayPaused, th.Text))
      play->Step();
    // The text button is given no enabled flag, so the click is checked against the registry
    // before the command runs.
    if (auto [clicked, r] = tb.TextButton(c.ID("tb.tick"), tickLabel,
                                          i18n::Tr("editor.shell.step_one_fixed_tick_playstepfixed",
                                                   "Step one fixed tick ({playstepfixed}), while paused",
                                                   {i18n::Str("playstepfixed", shortcut("play.step_fixed"))}));
        clicked && d_.Commands->Enabled("play.step_fixed"))
      (void)d_.Commands->Run("play.step_fixed");
    tb.Separator();
    // The time scale and its popup of presets.
    auto [scaleClicked, sr] =
        tb.TextButton(c.ID("tb.scale"), scaleLabel, i18n::Tr("editor.shell.time_scale", "Time scale"));
    // A second click on the button closes its popup. Opening first closes other popups, then
    // places this one at the button's lower left corner.
    if (scaleClicked && play != nullptr) {
      if (c.PopupOpen(c.ID("tb.scale"))) {
        c.ClosePopup(c.ID("tb.scale"));
      } else {
        c.CloseAllPopups();
        c.OpenPopup(c.ID("tb.scale"), {sr.X, sr.Y + sr.H});
      }
    }
    uw::Chevron(c, true, {sr.X + sr.W - 18, std::trunc(sr.Y + (sr.H - 19) / 2 + 1), 19, 19},
                running ? th.Text : th.TextDim);
    tb.Separator();
    // The error colour is set just for the stop button. Both overrides are cleared after it so the
    // workspace and save buttons get the default look.
    tb.Tint = th.Error;
    if (tb.TintButton(c.ID("tb.stop"), "play.stop", i18n::Tr("editor.shell.stop", "Stop"), running, running, th.Text))
      d_.Play->Stop();
    tb.Tint = {};
    tb.TextColor = {};
  }
  // The workspace button and the save button on the right.
  if (wsX > x + 6) {
    // Placed by hand, because the buttons on the right do not follow on from the play group.
    tb.NextX = wsX;
    if (auto [clicked, r] = tb.TextButton(c.ID("tb.workspace"), wsLabel, catalog::WorkspaceTip(*d_.Workspace, *d_.Commands));
        clicked) {
      if (c.PopupOpen(c.ID("tb.workspace"))) c.ClosePopup(c.ID("tb.workspace"));
      else c.OpenPopup(c.ID("tb.workspace"), {r.X, r.Y + r.H});
    }
  }
  // Both popups are handled outside the size checks above, so an open one is still drawn in a
  // frame where its button does not fit. The ids must match those used to open them.
  d_.Play->ScalePopup(c.ID("tb.scale"));
  catalog::WorkspacePopup(c, "tb.workspace", d_.WorkspaceDeps());
  tb.NextX = saveX;
  if (tb.TintButton(c.ID("tb.save"), "file.save",
                    i18n::Tr("editor.shell.save_filesave", "Save ({filesave})",
                             {i18n::Str("filesave", shortcut("file.save"))}),
                    false, d_.Commands->Enabled("file.save"), th.Text))
    (void)d_.Commands->Run("file.save");
}

// The flag tells whether there is a problem. An error count outranks a failed build: build 12 with
// 3 errors gives "Scripts: build 12 · 3 errors", with none but a failed build it ends in "latest
// failed", and both return true.
std::pair<std::string, bool> scriptStatusText(uint64_t build, bool failed, int64_t errors) {
  std::string t = i18n::Tr("editor.shell.scripts_build", "Scripts: build {n}", {i18n::Int("n", int64_t(build))});
  const std::string_view sep = " \u00b7 ";
  if (errors > 0) {
    const i18n::Arg n = i18n::Int("n", errors);
    return {t + std::string(sep) + i18n::TrN("editor.shell.errors", errors, "{n} error", "{n} errors", {&n, 1}), true};
  }
  if (failed) return {t + std::string(sep) + i18n::Tr("editor.shell.latest_failed", "latest failed"), true};
  return {t + std::string(sep) + "ok", false};
}

// The same text and flag DrawStatus uses for its indicator; without scripts an empty text and
// false.
std::pair<std::string, bool> Bars::ScriptStatus() const {
  if (d_.Scripts == nullptr) return {};
  auto [build, failed] = d_.Scripts->Status();
  return scriptStatusText(build, failed, d_.Hub->ScriptErrorCount(""));
}

// Items are laid from both ends. L and R move towards each other as items are added, and the
// message gets what remains, so it has to be drawn last.
void Bars::DrawStatus(float x, float y, float w, float h) {
  auto& c = *d_.UI;
  const auto& th = c.Theme;
  c.Rect({x, y, w, h}, th.Header);
  float L = x + th.Padding, R = x + w - th.Padding;
  const float ty = y + (h - c.LineHeight()) / 2;
  const float iy = y + std::trunc((h - 16) / 2);
  auto item = [&](std::string_view text, std::string_view click, bool left, std::string_view icon,
                  ui::theme::Color col) {
    // Six units of padding on both sides, plus 20 for an icon of 16 and its gap. A text 50 wide
    // with an icon takes 50 + 12 + 20 = 82.
    const float iw = c.TextSize(text).X + 12 + (icon.empty() ? 0 : 20);
    float ix;
    if (left) {
      ix = L;
      L = ix + iw + 4;
    } else {
      ix = R - iw;
      R = ix - 4;
    }
    bool clicked = false;
    if (!click.empty()) {
      // The click name doubles as the widget id, so two clickable items in one frame need
      // different names. An empty name makes plain text without hover or click.
      const auto id = c.ID("status/" + std::string(click));
      const Rect r{ix, y, iw, h};
      if (c.MouseOver(id, r)) c.Rect(r, th.ButtonHover);
      clicked = c.Clicked(id, r);
    }
    if (!icon.empty()) uw::IconAt(c, icon, {ix + 6, iy, 16, 16}, col);
    c.Text(text, ix + 6 + (icon.empty() ? 0 : 20), ty, col);
    return clicked;
  };
  // The script indicator: a green dot, or the error icon with the number of errors.
  if (d_.Scripts != nullptr) {
    auto [build, failed] = d_.Scripts->Status();
    const int64_t errors = d_.Hub->ScriptErrorCount("");
    auto [text, problem] = scriptStatusText(build, failed, errors);
    const std::string count = errors > 0 ? std::to_string(errors) : std::string();
    // With a problem the width is 22 up to the count, the count itself and 4 after it. The dot
    // gets 24, which leaves 8 on both sides of it.
    const float iw = problem ? 26 + c.TextSize(count).X : 24;
    const float ix = L;
    L = ix + iw + 4;
    const auto id = c.ID("status/scripts");
    const Rect r{ix, y, iw, h};
    if (c.MouseOver(id, r)) c.Rect(r, th.ButtonHover);
    if (problem) {
      uw::IconAt(c, "log.error", {ix + 4, iy, 16, 16}, th.Error);
      c.Text(count, ix + 22, ty, th.Error);
    } else {
      c.RoundRect({ix + (iw - 8) / 2, y + (h - 8) / 2, 8, 8}, 4, th.Ok);
    }
    // The indicator shows a dot or a number, so the full status text goes into the tooltip.
    uw::TooltipAfter(c, id, text, 0.5);
    if (c.Clicked(id, r)) d_.Hub->Links->ShowProblems("");
  }
  // Play state.
  {
    const int state = d_.Play->State();
    // Without a session the clock is a default one and the scale 1, so the play item is still
    // drawn.
    const auto clock = d_.Session != nullptr ? d_.Session->Clock() : core::services::PlayClock{};
    const double scale = d_.Session != nullptr ? d_.Session->Scale() : 1;
    item(playStatusText(state, clock.Time, clock.Tick, clock.Frame, scale), "", true, "",
         state == core::services::PlayRunning  ? th.Accent
         : state == core::services::PlayPaused ? th.Warn
                                               : th.TextDim);
  }
  if (auto* code = d_.Code) {
    core::services::Caret caret;
    // The caret is shown only while a script panel is focused and the code host can report one.
    if (d_.Workspace->Focused().starts_with("script:") && code->CaretOf(d_.Workspace->Focused(), caret)) {
      // Items on the right are placed from the edge inwards, so this ends up rightmost, with the
      // line and column to its left and autosave after that.
      item("UTF-8 \u00b7 LF", "", false, "", th.TextDim);
      item(i18n::Tr("editor.shell.ln_ln_col_col", "Ln {ln}, Col {col}",
                    {i18n::Int("ln", caret.Line), i18n::Int("col", caret.Col)}),
           "", false, "", th.Text);
    }
    auto opts = code->Options();
    if (item(opts.Autosave ? i18n::Tr("editor.shell.autosave_on", "autosave on")
                           : i18n::Tr("editor.shell.autosave_off", "autosave off"),
             "autosave", false, "", th.TextDim)) {
      // opts is a local copy; the change takes effect by handing it back through SetOptions.
      opts.Autosave = !opts.Autosave;
      code->SetOptions(opts);
    }
  }
  if (auto* up = d_.Updates)
    if (const std::string text = up->Status(); !text.empty())
      if (item(text, "update", false, "", th.Accent)) up->Ask();
  {
    // Preview tasks are not counted as live, so making thumbnails does not show the bar as busy.
    // Failures are counted over the recent tasks of any kind.
    int64_t live = 0, failed = 0;
    for (const auto& t : d_.Tasks()->Tasks())
      if (t->Kind != "preview") ++live;
    for (const auto& t : d_.Tasks()->Recent())
      if (t->State() == core::tasks::StateFailed) ++failed;
    bool clicked = false;
    // Live tasks hide the failures: 3 live and 2 failed shows 3 task(s), and the failures appear
    // once nothing is live. Both items open the task centre.
    if (live > 0)
      clicked = item(i18n::Tr("editor.shell.n_task_s", "{n} task(s)", {i18n::Int("n", live)}), "tasks", false,
                     "status.busy", th.TextDim);
    else if (failed > 0)
      clicked = item(i18n::Tr("editor.shell.failed_task_s_failed", "{failed} task(s) failed", {i18n::Int("failed", failed)}),
                     "tasks", false, "", th.Error);
    if (clicked) d_.Workspace->Show("task_center");
  }
  if (const int n = d_.Docs->DirtyCount(); n > 0)
    item(i18n::Tr("editor.shell.n_unsaved", "{n} unsaved", {i18n::Int("n", n)}), "", false, "", th.Warn);
  // The message area: the latest notice for eight seconds, else the focused panel's hint.
  const float mx = L + 8, mw = std::max(0.0f, R - L - 16);
  auto [notice, has] = d_.Hub->LastNotice();
  // Long text is cut at the message area instead of running over the items on the right. The width
  // is held at 0 or more when the two sides meet.
  c.PushClip({mx, y, mw, h});
  if (has && d_.Hub->Now() - notice.Time < 8) {
    const auto col = notice.Level == ctxns::LevelWarning ? th.Warn
                     : notice.Level == ctxns::LevelError ? th.Error
                                                         : th.TextDim;
    c.Text(notice.Text, mx, ty, col);
  } else {
    c.Text(d_.HelpMenu->ContextHint(), mx, ty, th.TextDim);
  }
  c.PopClip();
}

}  // namespace vorn::editor::shell
