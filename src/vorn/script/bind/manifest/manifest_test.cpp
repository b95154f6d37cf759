/*
 * Takes a bindings manifest round its whole path: a filled registry goes through FromRegistry,
 * Encode and Decode, and ends as a host table whose hash must equal the registry's. Three tests
 * share the registry built by fillManifestRegistry, and the first compares its document with
 * kManifestDoc character by character. Others feed Decode hand-written documents, extreme
 * constants and reordered signals, or build from a type registry to see where component
 * documentation comes from. Order matters in them, because FromRegistry freezes the registries it
 * is given, so everything has to be bound before that call.
 */
#include "vorn/script/bind/manifest/manifest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/scene/register.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace manifestgame {

namespace schema = vorn::schema;

// Registered as a native component only in the type registry test. The shared registry declares
// "game.Crate" by hand, as plain names and kinds, and does not use this type.
struct Crate {
  float mass;
  int32_t hits;
  static void vorn_fields(schema::FieldList<Crate>& f) {
    VORN_FIELD(mass);
    VORN_FIELD(hits);
  }
};

// Needs no enumerators: the binding supplies the member names and values itself, and the fixed
// underlying type can hold them.
enum class Mode : int32_t {};

}  // namespace manifestgame

namespace manifesttest {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace mf = vorn::script::bind::manifest;
namespace schema = vorn::schema;
namespace scene = vorn::scene;
using bind::bindtest::Nop;

abi::TypeRef K(abi::Kind k) { return abi::T(k); }
// For kinds that need a full name to be told apart, such as a particular handle type; the null
// last member means there is no nested type.
abi::TypeRef Named(abi::Kind k, std::string name) { return abi::TypeRef{k, std::move(name), nullptr}; }

// A registry with one binding of every sort, documented.
void fillManifestRegistry(bind::Registry& r) {
  // With locations off the expected document holds no file and line entries, which would otherwise
  // change whenever this file is edited.
  r.Locate(false);
  auto& lib = r.Module("vorn/demo");
  // Functions and constants are bound out of alphabetical order on purpose: Spin comes before
  // Reset here, yet the document lists Reset first, so the text also pins the sorting by name.
  lib.addFunc("Spin", {K(abi::Kind::Vec2), K(abi::Kind::Float)}, Nop(), false, K(abi::Kind::Vec2),
              std::vector<bind::Option>{bind::Doc("Turns a vector."), bind::Params("v", "angle"),
                                        bind::Example("demo.Spin(v, 0.5)")});
  // With no parameters, a void result and no documentation nothing is left to write, and the
  // document shows an empty block.
  lib.addFunc("Reset", {}, Nop(), false, K(abi::Kind::Void), {});
  bind::Const(lib, "Pi", 3.25, bind::Doc("Not quite pi."));
  // The quotes and the line break must be escaped by the writer and restored by the reader.
  bind::Const(lib, "Name", std::string("a \"quoted\"\nname"));
  bind::Const(lib, "On", true);
  bind::Const(lib, "Max", int64_t{-7});
  // Members keep the order given here, unlike functions and constants: Slow stays ahead of Fast.
  bind::Enum<manifestgame::Mode>(lib, "Mode", {bind::Member("Slow", 0), bind::Member("Fast", 2)});
  bind::Describe(lib, "Mode", bind::Doc("How fast."));
  // The closing 2 is the slot count, written as slots=2. ASSERT_TRUE returns from the enclosing
  // function on failure, so this helper has to return void.
  ASSERT_TRUE(r.Table().AddStruct(std::make_shared<abi::StructDef>(
      abi::StructDef{"vorn/demo", "Pair", {{"A", K(abi::Kind::Int)}, {"B", K(abi::Kind::Vec3)}}, 2})));
  ASSERT_TRUE(r.Table().AddHandle("vorn/demo.Tween", true));
  bind::Describe(lib, "Tween", bind::Doc("A running tween."));
  auto& hm = r.HandleMethods("vorn/demo.Tween");
  // The first parameter is the receiver. It is left out of the manifest, so Stop is written
  // without a params entry, and Kick below shows only its float.
  hm.addFunc("Stop", {Named(abi::Kind::Handle, "vorn/demo.Tween")}, Nop(), false, K(abi::Kind::Void),
             std::vector<bind::Option>{bind::Doc("Stops it.")});
  // Finished before Looped is part of the interface hash; a later test swaps the two and expects a
  // refusal.
  bind::Signal(hm, "Finished", {K(abi::Kind::Int), K(abi::Kind::Bool)}, bind::Doc("Ends."),
               bind::Params("loops", "early"));
  bind::Signal(hm, "Looped", {});
  ASSERT_TRUE(r.Event("Hit", {K(abi::Kind::NodeRef), K(abi::Kind::String)}, bind::Doc("A hit."),
                      bind::Params("who", "what")));
  r.Methods(abi::Kind::Vec2)
      .addFunc("Len", {K(abi::Kind::Vec2)}, Nop(), false, K(abi::Kind::Float),
               std::vector<bind::Option>{bind::Doc("Length.")});
  abi::Component c;
  c.Name = "game.Crate";
  // The third value marks a field as read-only. It is written only when true, so Hits gets a
  // readonly entry and Mass does not.
  c.Fields = {{"Mass", K(abi::Kind::Float), false, 0}, {"Hits", K(abi::Kind::Int), true, 0}};
  c.Signals = {{"Broke", {K(abi::Kind::Int)}}};
  r.Component(std::move(c));
  r.ComponentMethods("game.Crate")
      .addFunc("Kick", {K(abi::Kind::NodeRef), K(abi::Kind::Float)}, Nop(), true, K(abi::Kind::Void),
               std::vector<bind::Option>{bind::Params("force")});
}

// The document of the registry above, as the writer lays it out.
constexpr std::string_view kManifestDoc = R"doc(manifest version=6 {
  abi="%ABI%"
  module "vorn/demo" {
    func "Reset" {}
    func "Spin" {
      params=["Vec2", "float"]
      result="Vec2"
      names=["v", "angle"]
      example="demo.Spin(v, 0.5)"
      doc="Turns a vector."
    }
    const "Max" {
      type="int"
      int=-7
    }
    const "Name" {
      type="string"
      str="a \"quoted\"\nname"
    }
    const "On" {
      type="bool"
      bool=true
    }
    const "Pi" {
      type="float"
      doc="Not quite pi."
      float=3.25
    }
  }
  enum "Mode" module="vorn/demo" {
    doc="How fast."
    member "Slow" {
      value=0
    }
    member "Fast" {
      value=2
    }
  }
  struct "Pair" module="vorn/demo" slots=2 {
    field "A" {
      type="int"
    }
    field "B" {
      type="Vec3"
    }
  }
  handle "vorn/demo.Tween" await=true {
    doc="A running tween."
  }
  event "Hit" {
    doc="A hit."
    names=["who", "what"]
    params=["NodeRef", "string"]
  }
  method "Len" recv="Vec2" {
    result="float"
    doc="Length."
  }
  cmethod "Kick" comp="game.Crate" {
    params=["float"]
    names=["force"]
  }
  hmethod "Stop" handle="vorn/demo.Tween" {
    doc="Stops it."
  }
  component "game.Crate" {
    short="Crate"
    category="game"
    field "Mass" {
      type="float"
    }
    field "Hits" {
      type="int"
      readonly=true
    }
  }
  csignal "Broke" comp="game.Crate" {
    params=["int"]
  }
  hsignal "Finished" handle="vorn/demo.Tween" {
    params=["int", "bool"]
    names=["loops", "early"]
    doc="Ends."
  }
  hsignal "Looped" handle="vorn/demo.Tween" {}
}
)doc";

