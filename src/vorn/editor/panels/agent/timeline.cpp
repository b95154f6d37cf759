// The Agent panel's activity strip: one dot for each step, proposal card and question of
// the live session, coloured by outcome; hovering previews it, a click brings it into view,
// a right-click on a card's dot offers "Undo to Here". Also the short label of a place
// where the agent works, for the follow button's tooltip.
#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/timeline.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;
using ui::core::Context;

namespace {

// Without a line feed find gives npos, and substr then takes the whole text.
std::string_view timelineFirstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

}  // namespace

// The one rule for how many dots a block has. Count and dots both add it up, and dots also numbers
// the dots by it, so the two must keep using this function. A block of three steps has three dots;
// repeats of a step add none.
int64_t TimelineDots(const Block& b) {
  switch (b.Kind) {
    case blockSteps:
    case blockFailed: return int64_t(b.Steps.size());
    case blockCard:
    case blockQuestion: return 1;
    default: return 0;
  }
}

ActivityStrip::ActivityStrip(Panel& host) : p_(host) {
  // A top-level identifier, the same whatever scope the panel is drawn in.
  undoMenu_ = ui::core::HashBytes(ui::core::kIDBasis, "agent.undoto");
}

void ActivityStrip::Count(const std::vector<Block>& live, bool changed) {
  if (!changed && dotsTotal_ >= 0) return;
  // Every change of a block's steps measures it again, so the count is kept with the
  // transcript's tops.
  dotsTotal_ = 0;
  for (const auto& b : live) dotsTotal_ += TimelineDots(b);
  // The number of blocks is kept beside the count so that dots can tell when the count belongs to
  // another state of the list.
  dotsSize_ = live.size();
}

// Only the newest dots that fit are made; the count of all comes from the transcript's
// measuring pass, so a long session costs no walk over its blocks each frame.
const std::vector<ActivityStrip::dot>& ActivityStrip::dots(Context& c, size_t fit, size_t& first) {
  const auto& th = c.Theme;
  const auto& list = p_.Chat().Live().Items();
  // The transcript counts the dots whenever it measures the live blocks again; a past
  // session on show leaves them to be counted here.
  int64_t total = dotsTotal_;
  // The count made here stays local: dotsTotal_ remains the live blocks' count and is used again
  // once the past session is left.
  if (!p_.Chat().Viewing().empty() || total < 0 || dotsSize_ != list.size()) {
    total = 0;
    for (const auto& b : list) total += TimelineDots(b);
  }
  // With 25 dots and room for 10, from is 15 and the vector holds dots 15 to 24. With room for
  // more than all of them, from is 0.
  const int64_t from = std::max<int64_t>(total - int64_t(fit), 0);
  first = size_t(from);
  timeline_.resize(size_t(total - from));
  // Walk back from the newest until the shown dots are filled.
  int64_t at = total;
  // The variable at is one past the next dot to fill, counted over the whole session. Going
  // backwards ends the walk as soon as the strip is full, so older blocks are not visited.
  for (size_t i = list.size(); i-- > 0 && at > from;) {
    const Block& b = list[i];
    const int64_t n = TimelineDots(b);
    for (int64_t k = n; k-- > 0;) {
      --at;
      // A block may have more steps than there are cells left; its older steps are dropped here,
      // before the index below could go negative.
      if (at < from) break;
      dot& d = timeline_[size_t(at - from)];
      d.Block = int64_t(i);
      // Step is the index within the block. Cards and questions have a single dot, so theirs is 0.
      d.Step = b.Kind == blockSteps || b.Kind == blockFailed ? k : 0;
      // Card 0 means that the dot has no card; preview and the right-click test in Draw rely on
      // it.
      d.Card = b.Kind == blockCard ? b.Card : 0;
      // The accent colour stays for a card that is not found or whose state is not listed below.
      d.Col = th.Accent;
      if (b.Kind == blockQuestion) {
        d.Col = th.Agent.Presence;
      } else if (b.Kind != blockCard) {
        d.Col = b.Steps[size_t(k)].Failed ? th.Error : th.TextDim;
      } else if (const agentui::Card* card = p_.Cards().Card(b.Card)) {
        switch (card->State) {
          case agentui::StateApplied: d.Col = th.Ok; break;
          case agentui::StateRejected:
          case agentui::StateExpired:
          case agentui::StateUndone: d.Col = th.TextDisabled; break;
          case agentui::StateFailed: d.Col = th.Error; break;
          default: break;
        }
      }
    }
  }
  return timeline_;
}

