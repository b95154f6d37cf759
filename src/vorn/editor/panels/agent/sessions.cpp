/*
 * Keeps the log of the live agent session and lets the user go back to recorded ones. Begin opens
 * a transcript, Record appends to it and Close ends it; New does that too while resetting the host
 * and the panel's other parts. Sent and Count tally tool calls for the line shown after a turn.
 * The recorded sessions are read on first need and held in past_, with their names in names_ at
 * the same indices; resetting past_ forces a new read. The two popups work on this state and open
 * each other by ID.
 */
#include "vorn/editor/panels/agent/sessions.hpp"

#include <chrono>
#include <cstdio>

#include "vorn/editor/core/agentui/transcript.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/contextmeter.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
using ui::core::Context;
using vorn::core::mathx::Vec2;

namespace {

// Byte offset of code point n of a UTF-8 string (its size when it has fewer), and the count.
size_t agentSessionCutAt(std::string_view s, size_t n, size_t* count) {
  size_t seen = 0, cut = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" with n = 2
    // the cut is byte 3, since é takes bytes 1 and 2, and the count is 3.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // The loop goes on after the cut is found, because the caller needs the full count to decide
    // whether to shorten.
    if (seen == n) cut = i;
    ++seen;
  }
  *count = seen;
  return cut;
}

// An unknown provider gives an empty label, and SessionName then leaves the prefix out.
std::string_view agentProviderLabel(std::string_view provider) {
  if (provider == "claude") return "Claude Code";
  if (provider == "codex") return "Codex";
  return {};
}

}  // namespace

// The result is a view into s, so the caller's string must outlive it.
std::string_view FirstLine(std::string_view s) {
  const size_t nl = s.find('\n');
  return nl == std::string_view::npos ? s : s.substr(0, nl);
}

// The first user entry with text names the session. The provider label is used only if its
// "session" entry comes earlier, which holds for logs started by Begin. With no such user entry
// the id is the name.
std::string SessionName(std::string_view root, std::string_view id) {
  auto [entries, err] = core::agentui::Load(root, id);
  // A load that fails part way can still name the session from the entries it did return.
  if (err && entries.empty()) return std::string(id);
  std::string_view label;
  for (const auto& e : entries) {
    if (e.Kind == "session") label = agentProviderLabel(e.Provider);
    if (e.Kind != "user" || e.Text.empty()) continue;
    const std::string_view line = FirstLine(e.Text);
    size_t count = 0;
    const size_t cut = agentSessionCutAt(line, 47, &count);
    std::string name = label.empty() ? std::string() : std::string(label) + " · ";
    // A line of 48 characters fits whole; one of 49 is cut to 47 plus the ellipsis, so the shown
    // part never exceeds 48.
    if (count > 48) {
      name.append(line.substr(0, cut)).append("…");
    } else {
      name.append(line);
    }
    return name;
  }
  return std::string(id);
}

// ---- the live session -----------------------------------------------------------------------

SessionHistory::SessionHistory(Panel& host) : p_(host) {
  // Top-level identifiers, the same whatever scope the panel is drawn in.
  menu_ = ui::core::HashBytes(ui::core::kIDBasis, "agent.menu");
  history_ = ui::core::HashBytes(ui::core::kIDBasis, "agent.history");
}

// Entries arriving with no open log are dropped. The first failed append raises a notice and sets
// logErr_; while that is set, further failures stay silent instead of repeating the notice for
// each entry.
void SessionHistory::Record(agentui::Entry e) {
  if (!log_) return;
  if (auto st = log_->Append(std::move(e)); !st && !logErr_) {
    logErr_ = true;
    if (p_.d_.Notices != nullptr)
      p_.d_.Notices->Notify(ctxns::LevelWarning,
                            i18n::Note("editor.agent.cannot_write_the_agent_session",
                                       "cannot write the agent session log: {error}",
                                       std::initializer_list<i18n::Arg>{i18n::Str("error", st.error().Text())}));
  }
}

