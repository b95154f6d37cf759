// The Agent panel's cards: proposal cards with their diff, notes, problems and buttons
// (Apply, Dry-run, Skip, Undo, Select) and the Apply All strip; question cards. Measuring
// and drawing share one walk (paint off only measures), so the height the transcript
// reserves is the height drawn.
#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;
namespace ctxns = vorn::editor::core::context;
using ui::core::Context;

// ---- the host's cards and questions --------------------------------------------------------

void CardList::Poll() {
  cards_.clear();
  cards_ = p_.d_.Host->Cards(std::move(cards_));
  // Apply All covers the running turn of the panel's own agent; with no turn running there
  // is nothing more to come.
  if (turnAll_ && !p_.d_.Host->Busy()) turnAll_ = false;
  bool cardsChanged = false;
  for (auto& card : cards_) {
    if (!seen_.contains(card.ID)) {
      seen_[card.ID] = true;
      p_.Chat().Live().Attach(card, StoreImages(p_.d_.Root, card.PreviewImages));
    }
    // Outside agents' changes belong to no turn: each waits for its own decision.
    if (card.State == agentui::StatePending && turnAll_ && !card.Destructive && card.Via.empty()) {
      p_.d_.Host->Decide(card.ID, true);
      card.State = agentui::StateApproved;
    }
    if (auto it = logged_.find(card.ID); it != logged_.end() && it->second == card.State) continue;
    logged_[card.ID] = card.State;
    cardsChanged = true;
    p_.Sessions().Record(
        {.Kind = "card", .Text = Summary(card), .Card = card.ID, .State = std::string(agentui::String(card.State))});
    for (auto& b : p_.Chat().Live().Items())
      if (b.Kind == blockCard && b.Card == card.ID && card.State > agentui::StateApproved) b.Open = false;
  }
  // Which card carries the Apply All strip, and so every card block's height, follows the
  // states of all the cards: a change measures them all again.
  if (cardsChanged)
    for (auto& b : p_.Chat().Live().Items())
      if (b.Kind == blockCard) b.HW = -1;
  // The follow service marks what the cards will change and flashes what they changed.
  if (p_.d_.Follow != nullptr && p_.d_.Seconds) p_.d_.Follow->Cards(cards_, p_.d_.Seconds());
  // The questions.
  questions_.clear();
  questions_ = p_.d_.Host->Questions(std::move(questions_));
  for (const auto& q : questions_) {
    if (!asked_.contains(q.ID)) {
      asked_[q.ID] = true;
      Block b{.Kind = blockQuestion, .Question = q.ID};
      b.Pick.assign(q.Options.size(), false);
      p_.Chat().Live().Append(std::move(b));
    }
    if (auto it = answered_.find(q.ID); it != answered_.end() && it->second == q.State) continue;
    answered_[q.ID] = q.State;
    for (auto& b : p_.Chat().Live().Items())
      if (b.Kind == blockQuestion && b.Question == q.ID) b.HW = -1;
    if (q.State != agentui::StatePending)
      p_.Sessions().Record({.Kind = "question",
                            .Text = q.Text + "\n" + q.Answer,
                            .Card = q.ID,
                            .State = std::string(agentui::String(q.State))});
  }
  // Waiting for the user: one notice a waiting period.
  const bool wait = Waiting();
  if (!wait) {
    notified_ = false;
  } else if (!notified_) {
    notified_ = true;
    if (p_.d_.Show) p_.d_.Show();
    if (p_.d_.Notices != nullptr)
      p_.d_.Notices->Notify(ctxns::LevelInfo, i18n::Note("editor.agent.the_agent_is_waiting_for",
                                                         "The agent is waiting for you to apply or reject a change"));
  }
}

