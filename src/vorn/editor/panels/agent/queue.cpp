/*
 * Keeps waiting messages in a vector, front first, with one pause flag. Next only looks at the
 * front; Sent then drops it, while Failed keeps it and pauses. Whatever empties the queue also
 * lifts the pause, so a later message is not held back by an old failure.
 */
#include "vorn/editor/panels/agent/queue.hpp"

#include <utility>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::agent {

namespace i18n = vorn::i18n;
namespace strs = vorn::core::strs;

std::string MessageQueue::Enqueue(QueuedMessage m, bool hostTakesImages) {
  // Tested before the images, so a full queue reports being full whatever the message holds.
  if (items_.size() >= kLimit) return i18n::Tr("editor.agent.queue_full", "The message queue is full.");
  if (!m.Images.empty() && !hostTakesImages)
    return i18n::Tr("editor.agent.image_unsupported", "This agent does not support image input.");
  items_.push_back(std::move(m));
  VORN_VALIDATE(Validate());
  return {};
}

const QueuedMessage* MessageQueue::Next(bool hostBusy, bool userWaits) const {
  if (items_.empty() || paused_ || hostBusy || userWaits) return nullptr;
  // Points into the vector: copy what is needed before changing the queue.
  return &items_.front();
}

void MessageQueue::Sent() {
  if (!items_.empty()) items_.erase(items_.begin());
  if (items_.empty()) paused_ = false;
  VORN_VALIDATE(Validate());
}

// Does nothing on an empty queue, which lets Stopped share it.
void MessageQueue::Failed() {
  if (!items_.empty()) paused_ = true;
  VORN_VALIDATE(Validate());
}

void MessageQueue::Stopped() { Failed(); }

void MessageQueue::Remove(size_t i) {
  if (i >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  if (items_.empty()) paused_ = false;
  VORN_VALIDATE(Validate());
}

void MessageQueue::Clear() {
  items_.clear();
  paused_ = false;
}

std::string_view MessageQueue::Validate() const {
  if (items_.size() > kLimit) return "the message queue holds more than its limit";
  if (paused_ && items_.empty()) return "an empty message queue is paused";
  return {};
}

std::string QueuedLabel(size_t n) {
  const i18n::Arg a{.name = "n", .kind = i18n::Arg::integer, .i = static_cast<int64_t>(n)};
  return i18n::Tr("editor.agent.queue_count", "Queued: {n}", {a});
}

std::string MoreQueuedLabel(size_t n) {
  const i18n::Arg a{.name = "n", .kind = i18n::Arg::integer, .i = static_cast<int64_t>(n)};
  return i18n::Tr("editor.agent.queue_more", "+{n} more queued", {a});
}

std::string QueueRowLabel(size_t i, const QueuedMessage& m) {
  std::string_view line = m.Text;
  // Without a newline, find gives npos and the whole text stays. Index 0 with "fix\nmore" gives
  // "1. fix".
  line = line.substr(0, line.find('\n'));
  line = strs::TrimSpace(line);
  std::string out = std::to_string(i + 1) + ". ";
  // Text wins over images; a message with neither shows just its number.
  if (line.empty() && !m.Images.empty())
    out += i18n::Lookup("editor.agent.queue_image", "Image");
  else
    out += line;
  return out;
}

}  // namespace vorn::editor::panels::agent
