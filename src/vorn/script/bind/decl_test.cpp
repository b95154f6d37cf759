/*
 * Runs constants, enumerations, handle types and signals through registries that the tests create
 * for themselves. Good and refused declarations are mixed on purpose, and the whole error list is
 * compared in order, so moving a declaration can change the expected texts. The tests then read
 * the table to see what was kept, and pass values through the codecs to see what lands in the
 * registers.
 */
#include "vorn/script/bind/decl.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace vorn::decltest {
enum class Bus : uint8_t { Master, Music, Sfx };
// Its unsigned 64-bit representation is wider than the 32 bits Enum allows for unsigned types, so
// it serves as the refused case.
enum class Wide : uint64_t { A };
// Signed, with a negative member, to show that the sign survives widening to 64 bits.
enum Flags : int16_t { FlagA = -1, FlagB = 4 };
// A 64-bit key that crosses only as a handle type.
struct Sound {
  uint64_t id;
};
// Same layout as Sound, so only the tag in word B can tell their handle values apart.
struct Blend {
  uint64_t id;
};
}  // namespace vorn::decltest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace mathx = vorn::core::mathx;
namespace dcl = vorn::decltest;
using bind::bindtest::Call;
using bind::bindtest::Host;
using bind::bindtest::Texts;

TEST(BindConst, TheHostTypeChoosesTheField) {
  bind::Registry r;
  auto& m = r.Module("vorn/audio");
  // Comes before the constant Default, whose script type is this enumeration.
  bind::Enum<dcl::Bus>(m, "Bus", {bind::Member("Master", dcl::Bus::Master), bind::Member("Sfx", dcl::Bus::Sfx)});
  bind::Const(m, "Pi", 3.5f, bind::Doc("Roughly."));
  // The largest uint32_t must widen without a sign: 4294967295 and not -1.
  bind::Const(m, "Max", uint32_t(4294967295u));
  bind::Const(m, "On", true);
  // The literal takes the const char* overload, which makes a std::string of it, the host type
  // from which Const fills Str.
  bind::Const(m, "Hello", "world");
  bind::Const(m, "Default", dcl::Bus::Sfx);
  // Vec2 has a codec, so it passes the first check in Const and is refused by the switch on its
  // kind.
  bind::Const(m, "Up", mathx::Vec2{0, 1});
  bind::Const(r.Methods(abi::Kind::Int), "Zero", int64_t(0));
  // The table refuses the second Pi, and the checks below still find 3.5 and the first
  // description.
  bind::Const(m, "Pi", 1.0);
  EXPECT_EQ(Texts(r.Errors()), (std::vector<std::string>{
                                   "vorn/audio.Up: constants of type Vec2 are not allowed",
                                   "#int.Zero: constants cannot live in a method module",
                                   "vorn/audio.Pi: const vorn/audio.Pi already registered",
                               }));
  const abi::Table& t = r.Table();
  EXPECT_EQ(t.Const("vorn/audio", "Pi")->Float, 3.5);
  EXPECT_EQ(t.Const("vorn/audio", "Pi")->Type.Kind, abi::Kind::Float);
  EXPECT_EQ(t.Const("vorn/audio", "Max")->Int, 4294967295);
  EXPECT_TRUE(t.Const("vorn/audio", "On")->Bool);
  EXPECT_EQ(t.Const("vorn/audio", "Hello")->Str, "world");
  // Sfx is the third enumerator, so its value is 2 although only two members were registered.
  EXPECT_EQ(t.Const("vorn/audio", "Default")->Int, 2);
  EXPECT_EQ(t.Const("vorn/audio", "Default")->Type.String(), "enum:vorn/audio.Bus");
  EXPECT_EQ(r.Info("vorn/audio", "Pi").Doc, "Roughly.");
}

