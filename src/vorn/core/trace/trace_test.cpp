/*
 * Checks the tracer through its public calls and the JSON export against expected text. The tracer
 * tests run real frames and read them back with Frame, Frames and Snapshot; where time matters
 * they sleep and compare durations with some slack. Tests that record must enable the tracer
 * first, since a new one starts disabled. Two of the export tests build their frames by hand,
 * which fixes every timestamp, and need the tracer just for its names.
 */
#include "vorn/core/trace/trace.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

namespace trace = vorn::core::trace;

namespace {

// Runs n empty frames.
void frames(trace::Tracer& t, int n) {
  for (int i = 0; i < n; i++) {
    t.BeginFrame();
    t.EndFrame();
  }
}

TEST(Tracer, DefaultsAndZones) {
  // Both values lie below their minimum, so the defaults of 240 frames and 1024 events take over.
  trace::Tracer t(trace::Options{1, 0});
  t.SetEnabled(true);
  t.BeginFrame();
  for (int i = 0; i < 1100; i++) t.Begin(0).End();
  t.EndFrame();
  ASSERT_NE(t.Frame(0), nullptr);
  EXPECT_EQ(t.Frame(0)->Events.size(), 1024u);  // the default budget
  EXPECT_EQ(t.Frame(0)->Dropped, 1100u - 1024u);
  frames(t, 300);
  EXPECT_EQ(t.Frames(), 239);  // the default ring of 240

  EXPECT_EQ(t.Zone(""), 0);
  EXPECT_EQ(t.Zone("update"), 1);
  EXPECT_EQ(t.Zone("render"), 2);
  EXPECT_EQ(t.Zone("update"), 1);
  EXPECT_EQ(t.Name(2), "render");
  EXPECT_EQ(t.Name(3), "");
  // Three names exist already, so the loop hands out 3 to 65535 and fills the table; a new name
  // then gets 0, while a known one is still found.
  for (int i = 3; i < 65536; i++) ASSERT_EQ(t.Zone("z" + std::to_string(i)), i);
  EXPECT_EQ(t.Zone("one too many"), 0);
  EXPECT_EQ(t.Zone("z65535"), 65535);
}

TEST(Tracer, RingKeepsTheLatestFrames) {
  trace::Tracer t(trace::Options{4, 8});
  t.SetEnabled(true);
  frames(t, 10);
  // After ten frames the four slots hold 9, 10, 7 and 8, and head points at 7, the next to be
  // overwritten. That leaves 8 to 10 readable.
  EXPECT_EQ(t.Frames(), 3);
  auto snap = t.Snapshot(10);
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[0].Index, 8u);
  EXPECT_EQ(snap[1].Index, 9u);
  EXPECT_EQ(snap[2].Index, 10u);
  EXPECT_EQ(t.Frame(0)->Index, 10u);
  EXPECT_EQ(t.Frame(2)->Index, 8u);
  EXPECT_EQ(t.Frame(3), nullptr);
  EXPECT_EQ(t.Frame(-1), nullptr);
  EXPECT_EQ(t.Snapshot(2)[0].Index, 9u);
  EXPECT_TRUE(t.Snapshot(-1).empty());

  // Disabling keeps completed frames and drops the one in progress.
  t.BeginFrame();
  t.SetEnabled(false);
  t.EndFrame();
  EXPECT_EQ(t.Frames(), 3);
  EXPECT_EQ(t.Frame(0)->Index, 10u);
  t.BeginFrame();  // disabled: nothing
  t.Begin(1).End();
  t.SetEnabled(true);
  frames(t, 1);
  EXPECT_EQ(t.Frame(0)->Index, 12u);  // frame 11 was begun and dropped
}

TEST(Tracer, NestingAndDepthLimit) {
  trace::Tracer t(trace::Options{4, 100});
  t.SetEnabled(true);
  const auto outer = t.Zone("outer");
  t.BeginFrame();
  auto s0 = t.Begin(outer);
  std::vector<trace::Scope> scopes;
  for (int i = 1; i < 33; i++) scopes.push_back(t.Begin(outer));  // depth 1..32: the 33rd zone is dropped
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  // The tracer closes the innermost zone whichever scope asks, so ending in reverse order gives
  // each scope its own zone. The dropped zone goes first and only lowers the depth.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) it->End();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  s0.End();
  t.EndFrame();

  const auto* f = t.Frame(0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Events.size(), 32u);
  EXPECT_EQ(f->Dropped, 1u);
  EXPECT_EQ(f->Depth(), 32);
  for (size_t i = 0; i < f->Events.size(); i++) {
    EXPECT_EQ(f->Events[i].Depth, i);
    EXPECT_GT(f->Events[i].Dur, 0u) << i;
  }
  // The outer zone outlasts the inner ones by the second sleep.
  EXPECT_GE(f->Events[0].Dur, f->Events[1].Dur + 150000u);
  EXPECT_GE(f->Dur, int64_t(f->Events[0].Dur));
}

