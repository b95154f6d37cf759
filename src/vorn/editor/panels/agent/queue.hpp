// The Agent panel's message queue: messages written while the agent works wait here, oldest
// first, and are sent one at a time whenever the agent is free. A failed send or a stop pauses
// the queue until the user resumes it; emptying it un-pauses it by itself. Main thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::panels::agent {

struct QueuedMessage {
  std::string Text{};               // as the user wrote it (trimmed), shown in the transcript
  std::string Full{};               // as the agent gets it: mentions expanded, scene prompt added
  std::vector<std::string> Images{};  // PNG bytes
};

class MessageQueue {
 public:
  static constexpr size_t kLimit = 8;

  // Appends the message. A refusal leaves the queue as it was and returns the notice to post
  // in the transcript; an empty string means the message was taken.
  std::string Enqueue(QueuedMessage m, bool hostTakesImages);

  // The message to send on this frame: the first one, when the agent is idle, nothing waits
  // for the user and the queue runs. Null otherwise.
  const QueuedMessage* Next(bool hostBusy, bool userWaits) const;
  // The first message went out.
  void Sent();
  // Sending the first message failed, or the host reported an error while messages wait: the
  // message stays first and the queue pauses.
  void Failed();
  // The user stopped the agent: a queue with messages pauses.
  void Stopped();
  void Resume() { paused_ = false; }
  void Remove(size_t i);
  void Clear();

  bool Paused() const { return paused_; }
  bool Empty() const { return items_.empty(); }
  size_t Size() const { return items_.size(); }
  std::span<const QueuedMessage> Items() const { return items_; }

  // What is broken, or empty: never more than kLimit messages, and a pause only over a
  // waiting message. Checked after every change in checked builds.
  std::string_view Validate() const;

 private:
  std::vector<QueuedMessage> items_;
  bool paused_ = false;
};

// The queue band's texts: "Queued: {n}" and, beyond the three messages it shows, "+{n} more queued".
std::string QueuedLabel(size_t n);
std::string MoreQueuedLabel(size_t n);
// A queued message's row: its number from 1 (i is its index), ". " and the trimmed first line
// of its text, or "Image" for a message of screenshots only.
std::string QueueRowLabel(size_t i, const QueuedMessage& m);

}  // namespace vorn::editor::panels::agent