TEST(BindEnum, RegisteredEnumsCrossAsThemselves) {
  bind::Registry r;
  auto& m = r.Module("vorn/audio");
  bind::Enum<dcl::Bus>(m, "Bus", {bind::Member("Master", dcl::Bus::Master)});
  bind::Enum<dcl::Flags>(m, "Flags", {bind::Member("A", dcl::FlagA), bind::Member("B", dcl::FlagB)});
  // int32_t fails both the named and the integer test; the expected text shows that the named test
  // reports first.
  bind::Enum<int32_t>(m, "Plain", {});
  bind::Enum<dcl::Wide>(m, "Wide", {});
  bind::Enum<dcl::Bus>(r.Methods(abi::Kind::Int), "Bus", {});
  // The repeat is refused by the table, and the codec looked up below still belongs to the first
  // registration.
  bind::Enum<dcl::Bus>(m, "Bus", {});
  EXPECT_EQ(Texts(r.Errors()), (std::vector<std::string>{
                                   "vorn/audio.Plain: enum int32 must be a named type",
                                   "vorn/audio.Wide: enum decltest.Wide must have an integer underlying type",
                                   "#int.Bus: enums cannot live in a method module",
                                   "vorn/audio.Bus: enum vorn/audio.Bus already registered",
                               }));
  // FlagA is -1 in 16 bits and has to stay -1 in 64.
  EXPECT_EQ(r.Table().Enum("vorn/audio", "Flags")->Members[0].Value, -1);

  // Any integer crosses, also values that name no member.
  auto c = bind::codecOf<dcl::Bus>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "enum:vorn/audio.Bus");
  std::array<vm::Value, 1> w{vm::Int(300)};
  // Reading keeps the low 8 bits of the register: 300 - 256 = 44.
  EXPECT_EQ(uint8_t(c->get(nullptr, w)), 44);
  c->put(nullptr, w, dcl::Bus(200));
  EXPECT_EQ(w[0].Int(), 200);
  auto f = bind::codecOf<dcl::Flags>(r);
  // Leaves 2 in the register, so the -1 read below can only come from the write through f.
  c->put(nullptr, w, dcl::Bus::Sfx);
  f->put(nullptr, w, dcl::FlagA);
  EXPECT_EQ(w[0].Int(), -1);
}

TEST(BindHandle, ValuesCarryTheTypeTag) {
  bind::Registry r;
  auto& m = r.Module("vorn/audio");
  auto toKey = [](uint64_t id) { return dcl::Sound{id}; };
  auto toID = [](const dcl::Sound& s) { return s.id; };
  bind::Handle<dcl::Sound>(m, "Sound", true, toKey, toID, bind::Doc("A playing sound."));
  bind::Handle<dcl::Blend>(r.Module("vorn/camera"), "Blend", false, [](uint64_t id) { return dcl::Blend{id}; },
                          [](const dcl::Blend& b) { return b.id; });
  // The streamed text is evaluated only when the assertion fails, so front is not called on an
  // empty list.
  ASSERT_TRUE(r.Errors().empty()) << r.Errors().front().Text();
  ASSERT_NE(r.Table().Handle("vorn/audio.Sound"), nullptr);
  EXPECT_TRUE(r.Table().Handle("vorn/audio.Sound")->Await);
  EXPECT_EQ(r.Info("vorn/audio", "Sound").Doc, "A playing sound.");

  auto c = bind::codecOf<dcl::Sound>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "Handle<vorn/audio.Sound>");
  std::array<vm::Value, 1> w{};
  c->put(nullptr, w, dcl::Sound{42});
  EXPECT_EQ(w[0].A, 42u);
  EXPECT_EQ(w[0].B, abi::HandleID("vorn/audio.Sound"));
  EXPECT_EQ(c->get(nullptr, w).id, 42u);
  // Identifier 0 is the nil handle; a handle of another type decodes to the zero key.
  c->put(nullptr, w, dcl::Sound{0});
  // Identifier 0 clears both words; a value with the tag and no identifier would not count as
  // zero.
  EXPECT_TRUE(w[0].IsZero());
  auto other = bind::codecOf<dcl::Blend>(r);
  other->put(nullptr, w, dcl::Blend{9});
  EXPECT_EQ(c->get(nullptr, w).id, 0u);

  // Its methods take the handle as their receiver.
  bind::Func1<dcl::Sound, bool>(r.HandleMethods("vorn/audio.Sound"), "Done",
                               [](bind::Ctx&, dcl::Sound s) { return s.id > 40; });
  // The module belongs to Sound, so a Blend receiver is refused at registration and no call is
  // needed to see it.
  bind::Func1<dcl::Blend, bool>(r.HandleMethods("vorn/audio.Sound"), "Wrong", [](bind::Ctx&, dcl::Blend) { return false; });
  EXPECT_EQ(Texts(r.Errors()),
            std::vector<std::string>{
                "#vorn/audio.Sound.Wrong: handle method needs a vorn/audio.Sound receiver as its first parameter"});
  ASSERT_NE(r.Table().HandleMethod("vorn/audio.Sound", "Done"), nullptr);
  vm::Machine vmm;
  bind::Ctx ctx;
  // The machine keeps a pointer to ctx, so ctx must live as long as calls are made through vmm.
  vmm.Env = &ctx;
  c->put(nullptr, w, dcl::Sound{41});
  const abi::TypeRef h{abi::Kind::Handle, "vorn/audio.Sound", nullptr};
  ASSERT_TRUE(Call(vmm, Host(r, "#vorn/audio.Sound", "Done", abi::Sig(abi::T(abi::Kind::Bool), {h})), w));
  // 41 > 40 is true, and the result replaces the handle in register 0, so word A goes from 41 to
  // 1.
  EXPECT_EQ(w[0].A, 1u);
}

