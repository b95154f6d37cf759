// Finding text: the in-file find bar of a code panel, and the Find and Usages panel that
// searches every script in the background and replaces across the listed files.
#include "vorn/editor/panels/scripteditor/find.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;
namespace widgets = vorn::ui::widgets;
namespace wsns = vorn::script::workspace;

// ---- the in-file find bar ------------------------------------------------------------------

void FindBar::Show(bool replace) {
  // The bar itself is drawn later: focus is a one-shot request that Draw turns into keyboard focus
  // for the query field and then clears.
  find_.open = true;
  find_.replace = replace;
  find_.focus = true;
  // An empty selection or one spanning lines leaves the previous query in place, so reopening the
  // bar continues the last search.
  if (std::string s = p_.Code()->Selected(); !s.empty() && s.find('\n') == std::string::npos)
    find_.query = std::move(s);
}

void FindBar::Search(std::string query, bool matchCase) {
  find_.query = std::move(query);
  find_.matchCase = matchCase;
}

// Searching forward starts at the selection's end and searching back at its start, so the match
// already selected is not found again. With bytes 10 to 13 selected, forward starts at 13 and back
// at 10. An empty query does nothing.
void FindBar::Next(bool back) {
  if (find_.query.empty()) return;
  code::Doc* d = p_.Code();
  const std::string text = d->Bytes();
  const auto [lo, hi] = d->Sel.Range();
  const code::search::Found f =
      code::search::Find(text, find_.query, back ? lo : hi, back, code::search::Options{.Case = find_.matchCase});
  // Without a match the selection and the scroll position stay as they were; only the panel's note
  // changes.
  if (!f.Ok) {
    p_.setNote(
        i18n::Tr("editor.scripteditor.no_matches_for", "No matches for {query}", {i18n::Str("query", find_.query)}),
        p_.now);
    return;
  }
  // A match is as many bytes long as the query, since the folding touches ASCII letters only and
  // never changes a length. Both ends are clamped to the document's length.
  d->Select(std::min<int64_t>(f.Offset, d->Len()), std::min<int64_t>(f.Offset + int64_t(find_.query.size()), d->Len()));
  p_.reveal = true;
}