// Two lower-case digits per byte, high half first, as the document spells its hash: 0x3f gives 3
// and 15, hence "3f".
std::string hexOf(const abi::Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(BindManifest, RegistryToDocumentAndBackKeepsEverythingAndTheHash) {
  bind::Registry r;
  fillManifestRegistry(r);
  // Binding mistakes gather in the registry instead of stopping the bind calls, so they are looked
  // at before the build.
  ASSERT_TRUE(r.Errors().empty()) << r.Errors().front().Text();
  auto m = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_TRUE(r.Frozen());
  EXPECT_EQ(m->ABIHash, r.ABIHash());

  std::string want(kManifestDoc);
  // The hash depends on the registry's contents, so the constant carries a five-character
  // placeholder that is filled in here.
  want.replace(want.find("%ABI%"), 5, hexOf(r.ABIHash()));
  std::string doc = mf::Encode(*m);
  EXPECT_EQ(doc, want);

  auto back = mf::Decode(doc);
  ASSERT_TRUE(back) << back.error().Text();
  // Encoding the decoded manifest again compares all written parts at once, without an equality
  // operator for each record.
  EXPECT_EQ(mf::Encode(*back), doc);
  auto t = back->Table();
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->Hash(), r.ABIHash());
  // Keywords live in memory only, so a decoded manifest starts without them.
  EXPECT_TRUE(back->Keywords.empty());

  // A second build from the same, now frozen, registry gives the same manifest.
  auto again = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(mf::Encode(*again), doc);
}

