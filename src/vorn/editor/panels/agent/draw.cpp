// The Agent panel's drawing: the header with the session and history menus, the transcript
// (blocks measured once per width and drawn only where visible), proposal and question
// cards, the queue band, the composer with Send and Stop, and the views shown instead of
// the chat while the agent program is missing or its command waits for the user's yes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/richtext/richtext.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;
namespace ctxns = vorn::editor::core::context;
using ui::core::Context;

namespace {

// Scales the alpha instead of setting it, so a theme colour that is already translucent stays in
// proportion. The colour comes by value and the theme's own is untouched.
Color agentAlpha(Color c, float a) {
  c.A *= a;
  return c;
}

// A square tool button with an icon; drawn as on when on.
bool agentButton(Context& c, ui::core::ID id, std::string_view icon, std::string_view tip, bool on, Rect r) {
  const auto& th = c.Theme;
  // A rect squeezed to nothing by a narrow panel returns before Clicked, so it takes no input.
  if (r.W <= 0 || r.H <= 0) return false;
  const bool clicked = c.Clicked(id, r);
  // Held wins over hovered; a button that is on then overrides both, so it looks the same under
  // the mouse.
  Color fill = c.Active() == id ? th.WidgetDown : c.Hot() == id ? th.WidgetHot : th.Widget;
  if (on) fill = th.ButtonActive;
  c.Box(r, th.Radius.Button, fill, th.Border);
  widgets::IconIn(c, icon, Rect{r.X + (r.W - 16) / 2, r.Y + (r.H - 16) / 2, 16, 16}, th.Text);
  if (c.Hot() == id && !tip.empty()) widgets::TooltipAfter(c, id, tip, 0.5);
  return clicked;
}

float agentTextW(Context& c, std::string_view s) { return c.TextSize(s).X; }

// A user message's display lines and the byte offset of each line's start.
void agentWrap(Context& c, std::string_view text, float w, std::vector<std::string>& lines, std::vector<int64_t>& at) {
  // lines and at are filled in step: at[i] is the byte offset in text where lines[i] starts. The
  // text is split at its own line breaks first and each piece is wrapped by itself. "a\n\nb" gives
  // the offsets 0, 2 and 3. Empty text gives no lines at all.
  lines.clear();
  at.clear();
  if (text.empty()) return;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    auto wrapped = widgets::WrapLines(c, piece, w);
    // An empty piece still needs a row, or blank lines in the message would vanish.
    if (wrapped.empty()) wrapped.emplace_back();
    size_t from = 0;
    for (auto& l : wrapped) {
      // Wrapping may drop the space at a break, so offsets can't be had by adding up lengths. The
      // search starts at the end of the line before: "aa aa" cut into two lines gives 0 and 3,
      // where a search from the start would find 0 twice. A line that isn't found falls back to
      // that end.
      const size_t pos = piece.find(l, from);
      const size_t off = pos == std::string_view::npos ? from : pos;
      at.push_back(int64_t(start + off));
      from = off + l.size();
      lines.push_back(std::move(l));
    }
    if (nl == std::string_view::npos) break;
    // Steps over the line break, which belongs to no display line. If the text ends in one, start
    // equals the size and the next round adds a last empty line.
    start = nl + 1;
  }
}

}  // namespace

bool agentPrimaryButton(Context& c, ui::core::ID id, std::string_view label, bool enabled, Rect r) {
  const auto& th = c.Theme;
  if (r.W <= 0 || r.H <= 0) return false;
  // A disabled button is drawn without calling Clicked, so it can't report a click and callers
  // need no test of their own.
  if (!enabled) {
    c.RoundRect(r, th.Radius.Button, th.Widget);
    c.TextIn(label, ui::core::AlignCenter, r, th.TextDisabled);
    return false;
  }
  const bool clicked = c.Clicked(id, r);
  Color fill = th.Accent;
  if (c.Hot() == id) fill = fill.Lerp(th.Text, 0.15f);
  c.RoundRect(r, th.Radius.Button, fill);
  c.TextIn(label, ui::core::AlignCenter, r, th.Background);
  return clicked;
}

// Gives a card's state as icon name, label and colour. The icon name is empty for the states
// without one, and a value outside the switch gets an empty label too.
std::tuple<std::string_view, std::string_view, Color> agentCardStateOf(Context& c, agentui::State s) {
  const auto& th = c.Theme;
  switch (s) {
    case agentui::StatePending: return {"", i18n::Lookup("editor.agent.state_waiting", "waiting for you"), th.Accent};
    case agentui::StateApproved: return {"status.busy", i18n::Lookup("editor.agent.state_applying", "applying\u2026"), th.TextDim};
    case agentui::StateApplied: return {"status.ok", i18n::Lookup("editor.agent.state_applied", "applied"), th.Ok};
    case agentui::StateRejected: return {"", i18n::Lookup("editor.agent.state_skipped", "skipped"), th.TextDisabled};
    case agentui::StateExpired: return {"", i18n::Lookup("editor.agent.state_expired", "expired"), th.TextDisabled};
    case agentui::StateFailed: return {"status.error", i18n::Lookup("editor.agent.state_failed", "failed"), th.Error};
    case agentui::StateUndone: return {"", i18n::Lookup("editor.agent.state_undone", "undone"), th.TextDisabled};
  }
  return {"", "", th.TextDisabled};
}

// ---- the frame -------------------------------------------------------------------------------

void Panel::Draw(services::Frame& f, Rect r) {
  Context& c = *f.UI;
  const auto& th = c.Theme;
  // Opened before the strip is drawn, so the whole panel, strip included, lies in one region.
  const ui::core::RegionScope region(c, r);
  // What a driver may click is what this frame draws.
  if (tracking_) spots_.clear();
  c.PushID("agent");
  // The strip takes its height off the top of r, and everything below lays out in what is left.
  // The cursor is moved by the same amount so that it starts under the strip.
  if (const float ph = providerRow(c, r.X, r.Y, r.W); ph > 0) {
    r.Y += ph;
    r.H = std::max(r.H - ph, 0.0f);
    const auto& th0 = c.Theme;
    c.Cursor().X = r.X + th0.Padding;
    c.Cursor().Y = r.Y + th0.Padding;
    c.Cursor().W = std::max(r.W - 2 * th0.Padding, 0.0f);
  }
  // The screens shown instead of the chat lay out from a cursor of their own below the
  // strip; it is popped on every way out of the draw.
  // Changes and questions from outside agents need no agent program of the panel's own:
  // while any waits, or the live transcript holds one, the chat shows them instead.
  const bool screen = (!unconfirmed_.empty() || (verErr_ && !d_.Host->Running())) && !waiting() &&
                      std::none_of(blocks_.Items().begin(), blocks_.Items().end(), [](const Block& b) {
                        // Looks at the live blocks, not at the past session on view, because it is
                        // the live ones that may hold something from an outside agent.
                        return b.Kind == blockCard || b.Kind == blockQuestion;
                      });
  // Pops in its destructor, and only if the cursor was pushed, so the push and pop stay paired
  // whichever branch runs.
  struct agentCursorRestore {
    Context& c;
    bool on;
    ~agentCursorRestore() {
      if (on) c.PopCursor();
    }
  } restore{c, screen};
  if (screen)
    c.PushCursor(ui::core::Cursor{.X = r.X + th.Padding,
                                  .Y = r.Y + th.Padding,
                                  .W = std::max(r.W - 2 * th.Padding, 0.0f),
                                  .RowH = th.RowHeight,
                                  .Pad = th.Padding,
                                  .Space = th.Spacing});
  // A command still waiting for a yes comes before the missing-program screen: asking whether it
  // works makes no sense until the user has allowed it.
  if (screen && !unconfirmed_.empty()) {
    drawConfirm(c, r);
  } else if (screen) {
    drawMissing(c, r);
  } else {
    const float P = th.Padding, R = th.RowHeight;
    const float headerH = 2 * P + R;
    // The label follows what a send will meet: with a turn running or messages already waiting, it
    // says Queue.
    const std::string_view sendLabel = d_.Host->Busy() || !queue_.Empty() ? i18n::Lookup("editor.agent.queue_send", "Queue")
                                                                      : i18n::Lookup("editor.agent.send", "Send");
    // The footer is measured first because the transcript gets the height it leaves.
    const float footH = footerHeight(c, std::max(r.W - 2 * P, 0.0f), r.H - headerH);
    const float top = r.Y + headerH;
    const float areaH = std::max(r.H - headerH - footH - 0.85f * R, 0.0f);
    const float bodyW = std::max(r.W - th.ScrollbarW - 2, 0.0f);
    c.Rect(Rect{r.X, top - 1, r.W, 1}, th.Border);
    transcript(c, Rect{r.X, top, bodyW, areaH}, Rect{r.X + bodyW + 2, top, th.ScrollbarW, areaH});
    activity(c, Rect{r.X + P, top + areaH + 2, std::max(r.W - 2 * P, 0.0f), 10});
    // The heights add up: the footer starts P + 12 under the transcript, the 12 holding the
    // activity strip and its gap, and is footH - P - 12 + 0.85 R high. It therefore ends at r.Y +
    // r.H as long as areaH was not clamped to 0.
    footer(c, Rect{r.X + P, top + areaH + P + 12, std::max(r.W - 2 * P, 0.0f), footH - P - 12 + 0.85f * R}, sendLabel);
    header(c, Rect{r.X, r.Y, r.W, headerH});
    drawMentions(c);
  }
  c.PopID();
}

