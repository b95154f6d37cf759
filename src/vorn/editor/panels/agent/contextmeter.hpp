// The Agent panel's side of the context meter: it feeds the meter from the agent's events,
// decides what goes out with a message (the pinned editor state, a shortened history after
// drops, the seed of a session started from a summary), and draws the header's context
// button with its popup. Owns the meter, its layout and the popup's state, the pins, the
// summary being written and the seed it leaves. Used by its Panel, on the editor's main
// thread.
//
// context.cpp implements all of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/agentui/meter.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;

class ContextMeter {
 public:
  using Rect = vorn::core::mathx::Rect;
  using Color = vorn::core::mathx::Color;
  // The panel whose host, services and transcript the meter uses.
  explicit ContextMeter(Panel& host);

  // Feeds the meter (once there is one) from one of the host's events.
  void Event(const vorn::editor::core::agentui::Event& e);
  // The text that goes out for a message: the seed of a new session or the history rebuilt
  // without the dropped results first, the pinned editor state before it.
  std::string Outgoing(std::string_view message);
  // A new session: the meter, the summary and the seed start over.
  void Restart();
  // Forgets the meter (a new agent program, model or effort); the next message makes one.
  void Drop() { meter_.reset(); }

  vorn::editor::core::agentui::Meter* Meter() const { return meter_.get(); }
  // Puts a meter in place of the panel's own; the next draw lays it out.
  void ShowMeter(std::unique_ptr<vorn::editor::core::agentui::Meter> m);
  // Opens the context popup at the next draw of its button (while the layout is measured),
  // with these categories expanded.
  void OpenContext(std::span<const vorn::editor::core::agentui::Category> cats);
  void PinEditor(bool scene, bool selection);
  const std::string& Seed() const { return seed_; }
  bool Summarizing() const { return summarizing_; }
  // Asks the agent for a summary of the session, the seed of a new one.
  void SummarizeSession();
  bool ContextOpen(ui::core::Context& c) const;

  // The header's context button left of x (gives the x left of it), and its popup.
  float Button(ui::core::Context& c, float x, Rect row);
  void Popup(ui::core::Context& c);

  // "999", "1.5k", "1000k", "1.2M".
  static std::string Tokens(int64_t n);
  // "50.0 %"; "0 %" of a whole of 0 or less.
  static std::string Percent(int64_t part, int64_t whole);

 private:
  vorn::editor::core::agentui::Meter& meterOf();
  const vorn::editor::core::agentui::Layout& contextLayout();
  std::string editorState();
  void finishSummary();
  void contextBar(ui::core::Context& c, Rect r);
  void categoryRow(ui::core::Context& c, vorn::editor::core::agentui::Category cat, Rect r);
  void plainRow(ui::core::Context& c, std::string_view label, int64_t tokens, Color swatch, Rect r);
  void itemRow(ui::core::Context& c, const vorn::editor::core::agentui::Item& it, Rect r);
  void budgetRow(ui::core::Context& c);

  Panel& p_;
  std::unique_ptr<vorn::editor::core::agentui::Meter> meter_;
  vorn::editor::core::agentui::Layout layout_{};
  uint64_t layoutRev_ = 0, ctxPop_ = 0, ctxLabelRev_ = 0;
  bool ctxOpen_[9] = {};
  bool ctxWant_ = false, pinScene_ = false, pinSelection_ = false, summarizing_ = false;
  std::string ctxLabel_, seed_, summary_;
  struct fitCache {
    std::string Text, Fitted;
    float W = -1;
  };
  std::map<int64_t, fitCache> itemFits_;  // by meter item id
};

}  // namespace vorn::editor::panels::agent
