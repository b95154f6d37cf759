#include "vorn/script/vm/machine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/heap.hpp"

namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;

namespace {

// Whatever a host function does, CallHost hands back an error or nothing and the
// machine takes the next call.
TEST(VmHostCall, ThrowsBecomeFaultsAndTheMachineCarriesOn) {
  const errs::Error plain = errs::Plain("no target");
  const errs::Error fault = vm::NewFault("VNS6004", "node reference is nil");
  struct Case {
    const char* what;
    vm::HostClosure fn;
    errs::Error returned;     // handed back unchanged, when set
    const char* message;      // of the VNS6002 fault, when the function threw
  };
  const Case cases[] = {
      {"returns nothing", [](vm::Machine&, std::span<vm::Value> w) -> errs::Status {
         w[0] = vm::Int(7);
         return {};
       }, {}, nullptr},
      {"returns an error", [&](vm::Machine&, std::span<vm::Value>) -> errs::Status { return std::unexpected(plain); },
       plain, nullptr},
      {"returns a fault", [&](vm::Machine&, std::span<vm::Value>) -> errs::Status { return std::unexpected(fault); },
       fault, nullptr},
      {"throws a panic", [](vm::Machine&, std::span<vm::Value>) -> errs::Status { throw errs::Panic("index 3 of 2"); },
       {}, "native binding panicked: index 3 of 2"},
      {"throws a standard exception",
       [](vm::Machine& m, std::span<vm::Value>) -> errs::Status {
         m.NewString("made before the throw");
         throw std::out_of_range("vector::at");
       },
       {}, "native binding panicked: vector::at"},
      {"throws something else", [](vm::Machine&, std::span<vm::Value>) -> errs::Status { throw 42; }, {},
       "native binding panicked: unknown exception"},
  };
  vm::Machine m;
  const vm::Value kept = m.NewString("kept");
  for (const auto& c : cases) {
    std::array<vm::Value, 1> w{};
    errs::Status st = m.CallHost(c.fn, w);
    if (c.message) {
      ASSERT_FALSE(st) << c.what;
      auto* f = st.error().As<vm::Fault>();
      ASSERT_NE(f, nullptr) << c.what;
      EXPECT_EQ(f->Code, "VNS6002") << c.what;
      EXPECT_EQ(f->Message, c.message) << c.what;
      EXPECT_FALSE(f->Detail.empty()) << c.what;  // the host stack
      EXPECT_TRUE(f->Stack.empty()) << c.what;    // the script stack is the interpreter's to add
    } else if (c.returned) {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error(), c.returned) << c.what;
    } else {
      EXPECT_TRUE(st) << c.what;
      EXPECT_EQ(w[0].Int(), 7);
    }
    // The machine is as usable as before.
    EXPECT_EQ(m.Str(kept).first, "kept") << c.what;
    std::array<vm::Value, 1> again{};
    EXPECT_TRUE(m.CallHost(cases[0].fn, again)) << c.what;
    EXPECT_EQ(again[0].Int(), 7) << c.what;
  }
}

TEST(VmStrings, StaticAndHeapStrings) {
  vm::Machine m;
  EXPECT_TRUE(m.Intern("").IsZero());
  EXPECT_TRUE(m.NewString("").IsZero());
  auto [empty, ok] = m.Str(vm::Value{});
  EXPECT_TRUE(ok);
  EXPECT_EQ(empty, "");

  const vm::Value a = m.Intern("abc");
  EXPECT_EQ(m.Intern("abc"), a);
  EXPECT_EQ(m.Str(a).first, "abc");
  EXPECT_FALSE(m.Str(vm::Value{a.A + 1, 0}).second);  // past the static table

  const vm::Value h = m.NewString("heap");
  EXPECT_EQ(m.Str(h).first, "heap");
  EXPECT_FALSE(m.Str(vm::Value{h.A + 1, 0}).second);  // wrong generation
}

TEST(VmValue, Lanes) {
  vm::Value v = vm::Value{}.WithLane(1, 2.0f).WithLane(6, 3.0f);  // lane 6 is lane 2
  EXPECT_EQ(v.Lane(1), 2.0f);
  EXPECT_EQ(v.Lane(2), 3.0f);
  EXPECT_EQ(v.Lane(0), 0.0f);
  EXPECT_EQ(vm::Float(1.5f).Float(), 1.5f);
  EXPECT_EQ(vm::Int(-3).Int(), -3);
}

