// The Console panel: the editor's log as a scrolling list read from the console sink,
// filtered by level and by a search text (case folded by Unicode), following the newest
// rows until the user scrolls up or picks a row, the selected row's full text below the
// list, and a menu that copies a row or hands it to the agent panel. Main thread only.
//
// Rules:
//  1. The sink is copied only when its revision moved; the copy, its lower-case texts and
//     the view keep their storage between frames, the view is rebuilt only when the copy,
//     the query or a level toggle moved, and only the rows in sight are drawn, so a warm
//     frame allocates nothing per entry, with or without a search text.
//  2. The selection is kept by the entry's ID across copies and dropped when the entry
//     leaves the ring.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/console/sink.hpp"

namespace vorn::editor::panels::console {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Sink* sink) : sink_(sink) {}

  std::string ID() const override { return "console"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.console"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Shows rows matching the text, errors included, without following.
  void Focus(std::string_view search);
  // Rows added after now stand out for three seconds; follow mode turns on.
  void Mark(double now);

  // Hands a prompt to the agent panel; unset without one.
  std::function<void(std::string_view)> Ask;
  // Opens a source location (path, line).
  std::function<void(std::string_view, int64_t)> OnOpen;

  // What the last frame showed, for tests and the agent's view.
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<int>& View() const { return view_; }
  int Selected() const { return selected_; }
  bool Following() const { return follow_; }
  float Scroll() const { return scroll_; }
  float ListTop() const { return listTop_; }
  bool ShowInfo() const { return showInfo_; }
  std::string& Search() { return search_; }
  // The prompt the agent entry builds for an entry.
  static std::string Prompt(const Entry& e);

 private:
  void refresh();
  bool visible(size_t i) const;
  void drawRow(services::Frame& f, int64_t row, Rect rr, bool wide);
  void drawMenu(services::Frame& f);
  void select(int i);

  Sink* sink_;
  size_t markLen_ = 0;
  double markAt_ = 0;
  bool marked_ = false;
  std::vector<Entry> entries_;
  std::vector<std::string> lower_;  // the entries' texts in lower case, by position
  std::vector<int> view_;
  uint64_t rev_ = UINT64_MAX;
  bool showInfo_ = true, showWarn_ = true, showErr_ = true;
  std::string search_;
  std::string query_, nextQuery_;
  uint8_t levels_ = 0;
  bool viewValid_ = false;
  float scroll_ = 0;
  bool follow_ = true;
  int selected_ = -1;
  Entry menu_;
  uint64_t menuID_ = 0;
  uint64_t selectedID_ = 0;
  float listTop_ = 0;
  double now_ = 0;
  std::string label_;  // scratch for composed captions
};

}  // namespace vorn::editor::panels::console