std::string ActivityStrip::dotLabel(const dot& d) const {
  const auto& list = p_.Chat().Live().Items();
  // A dot holds indexes, not pointers, so each one is checked against the lists again before use.
  if (d.Block < 0 || size_t(d.Block) >= list.size()) return {};
  const Block& b = list[size_t(d.Block)];
  switch (b.Kind) {
    case blockSteps:
    case blockFailed: {
      if (d.Step < 0 || size_t(d.Step) >= b.Steps.size()) return {};
      std::string out = b.Steps[size_t(d.Step)].Label;
      if (b.Repeats > 1) out += " \u00d7" + std::to_string(b.Repeats);
      return out;
    }
    case blockCard: return b.Steps.empty() ? std::string() : b.Steps[0].Look.Title;
    case blockQuestion: return std::string(i18n::Lookup("editor.agent.asks", "The agent asks"));
    default: return {};
  }
}

// The label, then up to four of the card's rows. A fifth row turns into "…", so six rows show four
// and "…", while exactly four show no "…".
std::string ActivityStrip::preview(const dot& d) const {
  std::string out = dotLabel(d);
  const agentui::Card* card = d.Card != 0 ? p_.Cards().Card(d.Card) : nullptr;
  if (card == nullptr) return out;
  for (size_t i = 0; i < card->Rows.size(); ++i) {
    if (i == 4) {
      out += "\n\u2026";
      break;
    }
    const auto& r = card->Rows[i];
    out += "\n" + r.Title + ": " + r.Text;
    // An arrow is added when either side has text, so a value that was set or cleared shows too.
    // Each side gives only its first line to keep a row on one line.
    if (!r.Before.empty() || !r.After.empty())
      out += " " + std::string(timelineFirstLine(r.Before)) + " \u2192 " + std::string(timelineFirstLine(r.After));
  }
  return out;
}

void ActivityStrip::jump(const dot& d) {
  auto& list = p_.Chat().Live().Items();
  p_.Chat().ScrollTo(d.Block);
  if (d.Block < 0 || size_t(d.Block) >= list.size()) return;
  Block& b = list[size_t(d.Block)];
  b.Open = true;
  // Null when the block has no such step, as with a question's block without steps: the block is
  // still scrolled to and opened, but no place is followed.
  ToolStep* s = d.Step >= 0 && size_t(d.Step) < b.Steps.size() ? &b.Steps[size_t(d.Step)] : nullptr;
  // A step without detail is left closed, as it has nothing to unfold.
  if (s != nullptr) s->Open = s->Look.Detail.Kind != agentui::DetailNone;
  b.HW = -1;
  if (s != nullptr && p_.d_.Follow != nullptr) p_.d_.Follow->Go(s->Tool, s->Args);
}

void ActivityStrip::Draw(Context& c, Rect r) {
  // One cell is 10 wide, so 100 gives ten dots and 7 still gives one. A negative width is raised
  // to 0 first, because converting it to an unsigned number is undefined.
  const size_t k = std::max<size_t>(size_t(std::max(r.W, 0.0f) / 10), 1);
  size_t first = 0;
  const auto& shownDots = dots(c, k, first);
  const float cy = r.Y + r.H / 2;
  for (size_t cell = 0; cell < shownDots.size(); ++cell) {
    const size_t i = first + cell;
    const dot& d = shownDots[cell];
    const Rect box{r.X + float(cell) * 10, r.Y, 10, r.H};
    // The identifier and the spot name use the dot's index in the whole session, not its cell. A
    // dot thus keeps its identity while newer dots push it to the left.
    const auto id = c.IDInt(int64_t(i) + 4000);
    if (p_.tracking_) p_.spot("dot." + std::to_string(i), box);
    const bool hot = c.MouseOver(id, box);
    // The dot grows from 6 to 9 inside its cell of 10; the hit box stays the same, so hovering
    // does not shift its neighbours.
    const float size = hot ? 9 : 6;
    c.RoundRect(Rect{box.X + (10 - size) / 2, cy - size / 2, size, size}, size / 2, d.Col);
    if (hot) widgets::TooltipAfter(c, id, preview(d), 0.5);
    if (c.Clicked(id, box)) jump(d);
    if (d.Card > 0 && c.RightClicked(id, box)) {
      // The card is remembered because the menu's entry is chosen in a later frame, when the dot
      // may have moved or left the strip.
      undoTo_ = d.Card;
      c.OpenPopup(undoMenu_, c.Mouse());
    }
  }
  // One menu serves all dots and is drawn after the loop, so it stays open whichever dots are
  // shown.
  if (c.BeginPopup(undoMenu_, 220)) {
    if (widgets::Entry(c, i18n::Lookup("editor.agent.undo_to_here", "Undo to Here"), "", "nav.back", "", true, false, false))
      p_.Cards().UndoBack(undoTo_);
    c.EndPopup();
  }
}