void CardList::Restart() {
  cards_.clear();
  cards_ = p_.d_.Host->Cards(std::move(cards_));
  for (const auto& card : cards_) {
    seen_[card.ID] = true;
    if (auto it = logged_.find(card.ID); it == logged_.end() || it->second != card.State) {
      p_.Sessions().Record(
        {.Kind = "card", .Text = Summary(card), .Card = card.ID, .State = std::string(agentui::String(card.State))});
      logged_[card.ID] = card.State;
    }
  }
  questions_.clear();
  questions_ = p_.d_.Host->Questions(std::move(questions_));
  for (const auto& q : questions_) {
    asked_[q.ID] = true;
    if (auto it = answered_.find(q.ID); it == answered_.end() || it->second != q.State) {
      if (q.State != agentui::StatePending)
        p_.Sessions().Record({.Kind = "question",
                              .Text = q.Text + "\n" + q.Answer,
                              .Card = q.ID,
                              .State = std::string(agentui::String(q.State))});
      answered_[q.ID] = q.State;
    }
  }
}

bool CardList::Waiting() const {
  for (const auto& c : cards_)
    if (c.State == agentui::StatePending) return true;
  for (const auto& q : questions_)
    if (q.State == agentui::StatePending) return true;
  return false;
}

std::vector<int64_t> CardList::Pending() const {
  std::vector<int64_t> out;
  for (const auto& c : cards_)
    if (c.State == agentui::StatePending) out.push_back(c.ID);
  return out;
}

std::vector<int64_t> CardList::Questions() const {
  std::vector<int64_t> out;
  for (const auto& q : questions_)
    if (q.State == agentui::StatePending) out.push_back(q.ID);
  return out;
}

const agentui::Card* CardList::Card(int64_t id) const {
  for (const auto& c : cards_)
    if (c.ID == id) return &c;
  return nullptr;
}

const agentui::Question* CardList::Question(int64_t id) const {
  for (const auto& q : questions_)
    if (q.ID == id) return &q;
  return nullptr;
}

void CardList::Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text) {
  p_.d_.Host->Answer(id, picked, text);
}

void CardList::Decide(int64_t id, bool approve) { p_.d_.Host->Decide(id, approve); }

vorn::core::errs::Status CardList::Undo(int64_t id) { return p_.d_.Host->Undo(id); }

void CardList::ApplyAll() {
  // The rest of a running turn's harmless changes follow; outside agents' later changes never
  // do, nor anything after the turn.
  turnAll_ = p_.d_.Host->Busy();
  for (const auto& c : cards_)
    if (c.State == agentui::StatePending && !c.Destructive) p_.d_.Host->Decide(c.ID, true);
}

void CardList::UndoBack(int64_t target) {
  for (size_t i = cards_.size(); i-- > 0;) {
    if (i >= cards_.size()) continue;
    const agentui::Card card = cards_[i];
    if (card.State != agentui::StateApplied) {
      if (card.ID == target) return;
      continue;
    }
    if (!card.CanUndo) return;
    if (!p_.d_.Host->Undo(card.ID)) return;
    if (card.ID == target) return;
    cards_.clear();
    cards_ = p_.d_.Host->Cards(std::move(cards_));
  }
}

// ---- proposal cards ------------------------------------------------------------------------

bool CardList::ApplyStrip(const Block& b) const {
  if (b.Card <= 0) return false;
  int harmless = 0;
  for (const auto& c : cards_)
    if (c.State == agentui::StatePending && !c.Destructive) ++harmless;
  if (harmless < 2) return false;
  const agentui::Card* mine = Card(b.Card);
  if (mine == nullptr || mine->State != agentui::StatePending) return false;
  for (const auto& o : p_.Chat().Shown()) {
    if (o.Kind != blockCard || o.Card <= 0) continue;
    const agentui::Card* oc = Card(o.Card);
    if (oc != nullptr && oc->State == agentui::StatePending) return &o == &b;
  }
  return false;
}

