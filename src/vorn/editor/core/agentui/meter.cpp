/*
 * Keeps an account of what fills an agent's context window. Messages and tool results become items
 * with estimated token counts, and the first usage report fixes how much of the window those
 * estimates leave unexplained. Layout then spreads the use over the fixed parts and the items, and
 * Projection writes the kept items out as text for a new conversation. Agent text and tool calls
 * join the open item, which open_ holds as an index, so code that erases items must also set open_
 * to -1.
 */
#include "vorn/editor/core/agentui/meter.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::agentui {

namespace strs = vorn::core::strs;

namespace {

// The first line of a text, trimmed, cut to 60 characters and "…".
std::string meterFirstLine(std::string_view text) {
  // Trimming before the search for a line break keeps leading blank lines from giving an empty
  // label.
  std::string_view t = strs::TrimSpace(text);
  t = t.substr(0, t.find('\n'));
  if (strs::RuneCount(t) <= 60) return std::string(t);
  size_t at = 0;
  // The text has more than 60 characters here, so the steps cannot run past its end.
  for (int i = 0; i < 60; ++i) at += size_t(strs::DecodeRune(t.substr(at)).size);
  return std::string(t.substr(0, at)) + "\u2026";
}

}  // namespace

void TextCounts::Add(std::string_view piece) {
  // A character split between two pieces is counted once, when its last byte arrives.
  std::string joined;
  // piece becomes a view into joined, so joined must live until the call ends.
  if (!pending.empty()) {
    joined = pending + std::string(piece);
    piece = joined;
    pending.clear();
  }
  for (size_t i = 0; i < piece.size();) {
    const unsigned char c = (unsigned char)piece[i];
    if (c < 0x80) {
      ++ascii;
      switch (c) {
        case '{': case '}': case '[': case ']': case '"': case ':': case '=':
        case ',': case ';': case '(': case ')': case '<': case '>':
          ++punct;
          break;
        default:
          break;
      }
      ++i;
      continue;
    }
    // The lead byte tells the length: 0xE6 asks for 3 bytes. A stray continuation byte gets 1 and
    // counts as a character of its own.
    const size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Only a cut-off end of the piece may wait, and only if the bytes after the lead are
    // continuation bytes. "\xE6\x97" wants 3 bytes and has 2, so it goes to pending; a broken
    // sequence is counted at once.
    if (want > 1 && i + want > piece.size() && c < 0xF8) {
      bool cont = true;
      for (size_t k = i + 1; k < piece.size(); ++k) cont &= ((unsigned char)piece[k] & 0xC0) == 0x80;
      if (cont) {
        pending.assign(piece.substr(i));
        return;
      }
    }
    ++other;
    i += size_t(strs::DecodeRune(piece.substr(i)).size);
  }
}

int64_t TextCounts::Estimate() const {
  // Bytes still waiting for the rest of their character count as they would alone.
  const int64_t o = other + int64_t(pending.size());
  if (ascii == 0 && o == 0) return 0;
  // Text with more than 6 % punctuation is taken to need more tokens. 100 ASCII characters with 10
  // punctuation marks give 100 / 1.7 = 58.8, so 59 with the final 1; with 6 marks they give 100 /
  // 3.5 = 28.6, so 29.
  const double d = ascii > 0 && double(punct) / double(ascii) > 0.06 ? 1.7 : 3.5;
  return int64_t(double(ascii) / d + double(o) / 1.8) + 1;
}

int64_t Estimate(std::string_view text) {
  TextCounts c;
  c.Add(text);
  return c.Estimate();
}