// Asks before a command named by the project is used. A non-empty unconfirmed_ is what brings this
// screen up, so both answers must clear it, and both then start a check. Layout goes through the
// cursor Draw pushed.
void Panel::drawConfirm(Context& c, Rect) {
  widgets::Label(c, i18n::Lookup("editor.agent.confirm_command_title", "Run this agent command?"));
  widgets::LabelWrapped(
      c,
      i18n::Tr("editor.agent.confirm_command",
               "The project's own editor settings name the agent command \u201c{command}\u201d. A project from "
               "someone else can name any program here. Run it only if you trust it.",
               {i18n::Str("command", unconfirmed_)}),
      false);
  const Rect row = c.Cursor().Next(c.Theme.RowHeight);
  const std::string_view run = i18n::Lookup("editor.agent.confirm_run", "Run It");
  const std::string_view def = i18n::Lookup("editor.agent.confirm_default", "Use the Default Command");
  const Rect a{row.X, row.Y, agentTextW(c, run) + 24, row.H};
  const Rect b{a.X + a.W + 6, row.Y, agentTextW(c, def) + 20, row.H};
  if (tracking_) spot("confirm.run", a);
  if (tracking_) spot("confirm.default", b);
  if (agentPrimaryButton(c, c.ID("confirm-run"), run, true, a)) {
    // The callback gets the command before it is cleared on the next line; the other order would
    // confirm an empty string.
    if (d_.ConfirmCommand) d_.ConfirmCommand(unconfirmed_);
    unconfirmed_.clear();
    check();
  }
  if (widgets::ButtonRect(c, c.ID("confirm-default"), def, b)) {
    d_.Host->SetCommand("");
    unconfirmed_.clear();
    // drawMissing refills an empty path_ from the host, so clearing it here keeps the refused
    // command out of the path field.
    path_.clear();
    check();
  }
}

// Draw comes here only with no command to confirm and verErr_ set, which is why the error text can
// be read without a test.
void Panel::drawMissing(Context& c, Rect) {
  auto* ph = dynamic_cast<agentui::ProviderHost*>(d_.Host);
  // A host that is not a ProviderHost, or names another provider, gets the Claude Code
  // instructions.
  if (ph != nullptr && ph->Provider() == "codex") {
    widgets::Label(c, i18n::Lookup("editor.agent.codex_not_available", "Codex is not available"));
    widgets::LabelWrapped(c,
                          i18n::Lookup("editor.agent.codex_install_help",
                                   "Install Codex CLI with npm install -g @openai/codex, then run codex login in a "
                                   "terminal. Set its executable path below if needed and check again. Codex uses "
                                   "your existing CLI sign-in and model settings."),
                          true);
  } else {
    widgets::Label(c, i18n::Lookup("editor.agent.claude_code_is_not_available", "Claude Code is not available"));
    widgets::LabelWrapped(c,
                          i18n::Lookup("editor.agent.install_help",
                                   "The agent runs Claude Code, the claude command. Install it, sign in once by "
                                   "running claude in a terminal, then check again. If it is installed where the "
                                   "editor does not look, set its path below."),
                          true);
  }
  widgets::LabelWrapped(c, verErr_.Text(), true);
  // Runs each frame, so a field the user has emptied is filled again from the host's command on
  // the next draw.
  if (path_.empty()) path_ = d_.Host->Command();
  const auto [lr, fr] = widgets::FieldRects(c, i18n::Lookup("editor.agent.path", "Path"));
  c.Text(i18n::Lookup("editor.agent.path", "Path"), lr.X, c.TextY(lr), c.Theme.TextDim);
  widgets::TextFieldRect(c, c.ID("path"), path_, true, fr.X, fr.Y, fr.W, fr.H);
  // While a check runs the button is left out, so a second one can't be started from here.
  if (checking_) {
    widgets::LabelDim(c, i18n::Lookup("editor.agent.checking", "Checking\u2026"));
    return;
  }
  const Rect row = c.Cursor().Next(c.Theme.RowHeight);
  const std::string_view label = i18n::Lookup("editor.agent.check_again", "Check Again");
  const Rect b{row.X, row.Y, agentTextW(c, label) + 20, row.H};
  if (tracking_) spot("check_again", b);
  if (widgets::ButtonRect(c, c.ID("check-again"), label, b)) {
    // The path typed here is the user's own choice.
    SetCommand(path_);
    // With messages queued or a turn running, the new command is stored but no check is started
    // from this button.
    if (!queue_.Empty() || d_.Host->Busy()) return;
    check();
  }
}

// ---- the header -------------------------------------------------------------------------------

std::pair<std::string_view, Color> Panel::status(Context& c) const {
  // The order of the tests is the priority: something waiting for the user hides the fact that the
  // host is busy, since the user is the one holding it up.
  const auto& th = c.Theme;
  if (waiting()) return {i18n::Lookup("editor.agent.status_waiting", "waiting for you"), th.Accent};
  if (d_.Host->Busy()) {
    const auto& items = blocks_.Items();
    // Looks back through at most the four newest blocks: with 10 blocks it visits 9, 8, 7 and 6.
    // An unfinished step further back counts as thinking. working() uses the same limit, so the
    // two agree on whether a step is running.
    for (size_t i = items.size(), n = 0; i-- > 0 && n < 4; ++n)
      for (const auto& s : items[i].Steps)
        if (!s.Done) return {i18n::Lookup("editor.agent.status_tool", "working"), th.TextDim};
    return {i18n::Lookup("editor.agent.status_thinking", "thinking"), th.TextDim};
  }
  return {i18n::Lookup("editor.agent.status_idle", "idle"), th.TextDisabled};
}

