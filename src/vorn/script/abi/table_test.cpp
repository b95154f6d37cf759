/*
 * Checks the table from outside, through its public calls: what each registration accepts and
 * refuses, what lookups and sorted lists return, and what goes into the hash. The hash is compared
 * with a digest worked out separately by OpenSSL over lines written by hand, so a change in the
 * canonical text shows up as a failure. Small helpers build keys, components and error texts, and
 * each test fills tables of its own. ASSERT guards the steps that later lines depend on, and
 * EXPECT lets the remaining checks run on.
 */
#include "vorn/script/abi/table.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <functional>

// Inside the package's namespace: <cxxabi.h> already declares a global `abi`.
namespace vorn::script::abi {
namespace {

namespace errs = vorn::core::errs;

// SHA-256 over the given lines in byte order, each followed by a line feed: the
// canonical text computed independently of the table.
Digest digestOf(std::vector<std::string> lines) {
  // The list is taken by value, so sorting leaves the caller's lines alone. std::string compares
  // chars as unsigned bytes, which gives plain byte order.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  Digest d{};
  unsigned int n = 0;
  // The length is passed explicitly, so the zero bytes inside two-part keys are hashed too.
  // SHA-256 writes 32 bytes, exactly the size of Digest.
  EVP_Digest(text.data(), text.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

std::string hex(const Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    // The high half of the byte comes first: 0xe3 gives 14, then 3, and so "e3".
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Builds the two-part key with its zero byte separately, since the table's own key function is
// local to its source file.
std::string z(std::string_view a, std::string_view b) {
  std::string k(a);
  k += '\0';
  k += b;
  return k;
}

// Success gives an empty text, so in a comparison with an expected message a wrongly accepted call
// fails as a plain mismatch.
std::string errText(const errs::Status& st) { return st ? std::string() : st.error().Text(); }

// Sets only the name and the built-in flag; the short name and the index are left for AddComponent
// to fill in.
std::shared_ptr<Component> comp(std::string name, bool builtin = false) {
  auto c = std::make_shared<Component>();
  c->Name = std::move(name);
  c->Builtin = builtin;
  return c;
}

TEST(AbiTable, EmptyFreezeAndHashLifecycle) {
  Table t;
  EXPECT_THROW(t.Hash(), errs::Panic);
  // The call is repeated to read the message. If it did not throw, this block would pass silently,
  // but the check above would already have failed.
  try {
    t.Hash();
  } catch (const errs::Panic& p) {
    EXPECT_STREQ(p.what(), "abi: Hash called on an unfrozen table; call Freeze first");
  }
  t.Freeze();
  // An empty table produces no lines, so this is the SHA-256 of empty input.
  EXPECT_EQ(hex(t.Hash()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A second Freeze must neither fail nor change the digest.
  t.Freeze();
  EXPECT_EQ(hex(t.Hash()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Registers entries of every kind and compares the hash with lines typed out by hand, so any
// change to a tag, separator, number format or field order breaks this test.
TEST(AbiTable, CanonicalTextIsByteExact) {
  Table t;
  ASSERT_TRUE(t.AddModule("m"));
  ASSERT_TRUE(t.AddFunc("m", "F", Sig(T(Kind::Bool), {T(Kind::Int), T(Kind::Vec2)})));
  ASSERT_TRUE(t.AddMethod(Kind::Vec2, "Len", Sig(T(Kind::Float))));
  // The component's name has a module-like part, "engine", that must not appear among the module
  // lines.
  ASSERT_TRUE(t.AddComponentMethod("engine.Body", "Push", Sig(T(Kind::Void), {T(Kind::Vec2)})));
  ASSERT_TRUE(t.AddHandle("m.H", true));
  ASSERT_TRUE(t.AddHandleMethod("m.H", "Stop", Sig(T(Kind::Void))));
  // S is added before Done although it sorts after it, which shows that the number in the line is
  // the position and not the alphabetical rank.
  ASSERT_TRUE(t.AddHandleSignal("m.H", "S", {T(Kind::Float)}));
  ASSERT_TRUE(t.AddHandleSignal("m.H", "Done", {}));
  ASSERT_TRUE(t.AddEvent("Hit", {T(Kind::NodeRef)}));
  ASSERT_TRUE(t.AddEvent("Say", {T(Kind::String), T(Kind::Int)}));
  ASSERT_TRUE(t.AddEnum(std::make_shared<EnumDef>(EnumDef{"m", "E", {{"A", 0}, {"B", 5}, {"C", -3}}})));
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(
      StructDef{"m", "P", {{"X", T(Kind::Float)}, {"Y", T(Kind::Float)}}, 2})));
  // The three floats cover both ways of writing: 1e6 becomes "1e+06", 100000 stays in plain digits
  // and 0.00001 becomes "1e-05".
  ASSERT_TRUE(t.AddConst("m", "Big", Const{T(Kind::Float), 0, 1e6, false, ""}));
  ASSERT_TRUE(t.AddConst("m", "Mid", Const{T(Kind::Float), 0, 100000, false, ""}));
  ASSERT_TRUE(t.AddConst("m", "Tiny", Const{T(Kind::Float), 0, 0.00001, false, ""}));
  // An int constant that also has a bool and a string set shows that all value fields reach the
  // line and that the string goes in as it stands.
  ASSERT_TRUE(t.AddConst("m", "Neg", Const{T(Kind::Int), -7, 0, true, "a|b c"}));
  // Covers a read-only field, a field whose type has a name of its own, signals with and without
  // parameters, and the built-in mark.
  ASSERT_TRUE(t.AddComponent(std::make_shared<Component>(Component{
      "c.C", "", 0, {{"N", T(Kind::Int), true, 0}, {"Tex", {Kind::AssetRef, "texture", nullptr}, false, 0}},
      {{"S", {T(Kind::Vec2)}}, {"T", {}}}, true})));
  // With no fields, no signals and no built-in mark, the line is just the tag and the full name.
  ASSERT_TRUE(t.AddComponent(comp("game.Own")));
  t.Freeze();

  std::vector<std::string> lines = {
      "p|m",
      "p|engine",  // never added: removed below, keeps the list honest about modules
      "f|" + z("m", "F") + "|(int, Vec2) bool",
      "m|" + z("Vec2", "Len") + "|() float",
      "q|" + z("engine.Body", "Push") + "|(Vec2)",
      "y|" + z("m.H", "Stop") + "|()",
      "z|m.H|0|S|(float)",
      "z|m.H|1|Done|()",
      "h|m.H|true",
      "v|0|Hit|(NodeRef)",
      "v|1|Say|(string, int)",
      "e|" + z("m", "E") + "|A=0|B=5|C=-3",
      "t|m.P|2|X:float|Y:float",
      "c|" + z("m", "Big") + "|float|0|1e+06|false|",
      "c|" + z("m", "Mid") + "|float|0|100000|false|",
      "c|" + z("m", "Tiny") + "|float|0|1e-05|false|",
      "c|" + z("m", "Neg") + "|int|-7|0|true|a|b c",
      "k|c.C|@builtin|N:int:true|Tex:AssetRef<texture>:false|!S(Vec2)|!T()",
      "k|game.Own",
  };
  // After this the list holds "p|m" as its only module line, so a table that recorded "engine"
  // would give another digest.
  std::erase(lines, "p|engine");
  // Compared as hex text so that a failure prints readable digests.
  EXPECT_EQ(hex(t.Hash()), hex(digestOf(lines)));
}

TEST(AbiTable, FrozenRefusesEveryAdd) {
  Table t;
  t.Freeze();
  auto before = t.Hash();
  // Each input would be accepted by an open table, so being frozen is the one reason left for a
  // refusal.
  const std::vector<std::function<errs::Status()>> adds = {
      [&] { return t.AddModule("m"); },
      [&] { return t.AddFunc("m", "F", Sig(T(Kind::Void))); },
      [&] { return t.AddMethod(Kind::Vec2, "F", Sig(T(Kind::Void))); },
      [&] { return t.AddComponentMethod("c", "F", Sig(T(Kind::Void))); },
      [&] { return t.AddHandleMethod("m.H", "F", Sig(T(Kind::Void))); },
      [&] { return t.AddHandleSignal("m.H", "S", {}); },
      [&] { return t.AddHandle("m.H", false); },
      [&] { return t.AddConst("m", "C", Const{}); },
      [&] { return t.AddEnum(std::make_shared<EnumDef>(EnumDef{"m", "E", {}})); },
      [&] { return t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "S", {}, 1})); },
      [&] { return t.AddEvent("E", {}); },
      [&] { return t.AddComponent(comp("c.C")); },
  };
  for (const auto& add : adds) {
    auto st = add();
    // Must stop the test here, because reading the error of a successful Status is not allowed.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), ErrFrozen());
    EXPECT_EQ(st.error().Text(), "abi: table is frozen");
  }
  // The module list is a quick sign that nothing was stored, as six of these calls would have
  // recorded module "m".
  EXPECT_TRUE(t.ModuleList().empty());
  EXPECT_EQ(t.Hash(), before);
}

// The first block takes the names that the duplicate cases below collide with.
TEST(AbiTable, AddRefusals) {
  Table t;
  ASSERT_TRUE(t.AddFunc("m", "F", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddMethod(Kind::Vec2, "F", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddComponentMethod("c", "F", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddHandleMethod("m.H", "F", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddHandleSignal("m.H", "S", {}));
  ASSERT_TRUE(t.AddHandle("m.H", false));
  ASSERT_TRUE(t.AddConst("m", "C", Const{}));
  ASSERT_TRUE(t.AddEnum(std::make_shared<EnumDef>(EnumDef{"m", "E", {}})));
  // 32 slots is the highest accepted count; the case with 33 below tests the other side of the
  // limit.
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "P", {}, 32})));
  ASSERT_TRUE(t.AddEvent("Hit", {T(Kind::String)}));

  // Holds the call as a function so that it runs inside the loop, next to its expected message.
  struct Case {
    std::function<errs::Status()> add;
    std::string err;
  };
  const Case cases[] = {
      {[&] { return t.AddFunc("m", "F", Sig(T(Kind::Void))); }, "func m.F already registered"},
      {[&] { return t.AddFunc("m", "G", Sig(T(Kind::Void), {SliceOf(T(Kind::String))})); },
       "func m.G: param 0: []string cannot cross the host boundary"},
      {[&] { return t.AddMethod(Kind::Vec2, "F", Sig(T(Kind::Void))); }, "method Vec2.F already registered"},
      {[&] { return t.AddMethod(Kind::Vec2, "G", Sig(T(Kind::Coroutine))); },
       "method Vec2.G: result: Coroutine cannot cross the host boundary"},
      {[&] { return t.AddComponentMethod("c", "F", Sig(T(Kind::Void))); }, "method c.F already registered"},
      {[&] { return t.AddHandleMethod("m.H", "F", Sig(T(Kind::Void))); }, "method m.H.F already registered"},
      // A handle method and a signal cannot share a name, whichever came first.
      {[&] { return t.AddHandleMethod("m.H", "S", Sig(T(Kind::Void))); }, "method m.H.S already registered"},
      {[&] { return t.AddHandleSignal("m.H", "F", {}); }, "signal m.H.F already registered"},
      {[&] { return t.AddHandleSignal("m.H", "go", {}); }, "signal m.H.go needs an exported name"},
      {[&] { return t.AddHandleSignal("m.H", "S", {}); }, "signal m.H.S already registered"},
      {[&] { return t.AddHandleSignal("m.K", "Go", {T(Kind::Int), T(Kind::String)}); },
       "signal m.K.Go param 1: string cannot be a signal parameter"},
      {[&] { return t.AddHandle("Body", false); }, "handle type \"Body\" needs the form module.Name"},
      {[&] { return t.AddHandle(".Body", false); }, "handle type \".Body\" needs the form module.Name"},
      {[&] { return t.AddHandle("physics.", false); }, "handle type \"physics.\" needs the form module.Name"},
      {[&] { return t.AddHandle("physics.body", false); },
       "handle type \"physics.body\" needs the form module.Name"},
      {[&] { return t.AddHandle("a\nb", false); }, "handle type \"a\\nb\" needs the form module.Name"},
      {[&] { return t.AddHandle("m.H", true); }, "handle type m.H already registered"},
      {[&] { return t.AddConst("m", "C", Const{}); }, "const m.C already registered"},
      {[&] { return t.AddEnum(std::make_shared<EnumDef>(EnumDef{"m", "E", {{"A", 1}}})); },
       "enum m.E already registered"},
      {[&] { return t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "P", {}, 1})); },
       "struct m.P already registered"},
      {[&] { return t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "Q", {}, 0})); },
       "struct m.Q has 0 value slots, the limit is 32"},
      {[&] { return t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "Q", {}, 33})); },
       "struct m.Q has 33 value slots, the limit is 32"},
      {[&] {
         // The slot count and the first field are valid, so the loop over the fields has to reach
         // the second one to find the string.
         return t.AddStruct(std::make_shared<StructDef>(
             StructDef{"m", "Q", {{"A", T(Kind::Int)}, {"Name", T(Kind::String)}}, 2}));
       },
       "struct m.Q field Name has type string, which cannot live in a host struct"},
      {[&] { return t.AddEvent("hit", {}); }, "event \"hit\" must have an exported name"},
      {[&] { return t.AddEvent("Hit", {}); }, "event Hit already registered"},
      {[&] { return t.AddEvent("Many", {SliceOf(T(Kind::Int))}); },
       "event Many param 0: []int cannot be an event parameter"},
  };
  // All cases run on the same table. That works because a refused call stores nothing, which is
  // why names such as m.G and m.Q can be used more than once.
  for (const auto& c : cases) EXPECT_EQ(errText(c.add()), c.err);

  // The wrapped validation error stays reachable.
  auto st = t.AddFunc("m", "G", Sig(T(Kind::Void), {T(Kind::Void)}));
  ASSERT_FALSE(st);
  // Checked first, since the next line reads the inner error, whose text must come without the
  // "func m.G" prefix.
  ASSERT_TRUE(st.error().Unwrap());
  EXPECT_EQ(st.error().Unwrap().Text(), "param 0: void cannot cross the host boundary");

  // Nothing refused was recorded.
  EXPECT_EQ(t.Func("m", "G"), nullptr);
  EXPECT_EQ(t.Handle("Body"), nullptr);
  // Three cases tried to add this struct, with too few slots, too many slots and a bad field; none
  // may leave it behind.
  EXPECT_EQ(t.Struct("m", "Q"), nullptr);
  EXPECT_FALSE(t.Event("Many"));
  // The refused signal had a good first parameter and a bad second one, and even so no list entry
  // may exist.
  EXPECT_TRUE(t.HandleSignals("m.K").empty());
  // "physics." and "physics.body" both have a module part, which must not be recorded when the
  // name after the dot is refused.
  EXPECT_FALSE(t.Module("physics"));
}

