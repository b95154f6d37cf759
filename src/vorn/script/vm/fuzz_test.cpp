// Compiled modules of the script corpus, mutated by the verifier's fuzz edits: whatever
// verifies is loaded and every function run under a small budget and heap limit, with
// random arguments (forged and stale references among them), host functions and hooks
// that return values, errors and throws, and re-enter the machine. Each run must end in
// results or a coded fault and leave the machine idle; the sanitizer build checks that
// nothing reads or writes outside the machine's memory on the way.
#include <gtest/gtest.h>

#include <stdexcept>

#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/script/verify/fuzz_test.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {
namespace {

namespace bc = bytecode;
namespace errs = core::errs;
using Rng = core::strs::testing::Rng;

// Values of every sort: small numbers, live and stale references, forged words.
struct Pool {
  std::vector<Value> vals;

  void Fill(Machine& m, Rng& r) {
    vals = {Value{}, Int(0), Int(1), Int(-1), Int(7), Float(0.5f), Value{0x3F8000003F800000ull, 0}};
    for (int i = 0; i < 3; i++) vals.push_back(m.NewString("s" + std::to_string(r.below(100))));
    vals.push_back(m.Intern("static"));
    vals.push_back(m.MakeSlice(1, 0, std::vector<Value>{Int(1), Int(2), Int(3)}));
    vals.push_back(m.MakeSlice(2, 1, std::vector<Value>{m.NewString("a"), Int(1)}));
    const Value stale = m.NewString("stale");
    vals.push_back(Value{stale.A + 1, 0});           // another generation
    vals.push_back(Value{uint64_t(1) << 63 | 9999, 0});  // a static index past the table
    vals.push_back(Value{r.next(), r.next()});
    vals.push_back(Value{(r.next() & 0xFF) << 32 | 1, 5});
  }
  Value Any(Rng& r) const { return vals[r.below(vals.size())]; }
};

struct World : Components, Scripts, Signals {
  Machine* m = nullptr;
  Rng* r = nullptr;
  Pool* pool = nullptr;
  std::vector<const Func*> handlers;
  std::vector<Value> slots = std::vector<Value>(40);

