// The Agent panel's cards: the host's proposal cards and questions as the last poll found
// them, each bound to its block the first time it shows, each state recorded once in the
// session's transcript file; the user's decisions and answers, Apply All over the running
// turn, the undo back to a card, and the card and question blocks' drawing. Owns the cards,
// the questions and what has been seen, logged and answered of them. Used by its Panel, on
// the editor's main thread.
//
// cards.cpp implements all of it.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/agent/blocks.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;

class CardList {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose host, transcript and spots the cards use.
  explicit CardList(Panel& host) : p_(host) {}

  // Polls the host's cards and questions: new ones get their blocks, changed states are
  // recorded, Apply All decides the turn's harmless changes, and the first wait of a
  // waiting period brings the panel to the front with one notice.
  void Poll();
  // Takes the host's cards and questions of a new session as seen.
  void Restart();
  // The running turn ended: Apply All covers no more of it.
  void TurnEnded() { turnAll_ = false; }

  // Whether a card or a question waits for the user.
  bool Waiting() const;
  std::vector<int64_t> Pending() const;
  std::vector<int64_t> Questions() const;
  const std::vector<agentui::Card>& All() const { return cards_; }
  const agentui::Card* Card(int64_t id) const;
  const agentui::Question* Question(int64_t id) const;

  void Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text);
  void Decide(int64_t id, bool approve);
  vorn::core::errs::Status Undo(int64_t id);
  // Applies the waiting harmless changes and those the running turn still brings.
  void ApplyAll();
  // Undoes the applied cards from the newest back to and including target; stops at one
  // that cannot be undone or whose undo fails.
  void UndoBack(int64_t target);

  // The block of a card: its Apply All strip (on the first waiting card while two harmless
  // changes wait), its head and its body; measuring and drawing share the body's walk.
  bool ApplyStrip(const Block& b) const;
  float Body(ui::core::Context& c, Block& b, const agentui::Card* card, bool paint, float ox, float oy, float w);
  void Draw(ui::core::Context& c, Block& b, Rect r);
  float QuestionBody(ui::core::Context& c, Block& b, bool paint, Rect r);

 private:
  Panel& p_;
  std::vector<agentui::Card> cards_;
  std::vector<agentui::Question> questions_;
  std::map<int64_t, bool> seen_, asked_;
  std::map<int64_t, agentui::State> answered_, logged_;
  bool notified_ = false, turnAll_ = false;
};

}  // namespace vorn::editor::panels::agent
