// The world event recorder: a bounded history of what happened in one world (signals,
// events, faults, spawns, scene changes, actions, animation, audio, gameplay), stamped
// with the world, frame and tick, filtered by kind and node, with a break that trips on
// the first record of chosen kinds whose text holds a given string.
//
// Add, Count, Wants and SetReplaying are free functions that accept an absent recorder
// and then do nothing, so producers call them without checking. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vorn/core/ids/ids.hpp"

namespace vorn::engine::recorder {

enum class Kind : uint8_t {
  Signal = 0,
  Event = 1,
  Fault = 2,
  Spawn = 3,
  Despawn = 4,
  Scene = 5,
  Action = 6,
  Animation = 7,
  Custom = 8,
  Audio = 9,
  Gameplay = 10,
};
inline constexpr int kKinds = 11;
// Every kind: 0x7FF.
inline constexpr uint32_t kAllKinds = (1u << kKinds) - 1;

// The kind's name ("signal" … "gameplay"); "?" for any other value.
std::string_view String(Kind k);
// The kind's bit in a kind mask; 0 for a kind of 32 or more.
constexpr uint32_t Bit(Kind k) { return uint8_t(k) < 32 ? 1u << uint8_t(k) : 0; }

struct Record {
  uint64_t World = 0;
  uint64_t Frame = 0;
  uint64_t Tick = 0;
  recorder::Kind Kind{};
  core::ids::NodeID Owner{};    // zero: none
  core::ids::NodeID Subject{};  // zero: none
  std::string Name{};
  std::string Detail{};
  bool Replayed = false;

  // The record as one line: "frame F  tick T  kind", then each present item of owner,
  // name, subject (after "  → ") and detail, each led by two spaces. Without a naming
  // function a node is named by the first 8 digits of its identity.
  std::string Line(const std::function<std::string(core::ids::NodeID)>& name = {}) const;
};

class Recorder {
 public:
  // A ring of capacity records (at least 1), keeping every kind, no node filter, no break.
  explicit Recorder(int64_t capacity);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Stamp(uint64_t world, uint64_t frame, uint64_t tick) {
    world_ = world;
    frame_ = frame;
    tick_ = tick;
  }
  void Add(Kind k, core::ids::NodeID owner, core::ids::NodeID subject, std::string_view name,
           std::string_view detail);
  // Counts a record of the kind without keeping one.
  void Count(Kind k) {
    if (uint8_t(k) < kKinds) ++counts_[uint8_t(k)];
  }
  bool Wants(Kind k) const { return (mask_ & Bit(k)) != 0; }
  // The kinds kept and the nodes watched; an empty list watches every node.
  void SetFilter(uint32_t mask, std::span<const core::ids::NodeID> nodes);
  bool Watching(core::ids::NodeID n) const { return nodes_ && nodes_->contains(n); }
  // Arms the break; the same settings again leave a pending trip alone.
  void BreakOn(uint32_t mask, std::string_view text);
  // The record that tripped the break, once; re-arms it.
  std::optional<Record> Tripped();
  // The held records, oldest first, appended to out.
  void Snapshot(std::vector<Record>& out) const;
  std::array<uint64_t, kKinds> Counts() const { return counts_; }
  uint64_t Revision() const { return rev_; }
  // Empties the ring and the counts; filter, break, trip and stamp stay.
  void Clear();
  void SetReplaying(bool on) { replaying_ = on; }
  int64_t Len() const { return n_; }
  int64_t Cap() const { return cap_; }

 private:
  // Grows with the records added up to cap_ (a run that records little keeps little), then
  // is reused in place.
  std::vector<Record> ring_;
  int64_t cap_;
  int64_t head_ = 0;
  int64_t n_ = 0;
  std::array<uint64_t, kKinds> counts_{};
  uint32_t mask_ = kAllKinds;
  std::optional<std::unordered_set<core::ids::NodeID>> nodes_;
  uint64_t world_ = 0, frame_ = 0, tick_ = 0;
  uint64_t rev_ = 0;
  uint32_t brMask_ = 0;
  std::string brText_;
  bool tripped_ = false;
  Record trip_;
  bool replaying_ = false;
};

// The forms producers call: an absent recorder does nothing (Wants answers false).
inline void Add(Recorder* r, Kind k, core::ids::NodeID owner, core::ids::NodeID subject, std::string_view name,
                std::string_view detail) {
  if (r) r->Add(k, owner, subject, name, detail);
}
inline void Count(Recorder* r, Kind k) {
  if (r) r->Count(k);
}
inline bool Wants(const Recorder* r, Kind k) { return r && r->Wants(k); }
inline void SetReplaying(Recorder* r, bool on) {
  if (r) r->SetReplaying(on);
}

}  // namespace vorn::engine::recorder
