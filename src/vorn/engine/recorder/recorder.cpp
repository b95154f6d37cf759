/*
 * Keeps a bounded ring of event records and renders a record as one line of text. Add counts a
 * record, passes it through the kind mask and the node set, writes it into the ring with the last
 * stamp, then tests it against the armed break. A record takes the world, frame and tick set last,
 * so Stamp comes before the Adds it is meant for.
 */
#include "vorn/engine/recorder/recorder.hpp"

#include <algorithm>
#include <array>

namespace vorn::engine::recorder {

namespace ids = vorn::core::ids;

std::string_view String(Kind k) {
  static constexpr std::array<std::string_view, kKinds> names = {
      "signal", "event", "fault", "spawn", "despawn", "scene", "action", "animation", "custom", "audio", "gameplay",
  };
  // The bound is tested before the lookup, so kind 11 gives "?" instead of reading past the table.
  return uint8_t(k) < kKinds ? names[uint8_t(k)] : "?";
}

std::string Record::Line(const std::function<std::string(ids::NodeID)>& name) const {
  auto nameOf = [&](ids::NodeID id) { return name ? name(id) : id.String().substr(0, 8); };
  std::string s = "frame " + std::to_string(Frame) + "  tick " + std::to_string(Tick) + "  ";
  s += String(Kind);
  if (!Owner.IsZero()) s += "  " + nameOf(Owner);
  if (!Name.empty()) s += "  " + Name;
  if (!Subject.IsZero()) s += "  \u2192 " + nameOf(Subject);
  if (!Detail.empty()) s += "  " + Detail;
  return s;
}

Recorder::Recorder(int64_t capacity) : cap_(std::max<int64_t>(capacity, 1)) {}

void Recorder::Add(Kind k, ids::NodeID owner, ids::NodeID subject, std::string_view name, std::string_view detail) {
  if (uint8_t(k) >= kKinds) return;
  // Counted ahead of both filters, so the counts include records the ring never held.
  ++counts_[uint8_t(k)];
  if ((mask_ & Bit(k)) == 0) return;
  // One watched end is enough; a record is dropped only when neither owner nor subject is in the
  // set.
  if (nodes_ && !nodes_->contains(owner) && !nodes_->contains(subject)) return;

  const int64_t cap = cap_;
  Record* r;
  if (n_ < cap) {
    // Until the ring first fills, head_ is 0 and the next record is the one past the end.
    const auto at = size_t((head_ + n_) % cap);
    // After Clear the old slots are still there, so this grows the ring only when no slot is left
    // to reuse.
    if (at == ring_.size()) ring_.emplace_back();
    r = &ring_[at];
    ++n_;
  } else {
    // Full: the oldest slot is overwritten and the next oldest becomes the head. With capacity 3,
    // the fourth record lands in slot 0 and head_ becomes 1.
    r = &ring_[size_t(head_)];
    head_ = (head_ + 1) % cap;
  }
  // Assigned in place, so a ring that has filled up reuses its strings' room.
  r->World = world_;
  r->Frame = frame_;
  r->Tick = tick_;
  r->Kind = k;
  r->Owner = owner;
  r->Subject = subject;
  r->Name.assign(name);
  r->Detail.assign(detail);
  r->Replayed = replaying_;
  ++rev_;

  if (replaying_ || tripped_ || (brMask_ & Bit(k)) == 0) return;
  if (brText_.empty() || r->Name.find(brText_) != std::string::npos || r->Detail.find(brText_) != std::string::npos) {
    tripped_ = true;
    // A copy, because the slot can be overwritten or cleared before Tripped is called.
    trip_ = *r;
  }
}

void Recorder::SetFilter(uint32_t mask, std::span<const ids::NodeID> nodes) {
  mask_ = mask;
  if (nodes.empty()) {
    // No set means no filter; an empty set would drop every record.
    nodes_.reset();
    return;
  }
  nodes_.emplace(nodes.begin(), nodes.end());
}

void Recorder::BreakOn(uint32_t mask, std::string_view text) {
  if (mask == brMask_ && text == brText_) return;
  brMask_ = mask;
  brText_.assign(text);
  tripped_ = false;
}

std::optional<Record> Recorder::Tripped() {
  if (!tripped_) return std::nullopt;
  tripped_ = false;
  return trip_;
}

void Recorder::Snapshot(std::vector<Record>& out) const {
  const int64_t cap = cap_;
  out.reserve(out.size() + size_t(n_));
  for (int64_t i = 0; i < n_; ++i) out.push_back(ring_[size_t((head_ + i) % cap)]);
}

void Recorder::Clear() {
  head_ = 0;
  n_ = 0;
  counts_ = {};
  // Raised, not reset, so a reader comparing revisions notices the clearing.
  ++rev_;
}

}  // namespace vorn::engine::recorder