  errs::Status GetField(Value, int, Value& dst) override {
    if (r->below(4) == 0) return std::unexpected(errs::Plain("no such component"));
    dst = pool->Any(*r);
    return {};
  }
  errs::Status SetField(Value, int, Value) override { return {}; }
  errs::Result<Value> Find(Value node, std::string_view) override {
    if (r->below(4) == 0) return std::unexpected(errs::Plain("node is gone"));
    return Value{node.A | 1, 0};
  }
  InstanceView Instance(Value ref, std::string_view) override {
    if (ref.IsZero() || r->below(3) == 0) return {};
    return {std::span<Value>(slots).first(r->below(slots.size() + 1)), 3, true};
  }
  errs::Result<Value> Connect(Value, Value, const vm::Connect&) override { return Value{1, 0}; }
  bool Connected(Value) override { return true; }
  void Disconnect(Value) override {}
  errs::Status Emit(InstanceID owner, int, std::span<const Value> args) override {
    return Reenter(owner, args);
  }
  // Runs a handler above the running call now and then, with what it was given.
  errs::Status Reenter(InstanceID owner, std::span<const Value> args) {
    if (handlers.empty() || r->below(3) != 0) return {};
    const Func* f = handlers[r->below(handlers.size())];
    std::vector<Value> a(size_t(f->Params));
    for (size_t i = 0; i < a.size(); i++) a[i] = i < args.size() ? args[i] : pool->Any(*r);
    return m->Invoke(f, slots, a, owner);
  }
};

// Any host import resolves to this: it fills the window, fails, throws, allocates or
// re-enters the machine.
errs::Status AnyHost(void* ctx, Machine& m, std::span<Value> w) {
  World& world = *static_cast<World*>(ctx);
  switch (world.r->below(8)) {
    case 0: return std::unexpected(errs::Plain("host says no"));
    case 1: return std::unexpected(NewFault("VNS6004", "node reference is nil"));
    case 2: throw std::runtime_error("host broke");
    case 3:
      if (!w.empty()) w[0] = m.NewString(std::string(world.r->below(4000), 'x'));
      return {};
    case 4: return world.Reenter(0, w);
    default:
      for (Value& v : w) v = world.pool->Any(*world.r);
      return {};
  }
}

// Runs every function of the loaded modules a few times, with other arguments each time.
void RunAll(Machine& m, World& world, const std::vector<Module*>& mods) {
  Rng& r = *world.r;
  for (int round = 0; round < 4; round++) {
    for (Module* mod : mods) {
      for (const Func& f : mod->Funcs) {
        std::vector<Value> args(size_t(f.Params));
        for (Value& a : args) a = world.pool->Any(r);
        std::vector<Value> self(f.Script >= 0 ? size_t(r.below(12)) : 0);
        for (Value& v : self) v = world.pool->Any(r);
        if (f.Coroutine) {
          auto h = m.Start(&f, self, args, 1);
          for (int i = 0; h && i < 3; i++) (void)m.Resume(*h, self);
          if (h) m.Cancel(*h);
        } else {
          auto res = m.CallAs(&f, self, args, 1);
          if (!res) {
            EXPECT_NE(res.error().As<Fault>(), nullptr) << f.Name << ": " << res.error().Text();
          }
        }
        ASSERT_FALSE(m.Busy()) << f.Name;
        if (r.below(8) == 0) m.Collect(nullptr);
      }
    }
  }
}

std::vector<std::vector<bc::Module>> CorpusPrograms() {
  std::string err;
  auto host = checker::testing::CorpusHost(&err);
  EXPECT_TRUE(host) << err;
  std::vector<std::vector<bc::Module>> out;
  for (const auto& c : checker::testing::Cases("valid")) {
    auto r = compiler::testing::CompileSources(c.Files, host.get());
    std::vector<bc::Module> prog;
    for (auto& [path, o] : r.Packages)
      if (o.Module) prog.push_back(std::move(*o.Module));
    out.push_back(std::move(prog));
  }
  return out;
}

// Loads the modules into a fresh machine (links what links) and runs everything.
int LoadAndRun(const std::vector<bc::Module>& prog, Rng& r) {
  Machine m(Options{.MaxCallDepth = 24, .Budget = 3000, .MaxHeap = 1 << 20});
  Pool pool;
  pool.Fill(m, r);
  World world;
  world.m = &m;
  world.r = &r;
  world.pool = &pool;
  m.Comps = &world;
  m.Scripts = &world;
  m.Signals = &world;
  Resolver resolve = [&world](std::string_view, std::string_view, const abi::Signature&) -> std::optional<HostEntry> {
    return HostEntry{HostFunc{&AnyHost, &world}, -1};
  };
  std::vector<Module*> mods;
  for (const auto& src : prog)
    if (auto l = m.Load(src, resolve)) mods.push_back(*l);
  if (mods.empty()) return 0;
  (void)m.Link(mods);
  for (Module* mod : mods)
    for (const Func& f : mod->Funcs)
      if (!f.Coroutine) world.handlers.push_back(&f);
  RunAll(m, world, mods);
  return int(mods.size());
}

TEST(VmFuzz, CorpusProgramsRun) {
  Rng r{0x51ED270B27A2C6F1ull};
  const auto progs = CorpusPrograms();
  ASSERT_GE(progs.size(), 9u);
  for (const auto& prog : progs) EXPECT_EQ(LoadAndRun(prog, r), int(prog.size()));
}

TEST(VmFuzz, EditedModulesThatVerifyRunToAFault) {
  Rng r{0xA0761D6478BD642Full};
  int ran = 0;
  for (const auto& prog : CorpusPrograms())
    for (size_t k = 0; k < prog.size(); k++)
      for (int i = 0; i < 400; i++) {
        std::vector<bc::Module> edited = prog;
        const int edits = 1 + int(r.below(3));
        for (int e = 0; e < edits; e++) verify::testing::Edit(edited[k], r);
        if (!verify::Module(edited[k]).empty()) continue;
        ran += LoadAndRun(edited, r) > 0;
      }
  EXPECT_GT(ran, 600);
}

}  // namespace
}  // namespace vorn::script::vm
