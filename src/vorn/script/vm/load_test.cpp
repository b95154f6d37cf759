/*
 * Builds small modules by hand and checks what Load and Link accept, refuse and bind. ModA offers
 * a script and package functions, and the records of ModB refer to them. The tests edit fresh
 * copies of these modules to break one thing at a time, or run the linked code and look at its
 * results. Many compare whole error texts, so new wording in the loader has to be repeated here.
 */
#include <map>

#include "vorn/script/vm/harness_test.hpp"

namespace vorn::script::vm {
namespace {

using namespace testing;
namespace errs = core::errs;

// A function that returns at once with no result. It gets at least one register, so 0 parameters
// give 1 and 2 give 2.
bc::Function Ret0(std::string name, int params = 0, FnOpts o = {}) {
  return Fn(std::move(name), params, 0, std::max(params, 1), [](vasm::Builder& b) { b.ABC(O::RET, 0, 0, 0); }, o);
}

// Package game/a: script Target with fields hp (int) and tag (string), signal Hit(int,
// int), methods Update(dt), Damage(n) (adds n to hp) and OnHit(a, b).
bc::Module ModA() {
  // Function order matters: Update is 0, Damage 1, OnHit 2, Clamp 3 and Hello 4. The script refers
  // to Update by index, and other tests replace or edit functions by these numbers.
  bc::Module m = bc::NewModule("game/a");
  bc::ScriptDef s;
  s.FullName = "game/a.Target";
  s.Slots = 3;
  // tag is a string in slot 2, so that slot has to be listed as a root; hp in slot 1 is a plain
  // int and is not.
  s.HeapSlots = {2};
  s.Fields = {{"hp", {}, "int", 1, 1, false, false, {}, false, {}},
              {"tag", {}, "string", 2, 1, false, false, {}, false, {}}};
  // The final 2 is the signal's width: two ints of one slot each, which is what OnHit takes.
  s.Signals = {{"Hit", {TR("int"), TR("int")}, 2}};
  s.Update = 0;
  m.Scripts = {s};
  m.Functions.push_back(Ret0("Target.Update", 1, {.Script = 0}));
  // n arrives in register 0. Field slot 1, hp, is read into register 1, increased by n and stored
  // back.
  m.Functions.push_back(Fn("Target.Damage", 1, 0, 2, [](vasm::Builder& b) {
    b.ABx(O::GETSF, 1, 1);
    b.ABC(O::ADDI, 1, 1, 0);
    b.ABx(O::SETSF, 1, 1);
    b.ABC(O::RET, 0, 0, 0);
  }, {.Script = 0}));
  m.Functions.push_back(Ret0("Target.OnHit", 2, {.Script = 0}));
  // Returns its argument unchanged, which lets LaterModulesWin tell it from the replacement that
  // adds one.
  m.Functions.push_back(Fn("Clamp", 1, 1, 1, [](vasm::Builder& b) { b.ABC(O::RET, 0, 1, 0); }));
  m.Functions.push_back(Fn("Hello", 0, 1, 1, [](vasm::Builder& b) {
    b.ABx(O::LOADK, 0, b.Const(bc::StringK("hello")));
    b.ABC(O::RET, 0, 1, 0);
  }));
  return m;
}

// Package game/b: script User reaching Target through a reference, and a package
// function calling game/a.Clamp.
bc::Module ModB() {
  bc::Module m = bc::NewModule("game/b");
  bc::ScriptDef s;
  s.FullName = "game/b.User";
  s.Slots = 1;
  m.Scripts = {s};
  // The leading 0 in the field and method records below is an index into this list.
  m.ScriptRefs = {"game/a.Target"};
  m.XFields = {{0, "hp", "int", 1}};
  m.XMethods = {{0, "Damage", 1, 0}};
  // Source and target are both Target: a module can record a connection between scripts it does
  // not define.
  m.Connects = {{"game/a.Target", "Hit", "game/a.Target", "OnHit"}};
  m.Externs = {{"game/a", "Clamp", 1, 1}};
  // poke(ref): ref.Damage(5); return ref.hp
  m.Functions.push_back(Fn("User.poke", 1, 1, 3, [](vasm::Builder& b) {
    // The call window starts at register 1 with the reference, followed by the argument 5.
    // Register 0 keeps the reference for the field read after the call.
    b.ABC(O::MOVE, 1, 0, 0);
    b.AsBx(O::LOADI, 2, 5);
    b.ABx(O::CALLR, 1, 0);
    b.ABC(O::GETXF, 1, 0, 0);
    b.ABC(O::RET, 1, 1, 0);
  }, {.Script = 0}));
  m.Functions.push_back(Fn("clamp", 1, 1, 1, [](vasm::Builder& b) {
    b.ABx(O::CALLX, 0, 0);
    b.ABC(O::RET, 0, 1, 0);
  }));
  m.Functions.push_back(Fn("Hello", 0, 1, 1, [](vasm::Builder& b) {
    // Both loads go to register 0, so the first result is lost. The function serves for its
    // constant table, which StringConstantsAreSharedStatics reads.
    b.ABx(O::LOADK, 0, b.Const(bc::StringK("hello")));
    b.ABx(O::LOADK, 0, b.Const(bc::StringK("")));
    b.ABC(O::RET, 0, 1, 0);
  }));
  return m;
}

// Gives the first error of loading and linking, or an empty text when both succeed. The prefix
// "load: " tells a Load failure from a Link failure. No resolver is passed, so the modules must
// not import host functions.
std::string LinkError(const std::vector<bc::Module>& srcs) {
  Machine m;
  std::vector<Module*> mods;
  for (const auto& s : srcs) {
    auto r = m.Load(s, {});
    if (!r) return "load: " + r.error().Text();
    mods.push_back(*r);
  }
  auto st = m.Link(mods);
  return st ? "" : st.error().Text();
}

TEST(VmLoad, ImportsResolveOrTheLoadFails) {
  bc::Module src = bc::NewModule("game/t");
  // One int in and one int out share a window of a single slot.
  src.Imports = {{"t", "twice", abi::Sig(TR("int"), {TR("int")})}};
  src.Functions.push_back(Fn("f", 1, 1, 2, [](vasm::Builder& b) {
    b.ABx(O::LOADK, 1, b.Const(bc::StringK("only if loaded")));
    b.ABx(O::CALLH, 0, 0);
    b.ABC(O::RET, 0, 1, 0);
  }));
  Machine m;
  // Has no entries, so the import cannot be found.
  Hosts none;
  auto r = m.Load(src, none.resolver());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "module game/t imports unknown host function t.twice (int) int");