// Walks through the checks of a handle declaration. The first three attempts fail before a codec
// is stored, so Sound is still free for the fourth; the fifth then finds the host type taken.
TEST(BindHandle, Refusals) {
  bind::Registry r;
  auto& m = r.Module("vorn/audio");
  auto toKey = [](uint64_t id) { return dcl::Sound{id}; };
  auto toID = [](const dcl::Sound& s) { return s.id; };
  bind::Handle<dcl::Sound>(r.HandleMethods("vorn/audio.Other"), "Sound", false, toKey, toID);
  // An empty std::function converts to false, which is how a missing conversion is noticed.
  bind::Handle<dcl::Sound>(m, "Sound", false, std::function<dcl::Sound(uint64_t)>(), toID);
  // The table itself refuses the lower-case name, after the other checks have passed.
  bind::Handle<dcl::Sound>(m, "sound", false, toKey, toID);
  bind::Handle<dcl::Sound>(m, "Sound", false, toKey, toID);
  bind::Handle<dcl::Sound>(m, "Again", false, toKey, toID);
  EXPECT_EQ(Texts(r.Errors()),
            (std::vector<std::string>{
                "#vorn/audio.Other.Sound: handle types cannot live in a method module",
                "vorn/audio.Sound: handle type needs its key conversions",
                "vorn/audio.sound: handle type \"vorn/audio.sound\" needs the form module.Name",
                "vorn/audio.Again: host type decltest.Sound already is a script handle",
            }));
}

TEST(BindSignal, OnlyOnHandleMethodsAndOnlyPlainParameters) {
  bind::Registry r;
  // Signals attach to the handle's name; the test declares no handle type Body and expects no
  // error about that.
  auto& hm = r.HandleMethods("vorn/physics.Body");
  const auto f = abi::T(abi::Kind::Float);
  bind::Signal(hm, "Sleep", {}, bind::Doc("Went to sleep."));
  bind::Signal(hm, "Hit", {f, abi::T(abi::Kind::NodeRef)}, bind::Params("force", "other"));
  // Two names for one parameter: the description fails after the signal was added, so Named still
  // counts among the three below.
  bind::Signal(hm, "Named", {f}, bind::Params("a", "b"));
  bind::Signal(hm, "Text", {abi::T(abi::Kind::String)});
  bind::Signal(hm, "Sleep", {});
  bind::Signal(r.Module("vorn/physics"), "Wake", {});
  EXPECT_EQ(Texts(r.Errors()), (std::vector<std::string>{
                                   "#vorn/physics.Body.Named: Params names 2 parameters, the function has 1",
                                   "#vorn/physics.Body.Text: param 0: string cannot be a signal parameter",
                                   "#vorn/physics.Body.Sleep: signal vorn/physics.Body.Sleep already registered",
                                   "vorn/physics.Wake: signals can be declared only on the methods module of a handle type",
                               }));
  const auto& sigs = r.Table().HandleSignals("vorn/physics.Body");
  ASSERT_EQ(sigs.size(), 3u);  // the documentation error leaves the signal declared
  // Signals keep their order of declaration: Sleep, Hit, Named.
  EXPECT_EQ(sigs[1].Name, "Hit");
  EXPECT_EQ(r.Info("#vorn/physics.Body", "Hit").Params, (std::vector<std::string>{"force", "other"}));
}

}  // namespace