TEST(AbiTable, AcceptsWhatTheRulesAllow) {
  Table t;
  // The same struct name serves for every kind, since each attempt is meant to fail on its field
  // type. The slot count of 1 is valid and so cannot be the cause.
  for (Kind k : {Kind::Void, Kind::String, Kind::Slice, Kind::Coroutine, Kind::Connection, Kind::ScriptRef}) {
    auto st = t.AddStruct(std::make_shared<StructDef>(StructDef{"m", "X", {{"F", T(k)}}, 1}));
    // Prints the kind on failure, because the loop would otherwise not show which one was
    // accepted.
    EXPECT_FALSE(st) << String(k);
  }
  // m.Inner is never registered, so this shows that a field may refer to a struct the table does
  // not know, and that 32 slots are allowed.
  EXPECT_TRUE(t.AddStruct(std::make_shared<StructDef>(
      StructDef{"m", "Outer", {{"In", TypeRef{Kind::Struct, "m.Inner", nullptr}}}, 32})));
  // With two dots the split is at the last one, which the next line confirms by asking for module
  // "a.b".
  EXPECT_TRUE(t.AddHandle("a.b.Body", false));
  EXPECT_TRUE(t.Module("a.b"));
  // A string is allowed as an event parameter, although a handle signal and a struct field refuse
  // it.
  EXPECT_TRUE(t.AddEvent("Said", {T(Kind::String)}));
  EXPECT_TRUE(t.AddHandleSignal("a.b.Body", "Hit", {T(Kind::Transform2D)}));
  // Signals and methods may come before their handle is registered.
  EXPECT_TRUE(t.AddHandleMethod("x.Late", "Go", Sig(T(Kind::Void))));
  EXPECT_TRUE(t.AddHandle("x.Late", false));
}

