/*
 * Exercises the recorder through its public calls: ring order and growth, filtering, the break,
 * the free functions given a null recorder, and the text form. The ring and filter checks mostly
 * go through names, which reduces a snapshot to record names, so one expected list shows both what
 * was kept and in which order. Each test builds its own recorders or records, so no state passes
 * between tests.
 */
#include "vorn/engine/recorder/recorder.hpp"

#include <gtest/gtest.h>

namespace rec = vorn::engine::recorder;
namespace ids = vorn::core::ids;

namespace {

// The leading digits differ so that Line, which prints the first 8 for an unnamed node, tells them
// apart: recNodeA shows as aaaa0000.
constexpr ids::NodeID recNodeA{0xAAAA000000000000ull, 1}, recNodeB{0xBBBB000000000000ull, 2}, recNodeC{0xCCCC000000000000ull, 3};

std::vector<std::string> names(const rec::Recorder& r) {
  std::vector<rec::Record> out;
  r.Snapshot(out);
  std::vector<std::string> ns;
  for (const auto& x : out) ns.push_back(x.Name);
  return ns;
}

TEST(Recorder, RingKeepsTheNewestOldestFirst) {
  rec::Recorder r(3);
  r.Stamp(7, 120, 118);
  // Five records into three slots: d and e overwrite a and b, head_ ends at 2, and the snapshot
  // reads slots 2, 0, 1.
  for (const char* n : {"a", "b", "c", "d", "e"}) r.Add(rec::Kind::Spawn, recNodeA, {}, n, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"c", "d", "e"}));
  // The revision and the count follow all five adds, not the three records still held.
  EXPECT_EQ(r.Revision(), 5u);
  EXPECT_EQ(r.Counts()[size_t(rec::Kind::Spawn)], 5u);
  std::vector<rec::Record> out;
  r.Snapshot(out);
  EXPECT_EQ(out[0].World, 7u);
  EXPECT_EQ(out[0].Frame, 120u);

  rec::Recorder zero(0);
  // Capacity 0 is raised to 1, since Add needs a slot to write and takes indexes modulo the
  // capacity.
  EXPECT_EQ(zero.Cap(), 1);
}

// The ring takes room as records come: part filled, emptied, then filled past its
// capacity, it keeps the newest in order.
TEST(Recorder, RingGrowsWithItsRecordsUpToItsCapacity) {
  rec::Recorder r(4);
  EXPECT_EQ(r.Cap(), 4);
  for (const char* n : {"a", "b"}) r.Add(rec::Kind::Spawn, recNodeA, {}, n, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"a", "b"}));
  r.Clear();
  EXPECT_TRUE(names(r).empty());
  // Two slots survive the Clear: c and d reuse them, and e appends a third.
  for (const char* n : {"c", "d", "e"}) r.Add(rec::Kind::Spawn, recNodeA, {}, n, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"c", "d", "e"}));
  // f takes the fourth slot, then g and h overwrite c and d, which leaves e as the oldest.
  for (const char* n : {"f", "g", "h"}) r.Add(rec::Kind::Spawn, recNodeA, {}, n, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"e", "f", "g", "h"}));
  EXPECT_EQ(r.Len(), 4);
  r.Clear();
  // head_ was 2 before this Clear; the single record must be written to and read from slot 0.
  r.Add(rec::Kind::Spawn, recNodeA, {}, "i", "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"i"}));
}