// Trailing slashes go first, so "scenes/" gives "scenes". Without a slash rfind gives npos, and
// adding 1 wraps it to 0, which takes the whole path.
std::string ActivityStrip::DocName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  return std::string(path.substr(path.rfind('/') + 1));
}

// The first match wins: a line number, then the console or problems panel, then the document with
// its node and type.
std::string ActivityStrip::SpotLabel(const core::presence::Spot& s) const {
  const std::string name = DocName(s.Doc);
  if (s.Line > 0) return name + ":" + std::to_string(s.Line);
  if (s.Panel == "console") return std::string(i18n::Lookup("editor.agent.where_console", "Console"));
  if (s.Panel == "problems") return std::string(i18n::Lookup("editor.agent.where_problems", "Problems"));
  std::string out = name;
  if (!s.Node.IsZero() && p_.d_.Docs != nullptr)
    if (auto* m = p_.d_.Docs->Documents())
      if (auto* doc = m->Find(s.Doc); doc != nullptr && doc->Scene() != nullptr) {
        scene::Scene* sc = doc->Scene();
        const scene::NodeHandle h = sc->Handle(s.Node);
        // A node that the scene no longer holds adds nothing; the document's name and the type
        // still show.
        if (!h.IsZero() && sc->IsAlive(h)) out += " \u203a " + std::string(sc->Name(h));
      }
  if (!s.Type.empty()) {
    const size_t dotAt = s.Type.rfind('.');
    // The part after the last dot is shown: "engine.SpriteRenderer" gives "SpriteRenderer". A name
    // with a slash after its last dot, or with a slash and no dot, is left out.
    if (dotAt != std::string::npos && s.Type.find('/', dotAt) == std::string::npos)
      out += " \u203a " + s.Type.substr(dotAt + 1);
    else if (dotAt == std::string::npos && s.Type.find('/') == std::string::npos)
      out += " \u203a " + s.Type;
  }
  return out;
}

float ActivityStrip::FollowButton(Context& c, float right, float top, float size) {
  core::follow::Service* f = p_.d_.Follow;
  // Without the service nothing is drawn and right comes back unchanged, so the next control to
  // the left takes the button's place.
  if (f == nullptr) return right;
  const auto& th = c.Theme;
  const Rect r{right - size, top, size, size};
  if (p_.tracking_) p_.spot("follow", r);
  const auto id = c.ID("follow");
  const bool clicked = c.Clicked(id, r);
  Color fill = c.Active() == id ? th.WidgetDown : c.Hot() == id ? th.WidgetHot : th.Widget;
  if (f->Active()) fill = th.ButtonActive;
  c.Box(r, th.Radius.Button, fill, th.Border);
  widgets::IconIn(c, "panel.watch", Rect{r.X + (r.W - 16) / 2, r.Y + (r.H - 16) / 2, 16, 16}, th.Text);
  if (c.Hot() == id) {
    std::string tip = f->Paused() ? std::string(i18n::Lookup("editor.agent.following_paused", "Following paused while you work")) +
                                        " \u00b7 " + std::string(i18n::Lookup("editor.agent.resume", "Resume Following"))
                                  : std::string(i18n::Lookup("editor.agent.follow_tip",
                                                             "Follow the agent: the editor shows where it works"));
    core::presence::Spot where;
    double at = 0;
    if (f->Model != nullptr && f->Model->Where("agent", p_.d_.Seconds ? p_.d_.Seconds() : 0, where, at))
      tip += "\n" + SpotLabel(where);
    widgets::TooltipAfter(c, id, tip, 0.5);
  }
  if (f->Paused()) c.RoundRect(Rect{r.X + r.W - 6 - 5, r.Y + 2, 5, 5}, 2.5f, th.Warn);
  // Acted on after drawing, so this frame still shows the state before the click. A click during a
  // pause only resumes; otherwise it flips the setting and reports the new value through
  // FollowChanged.
  if (clicked) {
    if (f->Paused()) {
      f->ResumeNow();
    } else {
      const bool on = !f->On();
      f->SetOn(on);
      f->ResumeNow();
      if (p_.d_.FollowChanged) p_.d_.FollowChanged(on);
    }
  }
  return right - (size + 4);
}

}  // namespace vorn::editor::panels::agent
