// Finding text: the in-file find bar of a code panel, and the Find and Usages panel that
// searches every script in the background and replaces across the listed files.
#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;
namespace widgets = vorn::ui::widgets;
namespace wsns = vorn::script::workspace;

// ---- the in-file find bar ------------------------------------------------------------------

void Panel::impl::openFind(bool replace) {
  find.open = true;
  find.replace = replace;
  find.focus = true;
  if (std::string s = Code()->Selected(); !s.empty() && s.find('\n') == std::string::npos) find.query = std::move(s);
}

void Panel::impl::findNext(bool back) {
  if (find.query.empty()) return;
  code::Doc* d = Code();
  const std::string text = d->Bytes();
  const auto [lo, hi] = d->Sel.Range();
  const code::search::Found f =
      code::search::Find(text, find.query, back ? lo : hi, back, code::search::Options{.Case = find.matchCase});
  if (!f.Ok) {
    setNote(i18n::Tr("editor.scripteditor.no_matches_for", "No matches for {query}", {i18n::Str("query", find.query)}),
            now);
    return;
  }
  d->Select(std::min<int64_t>(f.Offset, d->Len()), std::min<int64_t>(f.Offset + int64_t(find.query.size()), d->Len()));
  reveal = true;
}

// The selection counts as an occurrence under the same ASCII-only folding that Find uses,
// so Replace only ever replaces what Find selected.
static bool scriptEditorSameASCII(std::string_view a, std::string_view b, bool matchCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (!matchCase) {
      if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    }
    if (x != y) return false;
  }
  return true;
}

int64_t Panel::impl::replaceAllInFile() {
  return Code()->ReplaceAll(find.query, find.repl, code::search::Options{.Case = find.matchCase});
}

float Panel::impl::drawFind(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  c.Rect(r, th.PanelAlt);
  const float x = r.X + 4, y = r.Y + 2, w = r.W - 8, row = th.RowHeight, b = row + 8;
  const float f = std::max(w - 3 * (b + 4) - 48, 60.0f);
  const uint64_t qid = uic::IDSeq(fid, 10);
  if (find.focus) {
    c.SetFocus(qid);
    find.focus = false;
  }
  widgets::TextFieldRect(c, qid, find.query, true, x, y, f, row);
  if (c.Focus() == qid) {
    if (c.KeyPressed(40) || c.KeyPressed(88)) {
      findNext((c.Mods() & 1) != 0);
      c.SetFocus(qid);
    } else if (c.KeyPressed(41)) {
      find.open = false;
      c.SetFocus(fid);
      return r.H;
    }
  }
  if (widgets::IconButtonRect(c, uic::IDSeq(fid, 11), "ui.chevron_up", {x + f + 4, y, b, row})) findNext(true);
  if (widgets::IconButtonRect(c, uic::IDSeq(fid, 12), "ui.chevron_down", {x + f + 8 + b, y, b, row})) findNext(false);
  const std::string aa = i18n::Tr("editor.scripteditor.aa", "Aa");
  widgets::ToggleButton(c, uic::IDSeq(fid, 13), aa, &find.matchCase, {x + f + 12 + 2 * b, y, 40, row});
  if (find.replace && !ReadOnly()) {
    const float y2 = y + row + 4;
    widgets::TextFieldRect(c, uic::IDSeq(fid, 14), find.repl, true, x, y2, f, row);
    if (widgets::ButtonRect(c, uic::IDSeq(fid, 15), i18n::Tr("editor.scripteditor.replace", "Replace"),
                            {x + f + 4, y2, 70, row})) {
      code::Doc* d = Code();
      if (!d->Sel.Empty() && scriptEditorSameASCII(d->Selected(), find.query, find.matchCase))
        d->ReplaceSelection(find.repl);
      findNext(false);
    }
    if (widgets::ButtonRect(c, uic::IDSeq(fid, 16), i18n::Tr("editor.scripteditor.all", "All"),
                            {x + f + 78, y2, 50, row})) {
      const int64_t n = replaceAllInFile();
      const i18n::Arg a[] = {i18n::Int("n", n)};
      setNote(i18n::TrN("editor.scripteditor.replaced_n", n, "Replaced {n} occurrence", "Replaced {n} occurrences", a),
              now);
    }
  }
  return r.H;
}

