// The platform's menu bar, where the window offers one: the editor's menus mirrored from
// the command registry, rebuilt at most four times a second and handed to the platform
// only when something visible changed; clicks come back as action indexes.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/menus.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/native.hpp"
#include "vorn/editor/shell/help.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::editor::shell {

namespace {
// Turns the command registry into platform menu records plus a parallel list of closures; a
// command item's id is the position of its closure in that list. Sync is the per-frame entry: it
// runs the reported clicks against the closures kept from the last hand-over, then calls Build and
// hashMenus and replaces menus and closures together when the hash differs. Ids on the bar
// therefore have meaning only with the acts_ stored in that same step.
constexpr uint64_t kMenuBasis = 14695981039346656037ull, kMenuPrime = 1099511628211ull;
}  // namespace

void nativeHashBytes(uint64_t& h, std::string_view s) {
  // Bytes go in as unsigned char; a sign-extended non-ASCII byte would flip the upper bits of the
  // hash too.
  for (unsigned char b : s) h = (h ^ b) * kMenuPrime;
  h = (h ^ 0xff) * kMenuPrime;  // ends the field, so "ab"+"c" and "a"+"bc" differ
}

// Calls itself for submenus, with bracket fields around the children, so A holding B hashes
// differently from A followed by B. The id is hashed as well, so a shift of the action indexes
// counts as a change even when no label differs.
void nativeHashItems(uint64_t& h, const std::vector<platform::MenuItem>& items) {
  for (const auto& it : items) {
    nativeHashBytes(h, std::to_string(it.ID));
    nativeHashBytes(h, it.Label);
    nativeHashBytes(h, it.Shortcut);
    // Digits keep the flags free of zero bytes, which would cut the text short when it becomes a
    // string_view. An enabled, unticked item with role 2 gives "1002".
    const char flags[] = {char('0' + it.Enabled), char('0' + it.Checked), char('0' + it.Separator),
                          char('0' + uint8_t(it.Role)), 0};
    nativeHashBytes(h, flags);
    nativeHashBytes(h, "[");
    nativeHashItems(h, it.Items);
    nativeHashBytes(h, "]");
  }
}

// Menu records made field by field: the platform's records have no member defaults.
platform::MenuItem nativeItem(int64_t id, std::string label, bool enabled) {
  platform::MenuItem it;
  it.ID = id;
  it.Label = std::move(label);
  it.Enabled = enabled;
  return it;
}
platform::MenuItem nativeSeparator() {
  platform::MenuItem it;
  it.Separator = true;
  return it;
}
platform::MenuItem nativeRole(std::string label, uint8_t role) {
  platform::MenuItem it;
  it.Label = std::move(label);
  it.Role = platform::MenuRole(role);
  return it;
}
platform::Menu nativeMenuOf(std::string title) {
  platform::Menu m;
  m.Title = std::move(title);
  return m;
}

uint64_t hashMenus(const std::vector<platform::Menu>& menus) {
  uint64_t h = kMenuBasis;
  for (const auto& m : menus) {
    nativeHashBytes(h, m.Title);
    nativeHashItems(h, m.Items);
  }
  return h;
}

// Old closures and clicks go because their indexes belonged to the former bar's menus. A zero sum_
// lets the next Sync build without waiting; a null bar turns Sync off.
void NativeMenu::Use(platform::MenuBar* bar) {
  acts_.clear();
  clicks_.clear();
  sum_ = 0;
  next_ = 0;
  bar_ = bar;
}