// Lays the row out from the right: menu, follow, context, auto-apply. Each button moves right
// further left, and the session title gets what remains.
void Panel::header(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float P = th.Padding, size = th.RowHeight;
  c.Rect(r, th.Header);
  const float left = r.X + P, inner = std::max(r.W - 2 * P, 0.0f);
  float right = left + inner;
  const float top = r.Y + P;
  const Rect more{right - size, top, size, size};
  if (tracking_) spot("menu", more);
  if (agentButton(c, c.ID("more"), "ui.more", i18n::Lookup("editor.agent.menu", "Session"), false, more))
    c.OpenPopup(menu_, {std::max(left, right - 220), top + size});
  right -= size + 4;
  right = followButton(c, right, top, size);
  right = contextButton(c, right, Rect{left, top, inner, size});
  const Rect autoR{right - size, top, size, size};
  if (tracking_) spot("auto", autoR);
  const bool on = d_.Host->AutoApply();
  // The long tip is put together only while the button is hot; otherwise an empty string goes in
  // and agentButton shows no tip.
  if (agentButton(c, c.ID("auto"), "ui.check",
                  c.Hot() == c.ID("auto")
                      ? std::string(i18n::Lookup("editor.agent.auto_apply", "Auto-apply")) + ": " +
                            std::string(i18n::Lookup("editor.agent.apply_changes_without_asking_removals",
                                                     "Apply changes without asking; removals, moves and deletes still "
                                                     "wait for you"))
                      : std::string(),
                  on, autoR))
    d_.Host->SetAutoApply(!on);
  const bool busy = d_.Host->Busy();
  auto [word, col] = status(c);
  const bool showStatus = busy || waiting();
  float statusW = showStatus ? agentTextW(c, word) + 10 + (busy ? 10 : 0) : 0;
  // The room between the left edge and the auto-apply button, shared by title and status. The
  // title is to keep about 90: with room 150 and a status of 60, 150 - 60 - 10 is 80, so the word
  // goes and 10 stays for the busy dot. The title's tip still carries the word.
  const float room = (autoR.X - 6) - left;
  bool dropStatus = !showStatus;
  if (room - statusW - 10 < 90) {
    dropStatus = true;
    statusW = 10;
  }
  std::string name = session_;
  if (!viewing_.empty()) {
    // names_ runs parallel to the list PastIDs() returns, so both must keep the same length and
    // order.
    const auto& ids = PastIDs();
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == viewing_) name = names_[i];
  }
  if (name.empty()) name = i18n::Lookup("editor.agent.new_session", "New session");
  const float largest = std::max(room - statusW - 6, 0.0f);
  // The 42 is what the title needs besides its text: 24 before it for the icon and 18 after it for
  // the chevron.
  const std::string_view fitted = widgets::fitLabel(c, name, std::max(largest - 42, 0.0f));
  const float titleW = std::min(largest, agentTextW(c, fitted) + 42);
  const Rect tr{left, top, titleW, size};
  if (tracking_) spot("session", tr);
  const auto tid = c.ID("session");
  if (c.Clicked(tid, tr)) {
    // past_ is reset before the history opens, here as well as in the session menu; keep the two
    // alike.
    past_.reset();
    c.OpenPopup(history_, {left, top + size});
  }
  if (c.Hot() == tid) {
    c.RoundRect(tr, th.Radius.Button, th.ButtonHover);
    widgets::TooltipAfter(c, tid, std::string(i18n::Lookup("editor.agent.history_tip", "Past sessions")) + " \u00b7 " + name + " \u00b7 " +
                                      std::string(word), 0.5);
  }
  // In a very narrow panel titleW can be smaller than the icon, so the clip keeps the title off
  // the status.
  c.PushClip(tr);
  widgets::IconIn(c, "agent.avatar", Rect{left + 4, top + (size - 16) / 2, 16, 16}, th.Agent.Presence);
  c.Text(fitted, left + 24, c.TextY(tr), th.Text);
  if (titleW >= 40) widgets::IconIn(c, "ui.chevron_down", Rect{tr.X + tr.W - 15, top + (size - 12) / 2, 12, 12}, th.TextDim);
  c.PopClip();
  float sx = tr.X + tr.W + 6;
  if (busy) {
    // Swings between 0.10 and 1.00, so the dot dims but does not go out entirely.
    const float pulse = 0.55f + 0.45f * std::sin(5.0f * float(c.Time));
    c.RoundRect(Rect{sx, top + (size - 6) / 2, 6, 6}, 3, agentAlpha(col, pulse));
    sx += 10;
  }
  if (!dropStatus) c.Text(word, sx, c.TextY(tr), col);
  // The popups come after the row, outside the title's clip, and in the same frame as the clicks
  // that open them.
  sessionMenu(c);
  historyMenu(c);
  contextPopup(c);
}

void Panel::sessionMenu(Context& c) {
  if (!c.BeginPopup(menu_, 220)) return;
  const bool busy = d_.Host->Busy();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_new", "New Session"), "", "agent.new", "", true, false, false))
    NewSession();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_history", "History\u2026"), "", "panel.history", "", true, false,
                     false)) {
    past_.reset();
    // The order matters: closing after opening would take the history down with this menu. It
    // opens at the mouse, since the entry clicked is about to disappear.
    c.CloseAllPopups();
    c.OpenPopup(history_, c.Mouse());
  }
  if (d_.Follow != nullptr) {
    // The agent's place while its presence is fresh (under 5 s old).
    core::presence::Spot where;
    double at = 0;
    // Without a clock the time passed is 0, and without a model the entry is greyed. where is
    // handed to GoTo only from an entry enabled by present, so an unfilled spot is not followed.
    const bool present = d_.Follow->Model != nullptr &&
                         d_.Follow->Model->Where("agent", d_.Seconds ? d_.Seconds() : 0, where, at);
    if (widgets::Entry(c, i18n::Lookup("editor.agent.go_to_location", "Show agent location"), "", "agent.presence", "",
                       present, false, false))
      d_.Follow->GoTo(where);
  }
  widgets::Separator(c);
  // Both drafting entries are off while a turn runs; Stop below is the opposite and works only
  // then.
  if (widgets::Entry(c, i18n::Lookup("editor.agent.quick_code_errors", "Fix current script errors\u2026"), "",
                     "panel.problems", "", !busy, false, false))
    DraftProblems(false);
  if (widgets::Entry(c, i18n::Lookup("editor.agent.quick_play_blockers", "Why is Play blocked?"), "", "panel.problems", "",
                     !busy, false, false))
    DraftProblems(true);
  widgets::Separator(c);
  const bool plan = d_.Host->PlanOnly();
  if (widgets::Entry(c, i18n::Lookup("editor.agent.menu_plan", "Plan Only"), "", "agent.plan", "", true, plan, false))
    d_.Host->SetPlanOnly(!plan);
  if (widgets::Entry(c, i18n::Lookup("editor.agent.stop", "Stop"), "", "play.stop", "", busy, false, false)) Stop();
  c.EndPopup();
}

