// The Agent panel's side of the context meter: it feeds the meter from the agent's events,
// decides what goes out with a message (the pinned editor state, a shortened history after
// drops, the seed of a session started from a summary), and draws the header's context
// button with its popup: the use by category and item with drop and pin, the editor pins,
// the agent's read limits and "New Session with Summary".
//
// The layout is recomputed only when the meter's revision moves, the button's label only
// when the layout's does, and item labels are fitted through per-item caches, so an open
// popup does no layout work in frames where nothing happened.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/contextmeter.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;
using ui::core::Context;

namespace {

// The order the popup lists the categories in and the bar stacks them.
constexpr agentui::Category kCtxOrder[] = {agentui::CatMessages, agentui::CatScene,   agentui::CatCode,
                                           agentui::CatDocs,     agentui::CatProject, agentui::CatResults,
                                           agentui::CatInstructions, agentui::CatTools, agentui::CatSystem};

// SummarizeSession() sends this straight to the host. While the answer runs, Event() gathers every
// text event into summary_, so asking for the summary only and for no tool calls keeps other text
// out of the seed.
constexpr std::string_view kCtxSummaryPrompt =
    "Write a summary of this session for a new session that continues it: what the user asked for, what you changed "
    "(files and node names), what you decided and why, and what is left to do. Do not call tools; answer with the "
    "summary only.";

// CatMessages has no case of its own and takes the default, as does a category without a case.
std::string_view ctxCatName(agentui::Category cat) {
  switch (cat) {
    case agentui::CatSystem: return i18n::Lookup("editor.agent.ctx.system", "System prompt");
    case agentui::CatTools: return i18n::Lookup("editor.agent.ctx.tools", "Tool definitions");
    case agentui::CatInstructions: return i18n::Lookup("editor.agent.ctx.instructions", "Instructions");
    case agentui::CatScene: return i18n::Lookup("editor.agent.ctx.scene", "Scene");
    case agentui::CatCode: return i18n::Lookup("editor.agent.ctx.code", "Code");
    case agentui::CatDocs: return i18n::Lookup("editor.agent.ctx.docs", "Docs");
    case agentui::CatProject: return i18n::Lookup("editor.agent.ctx.project", "Project & schema");
    case agentui::CatResults: return i18n::Lookup("editor.agent.ctx.results", "Tool results");
    default: return i18n::Lookup("editor.agent.ctx.messages", "Messages");
  }
}

// Both the stacked bar and the swatch beside each category row take their colour from here, so the
// rows act as the bar's legend. Messages use the default, Series[0].
Color ctxCatColor(const ui::theme::Theme& th, agentui::Category cat) {
  switch (cat) {
    case agentui::CatSystem: return th.TextDisabled;
    case agentui::CatTools: return th.Series[7];
    case agentui::CatInstructions: return th.Series[3];
    case agentui::CatScene: return th.Series[1];
    case agentui::CatCode: return th.Series[2];
    case agentui::CatDocs: return th.Series[4];
    case agentui::CatProject: return th.Series[6];
    case agentui::CatResults: return th.Series[5];
    default: return th.Series[0];
  }
}

// Turns the header button to the warning colour and shows the hint near the end of the popup.
// Either test is enough: 160000 of 200000 tokens is a fraction of 0.8 and counts, and so does a
// layout that reports it is near compaction below that.
bool ctxNearFull(const agentui::Layout& l) { return l.Fraction() >= 0.8 || l.NearCompaction(); }

// One decimal, rounded to nearest, without a trailing ".0".
std::string ctxOneDecimal(double v) {
  // Formats first and trims afterwards, so the test sees the rounded text: 2.04 prints as "2.0"
  // and becomes "2", while 2.06 prints as "2.1" and stays.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

}  // namespace

// Short form for narrow columns and notices: 999 stays "999", 2000 gives "2k", 12345 gives "12.3k"
// and 1500000 gives "1.5M".
std::string ContextMeter::Tokens(int64_t n) {
  if (n < 1000) return std::to_string(n);
  if (n >= 1000000) return ctxOneDecimal(double(n) / 1e6) + "M";
  return ctxOneDecimal(double(n) / 1e3) + "k";
}

// Keeps its decimal even when it is zero, unlike Tokens(): 50 of 200 gives "25.0 %". An unknown or
// zero window gives "0 %" instead of a division by zero.
std::string ContextMeter::Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return "0 %";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f %%", double(part) * 100.0 / double(whole));
  return buf;
}