// The order of the tests matters: project_get and data_ names must be caught before the general
// "get" rule, which would file them under the scene. A name without an underscore is all head and
// has an empty tail.
Category CategoryOf(std::string_view tool) {
  const size_t us = tool.find('_');
  const std::string_view head = tool.substr(0, us);
  const std::string_view tail = us == std::string_view::npos ? std::string_view() : tool.substr(us + 1);
  if (head == "script") return CatCode;
  if (head == "docs") return CatDocs;
  if (tool == "ask_user") return CatMessages;
  if (head == "project" && tail == "get") return CatProject;
  if (head == "schema" || head == "asset" || head == "refs") return CatProject;
  if (tool.starts_with("data_")) return CatProject;
  if (head == "scene" && (tail == "tree" || tail == "get")) return CatScene;
  if (head == "prefab" && tail == "overrides") return CatScene;
  if (tail == "get") return CatScene;
  return CatResults;
}

// May exceed 1 when the reported use is larger than the window.
double Layout::Fraction() const { return double(Used) / double(std::max<int64_t>(Window, 1)); }

// With a window of 200000 and a buffer of 33000 this turns true at 200000 - 33000 - 20000 =
// 147000.
bool Layout::NearCompaction() const { return Used >= Window - Buffer - Window / 10; }

Meter::Meter(std::string_view instructions, std::string_view tools) {
  instr_ = Estimate(instructions);
  tools_ = Estimate(tools);
  // Two empty texts leave the meter without a base here, whereas SetBase marks it as based even
  // then.
  based_ = !instructions.empty() || !tools.empty();
}

void Meter::SetBase(std::string_view instructions, std::string_view tools) {
  instr_ = Estimate(instructions);
  tools_ = Estimate(tools);
  based_ = true;
  ++rev_;
}

void Meter::SetWindow(int64_t w) {
  if (w <= 0 || w == Window) return;
  Window = w;
  ++rev_;
}

void Meter::SetModel(std::string_view m) {
  if (m.empty() || m == Model) return;
  Model = std::string(m);
  ++rev_;
}

// nextID_ runs on, so an id from before the reset never matches a new item. base_ stays as well
// and counts in the layout until the next usage report replaces it.
void Meter::Reset() {
  ++rev_;
  items_.clear();
  Used = 0;
  first_ = true;
  turn_ = 0;
  open_ = -1;
  endStream();
  starts_.clear();
}

void Meter::endStream() {
  message_.clear();
  streaming_ = false;
}

// Takes the last item as the open one, so it must directly follow add. The counts start over the
// whole text, its "User: " or "Agent: " lead included, so that later pieces continue the same
// total.
void Meter::openItem() {
  open_ = int64_t(items_.size()) - 1;
  openCounts_ = TextCounts{};
  openCounts_.Add(items_.back().Text);
}

// Needs open_ to be a valid index; the callers test it first.
void Meter::appendOpen(std::string_view piece) {
  // Only the new text is counted: a long stream costs its length once, not once a piece.
  auto& it = items_[size_t(open_)];
  it.Text += piece;
  openCounts_.Add(piece);
  it.Est = openCounts_.Estimate();
}

void Meter::add(agentui::Item it) {
  ++rev_;
  it.ID = ++nextID_;
  it.Turn = turn_;
  // An estimate set by the caller is kept; zero means it has yet to be made.
  if (it.Est == 0) it.Est = Estimate(it.Text);
  items_.push_back(std::move(it));
}

void Meter::User(std::string_view text) {
  endStream();
  // Raised before add, so the message and what follows it share the new turn.
  ++turn_;
  add(agentui::Item{.Cat = CatMessages, .Label = meterFirstLine(text), .Text = "User: " + std::string(text)});
  openItem();
}

void Meter::Attach(std::string_view label, std::string_view text) {
  if (text.empty()) return;
  // open_ is left alone, so later agent text still joins the message before the attachment. The
  // pin carries the attachment through Compacted, but not through Rebuilt, which keeps tool
  // results only.
  add(agentui::Item{.Cat = CatScene, .Label = std::string(label), .Text = std::string(text), .Pinned = true});
}

void Meter::Text(std::string_view text) {
  endStream();
  ++rev_;
  if (open_ >= 0) {
    appendOpen("\nAgent: ");
    appendOpen(text);
    return;
  }
  add(agentui::Item{.Cat = CatMessages, .Label = meterFirstLine(text), .Text = "Agent: " + std::string(text)});
  openItem();
}