float CardList::Body(Context& c, Block& b, const agentui::Card* card, bool paint, float ox, float oy, float w) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  const float ix = ox + 8, iw = w - 16;
  if (card == nullptr) {
    const auto lines = [&] {
      std::vector<std::string_view> out;
      const std::string_view t = b.Text;
      const size_t nl = t.find('\n');
      std::string_view rest = nl == std::string_view::npos ? std::string_view() : t.substr(nl + 1);
      while (!rest.empty() && out.size() < 12) {
        const size_t e = rest.find('\n');
        out.push_back(rest.substr(0, e));
        if (e == std::string_view::npos) break;
        rest = rest.substr(e + 1);
      }
      return out;
    }();
    if (paint)
      for (size_t k = 0; k < lines.size(); ++k)
        c.Text(widgets::fitLabel(c, lines[k], std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + S + float(k) * R, iw, R}),
               th.TextDim);
    return float(lines.size()) * R + 2 * S;
  }
  const bool was = b.All;
  // An outside agent's card names that agent ("via CLI") above its changes.
  const float via = card->Via.empty() ? 0 : R;
  if (paint && via > 0)
    c.Text(widgets::fitLabel(c, card->Via, std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + S, iw, R}), th.TextDim);
  float h = via + p_.Chat().DrawDiff(c, card->Rows, b.All, ix, oy + S + via, iw, paint) + S;
  if (b.All != was) b.HW = -1;
  const auto line = [&](std::string_view text) {
    if (paint) {
      Color col = th.TextDim;
      if (text.starts_with("error:") || (card->State == agentui::StateFailed && text == card->Err))
        col = th.Error;
      else if (text.starts_with("warning:"))
        col = th.Warn;
      c.Text(widgets::fitLabel(c, text, std::max(iw, 0.0f)), ix, c.TextY(Rect{ix, oy + h, iw, R}), col);
    }
    h += R;
  };
  if (b.All)
    for (const auto& n : card->Notes) line(n);
  for (const auto& p : card->Problems) line(p);
  if (card->State == agentui::StateFailed && !card->Err.empty()) line(card->Err);
  bool selectable = false;
  if (card->State == agentui::StateApplied && !card->File.empty())
    for (const auto& ch : card->Applied) selectable |= !ch.NodeID.IsZero();
  if (card->State != agentui::StatePending && !card->CanUndo && !selectable) return h + S;
  if (paint) {
    float bx = ix;
    const float by = oy + h + S;
    const std::string base = "card." + std::to_string(card->ID) + ".";
    const auto plain = [&](std::string_view key, std::string_view label) {
      const Rect r{bx, by, c.TextSize(label).X + 20, R};
      if (p_.tracking_) p_.spot(base + std::string(key), r);
      bx += r.W + 6;
      return widgets::ButtonRect(c, c.ID(key), label, r);
    };
    if (card->State == agentui::StatePending) {
      const std::string_view apply = i18n::Lookup("editor.agent.apply", "Apply");
      const Rect ar{bx, by, c.TextSize(apply).X + 24, R};
      if (p_.tracking_) p_.spot(base + "apply", ar);
      bx += ar.W + 6;
      if (agentPrimaryButton(c, c.ID("apply"), apply, true, ar)) Decide(card->ID, true);
      if (plain("dry", i18n::Lookup("editor.agent.dry_run", "Dry-run"))) {
        b.All = !b.All;
        b.HW = -1;
      }
      if (c.Hot() == c.ID("dry"))
        widgets::TooltipAfter(c, c.ID("dry"),
                              i18n::Lookup("editor.agent.dry_run_tip",
                                       "Show everything the dry run reported: every change, note and problem"),
                              0.5);
      if (plain("skip", i18n::Lookup("editor.agent.skip", "Skip"))) Decide(card->ID, false);
    } else {
      if (card->CanUndo && plain("undo", i18n::Lookup("editor.agent.undo", "Undo")))
        if (auto st = Undo(card->ID); !st && p_.d_.Notices != nullptr)
          p_.d_.Notices->Notify(ctxns::LevelWarning, st.error().Text());
      if (selectable && plain("select", i18n::Lookup("editor.agent.select", "Select")))
        for (const auto& ch : card->Applied)
          if (!ch.NodeID.IsZero() && p_.d_.Open) p_.d_.Open("node:" + card->File + "#" + ch.NodeID.String());
    }
  }
  h += R + S;
  return h + S;
}