std::pair<std::vector<platform::Menu>, std::vector<std::function<void()>>> NativeMenu::Build() {
  std::vector<platform::Menu> menus;
  std::vector<std::function<void()>> acts;
  acts.push_back([this] { (void)d_.Commands->Run("app.quit"); });
  const std::string app = "Vorn Editor";
  platform::Menu appMenu = nativeMenuOf(app);
  appMenu.Items.push_back(nativeRole(
      i18n::Tr("editor.shell.hide_appmenutitle", "Hide {appmenutitle}", {i18n::Str("appmenutitle", app)}), 1));
  appMenu.Items.push_back(nativeRole(i18n::Tr("editor.shell.hide_others", "Hide Others"), 2));
  appMenu.Items.push_back(nativeRole(i18n::Tr("editor.shell.show_all", "Show All"), 3));
  appMenu.Items.push_back(nativeSeparator());
  platform::MenuItem quit = nativeItem(
      0, i18n::Tr("editor.shell.quit_appmenutitle", "Quit {appmenutitle}", {i18n::Str("appmenutitle", app)}), true);
  quit.Shortcut = d_.Commands->Shortcut("app.quit");
  appMenu.Items.push_back(std::move(quit));
  menus.push_back(std::move(appMenu));

  auto item = [&](const std::string& id) {
    auto [d, ok] = d_.Commands->Get(id);
    // The id is read before the push_back below adds the closure, so nothing may be appended
    // between the two. An unknown command shows its raw id, disabled.
    platform::MenuItem it = nativeItem(int64_t(acts.size()), ok ? d.Title() : id, ok && d_.Commands->Enabled(id));
    it.Shortcut = ok ? d_.Commands->Shortcut(id) : std::string();
    it.Checked = ok && d.Checked && d.Checked();
    acts.push_back([this, id] { (void)d_.Commands->Run(id); });
    return it;
  };
  auto isPanel = [this](std::string_view id) { return d_.Workspace->Has(id); };
  for (const auto& cat : menuCategoriesOf(*d_.Commands)) {
    if (cat == "Create") continue;
    platform::Menu m = nativeMenuOf(menuTitle(cat));
    for (const auto& g : groupsOf(*d_.Commands, cat, isPanel)) {
      if (g.IDs.empty()) continue;
      std::vector<platform::MenuItem> items;
      int64_t prev = 0;
      bool first = true;
      for (const auto& id : g.IDs) {
        const int64_t order = d_.Commands->Get(id).first.Order;
        // Inside an untitled group a change of hundred in Order draws a line: 120 to 125 stays
        // together, 150 to 200 is split. The first flag keeps a line from opening the group.
        if (g.Title.empty() && !first && prev / 100 != order / 100) items.push_back(nativeSeparator());
        prev = order;
        first = false;
        if (cat == "Help" && id == "help.report_bug") {
          platform::MenuItem bug = nativeItem(0, d_.Commands->Get(id).first.Title(), true);
          bug.Items.push_back(
              nativeItem(int64_t(acts.size()), i18n::Tr("editor.shell.report_issue", "Create an issue\u2026"), true));
          acts.push_back([this] { (void)d_.Commands->Run("help.report_bug"); });
          bug.Items.push_back(nativeItem(
              int64_t(acts.size()), i18n::Tr("editor.shell.contact_telegram", "Write to the developers\u2026"), true));
          acts.push_back([this] {
            if (d_.OpenURL) d_.OpenURL(kContactURL);
          });
          items.push_back(std::move(bug));
          continue;
        }
        items.push_back(item(id));
      }
      if (g.Title.empty()) {
        for (auto& it : items) m.Items.push_back(std::move(it));
      } else {
        platform::MenuItem sub = nativeItem(0, g.Title, true);
        sub.Items = std::move(items);
        m.Items.push_back(std::move(sub));
      }
    }
    if (cat == "Window") {
      for (std::string_view sub : {"Theme", "Language"}) {
        if (!d_.Commands->HasCategory(sub)) continue;
        if (sub == "Theme") m.Items.push_back(nativeSeparator());
        platform::MenuItem s = nativeItem(0, menuTitle(sub), true);
        for (auto& d : d_.Commands->Category(sub)) {
          // The id, tick and closure come from item(); label, shortcut and enabled state are then
          // replaced, so the registry's Enabled has no say here.
          platform::MenuItem it = item(d.ID);
          it.Label = subLabel(sub, d.Title());
          it.Shortcut.clear();
          it.Enabled = true;
          s.Items.push_back(std::move(it));
        }
        m.Items.push_back(std::move(s));
      }
    }
    if (cat == "Scene" && !d_.Docs->Docs().empty()) {
      m.Items.push_back(nativeSeparator());
      for (const auto& d : d_.Docs->Docs()) {
        // The star is part of the label, so a change of the dirty state alone alters the hash and
        // sends new menus to the bar.
        platform::MenuItem it = nativeItem(int64_t(acts.size()), d->Path + (d->Dirty() ? " *" : ""), true);
        it.Checked = d.get() == d_.Docs->Edit();
        m.Items.push_back(std::move(it));
        // Keeps the document's id, not its pointer, as the document may be closed before the
        // click.
        acts.push_back([this, id = d->ID] { d_.Docs->SetActive(id); });
      }
    }
    menus.push_back(std::move(m));
  }
  return {std::move(menus), std::move(acts)};
}

void NativeMenu::Sync(double t) {
  if (bar_ == nullptr) return;
  clicks_.clear();
  bar_->MenuClicks(clicks_);
  // Must run before acts_ is replaced below, since these ids refer to the menus handed over
  // earlier. Ids outside the list are ignored: with 40 actions, 0 to 39 run.
  for (int64_t id : clicks_)
    if (id >= 0 && size_t(id) < acts_.size()) acts_[size_t(id)]();
  if (sum_ != 0 && t < next_) return;
  // Set before the comparison, so a build that changed nothing also counts: after one at 10.0,
  // calls before 10.25 only run clicks.
  next_ = t + 0.25;
  auto [menus, acts] = Build();
  const uint64_t h = hashMenus(menus);
  if (h == sum_) return;
  sum_ = h;
  acts_ = std::move(acts);
  bar_->SetMenuBar("Vorn Editor", menus);
}

}  // namespace vorn::editor::shell