void Meter::TextDelta(std::string_view message, std::string_view piece) {
  if (piece.empty()) return;
  // Another message id, or a Text, User or Call in between, fails this test and starts a new
  // "Agent: " entry.
  if (streaming_ && message_ == message && open_ >= 0) {
    appendOpen(piece);
    ++rev_;
    return;
  }
  Text(piece);
  // Set after Text, because Text ends the stream it finds.
  streaming_ = true;
  message_ = std::string(message);
}

void Meter::Call(std::string_view tool, std::string_view id, std::string_view args, std::string_view label) {
  endStream();
  ++rev_;
  // Noted even without an open item, since Result looks up the tool and label by id. A repeated id
  // replaces the earlier entry.
  starts_.insert_or_assign(std::string(id), call{std::string(tool), std::string(label)});
  if (open_ < 0) return;
  appendOpen("\nTool ");
  appendOpen(tool);
  appendOpen(" ");
  appendOpen(args);
}

void Meter::Result(std::string_view tool, std::string_view id, std::string_view result, std::string_view detail,
                   bool failed) {
  call c;
  // The entry is used up here; a second result with the same id has to rely on the name passed in.
  if (auto it = starts_.find(id); it != starts_.end()) {
    c = std::move(it->second);
    starts_.erase(it);
  }
  const std::string name = tool.empty() ? c.tool : std::string(tool);
  add(agentui::Item{.Cat = CategoryOf(name),
                    .Label = c.label.empty() ? name : c.label,
                    .Detail = std::string(detail),
                    .Tool = name,
                    .CallID = std::string(id),
                    .Text = std::string(result),
                    .Failed = failed});
}

void Meter::Usage(int64_t tokens) {
  if (tokens <= 0) return;
  ++rev_;
  // The first report after a start, Reset or Rebuilt fixes base_ as the part the estimates do not
  // explain: 10000 reported against 500 estimated gives 9500. Estimates above the report give 0.
  if (first_) {
    first_ = false;
    int64_t est = 0;
    for (const auto& it : items_) est += it.Est;
    base_ = std::max<int64_t>(0, tokens - (instr_ + tools_ + est));
  }
  Used = tokens;
}

void Meter::Compacted() {
  ++rev_;
  std::erase_if(items_, [](const agentui::Item& it) { return !it.Pinned; });
  // The indexes have shifted. TextDelta tests open_ too, so a stream under way goes on in a new
  // item.
  open_ = -1;
}

// The pointer leads into items_ and holds only until items are next added or erased.
agentui::Item* Meter::Item(int64_t id) {
  for (auto& it : items_)
    if (it.ID == id) return &it;
  return nullptr;
}

void Meter::Drop(int64_t id, bool on) {
  ++rev_;
  if (auto* it = Item(id)) {
    it->Dropped = on;
    // Dropped and pinned exclude each other; switching one off leaves the other as it is.
    if (on) it->Pinned = false;
  }
}

void Meter::Pin(int64_t id, bool on) {
  ++rev_;
  if (auto* it = Item(id)) {
    it->Pinned = on;
    if (on) it->Dropped = false;
  }
}

std::pair<int64_t, int64_t> Meter::Dropped() const {
  int64_t n = 0, est = 0;
  for (const auto& it : items_)
    if (it.Dropped) {
      ++n;
      est += it.Est;
    }
  return {n, est};
}