void CardList::Draw(Context& c, Block& b, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, S = th.Spacing;
  float top = r.Y;
  if (ApplyStrip(b)) {
    const Rect strip{r.X, r.Y, r.W, R};
    c.RoundRect(strip, th.Radius.Button, th.AccentDim);
    int n = 0;
    for (const auto& card : cards_) n += card.State == agentui::StatePending && !card.Destructive;
    const std::string_view all = i18n::Lookup("editor.agent.apply_all", "Apply All");
    const float aw = c.TextSize(all).X + 24;
    // The count keeps clear of the button in a narrow panel.
    c.Text(widgets::fitLabel(c,
                             i18n::TrN("editor.agent.waiting_n", n, "{n} change waits for you", "{n} changes wait for you",
                                       std::initializer_list<i18n::Arg>{i18n::Int("n", n)}),
                             std::max(r.W - aw - 16, 0.0f)),
           r.X + 8, c.TextY(strip), th.Text);
    const Rect ar{r.X + r.W - aw, r.Y, aw, R};
    if (p_.tracking_) p_.spot("apply_all", ar);
    const auto id = c.ID("apply-all");
    if (agentPrimaryButton(c, id, all, true, ar)) ApplyAll();
    if (c.Hot() == id)
      widgets::TooltipAfter(c, id,
                            i18n::Lookup("editor.agent.apply_this_answer_s_changes",
                                     "Apply this answer's changes, the waiting ones and those still to come; removals, "
                                     "moves and deletes still wait for you"),
                            0.5);
    top = r.Y + R + S;
  }
  const agentui::Card* card = Card(b.Card);
  const agentui::State state = card != nullptr ? card->State : agentui::StateApplied;
  const bool destructive = card != nullptr && card->Destructive;
  const Rect box{r.X, top, r.W, r.Y + r.H - top};
  c.RoundRect(box, th.Radius.Button, th.Agent.Tool);
  const Rect head{r.X, top, r.W, R};
  const auto hid = c.ID("card-head");
  if (c.Clicked(hid, head)) {
    b.Open = !b.Open;
    b.HW = -1;
  }
  if (c.Hot() == hid) c.RoundRect(head, th.Radius.Button, th.WidgetHot);
  widgets::Chevron(c, b.Open, Rect{r.X + 2, top, 14, R}, th.TextDim);
  const ToolStep* step = b.Steps.empty() ? nullptr : &b.Steps[0];
  widgets::IconIn(c, destructive ? std::string_view("status.warning") : step != nullptr ? std::string_view(step->Look.Icon) : "",
                  Rect{r.X + 18, top + (R - 14) / 2, 14, 14}, th.Text);
  const auto [icon, label, col] = agentCardStateOf(c, state);
  const float L = c.TextSize(label).X + 8 + (icon.empty() ? 0 : 18);
  if (step != nullptr)
    c.Text(widgets::fitLabel(c, step->Look.Title, std::max(r.W - 38 - L - 8, 0.0f)), r.X + 38, c.TextY(head), th.Text);
  if (!icon.empty()) {
    widgets::IconIn(c, icon, Rect{r.X + r.W - L, top + (R - 14) / 2, 14, 14}, col);
    c.Text(label, r.X + r.W - L + 18, c.TextY(head), col);
  } else {
    c.Text(label, r.X + r.W - L, c.TextY(head), col);
  }
  if (p_.tracking_) p_.spot("card." + std::to_string(b.Card) + ".head", head);
  if (b.Open) {
    const float body = Body(c, b, card, true, r.X, top + R, r.W);
    if (step != nullptr) {
      const float img = std::min(r.W, 160.0f);
      float iy = top + R + body;
      for (const auto& key : step->Look.Detail.Images) {
        p_.Pictures().Draw(c, key, Rect{r.X, iy, r.W, img});
        iy += img;
      }
    }
  }
  c.List().RectOutline(box, state == agentui::StatePending ? th.Accent : destructive ? th.Warn : th.Border, 1);
}

// ---- question cards ------------------------------------------------------------------------