TEST(BindManifest, LookupsFindTheFirstMatchAndNothingOnAnAbsentManifest) {
  bind::Registry r;
  fillManifestRegistry(r);
  auto m = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(m);
  // Points into the result, so the keyword added to m further down is seen through p as well.
  const mf::Manifest* p = &*m;

  auto spin = mf::FuncDoc(p, "vorn/demo", "Spin");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->Doc, "Turns a vector.");
  EXPECT_EQ(spin->Params, (std::vector<std::string>{"v", "angle"}));
  EXPECT_FALSE(mf::FuncDoc(p, "vorn/other", "Spin"));
  EXPECT_EQ(mf::ConstDoc(p, "vorn/demo", "Pi")->Val.Float, 3.25);
  EXPECT_EQ(mf::MethodDoc(p, abi::Kind::Vec2, "Len")->Doc, "Length.");
  EXPECT_FALSE(mf::MethodDoc(p, abi::Kind::Vec3, "Len"));
  EXPECT_EQ(mf::CompMethodDoc(p, "game.Crate", "Kick")->Params, std::vector<std::string>{"force"});
  EXPECT_EQ(mf::HandleMethodDoc(p, "vorn/demo.Tween", "Stop")->Doc, "Stops it.");
  EXPECT_EQ(mf::StructDoc(p, "vorn/demo", "Pair")->Slots, 2);
  EXPECT_EQ(mf::EventDoc(p, "Hit")->Names, (std::vector<std::string>{"who", "what"}));
  const mf::Component* c = mf::FindComponent(p, "game.Crate");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Field("Hits")->ReadOnly);
  EXPECT_FALSE(c->Field("Nope"));
  EXPECT_EQ(mf::Keyword(p, "func"), "");
  m->Keywords["func"] = "Declares a function.";
  EXPECT_EQ(mf::Keyword(p, "func"), "Declares a function.");

  // Two components of one name: the first is found.
  m->Components.push_back(m->Components.front());
  m->Components.back().Doc = "second";
  // Compared by address, as the copies differ only in Doc. Adding an element may have moved the
  // vector's storage, so c from above must not be used any more.
  EXPECT_EQ(mf::FindComponent(p, "game.Crate"), &m->Components.front());

  EXPECT_FALSE(mf::FuncDoc(nullptr, "vorn/demo", "Spin"));
  EXPECT_FALSE(mf::EventDoc(nullptr, "Hit"));
  EXPECT_EQ(mf::FindComponent(nullptr, "game.Crate"), nullptr);
  EXPECT_EQ(mf::Keyword(nullptr, "func"), "");
}

