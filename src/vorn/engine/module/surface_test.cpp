/*
 * Exercises how a component's script fields, methods and signals are declared, and how signals are
 * emitted. The moverModule fixture makes a fresh registry holding one game.Mover declaration, and
 * the declaration tests compare the descriptor, the hook table and the recorded errors with
 * literal expectations, so a changed wording, order or count shows up. One test goes further and
 * binds the recorded methods into a script registry, then calls them through a machine. The last
 * two tests skip declaration, assemble signal values by hand and read what a recording hub in the
 * world's services received.
 */
#include <gtest/gtest.h>

#include <array>

#include "vorn/engine/module/builder_test.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/registry.hpp"

namespace bind = vorn::script::bind;
namespace engine = vorn::engine;
namespace errs = vorn::core::errs;
namespace mathx = vorn::core::mathx;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace signals = vorn::contracts::signals;
namespace vm = vorn::script::vm;
using mod::testing::buildWith;
using mod::testing::recorded;

namespace {

namespace abi = vorn::script::abi;
using MoverB = mod::ComponentBuilder<game::Mover>;

// Declares game.Mover in a module "game" through fn and builds; the build's outcome is
// left to the test.
struct moverModule {
  // One registry per fixture, so errors recorded by one case cannot appear in the list of another.
  std::unique_ptr<mod::Registry> r = mod::testing::newRegistry();
  // Null until declare has run; fields and methods dereference it unchecked.
  schema::TypeDescriptor* d = nullptr;
  errs::Error first;

  // Drops the build's result because many tests declare things that are refused on purpose and
  // look at the recorded errors instead. The descriptor and the builder's error are taken after
  // fn, so they reflect everything fn declared.
  void declare(const std::function<void(mod::ComponentBuilder<game::Mover>&)>& fn) {
    (void)buildWith(*r, "game", [&](mod::Registry& reg) {
      auto b = mod::Component<game::Mover>(reg);
      fn(b);
      d = b.Descriptor();
      first = b.Err();
    });
  }
  // Walks the descriptor's own field list, so the result is in field order and says nothing about
  // the order of the names given to Script.
  std::vector<std::string> fields() const {
    std::vector<std::string> out;
    for (const auto& f : d->Fields)
      if (d->Scripted(f)) out.push_back(f.Name);
    return out;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& m : d->ScriptMethods) out.push_back(m.Name);
    return out;
  }
};

// Separates the states of the optional ScriptFields: unset shows the fields not tagged noscript,
// set but empty shows none, and set with ids shows just those.
TEST(ComponentScript, FieldsVisibleToScripts) {
  moverModule plain;
  plain.declare([](MoverB&) {});
  EXPECT_FALSE(plain.d->ScriptFields);
  EXPECT_EQ(plain.fields(), (std::vector<std::string>{"speed", "jumps"}));

  moverModule none;
  none.declare([](MoverB& b) { b.ScriptNone(); });
  ASSERT_TRUE(none.d->ScriptFields);
  EXPECT_TRUE(none.fields().empty());

  moverModule named;
  // The second call has two good names around two bad ones. The good ones still take effect, and
  // "Speed" and "jumps" show that a field is found by either spelling.
  named.declare([](MoverB& b) { b.Script("Speed", "Jumps").Script("Speed", "Nope", "secret", "jumps"); });
  EXPECT_EQ(named.fields(), (std::vector<std::string>{"speed", "jumps"}));
  EXPECT_EQ(recorded(*named.r), (std::vector<std::string>{
                                    "engine.module: component game.Mover has no field Nope module=game",
                                    "engine.module: field game.Mover.secret is tagged noscript module=game",
                                }));

  moverModule replaced;
  // A later call replaces the list instead of adding to it, so speed, accepted first, is gone
  // afterwards.
  replaced.declare([](MoverB& b) { b.Script("jumps", "speed").Script("Jumps"); });
  EXPECT_EQ(replaced.fields(), (std::vector<std::string>{"jumps"}));
}

