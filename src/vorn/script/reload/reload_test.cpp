/*
 * Checks what Build decides about two hand-made programs, how migrate moves slot values along that
 * plan, and which calls Apply makes on a runtime. The small builders fill in field, script, module
 * and program descriptions directly, so no script source is compiled. The plan tests compare an
 * old and a new Program and inspect the resulting types and warnings; the first one also runs a
 * Converter over slot vectors. For Apply, a fake runtime and its swap append to one shared list of
 * calls, so the test can compare the order of the steps as well as the report.
 */
#include "vorn/script/reload/reload.hpp"

#include <gtest/gtest.h>

#include "vorn/script/signal/registry.hpp"

namespace vorn::script::reload {
namespace {

namespace bc = bytecode;
namespace errs = core::errs;
using vm::Value;

// The slot is where the field's window starts and slots is its width. Callers lay the windows out
// themselves, from slot 1 on and without overlap; a wider field pushes the next one back, as stats
// at 4 with 3 slots puts hist at 7.
bc::FieldDef Field(std::string name, std::string type, uint16_t slot, uint8_t slots = 1,
                   std::vector<std::string> former = {}) {
  bc::FieldDef f;
  f.Name = std::move(name);
  f.Type = std::move(type);
  f.Slot = slot;
  f.Slots = slots;
  f.Former = std::move(former);
  return f;
}

bc::ScriptDef Script(std::string name, std::vector<bc::FieldDef> fields, std::vector<std::string> former = {}) {
  bc::ScriptDef s;
  s.FullName = std::move(name);
  s.Former = std::move(former);
  s.Fields = std::move(fields);
  s.Slots = 1;
  // The window has to reach past the furthest field, whatever the order of the list: a field at
  // slot 8 of width 1 gives 9. A script without fields keeps the 1 set above.
  for (const auto& f : s.Fields) s.Slots = uint16_t(std::max<int>(s.Slots, f.Slot + f.Slots));
  return s;
}

// Gives its packages one hash made from hashSeed, so two programs built with the same seed count
// as unchanged whatever their modules contain. A test that wants a change passes another seed or
// edits Hashes afterwards.
Program Prog(uint64_t id, std::vector<bc::Module> mods, uint8_t hashSeed = 0) {
  Program p;
  p.ID = id;
  for (auto& m : mods) {
    bc::Hash h{};
    h[0] = hashSeed;
    // Copied out first, because m is moved from below while the name is still needed as the key.
    const std::string pkg = m.Package;
    p.Hashes[pkg] = h;
    p.Modules[pkg] = std::make_shared<const bc::Module>(std::move(m));
  }
  return p;
}

bc::Module Mod(std::string pkg, std::vector<bc::ScriptDef> scripts, std::vector<bc::EnumDef> enums = {},
               std::vector<bc::StructDef> structs = {}) {
  bc::Module m = bc::NewModule(std::move(pkg));
  m.Scripts = std::move(scripts);
  m.Enums = std::move(enums);
  m.Structs = std::move(structs);
  return m;
}

// Keeps the order of the plan's diagnostics, so comparing the result also pins the order in which
// Build reports.
std::vector<std::string> Warnings(const Plan& p) {
  std::vector<std::string> out;
  for (const auto& d : p.Diags) out.push_back(d.Message);
  return out;
}

// The fields cover one kind of change each or nearly so: speed changes type, title becomes name,
// the modes use a reordered enum, stats gains a member and swaps the other two, hist holds that
// struct in a slice, and gone and fresh exist on one side alone.
TEST(Reload, FieldsMoveByNameFormerNameAndLayout) {
  const bc::EnumDef oldMode{"game.Mode", {"Idle", "Run", "Jump"}};
  const bc::EnumDef newMode{"game.Mode", {"Swim", "Idle", "Run"}};  // a member in front; Jump gone
  const bc::StructDef oldStats{"game.Stats", 2, {{"hp", "int", 0, 1}, {"mp", "int", 1, 1}}};
  const bc::StructDef newStats{"game.Stats", 3, {{"mp", "int", 0, 1}, {"armor", "int", 1, 1}, {"hp", "int", 2, 1}}};
  Program from = Prog(3, {Mod("game", {Script("game.P", {Field("speed", "int", 1), Field("title", "string", 2),
                                                          Field("mode", "enum:game.Mode", 3),
                                                          Field("stats", "struct:game.Stats", 4, 2),
                                                          Field("hist", "[]struct:game.Stats", 6),
                                                          Field("mode2", "enum:game.Mode", 7),
                                                          Field("gone", "int", 8)})},
                                           {oldMode}, {oldStats})});
  Program to = Prog(4, {Mod("game", {Script("game.P", {Field("speed", "float", 1), Field("name", "string", 2, 1, {"title"}),
                                                        Field("mode", "enum:game.Mode", 3),
                                                        Field("stats", "struct:game.Stats", 4, 3),
                                                        Field("hist", "[]struct:game.Stats", 7),
                                                        Field("mode2", "enum:game.Mode", 8),
                                                        Field("fresh", "int", 9)})},
                                         {newMode}, {newStats})},
                    1);
  auto plan = Build(from, to);
  ASSERT_TRUE(plan) << plan.error().Text();
  ASSERT_EQ(plan->Types.size(), 1u);
  const TypeChange& tc = plan->Types[0];
  EXPECT_TRUE(tc.Changed);
  EXPECT_EQ(tc.Reset, (std::vector<std::string>{"speed"}));
  EXPECT_EQ(tc.Removed, (std::vector<std::string>{"gone"}));
  EXPECT_EQ(Warnings(*plan), (std::vector<std::string>{"field game.P.speed changed from int to float, reset to its default"}));
  // In new order these are speed, name, mode, stats, hist and mode2. speed is listed although it
  // resets, so index 1 is the renamed title.
  ASSERT_EQ(tc.Fields.size(), 6u);  // "fresh" has no counterpart
  EXPECT_EQ(tc.Fields[1].Conv, Conversion::ConvCopy);
  EXPECT_EQ(tc.Fields[2].Conv, Conversion::ConvEnum);
  EXPECT_EQ(tc.Fields[3].Conv, Conversion::ConvStruct);
  EXPECT_EQ(tc.Fields[4].Conv, Conversion::ConvSlice);

  vm::Machine m;
  const Value title = m.NewString("hero");
  // Width 2 makes this two elements: hp 1 with mp 2, and hp 3 with mp 4.
  const Value hist = m.MakeSlice(2, 0, std::vector<Value>{vm::Int(1), vm::Int(2), vm::Int(3), vm::Int(4)});
  std::vector<Value> oldSlots = {Value{}, vm::Int(5), title, vm::Int(1) /* Run */, vm::Int(10), vm::Int(20), hist,
                                 vm::Int(2) /* Jump */, vm::Int(7)};
  // The new defaults: armor 99 inside stats, everything else recognisable.
  std::vector<Value> newSlots = {Value{}, vm::Float(1.5f), Value{}, Value{}, vm::Int(0), vm::Int(99), vm::Int(0),
                                 Value{}, vm::Int(0), vm::Int(42)};
  Converter c(m, plan->FromLayout(), plan->ToLayout());
  // The count is of whole fields that had a counterpart. fresh stays at 42 without being counted,
  // and armor keeping its default does not count either, since stats as a whole converted.
  EXPECT_EQ(plan->migrate(c, "game.P", oldSlots, newSlots), 2);  // speed reset, mode2's Jump is gone
  EXPECT_EQ(newSlots[1], vm::Float(1.5f));
  EXPECT_EQ(newSlots[2], title);
  // A plain copy would have left 1, which means Idle in the new enum.
  EXPECT_EQ(newSlots[3], vm::Int(2));  // Run is member 2 now
  EXPECT_EQ(newSlots[4], vm::Int(20));  // mp
  EXPECT_EQ(newSlots[5], vm::Int(99));  // armor keeps its default
  EXPECT_EQ(newSlots[6], vm::Int(10));  // hp
  EXPECT_EQ(newSlots[8], vm::Int(0));   // mode2 reset
  EXPECT_EQ(newSlots[9], vm::Int(42));
  // The elements now read mp, armor, hp, so the first one goes from 1, 2 to 2, 0, 1.
  auto d = m.SliceData(newSlots[7]);
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Width, 3);
  // Inside slices a new struct field starts at zero, not at its default.
  EXPECT_EQ(std::vector<Value>(d.Data.begin(), d.Data.end()),
            (std::vector<Value>{vm::Int(2), vm::Int(0), vm::Int(1), vm::Int(4), vm::Int(0), vm::Int(3)}));
}

TEST(Reload, ScriptsRenamedRemovedAndUnchanged) {
  Program from = Prog(1, {Mod("game/a", {Script("game/a.Old", {Field("x", "int", 1)})}),
                          Mod("game/b", {Script("game/b.Same", {}), Script("game/b.Zed", {}), Script("game/b.Gone", {})})});
  Program to = Prog(2, {Mod("game/a", {Script("game/a.New", {Field("x", "int", 1)}, {"game/a.Old"})}),
                        Mod("game/b", {Script("game/b.Same", {})})});
  to.Hashes["game/a"][0] = 9;  // game/a changed, game/b kept its hash
  auto plan = Build(from, to);
  ASSERT_TRUE(plan);
  // Removed scripts get no entry here; Zed and Gone show up in the warnings instead.
  ASSERT_EQ(plan->Types.size(), 2u);
  EXPECT_EQ(plan->Types[0].Name, "game/a.New");
  ASSERT_NE(plan->Types[0].Old, nullptr);
  EXPECT_EQ(plan->Types[0].Old->FullName, "game/a.Old");
  EXPECT_TRUE(plan->changed("game/a.New"));
  EXPECT_FALSE(plan->changed("game/b.Same"));
  EXPECT_TRUE(plan->changed("game/c.Unknown"));
  // Zed stands before Gone in the module, yet Gone is reported first: the order follows the names.
  EXPECT_EQ(Warnings(*plan), (std::vector<std::string>{"script game/b.Gone was removed, its instances stop",
                                                       "script game/b.Zed was removed, its instances stop"}));

  Program bad = Prog(3, {Mod("game/a", {Script("game/a.Old", {Field("x", "int(", 1)})})});
  auto fail = Build(from, bad);
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().Text(), "script game/a.Old field x has a malformed type");
}