TEST(BindManifest, DecodeReadsLooseValuesAndRefusesBadDocuments) {
  // An err of "*" asks for a refusal without fixing its text, which comes from the host table.
  struct Case {
    std::string doc;
    std::string err;  // empty: decodes
  };
  // A hash takes 64 digits. Dropping one leaves 63, and adding "g" restores the length with a
  // character that is not hexadecimal, so length and alphabet are tested apart.
  const std::string zeros(64, '0');
  // Numbers are read loosely: version 2.9 is cut to 2 and accepted, a quoted "6" counts as 0, and
  // -1 wraps to 4294967295. An unknown block is skipped inside a module but refused at the top
  // level. When two field types of a struct are malformed, the later one is reported.
  const Case cases[] = {
      {"manifest {}", ""},
      {"manifest version=7 {}", "manifest: version 7 is not supported"},
      {"manifest version=\"6\" {}", "manifest: version 0 is not supported"},
      {"manifest version=2.9 {}", ""},
      {"manifest version=-1 {}", "manifest: version 4294967295 is not supported"},
      {"other {}", "manifest: not a bindings manifest"},
      {"manifest { abi=\"" + zeros.substr(1) + "\" }", "manifest: malformed abi hash"},
      {"manifest { abi=\"" + zeros.substr(1) + "g\" }", "manifest: malformed abi hash"},
      {"manifest { abi=3 }", "manifest: malformed abi hash"},
      {"manifest { abi=\"" + zeros + "\" }", ""},
      {"manifest { module \"m\" { func \"F\" { params=[\"[]void\"] } } }", "manifest: malformed type \"[]void\""},
      {"manifest { module \"m\" { const \"K\" {} } }", "manifest: malformed type \"\""},
      {"manifest { module \"m\" { odd {} } }", ""},
      {"manifest { odd {} }", "manifest: unknown block odd"},
      {"manifest { method \"Len\" recv=\"vec2\" {} }", "manifest: unknown receiver \"vec2\""},
      {"manifest { method \"Len\" {} }", "manifest: unknown receiver \"\""},
      {"manifest { cmethod \"Kick\" {} }", "manifest: component method Kick has no component"},
      {"manifest { hmethod \"Stop\" {} }", "manifest: handle method Stop has no handle type"},
      {"manifest { csignal \"S\" { params=[\"Bogus\"] } }", "manifest: signal S has a malformed parameter type \"Bogus\""},
      {"manifest { hsignal \"S\" {} }", "manifest: signal S has no handle"},
      {"manifest { csignal \"S\" comp=\"game.None\" {} }", ""},
      {"manifest { struct \"P\" module=\"m\" slots=1 { field \"A\" { type=\"x\" } field \"B\" { type=\"y\" } } }",
       "manifest: malformed type \"y\""},
      {"manifest { module \"m\" { func \"F\" {} } module \"m\" { func \"F\" {} } }", "*"},
  };
  for (const auto& c : cases) {
    auto m = mf::Decode(c.doc);
    if (c.err.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // manifest that decoded.
      EXPECT_TRUE(m) << c.doc << ": " << m.error().Text();
    } else if (c.err == "*") {
      EXPECT_FALSE(m) << c.doc;  // the host table's own refusal
    } else {
      // Has to be an ASSERT, since the next line reads the error, which exists only after a
      // refusal.
      ASSERT_FALSE(m) << c.doc;
      EXPECT_EQ(m.error().Text(), c.err) << c.doc;
    }
  }

  auto m = mf::Decode(
      "manifest version=2.9 { module \"m\" { func \"F\" { params=[1, \"int\"] } const \"K\" { type=\"float\" "
      "float=3 int=2.7 } } struct \"P\" module=\"m\" slots=1.9 {} csignal \"S\" comp=\"game.None\" {} }");
  ASSERT_FALSE(m) << "a number in a list of type texts reads as the empty text";
  EXPECT_EQ(m.error().Text(), "manifest: malformed type \"\"");
  // The same document with the number moved to the parameter names, where an empty text is
  // allowed.
  m = mf::Decode(
      "manifest version=2.9 { module \"m\" { func \"F\" { names=[1, \"b\"] } const \"K\" { type=\"float\" "
      "float=3 int=2.7 } } struct \"P\" module=\"m\" slots=1.9 {} csignal \"S\" comp=\"game.None\" {} }");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Version, 2u);
  EXPECT_EQ(m->Modules[0].Funcs[0].Sig.Result.Kind, abi::Kind::Void);
  EXPECT_EQ(m->Modules[0].Funcs[0].Params, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(m->Modules[0].Consts[0].Val.Float, 3.0);
  // Both numbers are read whatever the constant's type says; 2.7 is cut to 2, just as slots=1.9
  // becomes 1.
  EXPECT_EQ(m->Modules[0].Consts[0].Val.Int, 2);
  EXPECT_EQ(m->Structs[0].Slots, 1);
  EXPECT_EQ(m->CompSignals.size(), 1u);
  auto t = m->Table();
  ASSERT_TRUE(t);
  // The signal of an undeclared component stays in the manifest, but the table does not create a
  // component for it.
  EXPECT_TRUE((*t)->AllComponents().empty());
}