TEST(Tracer, ScopesOfAnEarlierFrameAndDoubleEnd) {
  trace::Tracer t(trace::Options{4, 100});
  t.SetEnabled(true);
  t.BeginFrame();
  // This scope remembers frame index 1, which no longer matches once the next frame starts as 2.
  auto stale = t.Begin(1);
  t.EndFrame();
  t.BeginFrame();
  auto outer = t.Begin(1);
  auto inner = t.Begin(2);
  stale.End();  // from the previous frame: nothing
  inner.End();
  inner.End();  // already ended: must not close the outer zone
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  outer.End();
  t.EndFrame();
  const auto* f = t.Frame(0);
  ASSERT_EQ(f->Events.size(), 2u);
  // Closed by mistake before the sleep, the outer zone would normally show far less than these 50
  // microseconds.
  EXPECT_GE(f->Events[0].Dur, 50000u);
  EXPECT_EQ(f->Depth(), 2);
}

TEST(Tracer, BeginFrameClosesTheOpenFrame) {
  trace::Tracer t(trace::Options{4, 100});
  t.SetEnabled(true);
  t.BeginFrame();
  // The returned scopes are thrown away. Scope has no destructor that ends it, so both zones stay
  // open until the second BeginFrame closes them.
  t.Begin(1);
  t.Begin(2);
  t.Mark(3, 4, 5, 6);
  t.AddPaceWait(100, false);
  t.AddPaceWait(50, true);
  // A wait of zero or less is ignored, so the totals stay at 100 + 50 = 150, with 50 idle.
  t.AddPaceWait(-5, true);
  t.BeginFrame();
  EXPECT_EQ(t.Frames(), 1);
  const auto* f = t.Frame(0);
  EXPECT_EQ(f->Index, 1u);
  EXPECT_EQ(f->Events.size(), 2u);
  EXPECT_EQ(f->World, 3u);
  EXPECT_EQ(f->FrameID, 4u);
  EXPECT_EQ(f->FirstTick, 5u);
  EXPECT_EQ(f->LastTick, 6u);
  EXPECT_EQ(f->PaceWaitNS, 150);
  EXPECT_EQ(f->IdleWaitNS, 50);
  EXPECT_EQ(f->GC, 0u);
  t.EndFrame();
  const auto* g = t.Frame(0);
  EXPECT_EQ(g->Index, 2u);
  EXPECT_TRUE(g->Events.empty());
  EXPECT_EQ(g->World, 0u);  // a reused slot starts clean
  EXPECT_EQ(g->PaceWaitNS, 0);
  // f still points at the first frame's data: with four slots the second frame went into a
  // different one.
  EXPECT_GE(g->Start, f->Start + f->Dur);

  // Between frames, nothing is recorded.
  t.EndFrame();
  t.Mark(1, 1, 1, 1);
  t.AddPaceWait(10, true);
  EXPECT_EQ(t.Frames(), 2);
}

TEST(Tracer, AbsentAndDisabledTracersDoNothing) {
  trace::Tracer* none = nullptr;
  EXPECT_EQ(trace::Zone(none, "x"), 0);
  EXPECT_EQ(trace::Name(none, 1), "");
  EXPECT_FALSE(trace::Enabled(none));
  trace::SetEnabled(none, true);
  trace::BeginFrame(none);
  auto s = trace::Begin(none, 1);
  s.End();
  trace::Mark(none, 1, 2, 3, 4);
  trace::AddPaceWait(none, 5, true);
  trace::EndFrame(none);
  EXPECT_EQ(trace::Frames(none), 0);
  EXPECT_TRUE(trace::Snapshot(none, 5).empty());

  trace::Tracer off;
  // The cycle metric exists only after the first enable; EndFrame returns on its test of cur
  // before it would read it.
  off.EndFrame();
  off.Begin(1).End();
  EXPECT_EQ(off.Frames(), 0);
  EXPECT_EQ(off.Frame(0), nullptr);
}

