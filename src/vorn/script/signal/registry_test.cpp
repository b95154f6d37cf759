#include "vorn/script/signal/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "vorn/core/rewind/rewind.hpp"

namespace vorn::script::signal {
namespace {

const Source kA{0, 1, 0}, kB{0, 2, 0};

Conn To(Source src, int sig, InstanceID dst, int method = 0) {
  Conn c;
  c.Src = src;
  c.Sig = sig;
  c.Dst = dst;
  c.Method = method;
  c.Signal = "S" + std::to_string(sig);
  c.Handler = "H" + std::to_string(method);
  return c;
}

// Records deliveries as "dst.method"; per-destination actions run inside the delivery.
struct Log {
  std::vector<std::string> got;
  std::map<InstanceID, std::function<void()>> act;
  Deliver fn() {
    return [this](const Conn& c, std::span<const vm::Value>) {
      got.push_back(std::to_string(c.Dst) + "." + std::to_string(c.Method));
      if (auto it = act.find(c.Dst); it != act.end()) it->second();
      return Delivery{};
    };
  }
};

TEST(SignalRegistry, EmitDeliversToMatchingConnectionsInOrder) {
  Registry r;
  Log log;
  EXPECT_TRUE(r.Emit(kA, 0, {}, log.fn()));  // no connections
  r.Connect(To(kA, 1, 10));
  EXPECT_TRUE(r.Emit(kA, 0, {}, log.fn()));  // only another signal
  EXPECT_TRUE(log.got.empty());
  r.Connect(To(kA, 0, 11));
  r.Connect(To(kB, 0, 12));
  r.Connect(To(kA, 0, 13));
  ASSERT_TRUE(r.Emit(kA, 0, {}, log.fn()));
  EXPECT_EQ(log.got, (std::vector<std::string>{"11.0", "13.0"}));
  EXPECT_TRUE(r.Has(kA));
  EXPECT_EQ(r.Len(), 4);
}

TEST(SignalRegistry, EmissionsDeliverToTheirSnapshot) {
  Registry r;
  Log log;
  r.Connect(To(kA, 0, 1));
  const Handle second = r.Connect(To(kA, 0, 2));
  const Handle third = r.Connect(To(kA, 0, 3));
  Handle late{};
  bool first = true;
  log.act[1] = [&] {
    if (!first) return;
    first = false;
    r.Disconnect(third);                    // still gets this emission
    late = r.Connect(To(kA, 0, 4));         // gets only later ones
    EXPECT_EQ(r.Len(), 3);                  // the disconnected one no longer counts
    EXPECT_FALSE(r.Connected(third));
    ASSERT_TRUE(r.Emit(kA, 0, {}, log.fn()));  // nested: no delivery to the disconnected one
  };
  log.act[2] = [&] { r.Disconnect(second); };  // disconnects itself
  ASSERT_TRUE(r.Emit(kA, 0, {}, log.fn()));
  EXPECT_EQ(log.got, (std::vector<std::string>{"1.0", "1.0", "2.0", "4.0", "2.0", "3.0"}));
  EXPECT_NE(late.Index, third.Index);  // no slot was freed during the emission
  EXPECT_NE(late.Index, second.Index);
  // Both were freed in ascending order when the outer emission ended: the highest first.
  EXPECT_EQ(r.Connect(To(kA, 0, 5)).Index, third.Index);
  EXPECT_EQ(r.Connect(To(kA, 0, 6)).Index, second.Index);
  log.got.clear();
  ASSERT_TRUE(r.Emit(kA, 0, {}, log.fn()));
  EXPECT_EQ(log.got, (std::vector<std::string>{"1.0", "4.0", "5.0", "6.0"}));
}

TEST(SignalRegistry, DeliveryResultsEndOrDropConnections) {
  Registry r;
  r.Connect(To(kA, 0, 1));
  r.Connect(To(kA, 0, 2));
  r.Connect(To(kA, 0, 3));
  std::vector<InstanceID> seen;
  auto st = r.Emit(kA, 0, {}, [&](const Conn& c, std::span<const vm::Value>) {
    seen.push_back(c.Dst);
    if (c.Dst == 1) return Delivery{false, {}};  // drop me
    if (c.Dst == 2) return Delivery{true, core::errs::Plain("call depth")};
    return Delivery{};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "call depth");
  EXPECT_EQ(seen, (std::vector<InstanceID>{1, 2}));
  EXPECT_EQ(r.Len(), 2);
}

TEST(SignalRegistry, BulkDrops) {
  Registry r;
  r.Connect(To(kA, 0, 2));             // from 1 to 2
  r.Connect(To(kB, 0, 1));             // from 2 to 1
  const Handle keep = r.Connect(To(kB, 0, 3));
  r.DropInstance(0);
  EXPECT_EQ(r.Len(), 3);
  r.DropInstance(1);
  EXPECT_EQ(r.Len(), 1);
  EXPECT_TRUE(r.Connected(keep));
  EXPECT_FALSE(r.Has(kA));

  // A node's component sources, several types, interleaved with other connections: its
  // slots are freed in ascending order whatever the map's order, so later connections
  // take them back from the highest down.
  Registry n;
  const uint64_t node = 0x0000000500000007ull;
  std::vector<uint32_t> mine;
  for (int i = 0; i < 12; i++) {
    const Handle h = n.Connect(To(Source{1, i % 3 == 2 ? node + 1 : node, uint64_t(100 + i % 4)}, 0, 0));
    if (i % 3 != 2) mine.push_back(h.Index);
  }
  n.DropNode(node);
  EXPECT_EQ(n.Len(), 4);
  std::sort(mine.rbegin(), mine.rend());
  for (uint32_t want : mine) EXPECT_EQ(n.Connect(To(kA, 0, 1)).Index, want);

  EXPECT_EQ(n.Rebind([](Conn& c) {
    c.Method = 7;
    return c.Src.Kind == 0;
  }), 4);
  EXPECT_EQ(n.Len(), int64_t(mine.size()));
  n.Reset();
  EXPECT_EQ(n.Len(), 0);
  EXPECT_FALSE(n.Has(kA));
}

core::rewind::Digest Digest(const Registry& r) {
  core::rewind::Hasher h;
  r.Hash(h);
  return h.Sum();
}

TEST(SignalRegistry, KeyframesAndStaleHandles) {
  Registry r;
  const Handle a = r.Connect(To(kA, 0, 1));
  r.Connect(To(Source{2, 9, 9}, 1, 0));
  r.Disconnect(a);
  State st;
  r.Capture(st);
  const auto before = Digest(r);
  const Handle b = r.Connect(To(kB, 0, 1));
  EXPECT_EQ(b.Index, a.Index);
  EXPECT_EQ(b.Gen, a.Gen + 1);
  EXPECT_FALSE(r.Connected(a));
  r.Disconnect(a);  // stale: nothing
  EXPECT_TRUE(r.Connected(b));
  EXPECT_FALSE(r.Connected(Handle{b.Index, 0}));
  EXPECT_FALSE(r.Connected(Handle{99, 1}));
  r.Restore(st);
  EXPECT_EQ(Digest(r), before);
  EXPECT_FALSE(r.Connected(b));
  EXPECT_EQ(r.Len(), 1);
  EXPECT_GT(st.Size(), 0);
}

}  // namespace
}  // namespace vorn::script::signal