TEST(Reload, ReportLine) {
  // The values follow the member order of Report, so a member added in the middle would shift
  // them. 1534000 ns is 1.534 ms and prints as 1.5; the 999 ns below prints as 0.0.
  Report r{3, 4, 12, 1, 0, 0, 2, std::chrono::nanoseconds(1534000)};
  EXPECT_EQ(r.String(), "Hot reload 3 \u2192 4: 12 migrated, 1 reset, 0 coroutines canceled, 2 handlers disconnected, 1.5 ms");
  r.Stopped = 2;
  r.Elapsed = std::chrono::nanoseconds(999);
  EXPECT_EQ(r.String(),
            "Hot reload 3 \u2192 4: 12 migrated, 1 reset, 2 stopped, 0 coroutines canceled, 2 handlers disconnected, 0.0 ms");
}

// A runtime that records what the reload asks of it.
struct FakeRuntime : Target {
  // Holds a plain pointer to the runtime that made it and must not outlive it. BeginSwap sets the
  // pointer after construction, before a method can run.
  struct FakeSwap : Swap {
    FakeRuntime* rt;
    errs::Status LoadModules(std::span<const std::shared_ptr<const bc::Module>> mods) override {
      rt->calls.push_back("load " + std::to_string(mods.size()));
      // The call is recorded before the failure, so the list shows the attempt too.
      if (rt->failLoad) return std::unexpected(errs::Plain("module game failed verification: x"));
      return {};
    }
    errs::Result<Migration> Migrate(const Carry& carry) override {
      rt->calls.push_back("migrate");
      // Slot 1 holds the old int 5 and the new float default. As speed went from int to float,
      // carry resets it and returns 1, which becomes Carried and then the report's Reset.
      std::vector<Value> o = {Value{}, vm::Int(5)}, n = {Value{}, vm::Float(1)};
      return Migration{1, carry("game.P", "game.P", o, n), 1};
    }
    errs::Result<std::vector<vm::InstanceID>> Commit(uint64_t gen,
                                                    const std::function<bool(std::string_view)>& changed) override {
      // Asks the predicate passed in by Apply about a script of the plan, so the recorded text
      // shows whether it answers from that plan.
      rt->calls.push_back("commit " + std::to_string(gen) + (changed("game.P") ? " changed" : ""));
      return std::vector<vm::InstanceID>{7};
    }
    void Abort() override { rt->calls.push_back("abort"); }
  };
  std::vector<std::string> calls;
  bool failLoad = false;
  vm::Machine m;
  signal::Registry sig;

