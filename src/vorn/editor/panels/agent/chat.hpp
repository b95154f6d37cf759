// The Agent panel's transcript on show: the live blocks (or a past session's, read-only),
// measured once per width and drawn only where visible, with its scroll position, the
// empty view's suggestions, a step's details and the text selection over the messages.
// Owns the blocks, the scroll state, the running block tops and the selection. Drawn by
// its Panel, on the editor's main thread.
//
// draw.cpp draws the blocks, details.cpp a step's details, selection.cpp the selection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/agent/blocks.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::agent {

class Panel;
struct transcriptPick;
struct textGeometry;

class ChatView {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose host, services and spots the view uses.
  explicit ChatView(Panel& host);
  ~ChatView();
  ChatView(const ChatView&) = delete;
  ChatView& operator=(const ChatView&) = delete;

  // The live session's blocks.
  Blocks& Live() { return blocks_; }
  const Blocks& Live() const { return blocks_; }
  // The blocks on show: the live ones, or the past session's being viewed.
  std::vector<Block>& Shown() { return viewing_.empty() ? blocks_.Items() : old_; }
  const std::vector<Block>& Shown() const { return viewing_.empty() ? blocks_.Items() : old_; }
  const std::vector<Block>& Old() const { return old_; }
  // The past session on show, or empty for the live one.
  const std::string& Viewing() const { return viewing_; }
  void ShowPast(std::string_view id, std::vector<Block> blocks);
  void ShowLive();
  // Forgets every block (a new session).
  void Clear();

  float ScrollOffset() const { return scroll_; }
  float Content() const { return content_; }
  bool Sticking() const { return stick_; }
  // Keeps the newest block in view from the next frame.
  void Stick() { stick_ = true; }
  // Brings a block to the top of the view.
  void ScrollTo(int64_t block);
  // Opens every block and every step with a detail.
  void Expand();

  // The transcript with its scroll bar.
  void Draw(ui::core::Context& c, Rect body, Rect bar);
  // Draws (or, without paint, only measures) a detail with its images from (x, y); returns
  // its height. A click on its more line sets all.
  float DrawDetail(ui::core::Context& c, const agentui::Detail& d, bool& all, float x, float y, float w, bool paint);
  float DrawDiff(ui::core::Context& c, const std::vector<agentui::Row>& rows, bool& all, float x, float y, float w,
                 bool paint);

  // Copies the transcript's selected text to the clipboard (nothing without one).
  void CopyPicked(ui::core::Context& c);
  // Whether the pointer moved during the current or last press on message text: such a
  // press is a selection, not a link click.
  bool PickMoved() const;

  // Whether a link of the agent's text may be opened: "doc:" anything, "asset:", "file:"
  // and "node:" only to a relative path inside the project.
  static bool SafeLink(std::string_view link);

 private:
  float measure(ui::core::Context& c, Block& b, float w);
  void draw(ui::core::Context& c, size_t index, Block& b, Rect r);
  void drawSteps(ui::core::Context& c, Block& b, Rect r);
  void drawFailed(ui::core::Context& c, Block& b, Rect r);
  bool stepRow(ui::core::Context& c, ToolStep& s, int64_t index, Rect r);
  float stepDetail(ui::core::Context& c, const ToolStep& s, float w) const;
  void working(ui::core::Context& c, Rect r);
  void empty(ui::core::Context& c, Rect r);
  std::pair<bool, bool> inlineProblems();
  void openLink(std::string_view link);
  // A detail row (or grid cell) with a link opens it on a click and lights up while hovered
  // (true); one without takes no input.
  bool linkRow(ui::core::Context& c, int64_t index, std::string_view link, Rect r);
  // text selection
  void beginTextPick(ui::core::Context& c, Rect body, float largest);
  void pickText(ui::core::Context& c, int64_t index, const Block& b, Rect text);
  void finishTextPick(ui::core::Context& c);
  const textGeometry& geometry(ui::core::Context& c, int64_t index, const Block& b);
  Rect pickRect(ui::core::Context& c, const Block& b, Rect r) const;

  Panel& p_;
  Blocks blocks_;
  std::vector<Block> old_;
  std::string viewing_;
  float scroll_ = 0, content_ = 0;
  ui::widgets::ScrollState bar_{};
  bool stick_ = true;
  // The transcript's running block tops (tops_[i] is block i's offset, the last entry the
  // total), for the list they were built for.
  std::vector<float> tops_;
  const std::vector<Block>* topsOf_ = nullptr;
  float topsGap_ = 0;
  std::unique_ptr<transcriptPick> pick_;
  // The empty view's reused list of the editor's problems.
  std::vector<core::context::ScriptProblem> quickRows_;
};

}  // namespace vorn::editor::panels::agent