TEST(AbiTable, ModulesRecordedByTheRightAdds) {
  Table t;
  ASSERT_TRUE(t.AddMethod(Kind::Vec2, "Len", Sig(T(Kind::Float))));
  ASSERT_TRUE(t.AddComponentMethod("engine.Body", "Push", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddHandleMethod("h.H", "Stop", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddHandleSignal("s.H", "Done", {}));
  ASSERT_TRUE(t.AddEvent("Hit", {}));
  // None of the five calls above records a module, even where the name has a dotted prefix such as
  // "engine" or "h".
  EXPECT_TRUE(t.ModuleList().empty());
  // Each of the following calls uses a module name of its own, so a missing entry in the list
  // points to the call that failed to record it.
  ASSERT_TRUE(t.AddFunc("vorn/f", "F", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddConst("vorn/c", "C", Const{}));
  ASSERT_TRUE(t.AddEnum(std::make_shared<EnumDef>(EnumDef{"vorn/e", "E", {}})));
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(StructDef{"vorn/s", "S", {}, 1})));
  ASSERT_TRUE(t.AddHandle("vorn/h.H", false));
  ASSERT_TRUE(t.AddModule("vorn/m"));
  EXPECT_EQ(t.ModuleList(),
            (std::vector<std::string>{"vorn/c", "vorn/e", "vorn/f", "vorn/h", "vorn/m", "vorn/s"}));
}

TEST(AbiTable, Lookups) {
  Table t;
  ASSERT_TRUE(t.AddFunc("m", "F", Sig(T(Kind::Int), {T(Kind::Float)})));
  // The slash in the module name is ordinary text; only the last dot matters when the qualified
  // name "vorn/m.P" is formed.
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(StructDef{"vorn/m", "P", {}, 7})));
  ASSERT_TRUE(t.AddEvent("A", {}));
  ASSERT_TRUE(t.AddEvent("B", {T(Kind::Int)}));
  ASSERT_TRUE(t.AddHandleSignal("m.H", "X", {}));
  ASSERT_TRUE(t.AddHandleSignal("m.H", "Y", {T(Kind::Bool)}));
  ASSERT_TRUE(t.AddConst("m", "K", Const{T(Kind::String), 0, 0, false, "hi"}));
  ASSERT_TRUE(t.AddEnum(std::make_shared<EnumDef>(EnumDef{"m", "E", {{"A", 2}}})));

  ASSERT_NE(t.Func("m", "F"), nullptr);
  EXPECT_EQ(t.Func("m", "F")->String(), "(float) int");
  EXPECT_EQ(t.Func("m", "G"), nullptr);
  EXPECT_EQ(t.Func("m\0F", ""), nullptr);

  EXPECT_EQ(t.Slots(TypeRef{Kind::Struct, "vorn/m.P", nullptr}), 7);
  // m.Q is not registered, so the answer is the reference's own count of 1, whereas the registered
  // P gives its stored 7.
  EXPECT_EQ(t.Slots(TypeRef{Kind::Struct, "vorn/m.Q", nullptr}), 1);
  EXPECT_EQ(t.Slots(T(Kind::Transform2D)), 3);
  ASSERT_NE(t.Struct("vorn/m", "P"), nullptr);
  EXPECT_EQ(t.Struct("vorn/m", "P")->Slots, 7);

  // Comparing the optional directly means that a missing event fails the check instead of being
  // dereferenced.
  EXPECT_EQ(t.EventIndex("B"), 1);
  EXPECT_FALSE(t.EventIndex("C"));
  ASSERT_TRUE(t.Event("B"));
  EXPECT_EQ(t.Event("B")->String(), "(int)");

  auto [i, def] = t.HandleSignal("m.H", "Y");
  EXPECT_EQ(i, 1);
  // Guards the read of the record below, as the pointer is null when no signal matches.
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Params.size(), 1u);
  // A miss has to give -1 and not 0, because 0 is the index of the first signal.
  EXPECT_EQ(t.HandleSignal("m.H", "Z"), (std::pair<int, const SignalDef*>{-1, nullptr}));
  EXPECT_EQ(t.HandleSignals("m.H").size(), 2u);

  ASSERT_NE(t.Const("m", "K"), nullptr);
  EXPECT_EQ(t.Const("m", "K")->Str, "hi");
  ASSERT_NE(t.Enum("m", "E"), nullptr);
  EXPECT_EQ(t.Enum("m", "E")->Members[0].Value, 2);
  EXPECT_EQ(t.Enum("m", "F"), nullptr);

  // The view the checker takes sees the same entries.
  const Surface& s = t;
  // Calls go through the abstract base here, so this also exercises the virtual overrides.
  EXPECT_TRUE(s.Module("m"));
  EXPECT_NE(s.Func("m", "F"), nullptr);
}