  std::unique_ptr<Swap> BeginSwap(schema::Registry*) override {
    auto s = std::make_unique<FakeSwap>();
    s->rt = this;
    return s;
  }
  vm::Machine* Machine() override { return &m; }
  int CancelChanged(const std::function<bool(std::string_view)>&) override {
    calls.push_back("cancel");
    return 3;
  }
  signal::Registry* Signals() override { return &sig; }
  // A test picks the outcome through Dst: 2 is refused, other values are accepted.
  bool Rebind(signal::Conn& c) override { return c.Dst != 2; }
  // Needs at least one ID, which the list returned by Commit provides.
  void CallReloaded(std::span<const vm::InstanceID> ids) override { calls.push_back("reloaded " + std::to_string(ids[0])); }
};

TEST(Reload, ApplyDrivesTheSwapOrAbandonsIt) {
  Program from = Prog(3, {Mod("game", {Script("game.P", {Field("speed", "int", 1)})})});
  Program to = Prog(4, {Mod("game", {Script("game.P", {Field("speed", "float", 1)})})}, 1);
  auto plan = Build(from, to);
  ASSERT_TRUE(plan);

  FakeRuntime rt;
  signal::Conn c;
  c.Dst = 2;
  rt.sig.Connect(c);
  auto [rep, err] = Apply(rt, nullptr, *plan);
  EXPECT_FALSE(err) << err.Text();
  // The order matters: coroutines are canceled after the commit, and Reloaded runs last, for the
  // instance that Commit named.
  EXPECT_EQ(rt.calls, (std::vector<std::string>{"load 1", "migrate", "commit 4 changed", "cancel", "reloaded 7"}));
  EXPECT_EQ(rep.Migrated, 1);
  EXPECT_EQ(rep.Reset, 1);  // speed changed kind
  EXPECT_EQ(rep.Stopped, 1);
  EXPECT_EQ(rep.Canceled, 3);
  EXPECT_EQ(rep.Disconnected, 1);
  EXPECT_GT(rep.Elapsed.count(), 0);

  FakeRuntime bad;
  bad.failLoad = true;
  auto [rep2, err2] = Apply(bad, nullptr, *plan);
  ASSERT_TRUE(err2);
  EXPECT_EQ(err2.Text(), "module game failed verification: x");
  // A failed load leads straight to the abort; migrate, commit and the steps after the swap do not
  // run.
  EXPECT_EQ(bad.calls, (std::vector<std::string>{"load 1", "abort"}));
  EXPECT_EQ(rep2.From, 3u);
  EXPECT_EQ(rep2.To, 4u);
  EXPECT_EQ(rep2.Migrated + rep2.Canceled + rep2.Disconnected, 0);
}

}  // namespace
}  // namespace vorn::script::reload
