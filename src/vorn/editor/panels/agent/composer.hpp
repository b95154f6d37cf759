// The Agent panel's composer: the message being written with its mentions (picked through
// the palette "@" opens) and pasted screenshots, the queue of messages written while the
// agent works, and the send path (the scene prompt of Explain, the quick prompts over the
// editor's problems, the pictures stored, the session begun). Owns the text, the mentions,
// the draft screenshots and the queue. Drawn by its Panel, on the editor's main thread.
//
// composer.cpp draws the composer and sends, mentionpalette.cpp runs the mention palette,
// attach.cpp holds the screenshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/agent/mentions.hpp"
#include "vorn/editor/panels/agent/queue.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/multiline.hpp"
#include "vorn/ui/widgets/palette/palette.hpp"

namespace vorn::editor::panels::agent {

class Panel;

class MessageComposer {
 public:
  using Rect = vorn::core::mathx::Rect;
  // The panel whose host, services, transcript and session the composer uses.
  explicit MessageComposer(Panel& host) : p_(host) {}
  MessageComposer(const MessageComposer&) = delete;
  MessageComposer& operator=(const MessageComposer&) = delete;

  std::string Input() const { return input_; }
  // Puts text in the composer (none: keeps it), brings the panel to the front and focuses
  // the composer.
  void Ask(std::string_view text);
  // Sends text as if typed and sent.
  void Submit(std::string_view text);
  // Sends text when the agent is free (the Retry and Fix buttons, the suggestions).
  void SendText(std::string_view text);
  void ExplainScene();
  // Drafts the prompt about the current script errors (explain false) or about what keeps
  // Play from starting (explain true) into the composer.
  void DraftProblems(bool explain);
  void Stop();
  // The queue's first message, when the agent is free and nothing waits for the user.
  void SendNext();
  // Focuses the composer at its next draw.
  void Focus() { focus_ = true; }

  const MessageQueue& Queue() const { return queue_; }
  MessageQueue& QueueState() { return queue_; }
  std::vector<Mention>& Picked() { return picked_; }
  bool MentionsOpen() const { return pal_ && pal_->Active(); }

  // The pasted screenshots of the message being written, in mark order.
  size_t Drafts() const { return drafts_.size(); }
  const std::string& DraftPNG(size_t i) const { return drafts_[i].Png; }
  render::texture::Region DraftRegion(size_t i) const { return drafts_[i].Region; }
  // Takes an image from the clipboard as a screenshot of the message (true when the paste
  // was an image, taken or refused with a notice).
  bool PasteImage(ui::core::Context& c);
  void RemoveDraftImage(size_t i);
  void ClearDrafts();

  // The footer's height for a width (the queue band, the mention chips, the screenshots
  // and the edit box of up to seven lines), and the footer itself.
  float Height(ui::core::Context& c, float w, float avail);
  void Draw(ui::core::Context& c, Rect r, std::string_view sendLabel);
  // The mention palette, over everything.
  void DrawMentions(ui::core::Context& c);

 private:
  void drawQueue(ui::core::Context& c, Rect r);
  void openMentions(ui::core::Context& c);
  void draftAttachments(ui::core::Context& c, Rect r);
  void dropMissingDraftImages();
  void sendMessage(bool explain);
  bool sendPrepared(std::string_view text, std::string_view full, const std::vector<std::string>& images,
                    bool explain);
  std::string scenePrompt(std::string_view text);

  Panel& p_;
  std::string input_;
  ui::widgets::Multiline composer_;
  std::vector<Mention> picked_;
  // The mention palette, made at its first opening; its candidates parallel its items.
  std::unique_ptr<ui::widgets::palette::Palette> pal_;
  std::vector<ui::widgets::palette::Item> palItems_;
  std::vector<Mention> mentions_;
  uint64_t mentionOpened_ = 0;
  bool palCategories_ = false;
  bool focus_ = false;
  MessageQueue queue_;
  struct draftImage {
    std::string Png;
    render::texture::Region Region;
  };
  std::vector<draftImage> drafts_;
};

}  // namespace vorn::editor::panels::agent