TEST(ComponentScript, MethodsAreRecordedOnceByName) {
  moverModule m;
  auto proc = [](bind::Ctx&, game::Mover*) {};
  m.declare([&](MoverB& b) {
    // A refusal does not end the chain: the error is recorded and the next declaration still runs.
    // The second "Inspect" is accepted because the refused one was never added to the list that
    // the duplicate check reads.
    b.Proc0("", proc)
        .Proc0("Stop", nullptr)
        .Proc0("Jump", proc)
        .Method0<float>("Jump", [](bind::Ctx&, game::Mover* mv) { return mv->speed; })
        .ScriptMethod("Inspect", nullptr, bind::Doc("looks"))
        .ScriptMethod("Inspect", proc, bind::Doc("looks"))
        .Proc1<int32_t>("Push", [](bind::Ctx&, game::Mover*, int32_t) {})
        .Proc2<float, float>("Aim", [](bind::Ctx&, game::Mover*, float, float) {})
        .Method1<int32_t, int32_t>("Twice", [](bind::Ctx&, game::Mover*, int32_t v) { return 2 * v; })
        .Method2<float, float, float>("Sum", [](bind::Ctx&, game::Mover*, float a, float b) { return a + b; });
  });
  // The empty name accounts for the two spaces in the first message.
  EXPECT_EQ(recorded(*m.r),
            (std::vector<std::string>{
                "engine.module: script method  of game.Mover needs a name and a function module=game",
                "engine.module: script method Stop of game.Mover needs a name and a function module=game",
                "engine.module: script method Jump of game.Mover is declared twice module=game",
                "engine.module: script method Inspect of game.Mover needs a name and a function module=game",
            }));
  // The builder's error stays the first of the four, not the latest.
  EXPECT_EQ(m.first, m.r->errors().front());
  EXPECT_EQ(m.methods(), (std::vector<std::string>{"Jump", "Inspect", "Push", "Aim", "Twice", "Sum"}));
  // The hook table holds the same methods in the same order, each with its adapter.
  const mod::ComponentHooks* hs = mod::testing::hooksOf(*m.r, *m.d);
  // Fatal on failure, since the loop below dereferences the table.
  ASSERT_NE(hs, nullptr);
  std::vector<std::string> recordedNames;
  for (const auto& md : hs->Methods) {
    recordedNames.push_back(md.Name);
    EXPECT_TRUE(md.Bind) << md.Name;
    // "Inspect" is the one accepted method declared through ScriptMethod; the others came through
    // the typed Proc and Method calls and are not marked as reflected.
    EXPECT_EQ(md.Reflected, md.Name == "Inspect") << md.Name;
  }
  EXPECT_EQ(recordedNames, m.methods());
}

// A missing function can arrive as a null function pointer, an empty std::function or a bare
// nullptr. All three must be refused at declaration, while a real callable taking a const
// reference is accepted.
TEST(ComponentScript, InspectedMethodsRefuseANullFunction) {
  moverModule m;
  void (*none)(bind::Ctx&, game::Mover*) = nullptr;
  m.declare([&](MoverB& b) {
    b.ScriptMethod("Pointer", none)
        .ScriptMethod("Function", std::function<void(bind::Ctx&, game::Mover*)>())
        .ScriptMethod("Null", nullptr)
        .ScriptMethod("Speed", [](bind::Ctx&, const game::Mover& mv) { return mv.speed; });
  });
  EXPECT_EQ(recorded(*m.r),
            (std::vector<std::string>{
                "engine.module: script method Pointer of game.Mover needs a name and a function module=game",
                "engine.module: script method Function of game.Mover needs a name and a function module=game",
                "engine.module: script method Null of game.Mover needs a name and a function module=game",
            }));
  ASSERT_EQ(m.methods(), std::vector<std::string>{"Speed"});
  // A receiver of another type does not compile (ScriptMethod checks it against the
  // component), so nothing is left to refuse when binding.
}