// The selection counts as an occurrence under the same ASCII-only folding that Find uses,
// so Replace only ever replaces what Find selected.
static bool scriptEditorSameASCII(std::string_view a, std::string_view b, bool matchCase) {
  // ASCII folding maps one byte to one byte, so texts of different sizes can't be equal.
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

int64_t FindBar::ReplaceAll() {
  return p_.Code()->ReplaceAll(find_.query, find_.repl, code::search::Options{.Case = find_.matchCase});
}

float FindBar::Draw(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  c.Rect(r, th.PanelAlt);
  const float x = r.X + 4, y = r.Y + 2, w = r.W - 8, row = th.RowHeight, b = row + 8;
  // The query field takes what the two arrow buttons and the "Aa" toggle leave, but at least 60.
  // With r.W 400 and a row of 20, w is 392, b is 28 and f is 392 - 96 - 48 = 248.
  const float f = std::max(w - 3 * (b + 4) - 48, 60.0f);
  const uint64_t qid = uic::IDSeq(p_.fid, 10);
  if (find_.focus) {
    c.SetFocus(qid);
    find_.focus = false;
  }
  // The field gives up the keyboard on Enter and Escape, so the bar reads them first.
  const bool field = c.Focus() == qid;
  const bool enter = field && (c.KeyPressed(40) || c.KeyPressed(88)), escape = field && c.KeyPressed(41);
  widgets::TextFieldRect(c, qid, find_.query, true, x, y, f, row);
  // Escape hands the keyboard back to the code and returns before the buttons are handled, so none
  // of them can act on a bar that has just closed.
  if (escape) {
    find_.open = false;
    c.SetFocus(p_.fid);
    return r.H;
  }
  if (enter) {
    // The low modifier bit turns Enter into a search backwards. Focus is then given back to the
    // field, so pressing Enter repeatedly steps through the matches.
    Next((c.Mods() & 1) != 0);
    c.SetFocus(qid);
  }
  if (widgets::IconButtonRect(c, uic::IDSeq(p_.fid, 11), "ui.chevron_up", {x + f + 4, y, b, row})) Next(true);
  if (widgets::IconButtonRect(c, uic::IDSeq(p_.fid, 12), "ui.chevron_down", {x + f + 8 + b, y, b, row})) Next(false);
  const std::string aa = i18n::Tr("editor.scripteditor.aa", "Aa");
  widgets::ToggleButton(c, uic::IDSeq(p_.fid, 13), aa, &find_.matchCase, {x + f + 12 + 2 * b, y, 40, row});
  if (find_.replace && !p_.ReadOnly()) {
    const float y2 = y + row + 4;
    widgets::TextFieldRect(c, uic::IDSeq(p_.fid, 14), find_.repl, true, x, y2, f, row);
    if (widgets::ButtonRect(c, uic::IDSeq(p_.fid, 15), i18n::Tr("editor.scripteditor.replace", "Replace"),
                            {x + f + 4, y2, 70, row})) {
      code::Doc* d = p_.Code();
      // When the selection is not an occurrence, nothing is replaced and the press only moves to
      // the next match; a second press then replaces that one.
      if (!d->Sel.Empty() && scriptEditorSameASCII(d->Selected(), find_.query, find_.matchCase))
        d->ReplaceSelection(find_.repl);
      Next(false);
    }
    if (widgets::ButtonRect(c, uic::IDSeq(p_.fid, 16), i18n::Tr("editor.scripteditor.all", "All"),
                            {x + f + 78, y2, 50, row})) {
      const int64_t n = ReplaceAll();
      const i18n::Arg a[] = {i18n::Int("n", n)};
      p_.setNote(
          i18n::TrN("editor.scripteditor.replaced_n", n, "Replaced {n} occurrence", "Replaced {n} occurrences", a),
          p_.now);
    }
  }
  return r.H;
}

// ---- the Find and Usages panel -------------------------------------------------------------

inline constexpr int64_t kFindLimit = 2000;

std::string FindPanel::Title() const {
  return usages_ ? i18n::Tr("editor.scripteditor.usages", "Usages") : i18n::Tr("editor.scripteditor.find", "Find");
}

// Derives rows_ and files_ from matches_, so it must run after each change to the matches or to
// collapsed_. Two matches in a.vns and one in b.vns give five rows: a header with count 2, its two
// matches, a header with count 1 and its match.
void FindPanel::build() {
  // The grouping below only compares neighbours, so the matches of one file must be adjacent or
  // the file would get several headers.
  std::stable_sort(matches_.begin(), matches_.end(), [](const findMatch& a, const findMatch& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.Col < b.Col;
  });
  rows_.clear();
  files_ = 0;
  for (size_t i = 0; i < matches_.size();) {
    size_t j = i;
    while (j < matches_.size() && matches_[j].Path == matches_[i].Path) ++j;
    ++files_;
    rows_.push_back({true, matches_[i].Path, int64_t(j - i), -1});
    // Looking up an unknown path inserts false, so a new file starts expanded. The entries outlive
    // a search, so a collapsed file stays collapsed when it turns up again.
    if (!collapsed_[matches_[i].Path])
      for (size_t k = i; k < j; ++k) rows_.push_back({false, matches_[k].Path, 0, int64_t(k)});
    i = j;
  }
  if (sel_ >= int64_t(rows_.size())) sel_ = -1;
}

// Typing sets editedAt_ to the current time and each further edit restarts the wait: after an edit
// at 10.0 the search starts at the first tick from 10.25 on. A negative editedAt_ skips the wait.
// While usages are listed no search starts, so they are not overwritten.
void FindPanel::Tick(double now) {
  if (!dirty_ || usages_) return;
  if (editedAt_ >= 0 && now - editedAt_ < 0.25) return;
  // Cleared before the job starts, so an edit made while it runs marks the panel again and leads
  // to another search.
  dirty_ = false;
  // The number identifies this search. Raising it also disowns jobs still running, even when the
  // query is now empty and no new job follows.
  const uint64_t g = ++gen_;
  if (query_.empty() || host_->ws == nullptr) {
    matches_.clear();
    truncated_ = running_ = false;
    err_.clear();
    build();
    return;
  }
  running_ = true;
  wsns::Workspace* w = host_->ws;
  std::string q = query_;
  const wsns::GrepOptions o{.Regexp = opts_.Regexp, .Case = opts_.Case, .Word = opts_.Word};
  std::weak_ptr<bool> alive = host_->alive;
  Host::impl* h = host_;
  // The workspace outlives the job: the language service that owns it is kept by the job.
  std::shared_ptr<langsvc::Service> keep = host_->lang;
  // The worker gets copies of the query and options and never touches the panel's fields; the
  // results are applied in the closure posted to the main thread.
  host_->submit([w, q, o, alive, h, g, keep] {
    auto r = w->Grep(q, o, kFindLimit);
    h->onMain([r = std::move(r), alive, h, g]() mutable {
      // The host may be gone by the time this runs, so the flag is checked before h is used to
      // reach the panel.
      auto a = alive.lock();
      if (!a || !*a) return;
      FindPanel& f = *h->find;
      // A newer search, a usages list or Forget has taken over. This answer is dropped without
      // clearing running_, which now belongs to whoever raised the number.
      if (f.gen_ != g) return;
      f.running_ = false;
      f.matches_.clear();
      if (r) {
        for (auto& m : r->Matches) f.matches_.push_back({m.Path, m.Line, m.Col, m.Offset, m.Len, std::move(m.Text)});
        f.truncated_ = r->Truncated;
        f.err_.clear();
      } else {
        // A failed search, such as one with a malformed regular expression, empties the list, and
        // Draw shows the error in the status line.
        f.truncated_ = false;
        f.err_ = r.error().Text();
      }
      f.scroll_ = 0;
      f.sel_ = -1;
      f.build();
    });
  });
}

// The list only supplies the file paths. The matches are found again in each document's current
// text, so offsets from the last search are not used on text edited since. A usages list is
// refused, as it did not come from the query.
int64_t FindPanel::ReplaceAll() {
  if (usages_ || query_.empty() || matches_.empty()) return 0;
  auto pat = wsns::Pattern(query_, wsns::GrepOptions{.Regexp = opts_.Regexp, .Case = opts_.Case, .Word = opts_.Word});
  if (!pat) {
    host_->notify(2, pat.error().Text());
    return 0;
  }
  std::vector<std::string> paths;
  for (const auto& m : matches_)
    if (std::find(paths.begin(), paths.end(), m.Path) == paths.end()) paths.push_back(m.Path);
  int64_t total = 0, nfiles = 0;
  docns::Manager* dm = host_->docs();
  for (const auto& p : paths) {
    if (dm == nullptr) break;
    auto sd = dm->OpenScript(p);
    // A script that can't be opened is reported and skipped, and the remaining files are still
    // processed. The same holds, without a notice, for read-only ones.
    if (!sd) {
      host_->notify(2, sd.error().Text());
      continue;
    }
    if ((*sd)->ReadOnly) continue;
    code::Doc& d = *(*sd)->Code;
    const std::string text = d.Bytes();
    auto reps = (*pat)->Replacements(text, repl_, opts_.Regexp);
    if (reps.empty()) continue;
    // The two lists run in parallel: texts[i] replaces ranges[i]. The offsets refer to the text
    // before any edit, so all ranges go to the document in one call instead of one by one, which
    // would shift the later ones.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<std::string> texts;
    for (auto& r : reps) {
      ranges.emplace_back(int64_t(r.Start), int64_t(r.End));
      texts.push_back(std::move(r.Text));
    }
    const int64_t n = d.ReplaceRanges(ranges, texts);
    if (n <= 0) continue;
    // The workspace gets the edited text as an overlay, because the change is not on disk yet and
    // the search that follows goes through the workspace.
    if (host_->ws != nullptr) host_->ws->SetOverlay(p, d.Bytes());
    total += n;
    ++nfiles;
  }
  if (host_->lang) host_->lang->Invalidate();
  // With autosave on, the changed scripts are written a second later by autosave, so the
  // notice says so instead of sending the user to Save All.
  const std::vector<i18n::Arg> args = {i18n::Int("total", total), i18n::Int("files", nfiles)};
  host_->notify(0, host_->Autosave ? i18n::Tr("editor.scripteditor.replaced_total_occurrence_s_in_autosave",
                                              "Replaced {total} occurrence(s) in {files} file(s); autosave writes them",
                                              args)
                                   : i18n::Tr("editor.scripteditor.replaced_total_occurrence_s_in",
                                              "Replaced {total} occurrence(s) in {files} file(s), Save All writes them",
                                              args));
  usages_ = false;
  // The replaced text makes the list stale, so the next Tick searches again without waiting.
  dirty_ = true;
  editedAt_ = -1;
  return total;
}

void FindPanel::open(int64_t row) {
  if (row < 0 || row >= int64_t(rows_.size())) return;
  const findRow& r = rows_[size_t(row)];
  // r refers into rows_, which build() clears and refills, so it must not be used after that call.
  if (r.file) {
    collapsed_[r.path] = !collapsed_[r.path];
    build();
    return;
  }
  sel_ = row;
  const findMatch& m = matches_[size_t(r.match)];
  // The match's own Offset is a byte column within its line, not a position in the file, so the
  // place is given by line and column.
  host_->Goto(ctxns::Location{.Path = m.Path, .Line = m.Line, .Col = m.Col, .Offset = -1});
}

void FindPanel::Draw(services::Frame& frame, Rect r) {
  ui::core::Context& c = *frame.UI;
  const auto& th = c.Theme;
  const float row = th.RowHeight, sp = th.Spacing;
  float y = r.Y + th.Padding;
  const float x = r.X + th.Padding, w = r.W - 2 * th.Padding;
  // The three toggles to the right need 114: a gap of 4, two steps of 38 and a last box 34 wide.
  const float qw = std::max(w - 114, 80.0f);
  const uint64_t qid = c.ID("find.query");
  if (focus_) {
    c.SetFocus(qid);
    focus_ = false;
  }
  if (widgets::TextFieldRect(c, qid, query_, true, x, y, qw, row).Edited) {
    usages_ = false;
    dirty_ = true;
    // Tick compares this time with its own argument, so both must come from the same clock.
    editedAt_ = frame.Now;
  }
  // Enter overrides the wait set by typing, even for an edit in the same frame. It also leaves a
  // usages list and returns to the text search.
  if (c.Focus() == qid && (c.KeyPressed(40) || c.KeyPressed(88))) {
    usages_ = false;
    dirty_ = true;
    editedAt_ = -1;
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
    const Rect box{x + qw + 4 + 38 * float(i), y, 34, row};
    if (widgets::ToggleButton(c, id, toggles[i].label, &(opts_.*toggles[i].v), box)) {
      usages_ = false;
      dirty_ = true;
      editedAt_ = -1;
    }
    widgets::TooltipAfter(c, id, i18n::Tr(toggles[i].key, toggles[i].tip), 0.5);
  }
  y += row + sp;
  widgets::TextFieldRect(c, c.ID("find.repl"), repl_, true, x, y, std::max(w - 104, 60.0f), row);
  if (widgets::ButtonRect(c, c.ID("find.replace_all"), i18n::Tr("editor.scripteditor.replace_all", "Replace All"),
                          {x + w - 100, y, 100, row}))
    ReplaceAll();
  y += row + sp;
  std::string status;
  // The order decides what is shown: an error hides everything else, and a running search hides
  // the counts of the old list.
  if (!err_.empty()) {
    status = err_;
  } else if (running_) {
    status = i18n::Tr("editor.scripteditor.searching", "Searching\u2026");
  } else if (usages_) {
    status = i18n::Tr("editor.scripteditor.title_matches_usage_s_in", "{title}: {matches} usage(s) in {files} file(s)",
                      {i18n::Str("title", title_), i18n::Int("matches", int64_t(matches_.size())),
                       i18n::Int("files", files_)});
  } else if (!query_.empty()) {
    status = std::to_string(matches_.size()) + " match(es) in " + std::to_string(files_) + " file(s)";
    if (truncated_) status += ", showing the first " + std::to_string(kFindLimit);
  } else {
    status = i18n::Tr("editor.scripteditor.type_to_search_in_all", "Type to search in all scripts");
  }
  c.PushClip({x, y, w, row});
  c.Text(status, x, y + (row - c.LineHeight()) / 2, err_.empty() ? th.TextDim : th.Error);
  c.PopClip();
  y += row + sp;
  const Rect list{r.X, y, r.W, std::max(0.0f, r.Y + r.H - y)};
  // The press is only noted while the rows are drawn and handled afterwards, because open() may
  // rebuild rows_ while the list is still reading it.
  int64_t pressed = -1;
  widgets::VirtualList(c, c.ID("find.list"), list, int64_t(rows_.size()), row, scroll_, [&](int64_t i, Rect rr) {
    const findRow& fr = rows_[size_t(i)];
    // A file's row is identified by its path, so it keeps its identity when rows above it appear
    // or vanish; a match's row goes by its index.
    const uint64_t id = fr.file ? uic::IDOf("find.file/" + fr.path) : c.IDInt(i);
    if (c.Pressed(id, rr)) pressed = i;
    if (!fr.file && i == sel_) c.Rect(rr, th.SelectionDim);
    if (c.Hovered(id)) c.Rect(rr, th.WidgetHot);
    const float ty = rr.Y + (rr.H - c.LineHeight()) / 2;
    if (fr.file) {
      widgets::Chevron(c, !collapsed_[fr.path], {rr.X + 2, rr.Y, th.Indent, rr.H}, th.TextDim);
      // "scripts/ai/foe.vns" shows as "foe.vns" followed by a dim "scripts/ai" and the count; a
      // path without a slash has no folder part.
      const size_t s = fr.path.rfind('/');
      const std::string base = s == std::string::npos ? fr.path : fr.path.substr(s + 1);
      const std::string dir = s == std::string::npos ? std::string() : fr.path.substr(0, s);
      const float bx = rr.X + th.Indent + 4;
      c.Text(base, bx, ty, th.Text);
      c.Text(dir + "  (" + std::to_string(fr.count) + ")", bx + c.TextSize(base).X + 10, ty, th.TextDim);
      return;
    }
    const findMatch& m = matches_[size_t(fr.match)];
    const std::string where = std::to_string(m.Line) + ":" + std::to_string(m.Col);
    const float lx = rr.X + 2 * th.Indent;
    c.Text(where, lx, ty, th.TextDim);
    // Indentation is cut from the shown line, so the match's byte column has to move left by the
    // same amount below.
    size_t lead = 0;
    while (lead < m.Text.size() && (m.Text[lead] == ' ' || m.Text[lead] == '\t')) ++lead;
    const std::string_view shown = std::string_view(m.Text).substr(lead);
    const float tx = lx + std::max(c.TextSize(where).X + 10, 56.0f);
    c.PushClip({tx, rr.Y, std::max(0.0f, rr.X + rr.W - tx), rr.H});
    // For a line of two tabs and "var x" with a match at byte 6 of length 1, lead is 2, so a is 4
    // and z is 5 in the shown text. The end is clamped to the line, and an empty range draws no
    // highlight.
    const int64_t a = std::max<int64_t>(m.Offset - int64_t(lead), 0);
    const int64_t z = std::min<int64_t>(a + m.Len, int64_t(shown.size()));
    if (z > a) {
      // The highlight's edges are measured as the widths of the text before them, so they fit
      // fonts whose characters differ in width.
      const float x0 = tx + c.TextSize(shown.substr(0, size_t(a))).X, x1 = tx + c.TextSize(shown.substr(0, size_t(z))).X;
      c.Rect({x0, rr.Y + 2, x1 - x0, rr.H - 4}, th.Code.Occurrence);
    }
    c.Text(shown, tx, ty, th.Text);
    c.PopClip();
  });
  if (pressed >= 0) open(pressed);
}

// An empty q keeps the previous query and searches for it again. Leaving the usages mode is what
// lets Tick start the search.
void FindPanel::Start(std::string_view q) {
  usages_ = false;
  title_.clear();
  if (!q.empty()) query_ = q;
  focus_ = true;
  dirty_ = true;
  editedAt_ = -1;
}

void FindPanel::ShowUsages(std::string_view name, const std::vector<langsvc::Location>& locs, const Snap& s) {
  matches_.clear();
  // Without a snapshot or its sources the list stays empty, but the heading still names the
  // symbol.
  if (s != nullptr && s->Sources)
    for (const auto& l : locs) {
      auto [ln, col] = s->Sources->LineCol(l.Span.File, l.Span.Start);
      // Spans count from the file's start while a match needs its byte column: a span starting at
      // 120 on a line that begins at 112 gets Offset 8.
      const uint32_t lineStart = s->Sources->Offset(l.Span.File, ln, 1);
      matches_.push_back({l.Path, ln, col, int64_t(l.Span.Start) - int64_t(lineStart), int64_t(l.Span.Len()),
                          s->Sources->Line(l.Span.File, ln)});
    }
  // Disowns a text search still running, whose answer would otherwise replace the usages. That job
  // will no longer clear running_, so it is cleared here.
  ++gen_;
  running_ = false;
  usages_ = true;
  title_ = i18n::Tr("editor.scripteditor.usages_of", "Usages of {name}", {i18n::Str("name", name)});
  sel_ = -1;
  build();
}

// The query, the options and the collapsed files are kept; only results are dropped. Raising gen_
// discards an answer computed from the old scripts, and dirty_ makes the next Tick search the new
// ones at once.
void FindPanel::Forget() {
  ++gen_;
  running_ = truncated_ = false;
  matches_.clear();
  rows_.clear();
  files_ = 0;
  sel_ = -1;
  scroll_ = 0;
  err_.clear();
  title_.clear();
  usages_ = false;
  dirty_ = true;
  editedAt_ = -1;
}

}  // namespace vorn::editor::panels::scripteditor