TEST(VmFault, TextNamesTheInnermostFrame) {
  vm::Fault f("VNS6004", "node reference is nil");
  EXPECT_EQ(f.Text(), "VNS6004: node reference is nil");
  f.Stack.push_back({"Update", "player.vns", 12});
  f.Stack.push_back({"outer", "main.vns", 3});
  EXPECT_EQ(f.Text(), "VNS6004: node reference is nil (Update at player.vns:12)");
}

}  // namespace

namespace vorn::script::vm {
namespace {

// Marks the listed values as the owner's roots.
struct ListRoots : Roots {
  std::vector<Value> vals;
  std::vector<uint16_t> at;
  void MarkRoots(Marker& mk) override { mk.MarkSlots(vals, at); }
};

TEST(VmHeap, TextViewsSurviveLaterAllocations) {
  Machine m;
  const Value s = m.NewString("short");
  const Value st = m.Intern("static text");
  const std::string_view view = m.Str(s).first;
  const std::string_view sview = m.Str(st).first;
  for (int i = 0; i < 5000; i++) {
    m.NewString("filler " + std::to_string(i));
    m.Intern("static " + std::to_string(i));
  }
  EXPECT_EQ(view, "short");
  EXPECT_EQ(view.data(), m.Str(s).first.data());
  EXPECT_EQ(sview, "static text");
}

// The record table grows by chunks: a record keeps its address while the table grows
// across several chunk boundaries, every index reaches its own record, and records
// dropped by a shrink come back zeroed when the table grows again.
TEST(VmHeap, RecordTableNeverMovesARecord) {
  vm::stable<vm::object> t;
  const size_t n = 5 * vm::stable<vm::object>::kFirst + 7;  // chunks 0..2 and into 3
  std::vector<const vm::object*> at;
  for (size_t i = 0; i < n; i++) {
    vm::object& o = t.emplace_back();
    EXPECT_EQ(o.size, 0) << i;
    o.size = int64_t(i);
    at.push_back(&o);
  }
  for (size_t i = 0; i < n; i++) {
    ASSERT_EQ(&t[i], at[i]) << i;
    ASSERT_EQ(t[i].size, int64_t(i)) << i;
  }
  t.resize(10);
  t.resize(n);
  EXPECT_EQ(t[9].size, 9);
  for (size_t i : {size_t(10), vm::stable<vm::object>::kFirst, n - 1}) {
    EXPECT_EQ(t[i].size, 0) << i;
    EXPECT_EQ(&t[i], at[i]) << i;
  }
}

// Every value of a list is a root.
struct AllRoots : Roots {
  std::vector<Value> vals;
  void MarkRoots(Marker& mk) override {
    for (const Value& v : vals) mk.Mark(v);
  }
};

// Objects made while the table grows across several chunks keep their handles and their
// storage: each handle still names its object, and the text or values behind it (in the
// record's own small block or in memory of its own) have not moved.
TEST(VmHeap, HandlesAndStorageStayPutWhileTheTableGrows) {
  Machine m;
  struct made {
    Value v;
    const void* at;
    std::string text;  // a string's
    std::vector<Value> vals;  // a slice's
  };
  std::vector<made> all;
  const size_t n = 5 * vm::stable<vm::object>::kFirst + 7;  // chunks 0..2 and into 3
  for (size_t i = 0; i < n; i++) {
    switch (i % 4) {
      case 0:
      case 1: {
        // Short texts sit in the small block, long ones in a buffer of their own.
        std::string t = (i % 4 == 0 ? "s" : std::string(40, 'l')) + std::to_string(i);
        const Value v = m.NewString(t);
        all.push_back({v, m.Str(v).first.data(), std::move(t), {}});
        break;
      }
      default: {
        // Two values fit the small block; five do not.
        std::vector<Value> vals(i % 4 == 2 ? 2 : 5, Int(int64_t(i)));
        const Value v = m.MakeSlice(1, 0, vals);
        all.push_back({v, m.SliceData(v).Data.data(), {}, std::move(vals)});
      }
    }
  }
  EXPECT_EQ(m.Stats().HeapObjects, int64_t(n));
  for (size_t i = 0; i < n; i++) {
    const made& x = all[i];
    if (!x.text.empty()) {
      ASSERT_TRUE(m.Str(x.v).second) << i;
      EXPECT_EQ(m.Str(x.v).first, x.text) << i;
      EXPECT_EQ(m.Str(x.v).first.data(), x.at) << i;
    } else {
      const auto d = m.SliceData(x.v);
      ASSERT_TRUE(d.Ok) << i;
      EXPECT_EQ(static_cast<const void*>(d.Data.data()), x.at) << i;
      EXPECT_TRUE(std::equal(d.Data.begin(), d.Data.end(), x.vals.begin(), x.vals.end())) << i;
    }
  }
  EXPECT_EQ(m.ValidateHeap(), "");
}

// A collection's freed records are what the next objects take, before the table grows
// at all; the survivors keep their handles and storage, and the dropped handles stay
// stale under the new objects.
TEST(VmHeap, FreedRecordsAreReusedBeforeTheTableGrows) {
  Machine m;
  const size_t n = 3 * vm::stable<vm::object>::kFirst;
  AllRoots roots;
  std::vector<Value> dropped;
  std::vector<const char*> keptAt;
  for (size_t i = 0; i < n; i++) {
    const Value v = m.NewString("text " + std::to_string(i));
    if (i % 3 == 0) {
      roots.vals.push_back(v);
      keptAt.push_back(m.Str(v).first.data());
    } else {
      dropped.push_back(v);
    }
  }
  ASSERT_TRUE(m.Collect(&roots));
  EXPECT_EQ(m.ValidateHeap(), "");
  EXPECT_EQ(m.Stats().HeapObjects, int64_t(roots.vals.size()));

  std::set<uint64_t> freed;
  for (const Value& v : dropped) freed.insert(v.A >> 32);
  std::set<uint64_t> taken;
  for (size_t k = 0; k < dropped.size(); k++) {
    const Value v = m.NewString("again " + std::to_string(k));
    const uint64_t i = v.A >> 32;
    EXPECT_TRUE(freed.contains(i)) << "object " << k << " took record " << i;
    EXPECT_TRUE(taken.insert(i).second) << "record " << i << " handed out twice";
  }
  EXPECT_EQ(taken, freed);
  // With the free list empty the table grows by one record past its old end.
  EXPECT_EQ(m.NewString("past the end").A >> 32, n);
  for (const Value& v : dropped) EXPECT_FALSE(m.Str(v).second);
  for (size_t k = 0; k < roots.vals.size(); k++) {
    ASSERT_TRUE(m.Str(roots.vals[k]).second) << k;
    EXPECT_EQ(m.Str(roots.vals[k]).first, "text " + std::to_string(3 * k));
    EXPECT_EQ(m.Str(roots.vals[k]).first.data(), keptAt[k]) << k;
  }
  EXPECT_EQ(m.ValidateHeap(), "");
}

// The validator finds a broken record: here one counted live twice over.
TEST(VmHeap, ValidateReportsABrokenHeap) {
  vm::Heap h;
  EXPECT_EQ(h.Validate(), "");
  const Value a = h.newString("one");
  h.newSlice(2, 0b1, 3);
  EXPECT_EQ(h.Validate(), "");
  h.live++;
  EXPECT_NE(h.Validate(), "");
  h.live--;
  h.free.push_back(uint32_t(a.A >> 32));
  EXPECT_NE(h.Validate(), "");
}

// Chunks of a huge page and more come from the system aligned to one (and so can be
// backed by huge pages); they too start zeroed and never move.
TEST(VmHeap, LargeChunksAreHugePageAlignedAndZeroed) {
  vm::stable<vm::hdr> t;
  constexpr unsigned kHuge = vm::StableHugeFrom(vm::stable<vm::hdr>::kFirst * sizeof(vm::hdr));
  const size_t first = ((size_t(1) << kHuge) - 1) * vm::stable<vm::hdr>::kFirst;  // its first record
  const size_t n = first + 3 * vm::stable<vm::hdr>::kFirst;
  std::vector<const vm::hdr*> at;
  for (size_t i = 0; i < n; i++) {
    vm::hdr& h = t.emplace_back();
    ASSERT_EQ(h.gen, 0u) << i;
    h.gen = uint32_t(i + 1);
    at.push_back(&h);
  }
  EXPECT_EQ(t.Chunks(), kHuge + 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&t[first]) % vm::kStableHugePage, 0u);
  for (size_t i = 0; i < n; i += 997) {
    EXPECT_EQ(&t[i], at[i]) << i;
    EXPECT_EQ(t[i].gen, uint32_t(i + 1)) << i;
  }
  EXPECT_EQ(t.Validate(), "");
}

TEST(VmHeap, CollectionFreesWhatNoRootReaches) {
  Machine m;
  ListRoots roots;
  const Value kept = m.NewString("kept");
  const Value lost = m.NewString("lost");
  // A slice whose column 1 holds traced references and column 0 does not.
  const Value inner = m.NewString("inner"), untraced = m.NewString("untraced");
  const Value sl = m.MakeSlice(2, 0b10, std::vector<Value>{untraced, inner});
  roots.vals = {Int(0), kept, sl};
  roots.at = {1, 2, 9};  // 9 is past the end: skipped
  const int64_t before = m.Stats().HeapBytes;
  ASSERT_TRUE(m.Collect(&roots));
  EXPECT_TRUE(m.Str(kept).second);
  EXPECT_TRUE(m.Str(inner).second);
  EXPECT_FALSE(m.Str(lost).second);
  EXPECT_FALSE(m.Str(untraced).second);
  EXPECT_EQ(m.Stats().HeapObjects, 3);
  EXPECT_EQ(m.Stats().HeapBytes, before - (4 + 32) - (8 + 32));
  EXPECT_EQ(m.Stats().GCRuns, 1u);
  EXPECT_EQ(m.Since(), 0);
  // The freed records are reused under a new generation: the old values stay stale.
  const Value again = m.NewString("lost");
  EXPECT_EQ(again.A >> 32, untraced.A >> 32);  // last freed, first reused
  EXPECT_NE(again, untraced);
  EXPECT_FALSE(m.Str(untraced).second);
  EXPECT_FALSE(m.Str(lost).second);
  EXPECT_FALSE(m.SliceData(untraced).Ok);
}

TEST(VmHeap, MaybeCollectWaitsForTheThreshold) {
  Machine m(Options{.GCThreshold = 1000});
  m.NewString(std::string(500, 'a'));
  EXPECT_FALSE(m.MaybeCollect(nullptr));
  m.NewString(std::string(500, 'a'));
  EXPECT_TRUE(m.MaybeCollect(nullptr));
  EXPECT_EQ(m.Stats().HeapObjects, 0);
}

TEST(VmHeap, HostStringsReuseRecentTexts) {
  Machine m;
  const Value first = m.HostString("name");
  for (int i = 0; i < 19; i++) EXPECT_EQ(m.HostString("name"), first);
  EXPECT_EQ(m.Stats().HeapObjects, 1);
  EXPECT_TRUE(m.HostString("").IsZero());

  // 16 more texts fill the ring; the 16th overwrites slot 0, which held "name".
  std::vector<Value> vs;
  for (int i = 0; i < 16; i++) vs.push_back(m.HostString("t" + std::to_string(i)));
  EXPECT_EQ(m.HostString("t1"), vs[1]);
  EXPECT_NE(m.HostString("name"), first);
  // A freed ring entry is not handed out again.
  m.Collect(nullptr);
  const Value t5 = m.HostString("t5");
  EXPECT_NE(t5, vs[5]);
  EXPECT_TRUE(m.Str(t5).second);
}

TEST(VmHeap, Slices) {
  Machine m;
  const std::vector<Value> seven = {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7)};
  const Value s = m.MakeSlice(3, 0, seven);
  EXPECT_EQ(s.Len(), 2);
  auto d = m.SliceData(s);
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Width, 3);
  ASSERT_EQ(d.Data.size(), 6u);
  EXPECT_EQ(d.Data[5], Int(6));
  // A shorter value over the same storage sees only its own length.
  EXPECT_EQ(m.SliceData(Value{s.A, 1}).Data.size(), 3u);
  EXPECT_EQ(m.SliceData(Value{s.A, uint64_t(1) << 62}).Data.size(), 6u);

  const Value e = m.MakeSlice(0, 0, {});
  EXPECT_NE(e.A, 0u);
  EXPECT_EQ(e.Len(), 0);
  EXPECT_EQ(m.SliceData(e).Width, 1);
  EXPECT_TRUE(m.SliceData(Value{}).Ok);
  EXPECT_FALSE(m.SliceData(m.NewString("x")).Ok);
  EXPECT_EQ(m.Stats().HeapBytes, (16 * 3 * 2 + 48) + (16 + 48) + (1 + 32));
}

TEST(VmMachine, DefaultsAndFreshCounters) {
  Machine m;
  const Options& o = m.Options();
  EXPECT_EQ(o.MaxCallDepth, 256);
  EXPECT_EQ(o.Budget, 1000000u);
  EXPECT_EQ(o.InitialStack, 4096);
  EXPECT_EQ(o.GCThreshold, 1048576);
  EXPECT_EQ(o.MaxHeap, kDefaultMaxHeap);
  const Stats s = m.Stats();
  EXPECT_EQ(s.Instructions + s.Calls + s.HostCalls + s.Faults + s.GCRuns, 0u);
  EXPECT_EQ(s.HeapObjects, 0);
  EXPECT_EQ(Machine(Options{.Budget = 7, .MaxHeap = -1}).Options().Budget, 7u);
}

}  // namespace
}  // namespace vorn::script::vm