// ---- the Find and Usages panel -------------------------------------------------------------

inline constexpr int64_t kFindLimit = 2000;

std::string FindPanel::Title() const {
  return usages ? i18n::Tr("editor.scripteditor.usages", "Usages") : i18n::Tr("editor.scripteditor.find", "Find");
}

void FindPanel::build() {
  std::stable_sort(matches.begin(), matches.end(), [](const findMatch& a, const findMatch& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.Col < b.Col;
  });
  rows.clear();
  files = 0;
  for (size_t i = 0; i < matches.size();) {
    size_t j = i;
    while (j < matches.size() && matches[j].Path == matches[i].Path) ++j;
    ++files;
    rows.push_back({true, matches[i].Path, int64_t(j - i), -1});
    if (!collapsed[matches[i].Path])
      for (size_t k = i; k < j; ++k) rows.push_back({false, matches[k].Path, 0, int64_t(k)});
    i = j;
  }
  if (sel >= int64_t(rows.size())) sel = -1;
}

void FindPanel::tick(double now) {
  if (!dirty || usages) return;
  if (editedAt >= 0 && now - editedAt < 0.25) return;
  dirty = false;
  const uint64_t g = ++gen;
  if (query.empty() || host->ws == nullptr) {
    matches.clear();
    truncated = running = false;
    err.clear();
    build();
    return;
  }
  running = true;
  lastQuery = query;
  lastOpts = opts;
  wsns::Workspace* w = host->ws;
  std::string q = query;
  const wsns::GrepOptions o{.Regexp = opts.Regexp, .Case = opts.Case, .Word = opts.Word};
  std::weak_ptr<bool> alive = host->alive;
  Host::impl* h = host;
  // The workspace outlives the job: the language service that owns it is kept by the job.
  std::shared_ptr<langsvc::Service> keep = host->lang;
  host->submit([w, q, o, alive, h, g, keep] {
    auto r = w->Grep(q, o, kFindLimit);
    h->onMain([r = std::move(r), alive, h, g]() mutable {
      auto a = alive.lock();
      if (!a || !*a) return;
      FindPanel& f = *h->find;
      if (f.gen != g) return;
      f.running = false;
      f.matches.clear();
      if (r) {
        for (auto& m : r->Matches) f.matches.push_back({m.Path, m.Line, m.Col, m.Offset, m.Len, std::move(m.Text)});
        f.truncated = r->Truncated;
        f.err.clear();
      } else {
        f.truncated = false;
        f.err = r.error().Text();
      }
      f.scroll = 0;
      f.sel = -1;
      f.build();
    });
  });
}