  Hosts wide;
  // Claims 2 slots where the signature needs 1. The function itself is never run.
  wide.Add("t.twice", [](Machine&, std::span<Value>) -> errs::Status { return {}; }, 2);
  r = m.Load(src, wide.resolver());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "module game/t imports host function t.twice (int) int with a window of 1 slots, the host uses 2");

  bc::Module bad = src;
  // One parameter cannot fit in zero registers. The resolver is still the one with the wrong
  // window, so getting a verification error shows that verification comes before the imports.
  bad.Functions[0].Registers = 0;
  r = m.Load(bad, wide.resolver());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("module game/t failed verification: module game/t: ")) << r.error().Text();

  Hosts ok;
  // The result replaces the argument in the same slot, so 4 comes back as 8.
  ok.Add("t.twice", [](Machine&, std::span<Value> w) -> errs::Status {
    w[0] = Int(w[0].Int() * 2);
    return {};
  }, 1);
  r = m.Load(src, ok.resolver());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*m.Call(&(*r)->Funcs[0], std::vector<Value>{Int(4)}))[0], Int(8));
}

TEST(VmLoad, StringConstantsAreSharedStatics) {
  Machine m;
  auto mods = LoadAll(m, {ModA(), ModB()});
  const Func* a = mods[0]->Func("Hello");
  const Func* b = mods[1]->Func("Hello");
  // Equal Values mean the same static entry, not just the same text, although the modules were
  // loaded separately.
  EXPECT_EQ(a->consts[0], b->consts[0]);
  EXPECT_EQ(a->consts[0], m.Intern("hello"));
  EXPECT_TRUE(b->consts[1].IsZero());
}