// ---- the meter ------------------------------------------------------------------------------

ContextMeter::ContextMeter(Panel& host) : p_(host) {
  // A top-level identifier, the same whatever scope the panel is drawn in.
  ctxPop_ = ui::core::HashBytes(ui::core::kIDBasis, "agent.context");
}

// Forgets what belongs to one session: the counts, a seed not sent yet and a summary in progress.
// The editor pins and the opened categories stay as the user set them.
void ContextMeter::Restart() {
  if (meter_) meter_->Reset();
  seed_.clear();
  summarizing_ = false;
  summary_.clear();
}

// Makes the meter on first use, which in this class is the first outgoing message. The other
// methods test meter_ instead of calling this, so until then events are ignored and neither the
// button nor the popup is drawn.
agentui::Meter& ContextMeter::meterOf() {
  if (!meter_) {
    const auto [instr, tools] = p_.d_.Host->ContextBase();
    meter_ = std::make_unique<agentui::Meter>(instr, tools);
  }
  return *meter_;
}

// Returns layout_ itself, not a copy. contextBar(), categoryRow() and plainRow() read that member
// directly, so this has to run before them in a frame. Without a meter it returns whatever was
// laid out last.
const agentui::Layout& ContextMeter::contextLayout() {
  if (meter_ && meter_->Rev() != layoutRev_) {
    layoutRev_ = meter_->Rev();
    meter_->Layout(layout_);
  }
  return layout_;
}

// Replaces the meter, taking ownership; null leaves the panel without one until the next outgoing
// message makes it.
void ContextMeter::ShowMeter(std::unique_ptr<agentui::Meter> m) {
  meter_ = std::move(m);
  // The new meter may stand at the same revision number as the old one. Setting the stored
  // revision one off forces the next contextLayout() to recompute rather than show the old meter's
  // layout.
  if (meter_) layoutRev_ = meter_->Rev() - 1;
}

// Only records the wish, because opening a popup needs a UI context and a position. Button()
// carries it out at its next draw that gets past its checks for a meter and a measured layout;
// until then the flag stays set.
void ContextMeter::OpenContext(std::span<const agentui::Category> cats) {
  ctxWant_ = true;
  for (auto cat : cats)
    if (int(cat) < agentui::kCategories) ctxOpen_[int(cat)] = true;
}

void ContextMeter::PinEditor(bool scene, bool selection) {
  pinScene_ = scene;
  pinSelection_ = selection;
}

bool ContextMeter::ContextOpen(Context& c) const { return c.PopupOpen(ctxPop_); }

// Feeds one agent event into the meter and drives the summary: text is gathered while summarizing_
// is set, the end of the turn finishes it and an error abandons it.
void ContextMeter::Event(const agentui::Event& e) {
  if (!meter_) return;
  switch (e.Kind) {
    case agentui::EventText:
      if (e.Delta)
        meter_->TextDelta(e.MessageID, e.Text);
      else
        meter_->Text(e.Text);
      // Collected next to the metering, not instead of it, so the summary's text also counts
      // towards the context of the session that wrote it.
      if (summarizing_) summary_ += e.Text;
      break;
    case agentui::EventToolCall:
      meter_->Call(e.Tool, e.CallID, e.Args, p_.d_.Host->Describe(e.Tool, e.Args, "", false).Title);
      break;
    case agentui::EventToolResult: {
      // The call's arguments are in the live transcript: the newest step of that call.
      std::string_view args;
      // Walks the transcript from its newest block back and stops at the first block holding the
      // call. If no step matches, args stays empty and the result is described without arguments.
      // The view points into the transcript's step, so it is used up before this case ends.
      bool found = false;
      const auto& items = p_.Chat().Live().Items();
      for (size_t i = items.size(); i-- > 0 && !found;)
        for (const auto& s : items[i].Steps)
          if (s.Call == e.CallID) {
            args = s.Args;
            found = true;
            break;
          }
      const agentui::Step st = p_.d_.Host->Describe(e.Tool, args, e.Result, e.Failed);
      meter_->Result(e.Tool, e.CallID, e.Result, st.Summary, e.Failed);
      break;
    }
    case agentui::EventTurnDone:
      // A window of 0 means the event did not carry one, so the size known so far is kept.
      if (e.Window > 0) meter_->SetWindow(e.Window);
      if (summarizing_) finishSummary();
      break;
    // Text gathered so far may stay in summary_, but nothing reads it once the flag is off, and
    // the next SummarizeSession() clears it.
    case agentui::EventError: summarizing_ = false; break;
    case agentui::EventUsage:
      // The host may have had no instructions or tool definitions to give when the meter was made.
      // As long as the meter has no base, each usage event asks again, and the first answer that
      // is not wholly empty is taken.
      if (!meter_->Based()) {
        const auto [instr, tools] = p_.d_.Host->ContextBase();
        if (!instr.empty() || !tools.empty()) meter_->SetBase(instr, tools);
      }
      if (!e.Model.empty()) meter_->SetModel(e.Model);
      if (e.Window > 0) meter_->SetWindow(e.Window);
      if (e.Tokens >= 1) meter_->Usage(e.Tokens);
      break;
    case agentui::EventCompacted: {
      // Read before Compacted() changes the meter, so that the notice relates the reported tokens
      // to the window in force until now: 150000 of 200000 reads "75.0 %". The floor of 1 keeps
      // the divisor positive.
      const int64_t window = std::max<int64_t>(meter_->Window, 1);
      meter_->Compacted();
      if (e.Tokens < 1)
        p_.notice(i18n::Tr("editor.agent.ctx.compacted_unknown", "Context compacted"));
      else
        p_.notice(i18n::Tr("editor.agent.ctx.compacted", "Context compacted at {n}",
                        {i18n::Str("n", Percent(e.Tokens, window))}));
      break;
    }
    default: break;
  }
}