// Fills every row anew and also writes Tokens into the items. The fixed parts are served first,
// the items share what is left, and the messages row takes the remainder, so the rows add up to
// Used.
void Meter::Layout(agentui::Layout& l) {
  for (auto& r : l.Rows) {
    r.Tokens = 0;
    r.Items.clear();
  }
  l.Model = Model;
  l.Window = std::max<int64_t>(Window, 1);
  l.Buffer = std::min<int64_t>(l.Window / 4, 33000);
  l.Measured = !first_;
  int64_t est = 0;
  for (const auto& it : items_) est += it.Est;
  const int64_t fixed = base_ + tools_ + instr_;
  l.Used = first_ ? fixed + est : Used;
  // When the reported use is below the fixed parts, all three shrink alike: 500 used against 1000
  // fixed halves each.
  const double b = l.Used < fixed && fixed > 0 ? double(l.Used) / double(fixed) : 1.0;
  l.Rows[CatSystem].Tokens = int64_t(double(base_) * b);
  l.Rows[CatTools].Tokens = int64_t(double(tools_) * b);
  l.Rows[CatInstructions].Tokens = int64_t(double(instr_) * b);
  int64_t c = l.Rows[CatSystem].Tokens + l.Rows[CatTools].Tokens + l.Rows[CatInstructions].Tokens;
  // With 1000 tokens left for items estimated at 100, the factor stops at 2.5: the items get 250
  // and the other 750 go to the messages row.
  const double f = est > 0 ? std::min(double(l.Used - c) / double(est), 2.5) : 0.0;
  for (size_t i = 0; i < items_.size(); ++i) {
    auto& it = items_[i];
    it.Tokens = int64_t(double(it.Est) * f);
    l.Rows[it.Cat].Tokens += it.Tokens;
    l.Rows[it.Cat].Items.push_back(i);
    c += it.Tokens;
  }
  l.Rows[CatMessages].Tokens += l.Used - c;
  for (int k = 0; k < kCategories; ++k) {
    l.Rows[k].Cat = Category(k);
    std::sort(l.Rows[k].Items.begin(), l.Rows[k].Items.end(),
              [&](size_t a, size_t b2) { return items_[a].Tokens > items_[b2].Tokens; });
  }
  l.Free = std::max<int64_t>(0, l.Window - l.Used - l.Buffer);
}

std::string Meter::Projection() const {
  std::string out =
      "This continues an earlier session with you in the Vorn editor. The history is shortened: tool results are "
      "summaries unless kept in full, and some were left out. Read again what you need.\n";
  bool any = false;
  int64_t turn = 0;
  for (const auto& it : items_) {
    // A scene item without a tool name is an attachment, which is left out even when pinned.
    if (it.Dropped || (it.Cat == CatScene && it.Tool.empty())) continue;
    // A blank line goes before the first entry and wherever the turn changes.
    if (!any || it.Turn != turn) out += '\n';
    any = true;
    turn = it.Turn;
    if (!it.Tool.empty()) {
      // A pinned result is written in full even if it failed; an unpinned failure leaves no result
      // line.
      if (it.Pinned) {
        out += "Result of " + it.Label + ":\n" + it.Text + "\n";
      } else if (!it.Failed) {
        out += "Result of " + it.Label;
        if (!it.Detail.empty()) out += ": " + it.Detail;
        out += '\n';
      }
      continue;
    }
    out += it.Text + "\n";
  }
  return out;
}

void Meter::Rebuilt(std::string_view text) {
  ++rev_;
  std::erase_if(items_, [](const agentui::Item& it) { return !(it.Pinned && !it.Tool.empty()); });
  first_ = true;
  Used = 0;
  open_ = -1;
  endStream();
  ++turn_;
  int64_t kept = 0;
  // The text is taken to hold the pinned results in full, as Projection writes them, so their
  // estimates are subtracted to avoid counting them twice: 300 for the text less 120 kept leaves
  // 180.
  for (const auto& it : items_) kept += it.Est;
  agentui::Item earlier{.Cat = CatMessages,
                        .Label = i18n::Tr("editor.agent.ctx.earlier", "Earlier session, shortened"),
                        .Text = std::string(text)};
  // The minimum of 1 also keeps add from seeing zero and estimating the whole text again.
  earlier.Est = std::max<int64_t>(1, Estimate(text) - kept);
  add(std::move(earlier));
}

}  // namespace vorn::editor::core::agentui