float CardList::QuestionBody(Context& c, Block& b, bool paint, Rect r) {
  const auto& th = c.Theme;
  const float R = th.RowHeight, P = th.Padding, S = th.Spacing;
  const agentui::Question* q = Question(b.Question);
  float y = r.Y + P;
  if (paint) {
    c.RoundRect(r, th.Radius.Button, th.Agent.Tool);
    c.Rect(Rect{r.X, r.Y, 2, r.H}, th.Accent);
    c.Text(i18n::Lookup("editor.agent.asks", "The agent asks"), r.X + P, c.TextY(Rect{r.X, y, r.W, R}), th.TextDim);
  }
  y += R;
  if (q == nullptr) return y - r.Y + P;
  const float tw = std::max(r.W - 2 * P, 1.0f);
  widgets::walkWrapped(c, q->Text, tw, [&](std::string_view line) {
    if (paint) c.Text(line, r.X + P, y, th.Text);
    y += c.LineHeight();
  });
  y += S;
  const bool pending = q->State == agentui::StatePending;
  if (pending) {
    if (b.Pick.size() != q->Options.size()) b.Pick.assign(q->Options.size(), false);
    for (size_t i = 0; i < q->Options.size(); ++i) {
      const auto& o = q->Options[i];
      const Rect row{r.X + P, y, tw, R};
      if (paint) {
        c.PushIDInt(int64_t(i));
        const auto id = c.ID("option");
        if (p_.tracking_) p_.spot("question." + std::to_string(q->ID) + "." + std::to_string(i), row);
        // Digit keys pick the options of the newest pending question.
        const bool digit = i < 9 && c.Focus() == 0 && c.KeyPressed(30 + int(i)) && q->ID == Questions().back();
        if (c.Clicked(id, row) || digit) {
          if (q->Multiple) {
            b.Pick[i] = !b.Pick[i];
          } else {
            Answer(q->ID, {int64_t(i)}, "");
          }
        }
        c.RoundRect(row, th.Radius.Button, c.Hot() == id || b.Pick[i] ? th.WidgetHot : th.Widget);
        std::string text = std::to_string(i + 1) + ". " + o.Label;
        if (!o.Detail.empty()) text += " \u2014 " + o.Detail;
        if (q->Multiple && b.Pick[i]) widgets::CheckMark(c, Rect{row.X + row.W - 18, row.Y + (R - 14) / 2, 14, 14}, th.Accent);
        c.Text(widgets::fitLabel(c, text, std::max(row.W - 24, 0.0f)), row.X + 6, c.TextY(row), th.Text);
        c.PopID();
      }
      y += R + 4;
    }
    if (q->Other || q->Multiple) {
      if (q->Other) {
        if (paint) {
          widgets::TextFieldRect(c, c.ID("other"), b.Other, true, r.X + P, y, tw, R);
          if (b.Other.empty() && c.EditingID() != c.ID("other"))
            c.Text(i18n::Lookup("editor.agent.other_hint", "Something else\u2026"), r.X + P + 4, c.TextY(Rect{r.X, y, r.W, R}),
                   th.TextDisabled);
          if (p_.tracking_) p_.spot("question." + std::to_string(q->ID) + ".other", Rect{r.X + P, y, tw, R});
        }
        y += R + S;
      }
      if (paint) {
        const std::string_view label = i18n::Lookup("editor.agent.answer", "Answer");
        const Rect ar{r.X + P, y, c.TextSize(label).X + 24, R};
        if (p_.tracking_) p_.spot("question." + std::to_string(q->ID) + ".answer", ar);
        if (agentPrimaryButton(c, c.ID("answer"), label, true, ar)) {
          std::vector<int64_t> picked;
          for (size_t i = 0; i < b.Pick.size(); ++i)
            if (b.Pick[i]) picked.push_back(int64_t(i));
          Answer(q->ID, picked, strs::TrimSpace(b.Other));
        }
      }
      y += R;
    }
  } else {
    const std::string_view text = q->State == agentui::StateApplied || !q->Answer.empty()
                                 ? std::string_view(q->Answer)
                                 : i18n::Lookup("editor.agent.not_answered", "Not answered");
    if (paint) c.Text(widgets::fitLabel(c, text, tw), r.X + P, c.TextY(Rect{r.X, y, r.W, R}), th.TextDim);
    y += R;
  }
  return y - r.Y + P;
}

}  // namespace vorn::editor::panels::agent
