// Open Recent: a command per recent project and the submenu listing them.
#include <algorithm>
#include <optional>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/flows.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/recent.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace svc = vorn::editor::core::services;
namespace ctxns = vorn::editor::core::context;
namespace uwr = vorn::ui::widgets;

// An entry without a name gets the last part of its path: "/work/game/" loses its trailing slash
// and becomes "game". Names that occur more than once get their full path appended, so each can be
// told apart.
std::vector<std::string> recentNames(const std::vector<svc::RecentProject>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    std::string n = e.Name;
    if (n.empty()) {
      std::string_view p = e.Path;
      while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
      const auto slash = p.rfind('/');
      n = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    }
    names.push_back(std::move(n));
  }
  // The counting uses the unchanged names while the longer ones go into a copy. Changing names in
  // place would make the last of two equal names look unique, and it would miss its path.
  std::vector<std::string> out = names;
  for (size_t i = 0; i < names.size(); ++i)
    if (std::count(names.begin(), names.end(), names[i]) > 1) out[i] = names[i] + " \u2014 " + entries[i].Path;
  return out;
}

namespace {
// The byte offsets where the text's UTF-8 characters start, and its length at the end.
std::vector<size_t> shellRuneStarts(std::string_view s) {
  std::vector<size_t> out;
  // Bytes of the form 10xxxxxx continue a character and are skipped. For "aé", which is three
  // bytes long, the result is 0, 1, 3.
  for (size_t i = 0; i < s.size(); ++i)
    if ((uint8_t(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}
}  // namespace

// Text that is too wide is cut in the middle, which keeps both the start of the name and the end,
// where an appended path differs.
std::string fitRecentLabel(ui::core::Context& c, std::string_view text, float width) {
  auto fits = [&](std::string_view t) { return c.TextSize(t).X <= width; };
  if (fits(text)) return std::string(text);
  const auto starts = shellRuneStarts(text);
  const int64_t n = int64_t(starts.size()) - 1;
  // Keeps k characters: the head the first ⌈k/2⌉, the tail the last ⌊k/2⌋.
  auto candidate = [&](int64_t k) {
    // With k = 3, "abcdef" becomes "ab…f". Cutting at the recorded starts never splits a UTF-8
    // character.
    const int64_t head = (k + 1) / 2, tail = k / 2;
    return std::string(text.substr(0, starts[size_t(head)])) + "\u2026" +
           std::string(text.substr(starts[size_t(n - tail)]));
  };
  // The whole text has already failed to fit, so at most n - 1 characters are tried. If not even
  // one fits, lo stays 0 and the result is the ellipsis alone, whose width is not checked.
  int64_t lo = 0, hi = std::max<int64_t>(0, n - 1);
  while (lo < hi) {
    // Rounding up is needed for the loop to end: with lo = 0 and hi = 1, rounding down would test
    // 0 again and again.
    const int64_t mid = (lo + hi + 1) / 2;
    if (fits(candidate(mid))) lo = mid;
    else hi = mid - 1;
  }
  return candidate(lo);
}

// Shortening can make different names look alike, so a label that is already taken gets its
// position as a suffix. The second entry tries " #2", then " #2.2", " #2.3" and so on.
std::vector<std::string> recentMenuLabels(ui::core::Context& c, const std::vector<std::string>& names, float width) {
  std::vector<std::string> out;
  auto taken = [&](const std::string& l) { return std::find(out.begin(), out.end(), l) != out.end(); };
  for (size_t i = 0; i < names.size(); ++i) {
    std::string label = fitRecentLabel(c, names[i], width);
    for (int64_t j = 1; taken(label); ++j) {
      std::string suffix = " #" + std::to_string(i + 1);
      if (j >= 2) suffix += "." + std::to_string(j);
      // The name is shortened again to leave room for the suffix, which is added uncut so that it
      // stays readable.
      label = fitRecentLabel(c, names[i], std::max(0.0f, width - c.TextSize(suffix).X)) + suffix;
    }
    out.push_back(std::move(label));
  }
  return out;
}

// Five numbered slots are registered once, and each looks up its project when used, so the
// commands follow the list as it changes. They keep the raw flows pointer, which must outlive
// them.
errs::Status Recent::Register() {
  auto* flows = d_.Flows;
  if (flows == nullptr) return {};
  for (int64_t n = 1; n <= 5; ++n) {
    auto entry = [flows, n]() -> std::optional<svc::RecentProject> {
      auto list = flows->Recent();
      if (int64_t(list.size()) < n) return std::nullopt;
      return list[size_t(n - 1)];
    };
    if (auto st = d_.Commands->Register(
            {.ID = "file.recent." + std::to_string(n),
             .Name = "Open Recent " + std::to_string(n),
             .Category = "File",
             .Order = 69 + n,
             .Label =
                 [flows, n] {
                   auto list = flows->Recent();
                   if (int64_t(list.size()) < n)
                     return i18n::Tr("editor.shell.open_recent_n", "Open Recent {n}", {i18n::Int("n", n)});
                   // The names are worked out over the whole list, not this entry alone, because
                   // duplicates show only in comparison.
                   return i18n::Tr("editor.shell.open_recent_item", "Open {name}",
                                   {i18n::Str("name", recentNames(list)[size_t(n - 1)])});
                 },
             .Enabled = [flows, entry] { return flows->CanRelaunch() && entry().has_value(); },
             .Run = [flows, entry]() -> errs::Status {
               auto e = entry();
               // The list may have become shorter since the command was enabled. The slot then
               // does nothing and reports no error.
               if (!e) return {};
               return flows->SwitchTo(e->Path);
             }});
        !st)
      return st;
  }
  return {};
}

void Recent::DrawMenu() {
  auto& c = *d_.UI;
  const auto& th = c.Theme;
  const float w = std::clamp(c.Size().X - 2 * th.Padding, 100.0f, 400.0f);
  if (!uwr::SubMenuIcon(c, i18n::Tr("editor.shell.open_recent", "Open Recent"), "", w)) return;
  std::vector<svc::RecentProject> entries;
  for (auto& e : d_.Flows->Recent())
    if (!e.Missing) entries.push_back(std::move(e));
  if (entries.empty()) {
    uwr::Entry(c, i18n::Tr("launcher.no_recent_projects_yet", "No recent projects yet"), "", "", "", false, false,
               false);
    // Once SubMenuIcon has returned true, each way out has to close the submenu, this early one
    // included.
    uwr::EndSubMenu(c);
    return;
  }
  const auto labels = recentMenuLabels(c, recentNames(entries), std::max(20.0f, w - 52));
  const float r = th.Spacing + th.RowHeight;
  const int64_t n = int64_t(entries.size());
  // The list is as tall as its rows but no taller than the window allows, and the limit is never
  // below one row. Longer lists scroll inside that height.
  float listH = std::min(float(n) * r, std::max(r, c.Size().Y - 2 * th.Padding - 4));
  // Written as a negated test so that a NaN height is caught along with zero and negative ones.
  if (!(listH > 0)) listH = c.Cursor().RowH;
  const vorn::core::mathx::Rect area = c.Cursor().Next(listH);
  const bool can = d_.Flows->CanRelaunch();
  uwr::VirtualList(c, c.ID("recent.projects"), area, n, r, scroll_, [&](int64_t i, vorn::core::mathx::Rect row) {
    const auto& e = entries[size_t(i)];
    // The path serves as the row's ID, so widget state stays with the project when the list
    // changes order. The ID and cursor pushed here must both be popped before the callback ends.
    c.PushID(e.Path);
    c.PushCursor({row.X, row.Y, row.W, th.RowHeight, 0, th.Spacing});
    if (uwr::Entry(c, labels[size_t(i)], "", "", e.Path, can, false, false))
      if (auto st = d_.Flows->SwitchTo(e.Path); !st) d_.Notices->Notify(ctxns::LevelError, st.error().Text());
    c.PopCursor();
    c.PopID();
  });
  uwr::EndSubMenu(c);
}

}  // namespace vorn::editor::shell