void Panel::historyMenu(Context& c) {
  if (!c.BeginPopup(history_, 220)) return;
  const auto& ids = PastIDs();
  // An empty id stands for the live session, the same convention viewing_ uses.
  if (widgets::Entry(c, i18n::Lookup("editor.agent.current_session", "Current session"), "", "", "", true, viewing_.empty(),
                     false))
    OpenPast("");
  const std::string live = LogID();
  for (size_t i = 0; i < ids.size(); ++i) {
    // The live session's log is already offered as Current session. Skipping it inside the loop
    // keeps i the index into the full list, so names_[i] still matches.
    if (ids[i] == live) continue;
    c.PushIDInt(int64_t(i));
    const std::string id = ids[i];
    if (widgets::Entry(c, names_[i], "", "", "", true, viewing_ == id, false)) OpenPast(id);
    c.PopID();
  }
  c.EndPopup();
}

// ---- the footer -------------------------------------------------------------------------------

float Panel::footerHeight(Context& c, float w, float avail) {
  // Must add up the same bands that footer() draws, in the same cases: queue, picked mentions,
  // drafts, edit box. A band added to one and not the other shifts the composer or cuts it off.
  const auto& th = c.Theme;
  const float lh = std::max(c.LineHeight(), 1.0f);
  // The edit box may take 40% of the height, between 1 and 7 lines. With 400 free and lines of 16
  // that is 10, cut to 7; with 100 free it is 2.5, cut to 2.
  const int lines = std::clamp(int((std::max(avail, 0.0f) * 0.4f) / lh), 1, 7);
  // Whether the buttons sit beside the box is settled later in footer(), so the height is taken at
  // 60% of the width as an estimate.
  const float editH = composer_.Height(c, input_, lines, std::max(w * 0.6f, 1.0f));
  float h = std::max(editH, th.RowHeight) + 2 * th.Padding + 12;
  if (!queue_.Empty()) {
    const size_t n = queue_.Size();
    // One row for the header plus one per message up to three. Beyond that the band stays at five:
    // header, three messages and the line counting the rest. So 2 messages take 3 rows and 7 take
    // 5.
    h += (th.RowHeight + th.Spacing) * float(n <= 3 ? n + 1 : 5);
  }
  if (!picked_.empty()) h += th.RowHeight + th.Spacing;
  if (!drafts_.empty()) h += 54;
  return h;
}

// Draws within the band that footerHeight() reserved: a header row, at most three messages, and a
// count of the others.
void Panel::drawQueue(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  float y = r.Y;
  const std::string_view clear = i18n::Lookup("editor.agent.queue_clear", "Clear");
  const float bx = r.X + r.W - (agentTextW(c, clear) + 20);
  const Rect clearR{bx, y, agentTextW(c, clear) + 20, R};
  if (tracking_) spot("queue.clear", clearR);
  if (widgets::ButtonRect(c, c.ID("queue-clear"), clear, clearR)) {
    // Nothing more of the band this frame: it is empty now.
    queue_.Clear();
    return;
  }
  float room = bx - r.X;
  if (queue_.Paused()) {
    const std::string_view resume = i18n::Lookup("editor.agent.queue_resume", "Resume");
    // The rect starts 26 plus the text before Clear but is only 20 plus the text wide, which
    // leaves a gap of 6. The label's room shrinks to match.
    const Rect rr{bx - (agentTextW(c, resume) + 26), y, agentTextW(c, resume) + 20, R};
    room = rr.X - r.X;
    if (tracking_) spot("queue.resume", rr);
    if (widgets::ButtonRect(c, c.ID("queue-resume"), resume, rr)) queue_.Resume();
  }
  c.Text(widgets::fitLabel(c, QueuedLabel(queue_.Size()), std::max(room - 6, 0.0f)), r.X, c.TextY(Rect{r.X, y, r.W, R}),
         th.TextDim);
  y += R + th.Spacing;
  const auto items = queue_.Items();
  for (size_t i = 0; i < items.size() && i < 3; ++i) {
    const Rect row{r.X, y, r.W, R};
    // The buttons share the name "queue-remove"; the pushed index is what tells them apart.
    c.PushIDInt(int64_t(i));
    const Rect x{row.X + row.W - R, y, R, R};
    if (tracking_) spot("queue.remove." + std::to_string(i), x);
    const bool removed = widgets::IconButtonRect(c, c.ID("queue-remove"), "ui.close", x);
    // Popped before the removal is acted on, so the early return leaves the ID stack balanced.
    c.PopID();
    if (removed) {
      queue_.Remove(i);
      // items was taken before the removal and no longer matches the queue, so the rest of the
      // band waits for the next frame.
      return;
    }
    c.Text(widgets::fitLabel(c, QueueRowLabel(i, items[i]), std::max(row.W - R - 8, 0.0f)), row.X + 4, c.TextY(row),
           th.TextDim);
    y += R + th.Spacing;
  }
  if (items.size() > 3)
    c.Text(MoreQueuedLabel(items.size() - 3), r.X + 4, c.TextY(Rect{r.X, y, r.W, R}), th.TextDisabled);
}

