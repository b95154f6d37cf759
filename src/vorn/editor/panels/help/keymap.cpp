/*
 * Lists shortcuts as rows under group headers, filtered by a search text. Build creates the rows:
 * first a fixed table of keys, then the registry's commands that have key text, gathered by
 * category. Draw lets the search field edit query_, calls Build, and passes rows_ to a virtual
 * list that reads them by index. The rows are rebuilt on each call, so a reference returned by
 * Build shows the newest result and not the one it was obtained for.
 */
#include "vorn/editor/panels/help/keymap.hpp"

#include <algorithm>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::help {

namespace {

// The translation key, the English text passed along with it, and the shortcut, which is shown
// untranslated.
struct kmEditorKey {
  const char* key;
  const char* en;
  const char* keys;
};

// Keys the code editor and the docking layout handle themselves; the panel binds nothing.
constexpr kmEditorKey kmEditorKeys[] = {
    {"editor.keymap.completion", "Completion", "Ctrl+Space"},
    {"editor.keymap.parameter_info", "Parameter info", "Ctrl+P"},
    {"editor.keymap.quick_documentation", "Quick documentation", "Ctrl+Q"},
    {"editor.keymap.open_documentation", "Open documentation", "F1"},
    {"editor.keymap.go_to_declaration", "Go to declaration", "F12 \u00b7 Ctrl+B \u00b7 Ctrl+Click"},
    {"editor.keymap.peek_definition", "Peek definition", "Ctrl+Shift+I"},
    {"editor.keymap.find_usages", "Find usages", "Shift+F12 \u00b7 Alt+F7"},
    {"editor.keymap.file_structure", "File structure", "Ctrl+F12"},
    {"editor.keymap.back_forward", "Back / forward", "Ctrl+Alt+Left / Right"},
    {"editor.keymap.next_previous_error", "Next / previous error", "F2 / Shift+F2"},
    {"editor.keymap.find_replace_in_file", "Find / replace in file", "Ctrl+F / Ctrl+H"},
    {"editor.keymap.find_in_scripts", "Find in scripts", "Ctrl+Shift+F"},
    {"editor.keymap.toggle_comment", "Toggle comment", "Ctrl+/"},
    {"editor.keymap.indent_outdent", "Indent / outdent", "Tab / Shift+Tab"},
    {"editor.keymap.duplicate_line", "Duplicate line", "Ctrl+D"},
    {"editor.keymap.delete_line", "Delete line", "Ctrl+Shift+K"},
    {"editor.keymap.move_line", "Move line", "Alt+Up / Down"},
    {"editor.keymap.expand_shrink_selection", "Expand / shrink selection", "Ctrl+W / Ctrl+Shift+W"},
    {"editor.keymap.split_right_down", "Split right / down", "Ctrl+\\ / Ctrl+Shift+\\"},
    {"editor.keymap.save", "Save", "Ctrl+S"},
    {"editor.keymap.close_tab", "Close tab", "Ctrl+F4"},
    {"editor.keymap.float_a_panel", "Float a panel", "Shift+drag a tab \u00b7 right-click a tab"},
};

}  // namespace

std::string Keymap::Title() const { return i18n::Tr("editor.keymap.title", "Keymap"); }

// Works without a drawn frame, so the result depends only on the query, the translations and the
// registry.
const std::vector<KeymapRow>& Keymap::Build() {
  // Trimmed and lowered once, as the rows are in the comparison: "  F5 " searches for "f5". A
  // query of spaces alone becomes empty and matches everything.
  const std::string q = vorn::core::strs::LowerASCII(vorn::core::strs::TrimSpace(query_));
  // Name and keys are searched as one string, so a query may span both: "line ctrl+d" finds
  // "Duplicate line" with "Ctrl+D". Group names are not searched.
  auto matches = [&](const std::string& name, const std::string& keys) {
    return q.empty() || vorn::core::strs::LowerASCII(name + " " + keys).find(q) != std::string::npos;
  };
  rows_.clear();
  // Appends a header and the matching items below it. The header goes in first because the number
  // of matches is not known yet.
  auto group = [&](std::string name, const std::vector<KeymapRow>& items) {
    const size_t head = rows_.size();
    rows_.push_back({.Header = true, .Name = std::move(name)});
    for (const auto& r : items)
      if (matches(r.Name, r.Keys)) rows_.push_back(r);
    // Only the header was added, so it is removed again and a group without matches leaves no
    // trace.
    if (rows_.size() == head + 1) rows_.pop_back();
  };
  std::vector<KeymapRow> code;
  for (const auto& k : kmEditorKeys) code.push_back({.Name = i18n::Tr(k.key, k.en), .Keys = k.keys});
  group(i18n::Tr("editor.help.code_editor", "Code editor"), code);
  // Without a registry the list ends after the fixed keys.
  if (cmds_ == nullptr) return rows_;
  // Groups in the order they first occur; an empty category shares the "Panels" group.
  const std::string panels = i18n::Tr("editor.menu.panels", "Panels");
  // A vector searched linearly, because a map would sort the groups by name and lose the order of
  // first occurrence.
  std::vector<std::pair<std::string, std::vector<KeymapRow>>> groups;
  for (const auto& d : cmds_->All()) {
    std::string keys = d.KeysText();
    // A command with neither shortcut nor hint has nothing to show here. It is skipped before its
    // group is looked up, so it can't influence the group order either.
    if (keys.empty()) continue;
    // The comparison uses the translated word, so a category with exactly that text joins the same
    // group.
    const std::string g = d.Category.empty() ? panels : d.Category;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == g; });
    if (it == groups.end()) it = groups.insert(groups.end(), {g, {}});
    it->second.push_back({.Name = d.Title(), .Keys = std::move(keys)});
  }
  for (auto& [name, items] : groups) group(name, items);
  return rows_;
}

void Keymap::Draw(services::Frame& frame, Rect r) {
  if (frame.UI == nullptr) return;
  auto& c = *frame.UI;
  const auto& th = c.Theme;
  // The width is held at zero when the panel is narrower than its two paddings; the list height
  // below is limited in the same way.
  const Rect search{r.X + th.Padding, r.Y + th.Padding, std::max(0.f, r.W - 2 * th.Padding), th.RowHeight};
  // Must come before Build, so that text typed in this frame already filters the rows drawn in it.
  ui::widgets::SearchField(c, c.ID("search"), &query_, search);
  Build();
  const float top = search.Y + search.H + th.Spacing;
  const Rect list{r.X, top, r.W, std::max(0.f, r.Y + r.H - top)};
  // The callback indexes rows_ directly, so the rows must not be rebuilt while the list is
  // drawing.
  ui::widgets::VirtualList(c, c.ID("list"), list, int64_t(rows_.size()), th.RowHeight, scroll_,
                           [&](int64_t i, Rect row) {
                             const KeymapRow& k = rows_[size_t(i)];
                             const float ty = c.TextY(row);
                             if (k.Header) {
                               c.Text(k.Name, row.X + th.Padding, ty, th.Accent);
                               return;
                             }
                             c.Text(k.Name, row.X + th.Padding + th.Indent, ty, th.Text);
                             // The keys start at half the row, but no closer than 220 to its left
                             // edge, to leave room for the names: a row 300 wide gives 220, one
                             // 600 wide gives 300.
                             c.Text(k.Keys, row.X + std::max(row.W / 2, 220.f), ty, th.TextDim);
                           });
}

}  // namespace vorn::editor::panels::help
