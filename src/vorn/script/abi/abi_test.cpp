/*
 * Checks the host type model from single kinds up to whole signatures: text forms, parsing, slice
 * ownership, equality, slot counts and the rules for crossing the host boundary. Most type tests
 * go through Parse and String in both directions, since a text that is accepted must print back
 * unchanged. Slices get the most care, because their elements are shared links in a chain that can
 * be as long as the input text. Signature tests then build on the same type references, and the
 * last tests cover name lookups and handle identities.
 */
#include "vorn/script/abi/abi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Inside the package's namespace: <cxxabi.h> already declares a global `abi`.
namespace vorn::script::abi {
namespace {

TEST(AbiKind, NamesRoundTrip) {
  // The bound is the value of Handle, the last kind. A kind added after it is covered only if this
  // bound is raised, and KindOf finds it only if the name table grows too.
  for (int i = 0; i <= 22; ++i) {
    auto k = static_cast<Kind>(i);
    auto back = abi::KindOf(abi::String(k));
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(*back, k);
  }
  EXPECT_EQ(abi::String(Kind::Transform3D), "Transform3D");
  // 23 is the first value past the name table, so it takes the fallback of "kind" plus the number.
  EXPECT_EQ(abi::String(static_cast<Kind>(23)), "kind23");
  EXPECT_EQ(abi::String(static_cast<Kind>(255)), "kind255");
  EXPECT_FALSE(abi::KindOf("Vec4"));
  // Names match by exact case: the table holds "int".
  EXPECT_FALSE(abi::KindOf("Int"));
}

TEST(AbiTypeRef, ParseAndText) {
  struct Case {
    std::string text;
    bool ok;
    Kind kind;
    std::string name;
  };
  // The bare words "slice", "enum", "struct" and "AssetRef" are kind names that KindOf finds, yet
  // Parse refuses them because it accepts plain names only up to NodeRef, plus Coroutine,
  // Connection and Curve. "[]" fails because nothing is left once the prefix is peeled, and
  // "[]void" because void is allowed only at depth 0. Empty brackets are fine except for
  // ScriptRef.
  const Case cases[] = {
      {"void", true, Kind::Void, ""},
      {"int", true, Kind::Int, ""},
      {"NodeRef", true, Kind::NodeRef, ""},
      {"Coroutine", true, Kind::Coroutine, ""},
      {"Connection", true, Kind::Connection, ""},
      {"Curve", true, Kind::Curve, ""},
      {"AssetRef<texture>", true, Kind::AssetRef, "texture"},
      {"AssetRef<data:Enemy>", true, Kind::AssetRef, "data:Enemy"},
      {"AssetRef<>", true, Kind::AssetRef, ""},
      {"ComponentRef<>", true, Kind::ComponentRef, ""},
      {"ComponentRef<engine.Sprite>", true, Kind::ComponentRef, "engine.Sprite"},
      {"Handle<>", true, Kind::Handle, ""},
      {"Handle<vorn/tween.Tween>", true, Kind::Handle, "vorn/tween.Tween"},
      {"ScriptRef<game.Player>", true, Kind::ScriptRef, "game.Player"},
      {"ScriptRef<a>b>", true, Kind::ScriptRef, "a>b"},  // the name runs to the last '>'
      {"enum:vorn/physics.BodyType", true, Kind::Enum, "vorn/physics.BodyType"},
      {"struct:m.P", true, Kind::Struct, "m.P"},
      {"ScriptRef<>", false, {}, ""},
      {"enum:", false, {}, ""},
      {"struct:", false, {}, ""},
      {"AssetRef", false, {}, ""},
      {"ComponentRef", false, {}, ""},
      {"ScriptRef", false, {}, ""},
      {"Handle", false, {}, ""},
      {"enum", false, {}, ""},
      {"struct", false, {}, ""},
      {"slice", false, {}, ""},
      {" int", false, {}, ""},
      {"int ", false, {}, ""},
      {"AssetRef<texture", false, {}, ""},
      {"[]void", false, {}, ""},
      {"[][]void", false, {}, ""},
      {"[]", false, {}, ""},
      {"[]bogus", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    auto t = abi::Parse(c.text);
    // Must be an ASSERT: the checks below dereference t, which is empty when a text is wrongly
    // refused.
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(t->Kind, c.kind) << c.text;
    EXPECT_EQ(t->Name, c.name) << c.text;
    EXPECT_EQ(t->String(), c.text);
  }
}

TEST(AbiTypeRef, Slices) {
  auto t = abi::Parse("[]AssetRef<texture>");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Kind, Kind::Slice);
  ASSERT_TRUE(t->Elem);
  // The name belongs to the element; the slice around it is built by SliceOf with an empty name.
  EXPECT_EQ(t->Elem->Kind, Kind::AssetRef);
  EXPECT_EQ(t->Elem->Name, "texture");

  auto nested = abi::Parse("[][]int");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->String(), "[][]int");
  EXPECT_EQ(nested->Elem->Elem->Kind, Kind::Int);