void Panel::footer(Context& c, Rect r, std::string_view sendLabel) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  float y = r.Y;
  if (!queue_.Empty()) {
    const size_t n = queue_.Size();
    // The same row count as in footerHeight(); the two must change together.
    const float band = (th.Spacing + R) * float(n <= 3 ? n + 1 : 5);
    drawQueue(c, Rect{r.X, y, r.W, band});
    y += band;
  }
  if (!picked_.empty()) {
    float cx = r.X;
    for (const auto& m : picked_) {
      const float w = agentTextW(c, m.Label) + 30;
      // Chips that don't fit are left undrawn, yet they stay in picked_; the row does not wrap,
      // because only one row was reserved.
      if (cx + w > r.X + r.W) break;
      const Rect chip{cx, y, w, R};
      c.RoundRect(chip, th.Radius.Button, th.Agent.User);
      // A full name containing " (#" gets the node icon, and one without it the asset icon.
      widgets::IconIn(c, m.Full.find(" (#") != std::string::npos ? "cat.node" : "panel.assets",
                      Rect{cx + 5, y + (R - 14) / 2, 14, 14}, th.TextDim);
      c.Text(m.Label, cx + 23, c.TextY(chip), th.Text);
      cx += w + 4;
    }
    y += R + th.Spacing;
  }
  if (!drafts_.empty()) {
    draftAttachments(c, Rect{r.X, y, r.W, 54});
    y += 54;
  }
  // The composer's boxes: the edit box beside the buttons, or over them when narrow.
  const bool busy = d_.Host->Busy();
  const float W = r.W;
  // From here down x positions are relative to r.X until the rects are built. With W 300, Send 60
  // and Stop 50 wide, Send starts at 240 and Stop at 184, buttons is 122 and 178 is left for the
  // edit box.
  const float sendW = std::min(W, agentTextW(c, sendLabel) + 24);
  const float sendX = W - sendW;
  float buttons = sendW + 6;
  const std::string_view stopLabel = i18n::Lookup("editor.agent.stop", "Stop");
  Rect stop{};
  if (busy) {
    // Stop gets at most what Send leaves, which may be nothing; a Stop of zero width is not drawn
    // further down.
    const float sw = std::min(std::max(sendX - 6, 0.0f), agentTextW(c, stopLabel) + 20);
    stop = Rect{std::max(sendX - sw - 6, 0.0f), 0, sw, R};
    buttons += sw + 6;
  }
  const float beside = std::max(W - buttons, 0.0f);
  // Under 100 of width the edit box goes over the buttons in any case. In a panel narrower than
  // 300 it also does so when there are drafts, a line break, or text too wide for the space beside
  // them.
  const bool stacked = beside < 100 || (W < 300 && (!drafts_.empty() || input_.find('\n') != std::string::npos ||
                                                    agentTextW(c, input_) > beside - 10));
  const float editW = stacked ? W : beside;
  const float lh = std::max(c.LineHeight(), 1.0f);
  const int lines = std::clamp(int((std::max(r.H, 0.0f) * 0.4f) / lh), 1, 7);
  const float editH = std::max(composer_.Height(c, input_, lines, editW), R);
  // Beside the box the buttons line up with its bottom edge, so they move down as the text grows;
  // stacked, they come one spacing below it.
  const float by = stacked ? editH + th.Spacing : editH - R;
  const Rect edit{r.X, y, editW, editH};
  const Rect send{r.X + sendX, y + by, sendW, R};
  // Stop was placed before the vertical layout was known, so its origin is added here. With no
  // turn running it keeps its zero size.
  stop.X += r.X;
  stop.Y = y + by;
  if (tracking_) spot("composer", edit);
  if (tracking_) spot("send", send);
  if (tracking_) spot("stop", stop);
  const auto mid = c.ID("message");
  // Set when a message was sent on an earlier frame. The current edit is ended first, then the
  // composer takes the focus again, so the user can keep typing.
  if (focus_) {
    c.EndEdit();
    c.SetFocus(mid);
    focus_ = false;
  }
  const bool enter = c.Focus() == mid && (c.Mods() & 1) == 0 && (c.KeyPressed(40) || c.KeyPressed(88));
  if (!viewing_.empty()) {
    // A past session can't be written to: an empty box is drawn in place of the composer, and
    // input_ keeps its text for the return to the live session.
    c.Box(edit, th.Radius.Field, th.Widget, th.Border);
  } else {
    composer_.Draw(c, mid, input_, [this, &c] { return PasteImage(c); }, edit.X, edit.Y, edit.W, edit.H);
    dropMissingDraftImages();
    // "@" typed (without Ctrl) opens the mention palette instead of staying in the text.
    if (c.Focus() == mid && (c.Mods() & 2) == 0 && c.TextInput() == "@" && composer_.RemoveBeforeCursor(input_, U'@'))
      openMentions(c);
    // Runs after the composer has taken this frame's typing, so it compares the picks with the
    // text as it is now.
    DropMentions(picked_, input_);
  }
  if (input_.empty() && c.Focus() != mid) {
    const std::string_view hint = viewing_.empty()
                                 ? i18n::Lookup("editor.agent.message_the_agent_to_mention", "Message the agent, @ to mention")
                                 : i18n::Lookup("editor.agent.past_read_only",
                                            "A past session is read-only; pick Current session in the history to write");
    c.Text(widgets::fitLabel(c, hint, std::max(edit.W - 8, 0.0f)), edit.X + 4, c.TextY(edit), th.TextDisabled);
  }
  if (busy && stop.W > 0) {
    if (widgets::ButtonRect(c, c.ID("stop"), widgets::fitLabel(c, stopLabel, stop.W - 8), stop)) Stop();
  }
  // Spaces alone don't enable Send, but a draft attachment without text does. Enter below tests
  // only that the live session is on view, so sendMessage can also be reached with blank input.
  const bool canSend = viewing_.empty() && (!strs::TrimSpace(input_).empty() || !drafts_.empty());
  if (agentPrimaryButton(c, c.ID("send"), sendLabel, canSend, send) || (enter && viewing_.empty())) {
    sendMessage(false);
    focus_ = true;
  }
  // The plan-only note takes the place of the usage line, so a user who wonders why nothing
  // changes sees the reason.
  const std::string_view stats = d_.Host->PlanOnly()
                                     ? i18n::Lookup("editor.agent.plan_on", "Plan only: the agent describes changes and makes none")
                                     : std::string_view(meta_);
  if (!stats.empty()) {
    const float sy = std::max(edit.Y + edit.H, send.Y + send.H) + 2;
    c.Text(widgets::fitLabel(c, stats, r.W), r.X, c.TextY(Rect{r.X, sy, r.W, 0.8f * R}), th.TextDisabled);
  }
}

// ---- the transcript ---------------------------------------------------------------------------

void Panel::transcript(Context& c, Rect body, Rect barR) {
  const auto& th = c.Theme;
  const float P = th.Padding, R = th.RowHeight;
  // Either the live blocks or those of the past session on view. tops_ serves both, so topsOf_
  // records which list it was built for and a switch rebuilds it.
  std::vector<Block>& list = shown();
  const float W = std::max(body.W - 2 * P, 40.0f);
  const float gap = 2 * th.Spacing;
  // One pass over the blocks: measure what changed; the running tops are rebuilt only then,
  // and the visible blocks are found by a binary search over them.
  bool changed = tops_.size() != list.size() + 1 || topsOf_ != &list || topsGap_ != gap;
  // HW is the width the block was last measured at. Drawing code sets it to -1 after a change of
  // height, which can't equal W, so the block is measured again on the next pass.
  for (auto& b : list)
    if (b.HW != W) {
      b.H = measure(c, b, W);
      b.HW = W;
      changed = true;
    }
  if (changed) {
    tops_.resize(list.size() + 1);
    tops_[0] = 0;
    // tops_[i] is where block i starts, and the last entry is the total. Heights 20 and 30 with a
    // gap of 8 give 0, 28 and 66.
    for (size_t i = 0; i < list.size(); ++i) tops_[i + 1] = tops_[i] + list[i].H + gap;
    topsOf_ = &list;
    topsGap_ = gap;
  }
  if (&list == &blocks_.Items() && (changed || dotsTotal_ < 0)) {
    // Every change of a block's steps measures it again, so the activity strip's count is
    // kept with the tops.
    dotsTotal_ = 0;
    for (const auto& b : list) dotsTotal_ += TimelineDots(b);
    dotsSize_ = list.size();
  }
  // The row with the working line belongs to the live session and is not added under a past one.
  const bool work = viewing_.empty() && (d_.Host->Busy() || waiting());
  const float content = list.empty() ? body.H + P : P + tops_.back() + (work ? R : 0) + P;
  const float largest = std::max(content - body.H, 0.0f);
  const auto sid = c.ID("scroll");
  if (c.MouseOver(sid, body)) {
    const auto s = c.Scroll();
    const float delta = 3 * R * s.Lines.Y + 10 * s.Pixels.Y;
    if (delta != 0) {
      // Scrolling up by hand lets go of the bottom; coming back to within 1 of it takes hold
      // again. Without a wheel movement stick_ is left as it was.
      scroll_ -= delta;
      stick_ = scroll_ >= largest - 1;
    }
  }
  beginTextPick(c, body, largest);
  // While stuck, the view follows the end as text arrives. Otherwise scroll_ stays put and is only
  // clamped, in case the content got shorter.
  if (stick_) scroll_ = largest;
  scroll_ = std::clamp(scroll_, 0.0f, largest);
  c.PushClip(body);
  if (list.empty() && viewing_.empty()) empty(c, body);
  const float y0 = body.Y + P - scroll_;
  // The first block whose bottom reaches the view.
  size_t i = size_t(std::upper_bound(tops_.begin() + 1, tops_.end(), body.Y - y0 + gap) - (tops_.begin() + 1));
  // Steps one block back from the search result. With tops 0, 28 and 66, a gap of 8 and the view
  // starting at 32, the search for 40 gives block 1 and this gives 0. Starting early costs little,
  // since the loop skips a block that ends above the view.
  i = i > 0 ? i - 1 : 0;
  // Blocks with a known top. One added by a button during the loop has none until the next frame,
  // so the loop stops before it; the test against list.size() covers a list that got shorter.
  const size_t counted = tops_.size() - 1;
  for (; i < counted && i < list.size(); ++i) {
    const float y = y0 + tops_[i];
    if (y > body.Y + body.H) break;
    // A button may send a message and grow the list: read the block's height first.
    const float h = list[i].H;
    if (y + h >= body.Y) {
      // Widgets in different blocks use the same names, such as "md" or "retry"; the index keeps
      // their IDs apart.
      c.PushIDInt(int64_t(i));
      const Rect br{body.X + P, y, W, h};
      draw(c, i, list[i], br);
      if (list[i].Kind == blockUser || list[i].Kind == blockText) pickText(c, int64_t(i), list[i], pickRect(c, list[i], br));
      c.PopID();
    }
  }
  const float y = y0 + tops_.back();
  if (work) working(c, Rect{body.X + P, y, W, R});
  c.PopClip();
  finishTextPick(c);
  content_ = content;
  // The bar writes scroll_ itself. Comparing with the old value means stick_ is worked out again
  // only when the bar really moved the view.
  const float before = scroll_;
  widgets::ScrollBar(c, c.ID("vbar"), scroll_, bar_, barR, content, body.H);
  if (scroll_ != before) stick_ = scroll_ >= largest - 1;
}