// Does nothing while a log is open. If the file cannot be created log_ stays empty, so the session
// runs unrecorded and the next call tries again.
void SessionHistory::Begin() {
  if (log_) return;
  const auto now = p_.d_.Now ? p_.d_.Now() : std::chrono::system_clock::now();
  if (auto t = agentui::NewTranscript(p_.d_.Root, now); !t) {
    if (p_.d_.Notices != nullptr)
      p_.d_.Notices->Notify(ctxns::LevelWarning,
                            i18n::Note("editor.agent.cannot_start_the_agent_session",
                                       "cannot start the agent session log: {error}",
                                       std::initializer_list<i18n::Arg>{i18n::Str("error", t.error().Text())}));
  } else {
    log_ = std::move(*t);
    // The cached list does not know the new transcript. The "session" entry below must follow the
    // assignment to log_, or Record would drop it.
    past_.reset();
    if (auto* ph = dynamic_cast<agentui::ProviderHost*>(p_.d_.Host)) Record({.Kind = "session", .Provider = ph->Provider()});
  }
}

// The first message with a non-empty first line titles the session until New clears it. The
// tallies start over with each message, so they cover one turn.
void SessionHistory::Sent(std::string_view text) {
  if (session_.empty()) session_ = std::string(FirstLine(text));
  toolCalls_ = toolFailures_ = 0;
}

// A failed call counts in both tallies: three calls with one failure read "Tool calls: 3; errors:
// 1". The end of a turn only formats the totals; Sent is what resets them.
void SessionHistory::Count(const agentui::Event& e) {
  switch (e.Kind) {
    case agentui::EventToolCall: ++toolCalls_; break;
    case agentui::EventToolResult:
      if (e.Failed) ++toolFailures_;
      break;
    case agentui::EventTurnDone: {
      meta_ = i18n::Tr("editor.agent.turn_tools", "Tool calls: {n}; errors: {f}",
                       {i18n::Int("n", toolCalls_), i18n::Int("f", toolFailures_)});
      const std::string more = TurnMeta(e.Millis, e.Cost);
      if (!more.empty()) meta_ += " \u00b7 " + more;
      break;
    }
    default: break;
  }
}

void SessionHistory::Close() {
  if (log_) {
    (void)log_->Close();
    log_.reset();
  }
}

// Parts that are zero or negative are left out: a cost of 0.1234 and 4567 ms give "$0.12 · 4.6 s",
// while two zeros give an empty string, and Count then adds no separator.
std::string SessionHistory::TurnMeta(int64_t millis, double cost) {
  std::string out;
  char buf[64];
  if (cost > 0) {
    std::snprintf(buf, sizeof buf, "$%.2f", cost);
    out = buf;
  }
  if (millis > 0) {
    std::snprintf(buf, sizeof buf, "%.1f", double(millis) / 1000.0);
    if (!out.empty()) out += " \u00b7 ";
    out += i18n::Tr("editor.agent.seconds", "{n} s", {i18n::Str("n", buf)});
  }
  return out;
}

// ---- sessions ---------------------------------------------------------------------------

void SessionHistory::New() {
  // Checked before anything is reset, so a refusal leaves the running session and the queue as
  // they were.
  if (!p_.Composer().Queue().Empty()) {
    p_.notice(i18n::Tr("editor.agent.queue_clear_first", "Send or clear queued messages before starting a new session."));
    return;
  }
  p_.d_.Host->Reset();
  p_.Cards().Restart();
  p_.Ctx().Restart();
  p_.Composer().ClearDrafts();
  p_.Pictures().Drop();
  Close();
  p_.Chat().Clear();
  session_.clear();
  meta_.clear();
  toolCalls_ = toolFailures_ = 0;
  // Names were cached while the session was still live, so the next PastIDs call reads the list
  // again.
  past_.reset();
}

// Naming loads every listed transcript, so the result is kept instead of being rebuilt each frame.
// A failed listing is kept as an empty list as well. The returned reference must not be used after
// past_ is reset.
const std::vector<std::string>& SessionHistory::PastIDs() {
  if (!past_) {
    auto l = agentui::List(p_.d_.Root);
    past_ = l ? std::move(*l) : std::vector<std::string>{};
    names_.clear();
    for (const auto& id : *past_) names_.push_back(SessionName(p_.d_.Root, id));
  }
  return *past_;
}

// An empty id means the live session. A partly read transcript is still shown; an error with no
// entries raises a notice and leaves the view unchanged.
void SessionHistory::OpenPast(std::string_view id) {
  if (id.empty()) {
    p_.Chat().ShowLive();
    return;
  }
  auto [entries, err] = agentui::Load(p_.d_.Root, id);
  if (err && entries.empty()) {
    if (p_.d_.Notices != nullptr) p_.d_.Notices->Notify(ctxns::LevelError, err.Text());
    return;
  }
  // The host describes each recorded step again from its tool, arguments, result and failure flag,
  // as the log holds no finished blocks.
  p_.Chat().ShowPast(id, BlocksFrom(entries, [h = p_.d_.Host](std::string_view tool, std::string_view args,
                                                              std::string_view result, bool failed) {
                       return h->Describe(tool, args, result, failed);
                     }));
}