TEST(AbiTable, Components) {
  Table t;
  auto sprite = comp("engine.SpriteRenderer");
  sprite->Fields = {{"A", T(Kind::Int)}, {"B", T(Kind::Float)}};
  // A wrong number set beforehand, which AddComponent must replace with the field's position, 1.
  sprite->Fields[1].Index = 9;
  ASSERT_TRUE(t.AddComponent(sprite));
  EXPECT_EQ(sprite->Short, "SpriteRenderer");
  EXPECT_EQ(sprite->Index, 0);
  EXPECT_EQ(sprite->Fields[1].Index, 1);

  // A built-in and a project component share the short name "Health", which sets up the hiding
  // rule checked below.
  auto builtinHealth = comp("gameplay.Health", true);
  auto projectHealth = comp("game.Health");
  auto plain = comp("Plain");
  ASSERT_TRUE(t.AddComponent(builtinHealth));
  ASSERT_TRUE(t.AddComponent(projectHealth));
  ASSERT_TRUE(t.AddComponent(plain));
  EXPECT_EQ(builtinHealth->Index, 1);
  EXPECT_EQ(plain->Short, "Plain");

  // A new object with a taken full name: the refusal goes by name and not by pointer.
  auto dup = comp("game.Health");
  EXPECT_EQ(errText(t.AddComponent(dup)), "component game.Health already registered");
  EXPECT_EQ(dup->Short, "Health");  // set even though refused
  // The sprite, the two Health components and Plain make four; the duplicate is not among them.
  EXPECT_EQ(t.AllComponents().size(), 4u);

  auto h = t.Components("Health");
  // The short name matches two components, but the project one hides the built-in, so one is left.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], projectHealth);
  // A full name bypasses the hiding, so the built-in is still found this way.
  ASSERT_EQ(t.Components("gameplay.Health").size(), 1u);
  EXPECT_EQ(t.Components("gameplay.Health")[0], builtinHealth);
  EXPECT_EQ(t.Components("game.Health")[0], projectHealth);
  EXPECT_TRUE(t.Components("Nothing").empty());

  // Two built-ins of one short name are both returned: the caller reports ambiguity.
  Table u;
  ASSERT_TRUE(u.AddComponent(comp("a.X", true)));
  ASSERT_TRUE(u.AddComponent(comp("b.X", true)));
  EXPECT_EQ(u.Components("X").size(), 2u);
}