// Follows a method from its recorded declaration to a running call: the adapters fill a separate
// script registry, overloads are resolved by signature, and a machine calls them on a node that
// holds the component.
TEST(ComponentScript, TheAdapterBindsTheTypedMethodOnTheTypesScriptModule) {
  moverModule m;
  m.declare([](MoverB& b) {
    b.Method1<float, float>(
         "Boost", [](bind::Ctx&, game::Mover* mv, float by) { return mv->speed += by; }, bind::Doc("Speeds up"))
        .Proc0("Jump", [](bind::Ctx&, game::Mover* mv) { mv->jumps++; });
  });
  ASSERT_TRUE(m.r->errors().empty()) << m.r->errors().front().Text();
  bind::Registry table;
  auto& module = table.ComponentMethods(m.d->FullName);
  // Stands in for the later binding step: declaring only stored these adapters, so nothing is in
  // the table until they are run.
  for (const auto& sm : mod::testing::hooksOf(*m.r, *m.d)->Methods) sm.Bind(module, m.d->ID);
  ASSERT_TRUE(table.Errors().empty()) << table.Errors().front().Text();
  EXPECT_EQ(table.Info("#game.Mover", "Boost").Doc, "Speeds up");

  auto s = scene::New(m.r->Types());
  auto n = s->Create(s->Root(), "n");
  scene::Add<game::Mover>(*s, n)->speed = 2;
  // The context and its scene must outlive the calls, since the machine only holds a pointer to
  // the context.
  bind::Ctx ctx;
  ctx.Scene = s.get();
  vm::Machine machine;
  machine.Env = &ctx;
  const abi::TypeRef comp{abi::Kind::ComponentRef, "Mover", nullptr};
  // The receiver counts as the first parameter of the signature, so a method declared with one
  // float is looked up with a component and a float.
  const auto boost =
      table.Resolve("#game.Mover", "Boost", abi::Sig(abi::T(abi::Kind::Float), {comp, abi::T(abi::Kind::Float)}));
  ASSERT_TRUE(boost);
  // The slots carry the arguments in and the result out: speed 2 plus 3 gives 5, read back from
  // slot 0, where the node was.
  std::array<vm::Value, 2> w{bind::NodeValue(n), vm::Float(3)};
  ASSERT_TRUE(machine.CallHost(boost->Fn, w));
  EXPECT_EQ(w[0].Float(), 5.0f);
  const auto jump = table.Resolve("#game.Mover", "Jump", abi::Sig(abi::T(abi::Kind::Void), {comp}));
  ASSERT_TRUE(jump);
  std::array<vm::Value, 1> j{bind::NodeValue(n)};
  ASSERT_TRUE(machine.CallHost(jump->Fn, j));
  EXPECT_EQ(scene::Get<game::Mover>(*s, n)->jumps, 1);
}

// Refused signals return index -1 and leave no entry, so the accepted ones keep the consecutive
// indices 0, 1 and 2.
TEST(ComponentSignals, DeclarationsAndRefusals) {
  moverModule m;
  mod::Signal0 landed, bad;
  mod::Signal1<mathx::Vec2> moved;
  mod::Signal2<int32_t, float> hit;
  m.declare([&](MoverB& b) {
    landed = b.Signal0("Landed", "on the ground");
    moved = b.Signal1<mathx::Vec2>("Moved", "after a move", {"delta"});
    hit = b.Signal2<int32_t, float>("Hit", "");
    b.Proc0("Landed", [](bind::Ctx&, game::Mover*) {});  // a method may follow a signal's name
    b.Proc0("Jump", [](bind::Ctx&, game::Mover*) {});
    EXPECT_EQ(b.Signal0("hit", "").Index(), -1);
    // One name for two parameters is refused, but giving no names at all is allowed, as "Hit"
    // shows.
    EXPECT_EQ((b.Signal2<int32_t, float>("Pair", "", {"a"}).Index()), -1);
    // By now "Landed" is both a signal and a method. Signals are compared first, so the message
    // speaks of a double declaration rather than of a method's name.
    EXPECT_EQ(b.Signal0("Landed", "").Index(), -1);
    EXPECT_EQ(b.Signal0("Jump", "").Index(), -1);
    // A string does have a script type, so this gets past the codec and is refused by the
    // parameter check.
    EXPECT_EQ(b.Signal1<std::string>("Said", "").Index(), -1);
    // Parameters are counted from 0: the int passes and the string is reported as param 1.
    EXPECT_EQ((b.Signal2<int32_t, std::string>("Told", "").Index()), -1);
  });
  EXPECT_EQ(recorded(*m.r),
            (std::vector<std::string>{
                "engine.module: signal hit of game.Mover needs an exported name module=game",
                "engine.module: signal game.Mover.Pair names 1 parameters, it has 2 module=game",
                "engine.module: signal game.Mover.Landed is declared twice module=game",
                "engine.module: signal game.Mover.Jump has the name of a script method module=game",
                "engine.module: signal game.Mover.Said param 0 has type string, which cannot be a signal parameter "
                "module=game",
                "engine.module: signal game.Mover.Told param 1 has type string, which cannot be a signal parameter "
                "module=game",
            }));
  EXPECT_EQ(landed.typ, m.d->ID);
  EXPECT_EQ(landed.Index(), 0);
  EXPECT_EQ(moved.Index(), 1);
  EXPECT_EQ(hit.Index(), 2);
  EXPECT_EQ(moved.a.Type().Kind, abi::Kind::Vec2);
  ASSERT_EQ(m.d->Signals.size(), 3u);
  const auto& s = m.d->Signals[1];
  EXPECT_EQ(s.Name, "Moved");
  EXPECT_EQ(s.Params, (std::vector<std::string>{"Vec2"}));
  EXPECT_EQ(s.Names, (std::vector<std::string>{"delta"}));
  EXPECT_EQ(s.Doc, "after a move");
  // The descriptor keeps script type names, so int32_t is stored as "int".
  EXPECT_EQ(m.d->Signals[2].Params, (std::vector<std::string>{"int", "float"}));
  EXPECT_TRUE(m.d->Signals[2].Names.empty());
}