  // A slice without element prints as []void and does not read back.
  abi::TypeRef bare = T(Kind::Slice);
  EXPECT_EQ(bare.String(), "[]void");
  EXPECT_FALSE(abi::Parse(bare.String()));

  // Deep nesting from a file is handled without recursion.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "[]";
  deep += "int";
  auto d = abi::Parse(deep);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->String(), deep);
  // The second Parse builds a chain of its own, so Equal has to walk two separate chains down to
  // their int ends.
  EXPECT_TRUE(d->Equal(*abi::Parse(deep)));
}

TEST(AbiTypeRef, MillionDeepSliceIsFreedWithoutRecursion) {
  // Two megabytes of "[]" in a damaged module or manifest: freeing the chain one
  // destructor inside the next would run off the stack.
  std::string deep;
  for (int i = 0; i < 1'000'000; ++i) deep += "[]";
  deep += "Vec2";
  auto d = abi::Parse(deep);
  ASSERT_TRUE(d);
  // A copy shares the chain, so it survives the original.
  std::optional<abi::TypeRef> keep = *d;
  // The copy holds a second reference to the first element, so dropping the original only lowers
  // the count and ElemDeleter does not run yet.
  d.reset();
  EXPECT_EQ(keep->String(), deep);
  // An element shared from the middle of the chain survives the chain above it.
  auto mid = keep->Elem;
  // With the step above, mid ends 500,001 links below keep, leaving 499,999 slice levels over
  // Vec2.
  for (int i = 0; i < 500'000; ++i) mid = mid->Elem;
  // Frees the upper part of the chain. ElemDeleter's loop stops at the element mid holds, because
  // its use count is 2 there, and unlinking further would cut the chain under mid.
  keep.reset();
  // In numbers, 2,000,004 characters less 1,000,002 leaves 1,000,002, which is 499,999 times "[]"
  // plus the four of "Vec2".
  EXPECT_EQ(mid->String().size(), deep.size() - 2 * 500'001);
  EXPECT_EQ(abi::SliceOf(abi::T(Kind::Int)).String(), "[]int");
}

TEST(AbiTypeRef, Equality) {
  // A missing element equals only another missing element, so the walk never follows a null link.
  EXPECT_FALSE(T(Kind::Slice).Equal(abi::SliceOf(T(Kind::Int))));
  EXPECT_TRUE(T(Kind::Slice).Equal(T(Kind::Slice)));
  // Names are compared for every kind, even one such as Vec2 that makes no use of them.
  EXPECT_FALSE((abi::TypeRef{Kind::Vec2, "a", nullptr}).Equal(abi::TypeRef{Kind::Vec2, "b", nullptr}));
  EXPECT_TRUE(abi::SliceOf(T(Kind::Int)).Equal(abi::SliceOf(T(Kind::Int))));
  EXPECT_FALSE(abi::SliceOf(T(Kind::Int)).Equal(abi::SliceOf(T(Kind::Float))));
  // Elements of kinds other than slice are not compared.
  abi::TypeRef withElem{Kind::Int, "", std::make_shared<const abi::TypeRef>(T(Kind::Bool))};
  EXPECT_TRUE(withElem.Equal(T(Kind::Int)));
}

TEST(AbiTypeRef, Predicates) {
  struct Case {
    Kind kind;
    bool plain, eventParam, heap;
    int slots;
  };
  // String is the one kind where Plain and EventParam part: it may be an event parameter but not a
  // struct field. A slice lives on the heap too, yet passes neither test. A struct counts one slot
  // here whatever its definition says, and only the transforms take three.
  const Case cases[] = {
      {Kind::Void, false, false, false, 0},      {Kind::Bool, true, true, false, 1},
      {Kind::String, false, true, true, 1},      {Kind::Transform2D, true, true, false, 3},
      {Kind::Transform3D, true, true, false, 3}, {Kind::Struct, true, true, false, 1},
      {Kind::Slice, false, false, true, 1},      {Kind::Coroutine, false, false, false, 1},
      {Kind::Connection, false, false, false, 1}, {Kind::ScriptRef, false, false, false, 1},
      {Kind::Curve, true, true, false, 1},       {Kind::Handle, true, true, false, 1},
  };
  for (const auto& c : cases) {
    auto t = T(c.kind);
    EXPECT_EQ(t.Plain(), c.plain) << abi::String(c.kind);
    EXPECT_EQ(t.EventParam(), c.eventParam) << abi::String(c.kind);
    EXPECT_EQ(t.Heap(), c.heap) << abi::String(c.kind);
    EXPECT_EQ(t.Slots(), c.slots) << abi::String(c.kind);
  }
}

TEST(AbiSignature, TextAndSlots) {
  // Sig takes the result first, the reverse of the printed order.
  auto s = abi::Sig(T(Kind::Bool), {T(Kind::Vec2), T(Kind::Float)});
  EXPECT_EQ(s.String(), "(Vec2, float) bool");
  EXPECT_EQ(abi::Sig(T(Kind::Void)).String(), "()");

  auto t = abi::Sig(T(Kind::Void), {T(Kind::Int), T(Kind::Transform2D)});
  // One slot for the int plus three for the transform.
  EXPECT_EQ(t.ParamSlots(), 4);
  EXPECT_EQ(t.ResultSlots(), 0);
  EXPECT_EQ(t.Window(), 4);
  // Window is the larger side, not the sum: no parameters and a three-slot result give 3.
  EXPECT_EQ(abi::Sig(T(Kind::Transform3D)).Window(), 3);

  EXPECT_TRUE(s.Equal(abi::Sig(T(Kind::Bool), {T(Kind::Vec2), T(Kind::Float)})));
  EXPECT_FALSE(s.Equal(abi::Sig(T(Kind::Int), {T(Kind::Vec2), T(Kind::Float)})));
  EXPECT_FALSE(s.Equal(abi::Sig(T(Kind::Bool), {T(Kind::Vec2)})));

  auto c = abi::ConnectSig(Kind::Handle);
  // The receiver is made from the kind alone, so its name is empty and the brackets print with
  // nothing inside.
  EXPECT_EQ(c.String(), "(Handle<>, int, int, string) Connection");
}

TEST(AbiSignature, Validate) {
  struct Case {
    abi::Signature sig;
    std::string err;  // empty: accepted
  };
  // A slice parameter needs a plain element, which rules out []string, [][]int and a slice without
  // element, although a string by itself may be a parameter or a result. Void is refused as a
  // parameter but means "no result" as a result, and slices are refused as results altogether.
  // Names are not looked up, so the struct "nowhere.X" passes.
  const Case cases[] = {
      {abi::Sig(T(Kind::String), {T(Kind::String)}), ""},
      {abi::Sig(T(Kind::Void), {abi::SliceOf(T(Kind::Int))}), ""},
      {abi::Sig(T(Kind::Int), {abi::SliceOf(T(Kind::String))}),
       "param 0: []string cannot cross the host boundary"},
      {abi::Sig(T(Kind::Void), {T(Kind::Int), T(Kind::Coroutine)}),
       "param 1: Coroutine cannot cross the host boundary"},
      {abi::Sig(T(Kind::Void), {T(Kind::Slice)}), "param 0: []void cannot cross the host boundary"},
      {abi::Sig(T(Kind::Void), {abi::SliceOf(abi::SliceOf(T(Kind::Int)))}),
       "param 0: [][]int cannot cross the host boundary"},
      {abi::Sig(T(Kind::Void), {T(Kind::Void)}), "param 0: void cannot cross the host boundary"},
      {abi::Sig(abi::SliceOf(T(Kind::Int))), "result: []int cannot cross the host boundary"},
      {abi::Sig(abi::TypeRef{Kind::ScriptRef, "a.B", nullptr}),
       "result: ScriptRef<a.B> cannot cross the host boundary"},
      // The first refused parameter decides before the result is looked at.
      {abi::Sig(T(Kind::Connection), {T(Kind::ScriptRef)}),
       "param 0: ScriptRef<> cannot cross the host boundary"},
      {abi::Sig(abi::TypeRef{Kind::Struct, "nowhere.X", nullptr}, {abi::TypeRef{Kind::Enum, "x.Y", nullptr}}), ""},
  };
  for (const auto& c : cases) {
    auto st = c.sig.Validate();
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.sig.String();
    } else {
      // Stops here if the signature was accepted, since error() may be read only when there is an
      // error.
      ASSERT_FALSE(st) << c.sig.String();
      EXPECT_EQ(st.error().Text(), c.err);
    }
  }
}

TEST(AbiDefs, LookupsAndQualifiedNames) {
  // Both "Mass" and "Hit" appear twice with different types or parameters, so the lookups below
  // show that the first entry wins.
  abi::Component c{"engine.Body", "", 0, {{"Mass", T(Kind::Float), false, 0}, {"Mass", T(Kind::Int), true, 1}},
                   {{"Hit", {}}, {"Left", {}}, {"Hit", {T(Kind::Int)}}}, true};
  ASSERT_NE(c.Field("Mass"), nullptr);
  EXPECT_EQ(c.Field("Mass")->Type.Kind, Kind::Float);
  EXPECT_EQ(c.Field("mass"), nullptr);
  // The answer is a position in an optional: 0 is a real hit, and only an empty optional means
  // that no signal has the name.
  EXPECT_EQ(c.Signal("Hit"), 0);
  EXPECT_EQ(c.Signal("Left"), 1);
  EXPECT_FALSE(c.Signal("None"));
  EXPECT_EQ((abi::EnumDef{"vorn/physics", "BodyType", {}}).Qualified(), "vorn/physics.BodyType");
  // An event or signal has no result, so its signature prints without one.
  EXPECT_EQ((abi::SignalDef{"S", {T(Kind::Float)}}).Sig().String(), "(float)");
}

TEST(AbiNames, ExportedAndHandleID) {
  EXPECT_TRUE(abi::Exported("Hit"));
  // The first character takes two bytes in UTF-8, so the name has to be decoded; looking at the
  // first byte alone would not find the letter.
  EXPECT_TRUE(abi::Exported("Äpfel"));
  // An underscore is not an upper-case letter, and the letter after it is not considered.
  EXPECT_FALSE(abi::Exported("_Hit"));
  EXPECT_FALSE(abi::Exported("hit"));
  EXPECT_FALSE(abi::Exported(""));
  EXPECT_FALSE(abi::Exported("\xC3"));  // truncated sequence
  // FNV-1a 64 reference values.
  EXPECT_EQ(abi::HandleID(""), 0xcbf29ce484222325ull);
  // One round of the hash: the byte is XORed in first and the product taken after. Swapping the
  // two steps would give a different hash, and so change the identity of handle types.
  EXPECT_EQ(abi::HandleID("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(abi::HandleID("foobar"), 0x85944171f73967e8ull);
  EXPECT_NE(abi::HandleID("vorn/tween.Tween"), abi::HandleID("vorn/tween.Timer"));
}

}  // namespace
}  // namespace vorn::script::abi