TEST(AbiTable, HashDependsOnlyOnPositionalOrder) {
  using Step = std::function<void(Table&)>;
  // These entries have no position in their hash lines, so running the steps backwards must give
  // the same digest. ASSERT works inside these lambdas because they return void.
  const std::vector<Step> unordered = {
      [](Table& t) { ASSERT_TRUE(t.AddFunc("m", "F", Sig(T(Kind::Void)))); },
      [](Table& t) { ASSERT_TRUE(t.AddFunc("m", "G", Sig(T(Kind::Int)))); },
      [](Table& t) { ASSERT_TRUE(t.AddHandle("m.H", true)); },
      [](Table& t) { ASSERT_TRUE(t.AddConst("k", "C", Const{T(Kind::Int), 3, 0, false, ""})); },
      [](Table& t) { ASSERT_TRUE(t.AddMethod(Kind::String, "Len", Sig(T(Kind::Int)))); },
  };
  // Returns a digest, so it has to use EXPECT: a failing ASSERT returns without a value, which
  // does not compile here.
  auto build = [&](bool reversed, bool swapEvents) {
    Table t;
    auto steps = unordered;
    if (reversed) std::reverse(steps.begin(), steps.end());
    for (auto& s : steps) s(t);
    std::vector<std::string> evs = {"A", "B"};
    if (swapEvents) std::swap(evs[0], evs[1]);
    for (auto& e : evs) EXPECT_TRUE(t.AddEvent(e, {}));
    t.Freeze();
    return t.Hash();
  };
  EXPECT_EQ(build(false, false), build(true, false));
  // Event lines start with the index, so A, B gives "v|0|A" and the swapped order gives "v|0|B".
  EXPECT_NE(build(false, false), build(false, true));

  // Handle signals carry their position; components do not (a component line holds
  // neither Index nor Short), so their order leaves the hash alone.
  auto signalsAndComps = [](bool swapSignals, bool swapComps) {
    Table t;
    std::vector<std::string> sigs = {"A", "B"}, names = {"a.A", "b.B"};
    if (swapSignals) std::swap(sigs[0], sigs[1]);
    if (swapComps) std::swap(names[0], names[1]);
    for (auto& n : sigs) EXPECT_TRUE(t.AddHandleSignal("m.H", n, {}));
    for (auto& n : names) EXPECT_TRUE(t.AddComponent(comp(n)));
    t.Freeze();
    return t.Hash();
  };
  // Both orders register the same two signals on one handle, so the position alone makes the
  // digests differ.
  EXPECT_NE(signalsAndComps(false, false), signalsAndComps(true, false));
  EXPECT_EQ(signalsAndComps(false, false), signalsAndComps(false, true));
}