// Starts from the live session's first message, takes the recorded name while a past session is
// viewed, and falls back to "New session" if the name is empty.
std::string SessionHistory::Title() {
  std::string name = session_;
  if (!p_.Chat().Viewing().empty()) {
    const auto& ids = PastIDs();
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == p_.Chat().Viewing()) name = names_[i];
  }
  if (name.empty()) name = i18n::Lookup("editor.agent.new_session", "New session");
  return name;
}

// ---- the header's menus ------------------------------------------------------------------

void SessionHistory::OpenMenu(Context& c, Vec2 at) { c.OpenPopup(menu_, at); }

void SessionHistory::OpenHistory(Context& c, Vec2 at) {
  // Read the list anew on opening; while the popup stays open, its frames share that one read.
  past_.reset();
  c.OpenPopup(history_, at);
}

void SessionHistory::DrawMenu(Context& c) {
  if (!c.BeginPopup(menu_, 220)) return;
  const bool busy = p_.d_.Host->Busy();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_new", "New Session"), "", "agent.new", "", true, false, false))
    New();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_history", "History\u2026"), "", "panel.history", "", true, false,
                     false)) {
    // The same reread as in OpenHistory. The menu is closed first, since closing all popups after
    // the open would take the history with it.
    past_.reset();
    c.CloseAllPopups();
    c.OpenPopup(history_, c.Mouse());
  }
  if (p_.d_.Follow != nullptr) {
    // The agent's place while its presence is fresh (under 5 s old).
    core::presence::Spot where;
    double at = 0;
    // The entry is enabled only if Where reports a place, so GoTo gets a spot that was filled in.
    // Without a model or a clock this still works: no model means not present, no clock means time
    // 0.
    const bool present = p_.d_.Follow->Model != nullptr &&
                         p_.d_.Follow->Model->Where("agent", p_.d_.Seconds ? p_.d_.Seconds() : 0, where, at);
    if (widgets::Entry(c, i18n::Lookup("editor.agent.go_to_location", "Show agent location"), "", "agent.presence", "",
                       present, false, false))
      p_.d_.Follow->GoTo(where);
  }
  widgets::Separator(c);
  if (widgets::Entry(c, i18n::Lookup("editor.agent.quick_code_errors", "Fix current script errors\u2026"), "",
                     "panel.problems", "", !busy, false, false))
    p_.Composer().DraftProblems(false);
  if (widgets::Entry(c, i18n::Lookup("editor.agent.quick_play_blockers", "Why is Play blocked?"), "", "panel.problems", "",
                     !busy, false, false))
    p_.Composer().DraftProblems(true);
  widgets::Separator(c);
  // Read once before the entry is drawn, so a click flips the state the user saw.
  const bool plan = p_.d_.Host->PlanOnly();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_plan", "Plan Only"), "", "agent.plan", "", true, plan, false))
    p_.d_.Host->SetPlanOnly(!plan);
  if (widgets::Entry(c, i18n::Lookup("editor.agent.stop", "Stop"), "", "play.stop", "", busy, false, false))
    p_.Composer().Stop();
  c.EndPopup();
}

void SessionHistory::DrawHistory(Context& c) {
  if (!c.BeginPopup(history_, 220)) return;
  const auto& ids = PastIDs();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.current_session", "Current session"), "", "", "", true,
                     p_.Chat().Viewing().empty(), false))
    OpenPast("");
  const std::string live = LogID();
  for (size_t i = 0; i < ids.size(); ++i) {
    // The live session's own log is left out, as the "Current session" entry above already stands
    // for it.
    if (ids[i] == live) continue;
    // Two sessions can have the same name, so the index keeps their entries' IDs apart. It must be
    // popped on each pass.
    c.PushIDInt(int64_t(i));
    // A copy, so the id passed to OpenPast does not depend on the cached list staying in place.
    const std::string id = ids[i];
    if (widgets::Entry(c, names_[i], "", "", "", true, p_.Chat().Viewing() == id, false)) OpenPast(id);
    c.PopID();
  }
  c.EndPopup();
}

}  // namespace vorn::editor::panels::agent