TEST(ComponentSignals, ATypeWithoutCodecGivesASilentSignal) {
  moverModule m;
  mod::Signal1<uint64_t> one;
  mod::Signal2<uint64_t, std::vector<int>> two;
  // Keeps a copy of the builder beyond declare, so that more can be declared after the schema is
  // frozen.
  std::optional<MoverB> builder;
  m.declare([&](MoverB& b) {
    one = b.Signal1<uint64_t>("Big", "");
    builder.emplace(b);
  });
  MoverB* kept = &*builder;
  EXPECT_EQ(one.Index(), -1);
  EXPECT_EQ(recorded(*m.r), (std::vector<std::string>{
                                "engine.module: signal Big: host type uint64 cannot cross the script boundary "
                                "module=game",
                            }));
  EXPECT_TRUE(m.d->Signals.empty());

  // Recorded even after the freeze; both failures are listed, one a line.
  ASSERT_TRUE(m.r->Schema().Freeze());
  // Neither type has a codec. The two failures are joined into one error, which is why the count
  // below is 2 and not 3.
  two = kept->Signal2<uint64_t, std::vector<int>>("Both", "");
  EXPECT_EQ(two.Index(), -1);
  ASSERT_EQ(m.r->errors().size(), 2u);
  EXPECT_EQ(m.r->errors()[1].Msg(),
            "signal Both: host type uint64 cannot cross the script boundary\n"
            "host type []int32 cannot cross the script boundary");
  // Declarations proper stop at the gate.
  EXPECT_EQ(kept->Signal0("Late", "").Index(), -1);
  EXPECT_EQ(kept->Err().Code(), "engine.module");
  // The late declaration returned -1 without recording anything, unlike the codec failure before
  // it.
  EXPECT_EQ(m.r->errors().size(), 2u);

  // A silent signal never reaches a hub.
  auto w = engine::NewWorld("w");
  // No hub is set in this world, so the call only has to return quietly; index -1 with a hub
  // present is covered by the next test.
  one.Emit(w.get(), scene::NodeHandle{1, 1}, 7);
}

// A hub that records what it is asked.
struct recordingHub final : signals::Hub {
  // No listener is attached in these tests, so the base's member is set by hand and the listening
  // flag decides what Wants answers.
  recordingHub() { connected_ = 1; }
  bool listening = false;
  std::vector<signals::Source> asked;
  // Holds copies of the arguments, because the buffer handed out by Args is reused by the next
  // emission.
  std::vector<std::pair<int, signals::ArgList>> emitted;
  signals::ArgList args;