// Builds the text that really goes to the agent, in one of three ways: behind the seed of a
// summarized session, behind a shortened history when results were dropped, or unchanged. It may
// reset the host's session and it records the message in the meter, so call it once per message,
// directly before sending.
std::string ContextMeter::Outgoing(std::string_view message) {
  agentui::Meter& m = meterOf();
  // Taken before the branches below reset or rebuild the meter, since the notice reports these two
  // numbers afterwards.
  const auto [dropped, droppedTokens] = m.Dropped();
  std::string text;
  if (!seed_.empty()) {
    // The seed wins over dropped results. Host and meter both start from nothing, and the seed
    // then travels in front of the message as the agent's only knowledge of the earlier session.
    // Clearing it makes the following message an ordinary one again.
    p_.d_.Host->Reset();
    m.Reset();
    m.Rebuilt(seed_);
    text = seed_ + "\n\n" + std::string(message);
    seed_.clear();
  } else if (dropped > 0) {
    // The shortened history comes out of the meter, so it is taken before Rebuilt() replaces the
    // meter's content. The host must be reset as well, or the agent would still hold the full
    // history that this text is meant to replace.
    const std::string history = m.Projection();
    p_.d_.Host->Reset();
    m.Rebuilt(history);
    text = history + "\n\n" + std::string(message);
    // English has the one form; Russian counts.
    constexpr std::string_view en = "Started the session again without {n} dropped results ({t} tokens fewer)";
    p_.notice(i18n::TrN("editor.agent.ctx.rebuilt", dropped, en, en,
                     std::initializer_list<i18n::Arg>{i18n::Int("n", dropped), i18n::Str("t", Tokens(droppedTokens))}));
  } else {
    text.assign(message);
  }
  m.User(text);
  const std::string state = editorState();
  if (state.empty()) return text;
  // The editor state is metered as an item under its own label, apart from the message recorded
  // above, and is put in front of the text only after that.
  m.Attach(i18n::Tr("editor.agent.ctx.pinned_state", "Open scene and selection"), state);
  return state + "\n\n" + text;
}

// Writes the pinned state as one line, for example "[Editor] Open scene: a.scene. Selected: Door
// (#7)." It is built anew for each message, so it follows the editor. Returns an empty string when
// neither pin is set or no document is open.
std::string ContextMeter::editorState() {
  if (!pinScene_ && !pinSelection_) return {};
  auto* doc = p_.d_.Docs != nullptr ? p_.d_.Docs->Doc() : nullptr;
  if (doc == nullptr) return {};
  std::string out = "[Editor] ";
  if (pinScene_) out += "Open scene: " + doc->Path + ".";
  if (pinSelection_ && p_.d_.Selection != nullptr) {
    scene::Scene* sc = doc->Scene();
    std::string names;
    int n = 0;
    for (const auto& id : p_.d_.Selection->Selected()) {
      // The limit of 20 counts names written, not identifiers looked at: selected nodes that no
      // longer resolve or are not alive are skipped and use up no place.
      if (n == 20) break;
      if (sc == nullptr) break;
      const scene::NodeHandle h = sc->Handle(id);
      if (h.IsZero() || !sc->IsAlive(h)) continue;
      if (n > 0) names += ", ";
      names += std::string(sc->Name(h)) + " (#" + id.String() + ")";
      ++n;
    }
    if (n > 0) out += " Selected: " + names + ".";
  }
  return out;
}