TEST(VmLink, Failures) {
  struct Case {
    const char* what;
    std::function<void(bc::Module& a, bc::Module& b)> edit;
    const char* want;
  };
  // The first case changes nothing and must link, which shows that the other failures come from
  // their edits. The last one is already refused by Load, hence its prefix.
  const Case cases[] = {
      {"sound", [](bc::Module&, bc::Module&) {}, ""},
      {"missing package", [](bc::Module&, bc::Module& b) { b.Externs[0].Package = "game/c"; },
       "game/b calls game/c.Clamp, but package game/c is not loaded"},
      {"extern names a method", [](bc::Module&, bc::Module& b) { b.Externs[0].Name = "Target.OnHit"; },
       "game/b calls game/a.Target.OnHit, which is not a package function"},
      {"extern with a stale signature", [](bc::Module&, bc::Module& b) { b.Externs[0].Results = 0; },
       "game/b calls game/a.Clamp with a stale signature"},
      {"script not loaded", [](bc::Module&, bc::Module& b) { b.ScriptRefs[0] = "game/a.Gone"; },
       "game/b refers to script game/a.Gone, which is not loaded"},
      {"field type changed", [](bc::Module&, bc::Module& b) { b.XFields[0].Type = "float"; },
       "game/b uses field game/a.Target.hp with a stale layout"},
      {"method is a life-cycle method", [](bc::Module&, bc::Module& b) { b.XMethods[0].Name = "Update"; },
       "game/b calls game/a.Target.Update through a ScriptRef, but it is missing, a lifecycle method, a coroutine or has "
       "another signature"},
      {"method signature changed", [](bc::Module&, bc::Module& b) { b.XMethods[0].Results = 1; },
       "game/b calls game/a.Target.Damage through a ScriptRef, but it is missing, a lifecycle method, a coroutine or has "
       "another signature"},
      {"no such signal", [](bc::Module&, bc::Module& b) { b.Connects[0].Signal = "Died"; },
       "game/b connects to signal game/a.Target.Died, which does not exist"},
      {"handler of the wrong width", [](bc::Module& a, bc::Module&) { a.Functions[2].Params = 1; },
       "game/b connects game/a.Target.Hit to game/a.Target.OnHit, which cannot handle it"},
      {"heap field not a root", [](bc::Module& a, bc::Module&) { a.Scripts[0].HeapSlots.clear(); },
       "load: module game/a failed verification: module game/a: script game/a.Target field tag is a heap value but "
       "slot 2 is not a GC root"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one edit cannot reach the next.
    bc::Module a = ModA(), b = ModB();
    c.edit(a, b);
    EXPECT_EQ(LinkError({a, b}), c.want) << c.what;
  }
}

TEST(VmLink, LaterModulesWin) {
  // A second game/a whose Clamp adds one, and whose Target (same full name) has hp at
  // another slot: every record binds to the later one.
  bc::Module a2 = ModA();
  a2.Functions[3] = Fn("Clamp", 1, 1, 2, [](vasm::Builder& b) {
    b.AsBx(O::LOADI, 1, 1);
    b.ABC(O::ADDI, 0, 0, 1);
    b.ABC(O::RET, 0, 1, 0);
  });
  // The fields trade places: tag is now in slot 1 and hp in slot 2.
  a2.Scripts[0].Fields = {{"tag", {}, "string", 1, 1, false, false, {}, false, {}},
                          {"hp", {}, "int", 2, 1, false, false, {}, false, {}}};
  // The root has to follow tag to its new slot, or verification would refuse the module.
  a2.Scripts[0].HeapSlots = {1};
  Machine m;
  // The new module comes last, after the one that refers to it, so binding cannot depend on the
  // target being listed first.
  auto mods = LoadAll(m, {ModA(), ModB(), a2});
  // The first Clamp would give 4; 5 shows that the later one was called.
  EXPECT_EQ((*m.Call(mods[1]->Func("clamp"), std::vector<Value>{Int(4)}))[0], Int(5));
  EXPECT_EQ(mods[1]->Connects()[0].Handler, mods[2]->Func("Target.OnHit"));
  EXPECT_EQ(mods[1]->Connects()[0].Signal, 0);
  EXPECT_EQ(mods[1]->Connects()[0].SignalName, "Hit");
}

// Script references through the Scripts hook: instances by the reference's word A.
struct FakeScripts : Scripts {
  std::map<uint64_t, std::vector<Value>> inst;
  errs::Result<Value> Find(Value node, std::string_view script) override {
    if (node.A == 99) return std::unexpected(errs::Plain("node is gone"));
    // A node that exists but carries another script gives a zero Value, not an error.
    return script == "game/a.Target" ? Value{node.A, 0} : Value{};
  }
  InstanceView Instance(Value ref, std::string_view script) override {
    auto it = inst.find(ref.A);
    if (it == inst.end() || script != "game/a.Target") return {};
    // The view reaches the stored slots themselves, so a field written by script code shows up in
    // inst.
    return {it->second, InstanceID(ref.A), true};
  }
};

TEST(VmLink, ScriptReferencesReachOtherInstances) {
  Machine m;
  FakeScripts fs;
  // Three slots laid out as in Target, with hp = 10 in slot 1.
  fs.inst[4] = {Value{}, Int(10), Value{}};
  auto mods = LoadAll(m, {ModA(), ModB()});
  const Func* poke = mods[1]->Func("User.poke");
  // The single slot of User, the script poke runs as; the reference it works on is passed as an
  // argument.
  Value self[1] = {};
  auto unbound = m.CallAs(poke, self, std::vector<Value>{Value{4, 0}}, 1);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(FaultOf(unbound.error()).Message, "script references are not bound");

  m.Scripts = &fs;
  auto r = m.CallAs(poke, self, std::vector<Value>{Value{4, 0}}, 1);
  ASSERT_TRUE(r) << r.error().Text();
  // Damage(5) turns 10 into 15. The return value shows the read through the reference, the stored
  // slot below shows the write.
  EXPECT_EQ((*r)[0], Int(15));
  EXPECT_EQ(fs.inst[4][1], Int(15));
  // No instance is stored under 5, so the call must fault.
  auto gone = m.CallAs(poke, self, std::vector<Value>{Value{5, 0}}, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(FaultOf(gone.error()).Code, "VNS6004");
  EXPECT_EQ(FaultOf(gone.error()).Message, "script reference is nil or its instance is gone");
}

TEST(VmModule, ScriptMethodNaming) {
  bc::Module m = bc::NewModule("game");
  bc::ScriptDef s;
  s.FullName = "Plain";  // no dot: the whole name is the short name
  s.Slots = 1;
  m.Scripts = {s};
  m.Functions.push_back(Ret0("Plain.Go", 0, {.Script = 0}));
  Machine mc;
  auto mods = LoadAll(mc, {m});
  EXPECT_EQ(mods[0]->ScriptMethod(0, "Go"), &mods[0]->Funcs[0]);
  EXPECT_EQ(mods[0]->ScriptMethod(0, "Stop"), nullptr);
  // Indexes past the only script and below zero must give null, not read outside the list.
  EXPECT_EQ(mods[0]->ScriptMethod(1, "Go"), nullptr);
  EXPECT_EQ(mods[0]->ScriptMethod(-1, "Go"), nullptr);
}

}  // namespace
}  // namespace vorn::script::vm
