// The Agent panel's per-frame work: its parts made, the host polled each Tick and its events
// handed to the parts, notices into the transcript, the spots drivers click, and Close.
// Drawing is in draw.cpp.
#include "vorn/editor/panels/agent/panel.hpp"

#include <utility>

#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/panels/agent/availability.hpp"
#include "vorn/editor/panels/agent/cards.hpp"
#include "vorn/editor/panels/agent/chat.hpp"
#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/contextmeter.hpp"
#include "vorn/editor/panels/agent/images.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/editor/panels/agent/provider.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/editor/panels/agent/timeline.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::agent {

Panel::Panel(Deps d) : d_(std::move(d)) {
  chat_ = std::make_unique<ChatView>(*this);
  cards_ = std::make_unique<CardList>(*this);
  sessions_ = std::make_unique<SessionHistory>(*this);
  context_ = std::make_unique<ContextMeter>(*this);
  composer_ = std::make_unique<MessageComposer>(*this);
  pictures_ = std::make_unique<PictureView>(*this);
  check_ = std::make_unique<ProgramCheck>(*this);
  settings_ = std::make_unique<ProviderStrip>(*this);
  timeline_ = std::make_unique<ActivityStrip>(*this);
}

Panel::~Panel() {
  check_->Close();
  settings_->End();
}

void Panel::Ask(std::string_view text) { composer_->Ask(text); }
void Panel::Submit(std::string_view text) { composer_->Submit(text); }
std::string Panel::Input() const { return composer_->Input(); }
vorn::core::errs::Error Panel::Missing() const { return check_->Missing(); }
bool Panel::Checked() const { return check_->Checked(); }
void Panel::DrawImageViewer(ui::core::Context& c) { pictures_->DrawViewer(c); }

const std::vector<Block>& Panel::Live() const { return chat_->Live().Items(); }
std::vector<Block>& Panel::LiveBlocks() { return chat_->Live().Items(); }
float Panel::Content() const { return chat_->Content(); }
std::string Panel::LogID() const { return sessions_->LogID(); }

std::vector<int64_t> Panel::Pending() const { return cards_->Pending(); }

std::string Panel::Title() const {
  if (cards_->Waiting()) return i18n::Tr("editor.agent.agent", "Agent \u2022");
  return i18n::Tr("editor.agent.agent_2", "Agent");
}

// ---- the frame ---------------------------------------------------------------------------

void Panel::Tick() {
  // 1. Availability.
  check_->Poll();
  // 2–4. Events.
  events_.clear();
  events_ = d_.Host->Poll(std::move(events_));
  for (auto& e : events_) event(e);
  // 5–8. Cards and questions.
  cards_->Poll();
  // 9. The queue: one message a free turn.
  composer_->SendNext();
}

void Panel::event(agentui::Event& e) {
  context_->Event(e);
  switch (e.Kind) {
    case agentui::EventText:
      chat_->Live().TextEvent(e);
      sessions_->Record({.Kind = "text", .Text = e.Text, .Delta = e.Delta, .MessageID = e.MessageID});
      break;
    case agentui::EventToolCall:
      sessions_->Count(e);
      chat_->Live().ToolStart(e);
      sessions_->Record({.Kind = "tool", .Tool = e.Tool, .CallID = e.CallID, .Args = e.Args});
      if (d_.Follow != nullptr && d_.Seconds) d_.Follow->Step(e.Tool, e.Args, d_.Seconds());
      break;
    case agentui::EventToolResult:
      sessions_->Count(e);
      e.ImageKeys = StoreImages(d_.Root, e.Images);
      chat_->Live().ToolResult(e);
      sessions_->Record({.Images = e.ImageKeys,
                         .Kind = "result",
                         .Text = e.Result,
                         .Tool = e.Tool,
                         .CallID = e.CallID,
                         .Failed = e.Failed});
      break;
    case agentui::EventTurnDone:
      sessions_->Count(e);
      cards_->TurnEnded();
      break;
    case agentui::EventError:
      chat_->Live().Append(Block{.Kind = blockError, .Text = e.Text});
      sessions_->Record({.Kind = "error", .Text = e.Text});
      if (!composer_->Queue().Empty()) composer_->QueueState().Failed();
      cards_->TurnEnded();
      break;
    default: break;
  }
}

void Panel::notice(std::string_view text) {
  chat_->Live().Append(Block{.Kind = blockNotice, .Text = std::string(text)});
  sessions_->Record({.Kind = "notice", .Text = std::string(text)});
  chat_->Stick();
}

// ---- the shell's operations ----------------------------------------------------------------

void Panel::Close() {
  d_.Host->Close();
  sessions_->Close();
  check_->Close();
  settings_->End();
  composer_->ClearDrafts();
  pictures_->Drop();
  pictures_->Close(nullptr);
}

// ---- the spots drivers click ---------------------------------------------------------------

std::optional<Rect> Panel::Spot(std::string_view name) const {
  for (const auto& [n, r] : spots_)
    if (n == name) return r;
  return std::nullopt;
}

void Panel::spot(std::string_view name, Rect r) {
  for (auto& [n, rr] : spots_)
    if (n == name) {
      rr = r;
      return;
    }
  spots_.emplace_back(std::string(name), r);
}

}  // namespace vorn::editor::panels::agent