float Panel::stepDetail(Context& c, const ToolStep& s, float w) const {
  if (!s.Open) return 0;
  // A copy, so that measuring can't change the step's own flag. The cast is needed because
  // drawDetail also draws and is not const; with false as its last argument it is used here just
  // for the height.
  bool all = s.All;
  return const_cast<Panel*>(this)->drawDetail(c, s.Look.Detail, all, 0, 0, w, false);
}

float Panel::measure(Context& c, Block& b, float W) {
  // Gives the height transcript() reserves for a block. The sums must match what draw() and its
  // helpers lay out, down to the indents, or blocks overlap or leave gaps.
  const auto& th = c.Theme;
  const float P = th.Padding, R = th.RowHeight, S = th.Spacing;
  switch (b.Kind) {
    case blockUser: {
      const float bw = std::min(agentTextW(c, b.Text) + 2 * P + 8, 0.85f * W);
      // Keeps the wrapped lines in the block so that drawing a frame doesn't wrap again. The
      // bubble is at most 85% of the width, and 60 is added for a row of images.
      agentWrap(c, b.Text, std::max(bw - 2 * P - 4, 1.0f), b.Lines, b.LineBytes);
      return c.LineHeight() * float(b.Lines.size()) + 2 * P + 2 + (b.Images.empty() ? 0 : 60);
    }
    case blockText: {
      if (!b.Md) {
        b.Md = std::make_shared<ui::richtext::Text>();
        b.Md->CullClipped = true;
      }
      // Parsing depends on the text alone, so a change of width measures again without parsing
      // again.
      if (b.Parsed != b.Text) {
        b.Md->Set(ui::richtext::Parse(b.Text));
        b.Md->Scroll = 0;
        b.Parsed = b.Text;
      }
      return b.Md->Measure(c, W);
    }
    case blockSteps: {
      // A lone step is drawn without a group header, and its detail is indented by 18. In a group
      // the detail is indented by 36, hence the two widths; drawSteps() uses the same numbers.
      if (b.Steps.size() == 1) return R + stepDetail(c, b.Steps[0], W - 18);
      // Header first, then a row per step if open: a group of three with no details open is R high
      // when closed and 4 R when open.
      float h = R;
      if (b.Open)
        for (const auto& s : b.Steps) h += R + stepDetail(c, s, W - 36);
      return h;
    }
    case blockFailed: {
      // The title is kept with the block: measured again only when the block changed.
      if (!b.Steps.empty()) {
        b.Text = i18n::Tr("editor.agent.failed", "Failed: {title}", {i18n::Str("title", b.Steps[0].Look.Title)});
        if (b.Repeats > 1) b.Text += " \u00d7" + std::to_string(b.Repeats);
      }
      // Three rows, for title, reason and buttons, with padding above and below.
      float h = 3 * R + 2 * P;
      if (b.Open && !b.Steps.empty()) {
        // drawFailed() opens the detail by the block's flag, not the step's, and not in full. The
        // copy is set the same way so both get the same height.
        ToolStep s = b.Steps[0];
        s.Open = true;
        s.All = false;
        h += stepDetail(c, s, W - 18);
      }
      return h;
    }
    case blockCard: {
      float h = R;
      if (applyStrip(b)) h += R + S;
      if (b.Open) {
        h += cardBody(c, b, cardOf(b.Card), false, 0, 0, W);
        if (!b.Steps.empty()) h += float(b.Steps[0].Look.Detail.Images.size()) * std::min(W, 160.0f);
      }
      return h;
    }
    // The same function measures and draws, told apart by its flag, so the two can't drift apart.
    case blockQuestion: return questionBody(c, b, false, Rect{0, 0, W, 0});
    case blockTurn: return 0.9f * R;
    default: return R;
  }
}