// Asks the agent for a summary, which finishSummary() later turns into a new session. Does nothing
// while the agent works, before there is a meter, or with messages queued. The request bypasses
// the composer and Outgoing(), so it shows no user message in the transcript and carries no editor
// state, seed or shortened history.
void ContextMeter::SummarizeSession() {
  if (p_.d_.Host->Busy() || !meter_ || !p_.Composer().Queue().Empty()) return;
  // Set before Send(), so that text is collected from the very first event of the answer.
  summarizing_ = true;
  summary_.clear();
  p_.notice(i18n::Tr("editor.agent.ctx.summarizing", "Writing a summary for a new session\u2026"));
  // Outgoing() would have recorded the message; as it is not used here, the request is metered by
  // hand.
  meter_->User(kCtxSummaryPrompt);
  if (auto st = p_.d_.Host->Send(kCtxSummaryPrompt); !st) {
    summarizing_ = false;
    p_.Chat().Live().Append(Block{.Kind = blockError, .Text = st.error().Text()});
  }
}

// Runs at the end of the summary's turn. The new session starts only when there is text and the
// queue is still empty; otherwise the current session simply goes on.
void ContextMeter::finishSummary() {
  summarizing_ = false;
  const std::string text(strs::TrimSpace(summary_));
  summary_.clear();
  if (text.empty()) return;
  // Checked again although SummarizeSession() did so: the agent was busy writing in the meantime,
  // and messages sent while it is busy go into the queue. They belong to the current session, so
  // the summary is given up instead.
  if (!p_.Composer().Queue().Empty()) {
    p_.notice(
        i18n::Tr("editor.agent.queue_clear_first", "Send or clear queued messages before starting a new session."));
    return;
  }
  std::vector<std::string> nodes;
  for (const auto& card : p_.Cards().All()) {
    // Only changes that were applied are listed; proposals in another state did not alter the
    // scene.
    if (card.State != agentui::StateApplied) continue;
    for (const auto& ch : card.Changes) {
      std::string_view p = ch.Node;
      // Shortens "Root/Player/Gun" to "Player/Gun". A node changed by several cards is listed
      // once, at the place of its first change; the search is linear over the names found so far.
      if (p.starts_with("Root/")) p.remove_prefix(5);
      if (p.empty() || std::find(nodes.begin(), nodes.end(), p) != nodes.end()) continue;
      nodes.emplace_back(p);
    }
  }
  std::string seed = "Summary of the previous session in the Vorn editor:\n" + text;
  if (!nodes.empty()) {
    seed += "\nNodes changed in that session: ";
    for (size_t i = 0; i < nodes.size(); ++i) seed += (i > 0 ? ", " : "") + nodes[i];
    seed += ".";
  }
  p_.Sessions().New();
  // Restart() empties seed_, so the seed is stored only after the new session has been started.
  // Outgoing() puts it in front of the next message.
  seed_ = std::move(seed);
  p_.notice(
      i18n::Tr("editor.agent.ctx.new_from_summary", "New session from the summary; it goes with your next message"));
  // Shows the summary to the user in the new transcript. The agent itself receives nothing until
  // that next message is sent.
  p_.Chat().Live().Text(text);
}

// ---- drawing --------------------------------------------------------------------------------