int64_t FindPanel::replaceAll() {
  if (usages || query.empty() || matches.empty()) return 0;
  auto pat = wsns::Pattern(query, wsns::GrepOptions{.Regexp = opts.Regexp, .Case = opts.Case, .Word = opts.Word});
  if (!pat) {
    host->notify(2, pat.error().Text());
    return 0;
  }
  std::vector<std::string> paths;
  for (const auto& m : matches)
    if (std::find(paths.begin(), paths.end(), m.Path) == paths.end()) paths.push_back(m.Path);
  int64_t total = 0, nfiles = 0;
  docns::Manager* dm = host->docs();
  for (const auto& p : paths) {
    if (dm == nullptr) break;
    auto sd = dm->OpenScript(p);
    if (!sd) {
      host->notify(2, sd.error().Text());
      continue;
    }
    if ((*sd)->ReadOnly) continue;
    code::Doc& d = *(*sd)->Code;
    const std::string text = d.Bytes();
    auto reps = (*pat)->Replacements(text, repl, opts.Regexp);
    if (reps.empty()) continue;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<std::string> texts;
    for (auto& r : reps) {
      ranges.emplace_back(int64_t(r.Start), int64_t(r.End));
      texts.push_back(std::move(r.Text));
    }
    const int64_t n = d.ReplaceRanges(ranges, texts);
    if (n <= 0) continue;
    if (host->ws != nullptr) host->ws->SetOverlay(p, d.Bytes());
    total += n;
    ++nfiles;
  }
  if (host->lang) host->lang->Invalidate();
  // With autosave on, the changed scripts are written a second later by autosave, so the
  // notice says so instead of sending the user to Save All.
  const std::vector<i18n::Arg> args = {i18n::Int("total", total), i18n::Int("files", nfiles)};
  host->notify(0, host->Autosave ? i18n::Tr("editor.scripteditor.replaced_total_occurrence_s_in_autosave",
                                            "Replaced {total} occurrence(s) in {files} file(s); autosave writes them",
                                            args)
                                 : i18n::Tr("editor.scripteditor.replaced_total_occurrence_s_in",
                                            "Replaced {total} occurrence(s) in {files} file(s), Save All writes them",
                                            args));
  usages = false;
  dirty = true;
  editedAt = -1;
  return total;
}

void FindPanel::open(int64_t row) {
  if (row < 0 || row >= int64_t(rows.size())) return;
  const findRow& r = rows[size_t(row)];
  if (r.file) {
    collapsed[r.path] = !collapsed[r.path];
    build();
    return;
  }
  sel = row;
  const findMatch& m = matches[size_t(r.match)];
  host->Goto(ctxns::Location{.Path = m.Path, .Line = m.Line, .Col = m.Col, .Offset = -1});
}