void Panel::draw(Context& c, size_t, Block& b, Rect r) {
  const auto& th = c.Theme;
  const float P = th.Padding, R = th.RowHeight;
  switch (b.Kind) {
    case blockUser: {
      const float W = r.W;
      // Must be the same width as in measure(), because b.Lines was wrapped for it.
      const float bw = std::min(agentTextW(c, b.Text) + 2 * P + 8, 0.85f * W);
      // Images are 84 wide with a gap of 6, so two of them with a padding of 8 ask for 196. The
      // bubble widens for them up to the 85% limit.
      const float width = b.Images.empty() ? bw : std::max(bw, std::min(0.85f * W, 90.0f * float(b.Images.size()) + 2 * P));
      const Rect bubble{r.X + W - width, r.Y, width, r.H - 2};
      c.RoundRect(bubble, 8, th.Agent.User);
      for (size_t k = 0; k < b.Images.size(); ++k)
        drawImage(c, b.Images[k], Rect{bubble.X + P + float(k) * 90, r.Y + P, 84, 56});
      float ty = r.Y + P + (b.Images.empty() ? 0 : 60);
      for (const auto& line : b.Lines) {
        // Mentions get a tinted box under them.
        float x = bubble.X + P + 2;
        size_t i = 0;
        while (i < line.size()) {
          // Splits the line into plain runs and mentions, a mention running from "@" to the next
          // space. "see @Lamp now" is drawn as "see ", "@Lamp" in a box, and " now". This goes by
          // the text alone, so any "@" is tinted.
          const size_t at = line.find('@', i);
          const size_t stop = at == std::string::npos ? line.size() : at;
          if (stop > i) {
            const std::string_view plain(line.data() + i, stop - i);
            c.Text(plain, x, ty, th.Text);
            x += agentTextW(c, plain);
          }
          if (at == std::string::npos) break;
          // find gives npos for a mention that ends the line, and min turns that into the line's
          // size. end lies past the "@", so the loop moves on.
          const size_t end = std::min(line.find(' ', at), line.size());
          const std::string_view m(line.data() + at, end - at);
          const float mw = agentTextW(c, m);
          c.RoundRect(Rect{x - 2, ty, mw + 4, c.LineHeight()}, 3, th.AccentDim);
          c.Text(m, x, ty, th.Text);
          x += mw;
          i = end;
        }
        ty += c.LineHeight();
      }
      break;
    }
    case blockText: {
      if (!b.Md) break;
      const auto [link, run] = b.Md->Draw(c, c.ID("md"), r.X, r.Y, r.W, r.H);
      (void)run;
      // Selecting text may start or end on a link; a press that moved is a selection and opens
      // nothing.
      if (!link.empty() && !PickMoved()) openLink(link);
      break;
    }
    case blockSteps: drawSteps(c, b, r); break;
    case blockFailed: drawFailed(c, b, r); break;
    case blockCard: drawCard(c, b, r); break;
    case blockQuestion: questionBody(c, b, true, r); break;
    case blockError: {
      widgets::IconIn(c, "status.error", Rect{r.X, r.Y + (R - 16) / 2, 16, 16}, th.Error);
      const auto id = c.ID("err");
      // The result isn't needed: the call lets the row become hot, so the tip can show an error
      // that was cut to fit.
      c.MouseOver(id, r);
      c.Text(widgets::fitLabel(c, b.Text, std::max(r.W - 22, 0.0f)), r.X + 22, c.TextY(Rect{r.X, r.Y, r.W, R}), th.Error);
      if (c.Hot() == id) widgets::TooltipAfter(c, id, b.Text, 0.5);
      break;
    }
    case blockTurn: {
      const std::time_t t = std::chrono::system_clock::to_time_t(b.At);
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
      const float tw = agentTextW(c, buf);
      // The time sits in the middle with 6 free on each side: in a width of 200, a text 28 wide
      // leaves 80 for each line.
      const float side = std::max((r.W - (tw + 12)) / 2, 0.0f);
      const float my = r.Y + r.H / 2;
      c.Rect(Rect{r.X, my, side, 1}, th.Border);
      c.Rect(Rect{r.X + r.W - side, my, side, 1}, th.Border);
      c.TextIn(buf, ui::core::AlignCenter, r, th.TextDisabled);
      break;
    }
    case blockNotice: {
      widgets::IconIn(c, "agent.context", Rect{r.X, r.Y + (R - 14) / 2, 14, 14}, th.TextDisabled);
      c.Text(widgets::fitLabel(c, b.Text, std::max(r.W - 22, 0.0f)), r.X + 22, c.TextY(Rect{r.X, r.Y, r.W, R}),
             th.TextDim);
      break;
    }
  }
}

bool Panel::stepRow(Context& c, ToolStep& s, int64_t index, Rect r) {
  // Draws one step and returns whether its detail was opened or closed. The block isn't known
  // here, so the caller must react by marking it for measuring.
  const auto& th = c.Theme;
  bool toggled = false;
  // A step without detail gets no chevron and no click area, so it can't be opened onto nothing.
  if (s.Look.Detail.Kind != agentui::DetailNone) {
    const auto id = c.IDInt(index + 1000);
    if (c.Clicked(id, r)) {
      s.Open = !s.Open;
      toggled = true;
    }
    if (c.Hot() == id) c.RoundRect(r, th.Radius.Button, th.WidgetHot);
    widgets::Chevron(c, s.Open, Rect{r.X + 2, r.Y, 14, r.H}, th.TextDim);
  }
  widgets::IconIn(c, s.Look.Icon, Rect{r.X + 18, r.Y + (r.H - 14) / 2, 14, 14}, th.TextDim);
  c.Text(widgets::fitLabel(c, s.Label, std::max(r.W - 60, 0.0f)), r.X + 38, c.TextY(r), th.TextDim);
  const Rect ic{r.X + r.W - 16, r.Y + (r.H - 14) / 2, 14, 14};
  // A finished step shows error or ok; one still running pulses.
  if (s.Done && s.Failed)
    widgets::IconIn(c, "status.error", ic, th.Error);
  else if (s.Done)
    widgets::IconIn(c, "status.ok", ic, agentAlpha(th.Ok, 0.75f));
  else
    widgets::IconIn(c, "status.busy", ic, agentAlpha(th.TextDim, 0.5f + 0.5f * std::sin(6.0f * float(c.Time))));
  return toggled;
}

void Panel::drawSteps(Context& c, Block& b, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  c.RoundRect(r, th.Radius.Button, th.Agent.Tool);
  if (b.Steps.size() == 1) {
    ToolStep& s = b.Steps[0];
    // The row's state has changed but r still has the old height; -1 makes the next pass measure
    // the block.
    if (stepRow(c, s, 0, Rect{r.X, r.Y, r.W, R})) b.HW = -1;
    if (s.Open) {
      // drawDetail takes s.All by reference and may flip it. That changes the height as opening
      // does, so a difference marks the block too.
      const bool was = s.All;
      drawDetail(c, s.Look.Detail, s.All, r.X + 18, r.Y + R, r.W - 18, true);
      if (s.All != was) b.HW = -1;
    }
    return;
  }
  const Rect head{r.X, r.Y, r.W, R};
  const auto gid = c.ID("group");
  if (c.Clicked(gid, head)) {
    b.Open = !b.Open;
    b.HW = -1;
  }
  if (c.Hot() == gid) c.RoundRect(head, th.Radius.Button, th.WidgetHot);
  widgets::Chevron(c, b.Open, Rect{r.X + 2, r.Y, 14, R}, th.TextDim);
  // Each distinct icon once, at most six.
  std::array<std::string_view, 6> icons;
  size_t nIcons = 0;
  // A search through the icons collected so far, short enough at six to need no set. Steps past
  // the sixth distinct icon add nothing to the header.
  for (const auto& s : b.Steps)
    if (nIcons < icons.size() && std::find(icons.begin(), icons.begin() + nIcons, s.Look.Icon) == icons.begin() + nIcons)
      icons[nIcons++] = s.Look.Icon;
  for (size_t i = 0; i < nIcons; ++i)
    widgets::IconIn(c, icons[i], Rect{r.X + 18 + 17 * float(i), r.Y + (R - 14) / 2, 14, 14}, th.TextDim);
  // Built once and then kept, count included. Code that adds a step has to empty Text, or the
  // header keeps the old number.
  if (b.Text.empty())
    b.Text = i18n::TrN("editor.agent.looked_around", int64_t(b.Steps.size()), "Looked around \u00b7 {n} step",
                       "Looked around \u00b7 {n} steps", std::initializer_list<i18n::Arg>{i18n::Int("n", int64_t(b.Steps.size()))});
  const float lx = r.X + 18 + 17 * float(nIcons) + 4;
  c.Text(widgets::fitLabel(c, b.Text, std::max(r.X + r.W - lx - 22, 0.0f)), lx, c.TextY(head), th.TextDim);
  if (!b.Open) return;
  float y = r.Y + R;
  for (size_t i = 0; i < b.Steps.size(); ++i) {
    ToolStep& s = b.Steps[i];
    if (stepRow(c, s, int64_t(i), Rect{r.X + 18, y, r.W - 18, R})) b.HW = -1;
    y += R;
    if (s.Open) {
      const bool was = s.All;
      // The next row starts after the height drawDetail reports, the same sum measure() makes.
      y += drawDetail(c, s.Look.Detail, s.All, r.X + 36, y, r.W - 36, true);
      if (s.All != was) b.HW = -1;
    }
  }
}