float ContextMeter::Button(Context& c, float x, Rect row) {
  // The header is laid out from right to left: x is the right edge offered to the button, and the
  // result is the right edge for whatever comes next. When the button is not drawn, x is returned
  // unchanged and no gap is left.
  if (!meter_) return x;
  const agentui::Layout& l = contextLayout();
  if (!l.Measured) return x;
  const auto& th = c.Theme;
  if (layoutRev_ != ctxLabelRev_ || ctxLabel_.empty()) {
    const double pct = 100.0 * double(l.Used) / double(std::max<int64_t>(l.Window, 1));
    // Adding 0.5 before the cut rounds to the nearest whole percent: 91200 of 200000 tokens is
    // 45.6 and reads "46%".
    ctxLabel_ = std::to_string(int64_t(pct + 0.5)) + "%";
    ctxLabelRev_ = layoutRev_;
  }
  // The 30 covers the 24 in front of the label, where the icon sits, and 6 behind it.
  const float width = c.TextSize(ctxLabel_).X + 30, left = x - width;
  const Rect r{left, row.Y, width, row.H};
  if (p_.tracking_) p_.spot("context", r);
  const auto id = c.ID("context");
  const bool full = ctxNearFull(l);
  const bool clicked = c.Clicked(id, r);
  Color fill = c.Hot() == id ? th.WidgetHot : th.Widget;
  if (full) {
    fill = th.Warn;
    // The label and icon are drawn in the same warning colour, so the fill is thinned to a quarter
    // of its opacity to keep them readable.
    fill.A *= 0.25f;
  }
  c.RoundRect(r, th.Radius.Button, fill);
  const Color ink = full ? th.Warn : th.TextDim;
  widgets::IconIn(c, "agent.context", Rect{left + 6, row.Y + (row.H - 14) / 2, 14, 14}, ink);
  c.Text(ctxLabel_, left + 24, c.TextY(r), ink);
  // Lines up the popup's right edge with the button's, 360 being the width Popup() asks for, and
  // stops at the window's left edge when there is less room.
  const vorn::core::mathx::Vec2 at{std::max(x - 360, 0.0f), row.Y + row.H + 4};
  if (ctxWant_) {
    ctxWant_ = false;
    // A request from OpenContext() must end with the popup open, unlike a click, which toggles.
    // One that is already open is therefore closed and opened again below this button.
    if (c.PopupOpen(ctxPop_)) c.ClosePopup(ctxPop_);
    c.OpenPopup(ctxPop_, at);
  } else if (clicked) {
    if (c.PopupOpen(ctxPop_))
      c.ClosePopup(ctxPop_);
    else
      c.OpenPopup(ctxPop_, at);
  }
  if (c.Hot() == id)
    widgets::TooltipAfter(c, id,
                          i18n::Tr("editor.agent.ctx.tip", "Context: {used} of {window} tokens",
                                   {i18n::Str("used", Tokens(l.Used)), i18n::Str("window", Tokens(l.Window))}),
                          0.5);
  return left - 6;
}

// Stacks the categories from the left in the order of the popup's rows, each as wide as its part
// of the window: with a bar 300 wide, 50000 of 200000 tokens take 75. It reads layout_ as it
// stands, so contextLayout() must have run.
void ContextMeter::contextBar(Context& c, Rect r) {
  const auto& th = c.Theme;
  const agentui::Layout& l = layout_;
  c.RoundRect(Rect{r.X, r.Y + 2, r.W, 6}, 3, th.Widget);
  float cursor = r.X;
  const float window = float(std::max<int64_t>(l.Window, 1));
  for (auto cat : kCtxOrder) {
    const float share = float(l.Rows[cat].Tokens) * r.W / window;
    if (share <= 0) continue;
    c.Rect(Rect{cursor, r.Y + 2, std::min(share, r.X + r.W - cursor), 6}, ctxCatColor(th, cat));
    cursor += share;
  }
  // The compaction buffer is measured from the right end and drawn last, so it covers the
  // categories where the two meet.
  const float b = float(l.Buffer) * r.W / window;
  c.Rect(Rect{r.X + r.W - b, r.Y + 2, b, 6}, th.Border);
}

namespace {

// Two right-aligned columns, 56 for the tokens and 52 for the percentage with a gap of 4. The
// offsets are counted from the row's right edge, so the numbers line up across rows whatever the
// length of their labels.
void ctxNumbers(Context& c, int64_t tokens, int64_t window, Rect r, Color col) {
  const float right = r.X + r.W;
  c.TextIn(ContextMeter::Tokens(tokens), ui::core::AlignRight, Rect{right - 112, r.Y, 56, r.H}, col);
  c.TextIn(ContextMeter::Percent(tokens, window), ui::core::AlignRight, Rect{right - 52, r.Y, 52, r.H}, col);
}

}  // namespace