TEST(WriteChrome, Document) {
  trace::Tracer t;
  const auto z = t.Zone("a<b");
  t.Zone("quote\"back\\slash\ttab\x01&>");
  std::vector<trace::Frame> fs(1);
  auto& f = fs[0];
  f.Index = 7;
  f.Start = 1234567;
  f.Dur = 16000000;
  f.GC = 1;
  f.Dropped = 2;
  f.World = 3;
  f.FrameID = 4;
  f.FirstTick = 5;
  f.LastTick = 6;
  f.PaceWaitNS = 8;
  f.IdleWaitNS = 9;
  // Zone starts are offsets from the frame's start: 1234567 + 5 ns prints as 1234.572. Identifier
  // 2 is the name with the quote and control characters; 999 was never registered and must print
  // as an empty name.
  f.Events = {{z, 0, 5, 1000}, {2, 1, 100000, 0}, {999, 1, 0, 1}};

  std::ostringstream out;
  ASSERT_TRUE(trace::WriteChrome(out, &t, fs));
  EXPECT_EQ(out.str(),
            R"({"displayTimeUnit":"ms","traceEvents":[)"
            R"({"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"main"}},)"
            R"({"name":"frame 7","ph":"X","pid":1,"tid":1,"ts":1234.567,"dur":16000.000,)"
            R"("args":{"gc":1,"dropped":2,"world":3,"frameId":4,"firstTick":5,"lastTick":6,"paceWaitNs":8,"idleWaitNs":9}},)"
            R"({"name":"a\u003cb","ph":"X","pid":1,"tid":1,"ts":1234.572,"dur":1.000},)"
            R"({"name":"quote\"back\\slash\ttab\u0001\u0026\u003e","ph":"X","pid":1,"tid":1,"ts":1334.567,"dur":0.000},)"
            R"({"name":"","ph":"X","pid":1,"tid":1,"ts":1234.567,"dur":0.001}]})"
            "\n");

  // Without a tracer every zone is nameless; without frames only the frame of the
  // document remains.
  std::ostringstream bare;
  ASSERT_TRUE(trace::WriteChrome(bare, nullptr, fs));
  EXPECT_NE(bare.str().find(R"({"name":"","ph":"X","pid":1,"tid":1,"ts":1234.572)"), std::string::npos);
  std::ostringstream empty;
  ASSERT_TRUE(trace::WriteChrome(empty, &t, {}));
  EXPECT_EQ(empty.str(),
            R"({"displayTimeUnit":"ms","traceEvents":[{"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"main"}}]})"
            "\n");
}

TEST(WriteChrome, LargeDocumentsAndWriteErrors) {
  trace::Tracer t(trace::Options{8, 2000});
  t.SetEnabled(true);
  const auto z = t.Zone("zone");
  for (int i = 0; i < 5; i++) {
    t.BeginFrame();
    for (int k = 0; k < 1000; k++) t.Begin(z).End();
    t.EndFrame();
  }
  const auto snap = t.Snapshot(8);
  std::ostringstream out;
  ASSERT_TRUE(trace::WriteChrome(out, &t, snap));
  const std::string doc = out.str();
  size_t zones = 0;
  // Counting the names shows that no event was lost or doubled while the document passed through
  // the 4096-byte buffer many times.
  for (size_t p = doc.find(R"("name":"zone")"); p != std::string::npos; p = doc.find(R"("name":"zone")", p + 1)) zones++;
  EXPECT_EQ(zones, 5000u);
  EXPECT_EQ(doc.back(), '\n');

  std::ostringstream broken;
  // With badbit set the stream takes no output, and the error comes from the single state test
  // after the last flush.
  broken.setstate(std::ios::badbit);
  auto st = trace::WriteChrome(broken, &t, snap);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), "trace.write");
}

TEST(WriteChrome, InvalidUTF8NamesStayValidJSON) {
  trace::Tracer t;
  const auto z = t.Zone("bad\xff" "é");
  std::vector<trace::Frame> fs(1);
  fs[0].Events = {{z, 0, 0, 0}};
  std::ostringstream out;
  ASSERT_TRUE(trace::WriteChrome(out, &t, fs));
  EXPECT_NE(out.str().find(R"("name":"bad\ufffdé")"), std::string::npos);
}

}  // namespace