TEST(Recorder, MaskAndNodeFilter) {
  rec::Recorder r(8);
  r.SetFilter(rec::Bit(rec::Kind::Fault) | rec::Bit(rec::Kind::Signal), std::vector<ids::NodeID>{recNodeA});
  r.Add(rec::Kind::Event, recNodeA, {}, "outside the mask", "");
  // Kept for its subject alone, as its owner is not in the watched list.
  r.Add(rec::Kind::Fault, recNodeB, recNodeA, "subject watched", "");
  r.Add(rec::Kind::Fault, recNodeB, recNodeC, "neither watched", "");
  r.Add(rec::Kind::Signal, recNodeA, {}, "owner watched", "");
  // An out-of-range kind returns before the counters, which have no element for it.
  r.Add(rec::Kind(11), recNodeA, {}, "no such kind", "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"subject watched", "owner watched"}));
  EXPECT_EQ(r.Revision(), 2u);
  auto counts = r.Counts();
  // Counting precedes filtering: the event was masked out yet counts, and both faults count though
  // only one was kept.
  EXPECT_EQ(counts[size_t(rec::Kind::Event)], 1u);
  EXPECT_EQ(counts[size_t(rec::Kind::Fault)], 2u);
  EXPECT_TRUE(r.Watching(recNodeA));
  EXPECT_FALSE(r.Watching(recNodeB));
  // An empty list removes the node set, so every node's records pass while Watching answers false
  // for all of them.
  r.SetFilter(rec::kAllKinds, {});
  EXPECT_FALSE(r.Watching(recNodeA));
  EXPECT_EQ(rec::String(rec::Kind(11)), "?");
  EXPECT_EQ(rec::String(rec::Kind::Gameplay), "gameplay");
}

TEST(Recorder, BreakTripsOnceAndSurvivesClear) {
  rec::Recorder r(4);
  r.BreakOn(rec::Bit(rec::Kind::Fault), "boom");
  r.Add(rec::Kind::Signal, {}, {}, "boom", "");          // kind not armed
  r.Add(rec::Kind::Fault, {}, {}, "hit", "nothing");     // text not there
  r.Add(rec::Kind::Fault, {}, {}, "hit", "went boom");   // trips
  r.Add(rec::Kind::Fault, {}, {}, "boom again", "");     // never replaces the first trip
  r.BreakOn(rec::Bit(rec::Kind::Fault), "boom");         // same settings: trip stays
  // Empties the ring, but the tripped record is a separate copy and can still be fetched.
  r.Clear();
  EXPECT_EQ(r.Len(), 0);
  auto t = r.Tripped();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Detail, "went boom");
  // The first call took the trip and re-armed the break, so nothing is pending now.
  EXPECT_FALSE(r.Tripped());

  r.SetReplaying(true);
  // The break is armed and the text matches, yet a replayed record returns before the break test;
  // it is still stored, with its flag set.
  r.Add(rec::Kind::Fault, {}, {}, "boom", "");
  EXPECT_FALSE(r.Tripped());
  std::vector<rec::Record> out;
  r.Snapshot(out);
  EXPECT_TRUE(out.back().Replayed);
}

TEST(Recorder, AbsentRecorderIsHarmless) {
  // These three calls have no result to check; they pass by returning without using the null
  // pointer.
  rec::Add(nullptr, rec::Kind::Fault, recNodeA, recNodeB, "x", "y");
  rec::Count(nullptr, rec::Kind::Fault);
  rec::SetReplaying(nullptr, true);
  EXPECT_FALSE(rec::Wants(nullptr, rec::Kind::Fault));
  rec::Recorder r(1);
  r.SetFilter(rec::Bit(rec::Kind::Audio), {});
  EXPECT_TRUE(rec::Wants(&r, rec::Kind::Audio));
  EXPECT_FALSE(rec::Wants(&r, rec::Kind::Fault));
}

TEST(Recorder, Line) {
  rec::Record x{.Frame = 120, .Tick = 118, .Kind = rec::Kind::Spawn, .Owner = recNodeA, .Name = "Enemy"};
  EXPECT_EQ(x.Line(), "frame 120  tick 118  spawn  aaaa0000  Enemy");
  rec::Record full{.Frame = 1, .Tick = 2, .Kind = rec::Kind::Event, .Owner = recNodeA, .Subject = recNodeB, .Name = "Hit", .Detail = "3"};
  EXPECT_EQ(full.Line([](ids::NodeID n) { return n == recNodeA ? std::string("Player") : std::string("Box"); }),
            "frame 1  tick 2  event  Player  Hit  \u2192 Box  3");
  // A default record has kind 0, signal, and its empty items are left out together with their
  // leading spaces.
  EXPECT_EQ(rec::Record{}.Line(), "frame 0  tick 0  signal");
}

}  // namespace