void ContextMeter::categoryRow(Context& c, agentui::Category cat, Rect r) {
  const auto& th = c.Theme;
  const agentui::Share& sh = layout_.Rows[cat];
  // A category without items has nothing to unfold, so it gets neither the click area nor the
  // chevron. Its swatch and name keep the same indent.
  if (!sh.Items.empty()) {
    const auto id = c.IDInt(int64_t(cat) + 1);
    if (p_.tracking_) p_.spot("ctx.cat." + std::to_string(int(cat)), r);
    if (c.Clicked(id, r)) ctxOpen_[cat] = !ctxOpen_[cat];
    if (c.Hot() == id) c.RoundRect(r, th.Radius.Menu, th.WidgetHot);
    widgets::Chevron(c, ctxOpen_[cat], Rect{r.X, r.Y, 14, r.H}, th.TextDim);
  }
  c.RoundRect(Rect{r.X + 16, r.Y + (r.H - 10) / 2, 10, 10}, 2, ctxCatColor(th, cat));
  c.Text(ctxCatName(cat), r.X + 32, c.TextY(r), th.Text);
  ctxNumbers(c, sh.Tokens, layout_.Window, r, th.TextDim);
}

// A row for a part of the window that is no category, namely the buffer and the free space. It
// matches categoryRow() in its columns but cannot be clicked.
void ContextMeter::plainRow(Context& c, std::string_view label, int64_t tokens, Color swatch, Rect r) {
  const auto& th = c.Theme;
  c.RoundRect(Rect{r.X + 16, r.Y + (r.H - 10) / 2, 10, 10}, 2, swatch);
  c.Text(label, r.X + 32, c.TextY(r), th.TextDim);
  ctxNumbers(c, tokens, layout_.Window, r, th.TextDisabled);
}

// Placed from the right: the pin button, the drop button, 50 for the tokens, and the label gets
// what remains. With a row 328 wide and 20 high at x 0, pin is at 308, drop at 286, tokens at 232,
// and the label has 196.
void ContextMeter::itemRow(Context& c, const agentui::Item& it, Rect r) {
  const auto& th = c.Theme;
  const Color col = it.Dropped ? th.TextDisabled : th.Text;
  const float h = r.H;
  const Rect pin{r.X + r.W - h, r.Y, h, h};
  const Rect drop{pin.X - 2 - h, r.Y, h, h};
  const float tokX = drop.X - 54;
  const float lx = r.X + 32, lw = std::max(tokX - 4 - lx, 0.0f);
  fitCache& fit = itemFits_[it.ID];
  // The separator " · " takes 4 bytes in UTF-8, a space on each side of a two-byte dot. Comparing
  // lengths first settles most changed labels without building a string.
  const size_t want = it.Label.size() + (it.Detail.empty() ? 0 : it.Detail.size() + 4);
  // The label is fitted again only when its text or width changes.
  bool same = fit.W == lw && fit.Text.size() == want && fit.Text.starts_with(it.Label);
  if (same && !it.Detail.empty()) same = std::string_view(fit.Text).substr(it.Label.size()) == " \u00b7 " + it.Detail;
  if (!same) {
    // Text keeps the whole label and Fitted the shortened one; the comparison needs the whole one,
    // since different labels can be shortened to the same text.
    fit.Text = it.Label;
    if (!it.Detail.empty()) fit.Text += " \u00b7 " + it.Detail;
    fit.W = lw;
    fit.Fitted = widgets::Elide(c, fit.Text, lw);
  }
  c.Text(fit.Fitted, lx, c.TextY(r), col);
  if (it.Dropped) c.Rect(Rect{lx, r.Y + r.H / 2, c.TextSize(fit.Fitted).X, 1}, th.TextDisabled);
  c.TextIn(Tokens(it.Tokens), ui::core::AlignRight, Rect{tokX, r.Y, 50, r.H}, th.TextDisabled);
  if (it.Pinned) c.RoundRect(pin, th.Radius.Button, th.ButtonActive);
  if (p_.tracking_) {
    p_.spot("ctx.drop." + std::to_string(it.ID), drop);
    p_.spot("ctx.pin." + std::to_string(it.ID), pin);
  }
  // Each item uses a pair of numbers, the even one for drop and the odd one for pin: item 7 gets
  // 1014 and 1015.
  const auto dropID = c.IDInt(2 * it.ID + 1000), pinID = c.IDInt(2 * it.ID + 1001);
  // Only marks the item, and a second click takes the mark back. The history is shortened when
  // Outgoing() builds the next message.
  if (widgets::IconButtonRect(c, dropID, "edit.remove", drop)) meter_->Drop(it.ID, !it.Dropped);
  if (c.Hot() == dropID)
    widgets::TooltipAfter(c, dropID,
                          i18n::Lookup("editor.agent.ctx.drop", "Drop: leave it out of the history from the next message"),
                          0.5);
  if (widgets::IconButtonRect(c, pinID, "agent.pin", pin)) meter_->Pin(it.ID, !it.Pinned);
  if (c.Hot() == pinID)
    widgets::TooltipAfter(c, pinID, i18n::Lookup("editor.agent.ctx.pin", "Pin: keep it in full when the history is shortened"),
                          0.5);
}