void Panel::drawFailed(Context& c, Block& b, Rect r) {
  const auto& th = c.Theme;
  const float P = th.Padding, R = th.RowHeight;
  // Without a step there is no title, reason or retry text to show, and the reference below needs
  // one.
  if (b.Steps.empty()) return;
  ToolStep& s = b.Steps[0];
  c.RoundRect(r, th.Radius.Button, th.Agent.Tool);
  c.Rect(Rect{r.X, r.Y, 2, r.H}, th.Error);
  const float tx = r.X + P + 20, tw = std::max(r.W - 2 * P - 20, 0.0f);
  widgets::IconIn(c, "status.error", Rect{r.X + P, r.Y + P + (R - 14) / 2, 14, 14}, th.Error);
  c.Text(widgets::fitLabel(c, b.Text, tw), tx, c.TextY(Rect{tx, r.Y + P, tw, R}), th.Text);
  const Rect why{tx, r.Y + P + R, tw, R};
  const auto wid = c.ID("why");
  // The reason's row doubles as the switch for the detail. It sets the block's flag, which is the
  // one measure() reads.
  if (c.Clicked(wid, why)) {
    b.Open = !b.Open;
    b.HW = -1;
  }
  c.Text(widgets::fitLabel(c, s.Look.Summary, tw), tx, c.TextY(why), th.TextDim);
  if (c.Hot() == wid) widgets::TooltipAfter(c, wid, s.Look.Summary, 0.5);
  float by = r.Y + P + 2 * R;
  if (b.Open) {
    // A local flag, not the step's, so the detail is drawn at the shortened height that measure()
    // reserved.
    bool all = false;
    by += drawDetail(c, s.Look.Detail, all, r.X + 18, by, r.W - 18, true);
  }
  const std::string_view retry = i18n::Lookup("editor.agent.retry", "Retry");
  const std::string_view fix = i18n::Lookup("editor.agent.ask_fix", "Ask Agent to Fix");
  // by already includes the open detail, so the buttons move down under it.
  const Rect a{tx, by, agentTextW(c, retry) + 20, R};
  const Rect f{a.X + a.W + 6, by, agentTextW(c, fix) + 20, R};
  if (widgets::ButtonRect(c, c.ID("retry"), retry, a))
    sendText(i18n::Tr("editor.agent.retry_text", "Try the step that failed again: {title}", {i18n::Str("title", s.Look.Title)}));
  if (widgets::ButtonRect(c, c.ID("fix"), fix, f))
    sendText(i18n::Tr("editor.agent.fix_text", "The step \u201c{title}\u201d failed with: {error}. Find the cause and fix it.",
                      {i18n::Str("title", s.Look.Title), i18n::Str("error", s.Look.Summary)}));
}

void Panel::working(Context& c, Rect r) {
  const auto& th = c.Theme;
  std::string text;
  std::string_view icon = "agent.avatar";
  const ToolStep* running = nullptr;
  const auto& items = blocks_.Items();
  // Searches from the newest step of the newest block back, through at most four blocks, and stops
  // at the first one not done.
  for (size_t i = items.size(), n = 0; i-- > 0 && n < 4 && running == nullptr; ++n)
    for (size_t k = items[i].Steps.size(); k-- > 0;)
      if (!items[i].Steps[k].Done) {
        running = &items[i].Steps[k];
        break;
      }
  // Waiting is tested before a running step, because a step that needs an answer is itself still
  // unfinished and would otherwise hide the request.
  if (waiting()) {
    text = i18n::Lookup("editor.agent.waiting", "Waiting for you");
    icon = "status.warning";
  } else if (running != nullptr) {
    text = running->Look.Write ? i18n::Lookup("editor.agent.preparing", "Preparing a change\u2026")
                               : i18n::Lookup("editor.agent.reading", "Reading the project\u2026");
    icon = running->Look.Icon;
  } else {
    text = i18n::Lookup("editor.agent.thinking", "Thinking\u2026");
  }
  // Stays between 0.45 and 1.00, so the icon remains visible at its faintest.
  const float a = std::abs(std::sin(3.0f * float(c.Time))) * 0.55f + 0.45f;
  widgets::IconIn(c, icon, Rect{r.X + 2, r.Y + (r.H - 14) / 2, 14, 14}, agentAlpha(th.Agent.Presence, a));
  c.Text(text, r.X + 22, c.TextY(r), th.TextDim);
}

void Panel::empty(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float P = th.Padding, R = th.RowHeight;
  // The column is centred and at most 420 wide, so lines stay readable in a wide panel.
  const float col = std::min(r.W - 4 * P, 420.0f);
  const float x = r.X + (r.W - col) / 2;
  float top = r.Y + std::max(2 * P, 0.18f * r.H);
  widgets::IconIn(c, "agent.avatar", Rect{x + (col - 24) / 2, top, 24, 24}, th.Agent.Presence);
  c.TextIn(i18n::Lookup("editor.agent.empty_title", "Ask the agent"), ui::core::AlignCenter, Rect{x, top + 32, col, R}, th.Text);
  float y = top + 32 + R;
  widgets::walkWrapped(c,
                       i18n::Lookup("editor.agent.empty_hint",
                                "Ask about the project or describe a change. Type @ to mention a node or an asset. "
                                "Changes wait for you to apply them."),
                       col, [&](std::string_view line) {
                         // Called once per wrapped line; y moves along, so the suggestions start
                         // below the hint however many lines it takes.
                         c.TextIn(line, ui::core::AlignCenter, Rect{x, y, col, c.LineHeight()}, th.TextDim);
                         y += c.LineHeight();
                       });
  y += 3 * th.Spacing;
  // row is a fixed number, not a position: it makes the widget ID and the spot's name and picks
  // the action below. It must stay the same when other rows are left out.
  struct suggestion {
    int row;
    std::string_view text;
  };
  const auto [errors, blockers] = inlineProblems();
  const suggestion rows[] = {
      {0, errors ? i18n::Lookup("editor.agent.quick_code_errors", "Fix current script errors\u2026") : std::string_view()},
      {1, blockers ? i18n::Lookup("editor.agent.quick_play_blockers", "Why is Play blocked?") : std::string_view()},
      {2, i18n::Lookup("editor.agent.example_platform", "Add a moving platform above the player")},
      {3, i18n::Lookup("editor.agent.example_explain", "Explain what this scene does")},
      {4, i18n::Lookup("editor.agent.example_enemy", "Find why the enemy doesn't die")},
  };
  for (const auto& s : rows) {
    // The two problem rows have empty text when there is nothing to report. Skipping them before y
    // moves leaves no gap.
    if (s.text.empty()) continue;
    const Rect rr{x, y, col, R + 6};
    const auto id = c.IDInt(s.row + 500);
    const bool clicked = c.Clicked(id, rr);
    c.RoundRect(rr, th.Radius.Button, c.Hot() == id ? th.WidgetHot : th.Agent.Tool);
    widgets::IconIn(c, "agent.new", Rect{x + 8, y + (rr.H - 14) / 2, 14, 14}, th.TextDim);
    c.Text(widgets::fitLabel(c, s.text, std::max(col - 36, 0.0f)), x + 30, c.TextY(rr), th.Text);
    if (tracking_) spot("suggest." + std::to_string(s.row), rr);
    if (clicked) {
      // Rows 0 and 1 draft a message about problems, 1 being the Play blockers, and row 3 has a
      // call of its own. The others, 2 and 4, send their own label as the message.
      if (s.row <= 1)
        DraftProblems(s.row == 1);
      else if (s.row == 3)
        ExplainScene();
      else
        sendText(s.text);
    }
    y += rr.H + th.Spacing;
  }
}

}  // namespace vorn::editor::panels::agent