  bool Wants(const signals::Source& src) override {
    asked.push_back(src);
    return listening;
  }
  signals::ArgList& Args(int n) override {
    // Resizes and clears the buffer each time, so a one-slot emission after a three-slot one
    // carries no leftovers.
    args.assign(size_t(n), vm::Value{});
    return args;
  }
  void Emit(const signals::Source&, int signal, signals::ArgList& a) override { emitted.emplace_back(signal, a); }
};

TEST(ComponentSignals, EmitGoesThroughTheWorldsHubOnlyToListeners) {
  auto w = engine::NewWorld("w");
  auto hub = std::make_shared<recordingHub>();
  const scene::NodeHandle node{5, 2};
  mod::Signal0 sig;
  sig.typ = 77;
  sig.index = 3;

  sig.Emit(w.get(), node);  // no hub in the world
  w->SetService("signal.hub", engine::ServiceValue(std::make_shared<int>(1)));
  sig.Emit(w.get(), node);  // not a hub
  w->SetService("signal.hub", engine::ServiceValue::Of<signals::Hub>(hub));
  sig.Emit(nullptr, node);
  sig.Emit(w.get(), scene::NodeHandle{5, 0});
  mod::Signal0 failed{{77, -1}};
  failed.Emit(w.get(), node);
  // The five calls above must all give up before Wants: no hub, a service of another type, a null
  // world, a handle with a zero second part, and index -1.
  EXPECT_TRUE(hub->asked.empty());

  sig.Emit(w.get(), node);  // asked, nobody listens
  ASSERT_EQ(hub->asked.size(), 1u);
  // The node is packed into one number, the first part in the low 32 bits and the second above it:
  // {5, 2} becomes 5 + 2 * 4294967296 = 8589934597.
  EXPECT_EQ(hub->asked[0], (signals::Source{1, 5 | (uint64_t(2) << 32), 77}));
  EXPECT_TRUE(hub->emitted.empty());

  hub->listening = true;
  sig.Emit(w.get(), node);
  ASSERT_EQ(hub->emitted.size(), 1u);
  EXPECT_EQ(hub->emitted[0].first, 3);
  EXPECT_TRUE(hub->emitted[0].second.empty());
}

// A value taking two script slots.
struct pair {
  int32_t x, y;
};

// The hand-made codec writes two slots for one argument, which tells counting slots apart from
// counting parameters.
TEST(ComponentSignals, TheSecondArgumentFollowsTheSlotsOfTheFirst) {
  bind::codec<pair> c;
  c.ref = abi::T(abi::Kind::Struct);
  c.slots = 2;
  c.putFn = [](const void*, vm::Machine*, std::span<vm::Value> w, const pair& p) {
    w[0] = vm::Int(p.x);
    w[1] = vm::Int(p.y);
  };
  bind::Registry table;
  auto flt = bind::NewEncoder<float>(table);
  ASSERT_TRUE(flt);
  mod::Signal2<pair, float> sig{{9, 1}, bind::Encoder<pair>(c), *flt};

  auto w = engine::NewWorld("w");
  auto hub = std::make_shared<recordingHub>();
  hub->listening = true;
  w->SetService("signal.hub", engine::ServiceValue::Of<signals::Hub>(hub));
  sig.Emit(w.get(), scene::NodeHandle{1, 1}, pair{4, 5}, 1.5f);
  ASSERT_EQ(hub->emitted.size(), 1u);
  EXPECT_EQ(hub->emitted[0].first, 1);
  const auto& args = hub->emitted[0].second;
  // Two slots for the pair and one for the float. Placed by parameter number, the float would land
  // in slot 1 and overwrite the 5.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].Int(), 4);
  EXPECT_EQ(args[1].Int(), 5);
  EXPECT_EQ(args[2].Float(), 1.5f);

  mod::Signal1<float> one{{9, 0}, *flt};
  one.Emit(w.get(), scene::NodeHandle{1, 1}, 2.5f);
  ASSERT_EQ(hub->emitted.size(), 2u);
  EXPECT_EQ(hub->emitted[1].first, 0);
  ASSERT_EQ(hub->emitted[1].second.size(), 1u);
  EXPECT_EQ(hub->emitted[1].second[0].Float(), 2.5f);
}

}  // namespace