void ContextMeter::budgetRow(Context& c) {
  const auto& th = c.Theme;
  auto& k = c.Cursor();
  const Rect head = k.Next(k.RowH);
  c.Text(i18n::Lookup("editor.agent.ctx.limits", "Read limits"), head.X, c.TextY(head), th.TextDim);
  const agentui::Budgets host = p_.d_.Host->Budgets();
  // The fields edit this copy, while host keeps the values from the start of the frame for the
  // comparison at the end.
  agentui::Budgets b = host;
  struct field {
    int64_t* v;
    std::string_view key, en, tipKey, tipEn;
  };
  const field fields[4] = {
      {&b.TreeNodes, "editor.agent.ctx.tree_nodes", "Nodes", "editor.agent.ctx.tree_nodes_tip",
       "Nodes of a scene tree the agent reads at once"},
      {&b.TreeDepth, "editor.agent.ctx.tree_depth", "Depth", "editor.agent.ctx.tree_depth_tip",
       "Levels of a scene tree the agent reads at once"},
      {&b.DocResults, "editor.agent.ctx.doc_results", "Docs", "editor.agent.ctx.doc_results_tip",
       "Results of a documentation search"},
      {&b.ScriptLines, "editor.agent.ctx.script_lines", "Lines", "editor.agent.ctx.script_lines_tip",
       "A longer script is read in parts"},
  };
  bool ended = false;
  Rect line{};
  for (int i = 0; i < 4; ++i) {
    // Two fields share a line, so a new one is taken at 0 and 2, and the odd fields reuse it in
    // the right half.
    if (i % 2 == 0) line = k.Next(k.RowH);
    const float fw = (line.W - 6) / 2;
    const Rect fr{line.X + (i % 2) * (fw + 6), line.Y, fw, line.H};
    const std::string_view label = i18n::Lookup(fields[i].key, fields[i].en);
    const float lw = c.TextSize(label).X;
    // The label is drawn inside the field at its left, and the inset keeps the number clear of it.
    // Labels are translated, so their width is measured.
    widgets::NumberOpts o{.Speed = 1, .Min = 1, .HasMin = true, .Integer = true, .Inset = lw + 8};
    const auto id = c.IDInt(2000 + i);
    if (p_.tracking_) p_.spot("ctx.limit." + std::to_string(i), fr);
    const widgets::Edit e = widgets::DragInt64(c, id, *fields[i].v, fr.X, fr.Y, fr.W, fr.H, o);
    *fields[i].v = std::max<int64_t>(*fields[i].v, 1);
    ended |= e.Ended;
    c.Text(label, fr.X + 4, c.TextY(fr), th.TextDisabled);
    if (c.Hot() == id) widgets::TooltipAfter(c, id, i18n::Lookup(fields[i].tipKey, fields[i].tipEn), 0.5);
  }
  const bool differ = b.TreeNodes != host.TreeNodes || b.TreeDepth != host.TreeDepth ||
                      b.DocResults != host.DocResults || b.ScriptLines != host.ScriptLines;
  if (differ) {
    p_.d_.Host->SetBudgets(b);
    if (ended && p_.d_.BudgetsChanged) p_.d_.BudgetsChanged(b);
  }
}