void FindPanel::Draw(services::Frame& frame, Rect r) {
  ui::core::Context& c = *frame.UI;
  const auto& th = c.Theme;
  const float row = th.RowHeight, sp = th.Spacing;
  float y = r.Y + th.Padding;
  const float x = r.X + th.Padding, w = r.W - 2 * th.Padding;
  const float qw = std::max(w - 114, 80.0f);
  const uint64_t qid = c.ID("find.query");
  if (focus) {
    c.SetFocus(qid);
    focus = false;
  }
  if (widgets::TextFieldRect(c, qid, query, true, x, y, qw, row).Edited) {
    usages = false;
    dirty = true;
    editedAt = frame.Now;
  }
  if (c.Focus() == qid && (c.KeyPressed(40) || c.KeyPressed(88))) {
    usages = false;
    dirty = true;
    editedAt = -1;
  }
  struct toggle {
    const char* label;
    bool findOpts::*v;
    const char* key;
    const char* tip;
  };
  static constexpr toggle toggles[] = {{"Aa", &findOpts::Case, "editor.scripteditor.match_case", "Match case"},
                                       {"W", &findOpts::Word, "editor.scripteditor.whole_word", "Whole word"},
                                       {".*", &findOpts::Regexp, "editor.scripteditor.regular_expression",
                                        "Regular expression"}};
  for (size_t i = 0; i < 3; ++i) {
    const uint64_t id = c.ID(toggles[i].key);
    if (widgets::ToggleButton(c, id, toggles[i].label, &(opts.*toggles[i].v), {x + qw + 4 + 38 * float(i), y, 34, row})) {
      usages = false;
      dirty = true;
      editedAt = -1;
    }
    widgets::TooltipAfter(c, id, i18n::Tr(toggles[i].key, toggles[i].tip), 0.5);
  }
  y += row + sp;
  widgets::TextFieldRect(c, c.ID("find.repl"), repl, true, x, y, std::max(w - 104, 60.0f), row);
  if (widgets::ButtonRect(c, c.ID("find.replace_all"), i18n::Tr("editor.scripteditor.replace_all", "Replace All"),
                          {x + w - 100, y, 100, row}))
    replaceAll();
  y += row + sp;
  std::string status;
  if (!err.empty()) {
    status = err;
  } else if (running) {
    status = i18n::Tr("editor.scripteditor.searching", "Searching\u2026");
  } else if (usages) {
    status = i18n::Tr("editor.scripteditor.title_matches_usage_s_in", "{title}: {matches} usage(s) in {files} file(s)",
                      {i18n::Str("title", title), i18n::Int("matches", int64_t(matches.size())), i18n::Int("files", files)});
  } else if (!query.empty()) {
    status = std::to_string(matches.size()) + " match(es) in " + std::to_string(files) + " file(s)";
    if (truncated) status += ", showing the first " + std::to_string(kFindLimit);
  } else {
    status = i18n::Tr("editor.scripteditor.type_to_search_in_all", "Type to search in all scripts");
  }
  c.PushClip({x, y, w, row});
  c.Text(status, x, y + (row - c.LineHeight()) / 2, err.empty() ? th.TextDim : th.Error);
  c.PopClip();
  y += row + sp;
  const Rect list{r.X, y, r.W, std::max(0.0f, r.Y + r.H - y)};
  int64_t pressed = -1;
  widgets::VirtualList(c, c.ID("find.list"), list, int64_t(rows.size()), row, scroll, [&](int64_t i, Rect rr) {
    const findRow& fr = rows[size_t(i)];
    const uint64_t id = fr.file ? uic::IDOf("find.file/" + fr.path) : c.IDInt(i);
    if (c.Pressed(id, rr)) pressed = i;
    if (!fr.file && i == sel) c.Rect(rr, th.SelectionDim);
    if (c.Hovered(id)) c.Rect(rr, th.WidgetHot);
    const float ty = rr.Y + (rr.H - c.LineHeight()) / 2;
    if (fr.file) {
      widgets::Chevron(c, !collapsed[fr.path], {rr.X + 2, rr.Y, th.Indent, rr.H}, th.TextDim);
      const size_t s = fr.path.rfind('/');
      const std::string base = s == std::string::npos ? fr.path : fr.path.substr(s + 1);
      const std::string dir = s == std::string::npos ? std::string() : fr.path.substr(0, s);
      const float bx = rr.X + th.Indent + 4;
      c.Text(base, bx, ty, th.Text);
      c.Text(dir + "  (" + std::to_string(fr.count) + ")", bx + c.TextSize(base).X + 10, ty, th.TextDim);
      return;
    }
    const findMatch& m = matches[size_t(fr.match)];
    const std::string where = std::to_string(m.Line) + ":" + std::to_string(m.Col);
    const float lx = rr.X + 2 * th.Indent;
    c.Text(where, lx, ty, th.TextDim);
    size_t lead = 0;
    while (lead < m.Text.size() && (m.Text[lead] == ' ' || m.Text[lead] == '\t')) ++lead;
    const std::string_view shown = std::string_view(m.Text).substr(lead);
    const float tx = lx + std::max(c.TextSize(where).X + 10, 56.0f);
    c.PushClip({tx, rr.Y, std::max(0.0f, rr.X + rr.W - tx), rr.H});
    const int64_t a = std::max<int64_t>(m.Offset - int64_t(lead), 0);
    const int64_t z = std::min<int64_t>(a + m.Len, int64_t(shown.size()));
    if (z > a) {
      const float x0 = tx + c.TextSize(shown.substr(0, size_t(a))).X, x1 = tx + c.TextSize(shown.substr(0, size_t(z))).X;
      c.Rect({x0, rr.Y + 2, x1 - x0, rr.H - 4}, th.Code.Occurrence);
    }
    c.Text(shown, tx, ty, th.Text);
    c.PopClip();
  });
  if (pressed >= 0) open(pressed);
}

}  // namespace vorn::editor::panels::scripteditor