TEST(AbiTable, SortedLists) {
  Table t;
  // Added out of order on purpose, so that a list returned in registration order would fail.
  ASSERT_TRUE(t.AddMethod(Kind::Vec2, "Len", Sig(T(Kind::Float))));
  ASSERT_TRUE(t.AddMethod(Kind::String, "Upper", Sig(T(Kind::String))));
  ASSERT_TRUE(t.AddMethod(Kind::String, "Len", Sig(T(Kind::Int))));
  auto ml = t.MethodList();
  ASSERT_EQ(ml.size(), 3u);
  // By kind number: string (4) before Vec2 (5), although "Vec2" < "string" as text.
  EXPECT_EQ(ml[0].Recv, Kind::String);
  EXPECT_EQ(ml[0].Name, "Len");
  EXPECT_EQ(ml[1].Name, "Upper");
  EXPECT_EQ(ml[2].Recv, Kind::Vec2);

  // The names run against the modules, so a sort by name alone would put b.A first.
  ASSERT_TRUE(t.AddFunc("b", "A", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddFunc("a", "Z", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddFunc("a", "B", Sig(T(Kind::Void))));
  auto fl = t.FuncList();
  ASSERT_EQ(fl.size(), 3u);
  EXPECT_EQ(fl[0].Module + "." + fl[0].Name, "a.B");
  EXPECT_EQ(fl[1].Module + "." + fl[1].Name, "a.Z");
  EXPECT_EQ(fl[2].Module + "." + fl[2].Name, "b.A");

  ASSERT_TRUE(t.AddComponentMethod("c.B", "M", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddComponentMethod("c.A", "N", Sig(T(Kind::Void))));
  ASSERT_TRUE(t.AddComponentMethod("c.A", "M", Sig(T(Kind::Void))));
  auto cm = t.ComponentMethods("c.A");
  // The method of c.B must be filtered out, and the two that remain come back sorted although N
  // was added before M.
  ASSERT_EQ(cm.size(), 2u);
  EXPECT_EQ(cm[0].Name, "M");
  EXPECT_EQ(cm[1].Name, "N");

  ASSERT_TRUE(t.AddHandleSignal("h.B", "X", {}));
  ASSERT_TRUE(t.AddHandleSignal("h.A", "Z", {}));
  // Y is added after Z and keeps index 1, so within a handle the list follows position and not
  // name.
  ASSERT_TRUE(t.AddHandleSignal("h.A", "Y", {}));
  auto hs = t.HandleSignalList();
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].Handle + std::to_string(hs[0].Index) + hs[0].Def.Name, "h.A0Z");
  EXPECT_EQ(hs[1].Handle + std::to_string(hs[1].Index) + hs[1].Def.Name, "h.A1Y");
  EXPECT_EQ(hs[2].Handle, "h.B");

  // Both structs have names that start with "a.b", and the longer one is added first, so the sort
  // has to put the shorter one in front.
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(StructDef{"a.b", "C", {}, 1})));
  ASSERT_TRUE(t.AddStruct(std::make_shared<StructDef>(StructDef{"a", "b", {}, 1})));
  auto sl = t.StructList();
  ASSERT_EQ(sl.size(), 2u);
  EXPECT_EQ(sl[0]->Qualified(), "a.b");  // sorted as one qualified string
  EXPECT_EQ(sl[1]->Qualified(), "a.b.C");

  ASSERT_TRUE(t.AddEvent("Z", {}));
  ASSERT_TRUE(t.AddEvent("A", {}));
  auto el = t.EventList();
  ASSERT_EQ(el.size(), 2u);
  // Event order carries the index, so this list is not sorted like the others.
  EXPECT_EQ(el[0].Name, "Z");  // registration order
}

}  // namespace
}  // namespace vorn::script::abi