// Draws nothing unless there is a meter and the popup is open. Once BeginPopup() has succeeded,
// the rest must run through to PopID() and EndPopup().
void ContextMeter::Popup(Context& c) {
  if (!meter_ || !c.BeginPopup(ctxPop_, 360)) return;
  c.PushID("ctx");
  const auto& th = c.Theme;
  const agentui::Layout& l = contextLayout();
  auto& k = c.Cursor();
  {
    const Rect r = k.Next(k.RowH);
    widgets::IconIn(c, "agent.context", Rect{r.X, r.Y + (r.H - 14) / 2, 14, 14}, th.Text);
    c.Text(i18n::Lookup("editor.agent.ctx.title", "Context"), r.X + 20, c.TextY(r), th.Text);
    if (!l.Model.empty()) c.TextIn(l.Model, ui::core::AlignRight, r, th.TextDisabled);
  }
  {
    const Rect r = k.Next(k.RowH);
    const std::string pct = Percent(l.Used, l.Window);
    c.Text(l.Measured ? i18n::Tr("editor.agent.ctx.used", "Used: {n}", {i18n::Str("n", pct)})
                      : i18n::Tr("editor.agent.ctx.estimated", "About {n}, until the first answer", {i18n::Str("n", pct)}),
           r.X, c.TextY(r), th.TextDim);
    c.TextIn(Tokens(l.Used) + " / " + Tokens(l.Window), ui::core::AlignRight, r, th.TextDim);
  }
  contextBar(c, k.Next(10));
  k.Y += 4;
  auto& items = meter_->Items();
  for (auto cat : kCtxOrder) {
    // Categories that use no tokens are left out, except for the messages, so the list has at
    // least one row.
    if (l.Rows[cat].Tokens == 0 && cat != agentui::CatMessages) continue;
    categoryRow(c, cat, k.Next(k.RowH));
    if (!ctxOpen_[cat]) continue;
    // The layout stores positions in the meter's item list. A click inside itemRow() may change
    // the meter, but layout_ is recomputed only at the next contextLayout() call, so the list
    // being walked here stays as it is for this frame.
    for (size_t index : l.Rows[cat].Items)
      if (index < items.size()) itemRow(c, items[index], k.Next(k.RowH));
  }
  plainRow(c, i18n::Lookup("editor.agent.ctx.buffer", "Compaction buffer"), l.Buffer, th.Border, k.Next(k.RowH));
  plainRow(c, i18n::Lookup("editor.agent.ctx.free", "Free"), l.Free, th.Widget, k.Next(k.RowH));
  // Announces what Outgoing() will do because of the dropped results, with the same counts its
  // notice then reports.
  if (const auto [n, t] = meter_->Dropped(); n > 0) {
    const Rect r = k.Next(k.RowH);
    constexpr std::string_view en = "The next message starts the session again without {n} results ({t})";
    const std::string line = i18n::TrN("editor.agent.ctx.will_drop", n, en, en,
                                       std::initializer_list<i18n::Arg>{i18n::Int("n", n), i18n::Str("t", Tokens(t))});
    c.Text(widgets::Elide(c, line, r.W), r.X, c.TextY(r), th.TextDim);
  }
  widgets::Separator(c);
  {
    const Rect r = k.Next(k.RowH);
    c.Text(i18n::Lookup("editor.agent.ctx.attach", "Send with every message"), r.X, c.TextY(r), th.TextDim);
  }
  // CheckRow() takes the next row from the cursor by itself, so the area is noted before the call
  // moves the cursor on.
  if (p_.tracking_) p_.spot("ctx.pin_scene", Rect{k.X, k.Y, k.W, k.RowH});
  if (widgets::CheckRow(c, c.ID("pin-scene"), i18n::Lookup("editor.agent.ctx.pin_scene", "The open scene"), pinScene_))
    pinScene_ = !pinScene_;
  if (p_.tracking_) p_.spot("ctx.pin_selection", Rect{k.X, k.Y, k.W, k.RowH});
  if (widgets::CheckRow(c, c.ID("pin-selection"), i18n::Lookup("editor.agent.ctx.pin_selection", "The selection"),
                        pinSelection_))
    pinSelection_ = !pinSelection_;
  budgetRow(c);
  widgets::Separator(c);
  if (ctxNearFull(l)) {
    const Rect r = k.Next(k.RowH);
    c.Text(widgets::Elide(c, i18n::Lookup("editor.agent.ctx.full", "Start a new session or drop old tool results"), r.W), r.X,
           c.TextY(r), th.Warn);
  }
  const Rect nb = k.Next(k.RowH);
  if (p_.tracking_) p_.spot("ctx.new_summary", nb);
  const bool busy = p_.d_.Host->Busy();
  if (agentPrimaryButton(c, c.ID("new-summary"), i18n::Lookup("editor.agent.ctx.new_summary", "New Session with Summary"),
                         !busy, nb)) {
    // The popup closes even if SummarizeSession() then declines, which it does when messages are
    // queued.
    c.ClosePopup(ctxPop_);
    SummarizeSession();
  }
  c.PopID();
  c.EndPopup();
}

}  // namespace vorn::editor::panels::agent