TEST(BindManifest, ReorderedHandleSignalsNoLongerMatchTheStoredHash) {
  bind::Registry r;
  fillManifestRegistry(r);
  auto m = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(m);
  // Only the order changes. Encode writes the hash already stored in the manifest, and Decode
  // finds that the contents now give another one.
  std::swap(m->HandleSignals[0], m->HandleSignals[1]);
  auto back = mf::Decode(mf::Encode(*m));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().Text(), "manifest: abi hash does not match its contents");
}

TEST(BindManifest, ConstantsANumberCannotHoldStillReadBack) {
  bind::Registry r;
  auto& lib = r.Module("vorn/odd");
  // Negative zero compares equal to zero, so the check below has to look at the sign bit; NaN
  // likewise needs isnan because it does not equal itself.
  bind::Const(lib, "NegZero", -0.0);
  bind::Const(lib, "Inf", std::numeric_limits<double>::infinity());
  bind::Const(lib, "NegInf", -std::numeric_limits<double>::infinity());
  bind::Const(lib, "NaN", std::numeric_limits<double>::quiet_NaN());
  // The smallest positive double, lost if the writer rounds or prints too few digits.
  bind::Const(lib, "Tiny", 5e-324);
  bind::Const(lib, "Least", std::numeric_limits<int64_t>::min());
  // A double has 53 bits of precision and would round this value, so integers must not pass
  // through one on the way.
  bind::Const(lib, "Most", std::numeric_limits<int64_t>::max());
  auto m = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(m) << m.error().Text();
  auto back = mf::Decode(mf::Encode(*m));
  ASSERT_TRUE(back) << back.error().Text() << "\n" << mf::Encode(*m);
  EXPECT_TRUE(std::signbit(mf::ConstDoc(&*back, "vorn/odd", "NegZero")->Val.Float));
  EXPECT_EQ(mf::ConstDoc(&*back, "vorn/odd", "Inf")->Val.Float, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(mf::ConstDoc(&*back, "vorn/odd", "NaN")->Val.Float));
  EXPECT_EQ(mf::ConstDoc(&*back, "vorn/odd", "Tiny")->Val.Float, 5e-324);
  EXPECT_EQ(mf::ConstDoc(&*back, "vorn/odd", "Least")->Val.Int, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(mf::ConstDoc(&*back, "vorn/odd", "Most")->Val.Int, std::numeric_limits<int64_t>::max());
}

TEST(BindManifest, ComponentDocumentationComesFromTheTypeRegistry) {
  auto reg = schema::NewRegistry();
  auto types = scene::NewTypes(reg);
  ASSERT_TRUE(scene::RegisterComponent<manifestgame::Crate>(
      *types, {schema::Doc("A box."), schema::FieldDoc("mass", "Kilograms."), schema::FieldDoc("hits", "Blows.")}));
  // The descriptor is changed before FromRegistry, which freezes the type registry.
  schema::TypeDescriptor* d = reg->ByNativeType(schema::NativeOf<manifestgame::Crate>());
  d->Signals.push_back({"Broke", {"int"}, {"pieces"}, "Falls apart."});
  // Taken from the descriptor so that the table's component and the registered type carry the same
  // name, which is what links them.
  const std::string full = d->FullName;

  bind::Registry r;
  int bound = 0;
  mf::ComponentBinding comps;
  // The table lists two fields; scripts are said to see only the first.
  comps.Bind = [&](bind::Registry& b, const schema::Registry& s) {
    ++bound;
    abi::Component c;
    c.Name = full;
    c.Fields = {{"Mass", K(abi::Kind::Float), false, 0}, {"Hits", K(abi::Kind::Int), false, 0}};
    c.Signals = {{"Broke", {K(abi::Kind::Int)}}, {"Healed", {}}};
    b.Component(std::move(c));
    // The type registry is already frozen when the components are declared, while the binding
    // registry still accepts them.
    EXPECT_TRUE(s.Frozen());
  };
  // Documentation is matched by position: the single entry describes the table's first field,
  // Mass, and Hits stays undocumented although the type has a text for it.
  comps.Fields = [](const schema::TypeDescriptor& t) {
    return std::vector<const schema::FieldDescriptor*>{t.Field("mass")};
  };
  auto m = mf::FromRegistry(r, reg.get(), comps);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(bound, 1);
  EXPECT_TRUE(reg->Frozen());
  const mf::Component* c = mf::FindComponent(&*m, full);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Doc, "A box.");
  // The category is the part of the full name before the first dot, as "game" in "game.Crate".
  EXPECT_EQ(c->Category, full.substr(0, full.find('.')));
  EXPECT_EQ(c->Fields[0].Doc, "Kilograms.");
  EXPECT_EQ(c->Fields[1].Doc, "");
  ASSERT_EQ(m->CompSignals.size(), 2u);
  EXPECT_EQ(m->CompSignals[0].Names, std::vector<std::string>{"pieces"});
  EXPECT_EQ(m->CompSignals[0].Doc, "Falls apart.");
  // Healed is in the table but not among the type's signals, so it is kept without names.
  EXPECT_TRUE(m->CompSignals[1].Names.empty());

  // Frozen registries are not bound again.
  auto again = mf::FromRegistry(r, reg.get(), comps);
  ASSERT_TRUE(again);
  // Still one: a second call of Bind would try to declare components in a frozen registry.
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(mf::Encode(*again), mf::Encode(*m));

  // Without a type registry the documentation is empty; the category is still known.
  auto bare = mf::FromRegistry(r, nullptr);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Components[0].Doc, "");
  EXPECT_EQ(bare->Components[0].Fields[0].Doc, "");
  EXPECT_EQ(bare->Components[0].Category, c->Category);
  EXPECT_TRUE(bare->CompSignals[0].Names.empty());
}

TEST(BindManifest, FreezeErrorsAreReturnedAndNoManifestIsMade) {
  bind::Registry r;
  // The bad path is not reported here; it comes out when FromRegistry freezes the registry.
  r.Module("#bad");
  auto m = mf::FromRegistry(r, nullptr);
  ASSERT_FALSE(m);
  // The text has no "manifest:" prefix, which shows that the registry's own error is passed on
  // unchanged.
  EXPECT_EQ(m.error().Text(), "module #bad: paths starting with # are reserved for methods");
}

}  // namespace manifesttest
