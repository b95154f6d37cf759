/*
 * Checks the conversion of single text values into schema values, and of curve structures into
 * curves. Most tests go through a fixture that owns a registry with a record type covering many
 * kinds of field: a snippet is parsed, read against a field found by name, and compared as a value
 * or as an exact error text. One test continues into the record itself through the field setters.
 * The curve tests need no registry and use free helpers. Writing values back to text is not
 * exercised here.
 */
#include "vorn/scene/sceneio/value.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/schema/test_types_test.hpp"

namespace value_cases {

namespace sceneio = vorn::scene::sceneio;
namespace schema = vorn::schema;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
namespace curve = vorn::core::curve;
namespace mathx = vorn::core::mathx;
using schema::Kind;

// Parses a snippet that the test takes to be valid. On failure it records the error and returns an
// empty value, so the test carries on. The streamed message is evaluated only when the expectation
// fails, so error() is not called on a good result.
vt::Value text(std::string_view src) {
  auto v = vt::ParseValue(src, "t");
  EXPECT_TRUE(v) << src << ": " << v.error().Text();
  return v ? *v : vt::Value();
}

class ReadValueTest : public ::testing::Test {
 protected:
  // Must stay declared before the type pointer below, which is initialised from it and points to a
  // type it registered.
  std::shared_ptr<schema::Registry> reg = game::everythingRegistry();
  const schema::TypeDescriptor* everything = reg->ByNativeType<game::Everything>();

  const schema::FieldDescriptor& field(std::string_view name) {
    const schema::FieldDescriptor* f = everything->Field(name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
  }
  // Expects success and also that the result carries the field's own kind, even where the text was
  // of another kind.
  schema::Value read(std::string_view name, std::string_view src) {
    auto v = sceneio::ReadValue(*reg, field(name), text(src));
    EXPECT_TRUE(v) << name << " = " << src << ": " << v.error().Text();
    if (v) {
      EXPECT_EQ(v->Kind, field(name).Kind) << name;
    }
    return v ? *v : schema::Value();
  }
  // The counterpart of read: expects a refusal and returns the error text for the caller to
  // compare. An unexpected success gives an empty string.
  std::string fails(std::string_view name, std::string_view src) {
    auto v = sceneio::ReadValue(*reg, field(name), text(src));
    EXPECT_FALSE(v) << name << " = " << src;
    return v ? "" : v.error().Text();
  }
};

TEST_F(ReadValueTest, ScalarsAreLenientAboutKinds) {
  struct Case {
    std::string_view field, src;
    int64_t i;
    double f;
  };
  // Both the integer and the float member are compared in each row, so a row also shows that the
  // unused one stays zero. The score 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // it would change if integers passed through floating point.
  const Case cases[] = {
      {"alive", "true", 1, 0},
      {"alive", "1", 0, 0},  // only a boolean is a boolean
      {"lives", "-1.9", -1, 0},
      {"lives", "\"7\"", 0, 0},
      {"score", "9007199254740993", 9007199254740993, 0},
      {"speed", "0.1", 0, double(0.1f)},
      {"speed", "3", 0, 3},
      {"weight", "0.1", 0, 0.1},
      {"weight", "x", 0, 0},
      {"mode", "On", 1, 0},
      {"mode", "99", 99, 0},  // a number is not checked against the entries
      {"mode", "2.7", 2, 0},
      {"mode", "\"On\"", 0, 0},
  };
  for (const auto& c : cases) {
    schema::Value v = read(c.field, c.src);
    EXPECT_EQ(v.I, c.i) << c.field << " = " << c.src;
    EXPECT_EQ(v.F, c.f) << c.field << " = " << c.src;
  }
}

TEST_F(ReadValueTest, NumbersTheFieldCannotHoldAreRefusedNotCut) {
  // The first row is 2^32 + 1, whose low 32 bits alone would read as 1; the second is one below
  // the smallest int32. The vector row reports value=0, as its error carries no single number.
  const struct {
    std::string_view field, src, text;
  } cases[] = {
      {"lives", "4294967297", "schema.bad_value: value does not fit the field field=lives value=4294967297 want=int32"},
      {"lives", "-2147483649", "schema.bad_value: value does not fit the field field=lives value=-2147483649 want=int32"},
      {"lives", "3e9", "schema.bad_value: value does not fit the field field=lives value=3e+09 want=int32"},
      {"score", "1e30", "schema.bad_value: value does not fit the field field=score value=1e+30 want=int64"},
      {"speed", "1e39", "schema.bad_value: value does not fit the field field=speed value=1e+39 want=float32"},
      {"pos", "[1, 1e39]", "schema.bad_value: value does not fit the field field=pos value=0 want=vec2"},
      {"ints", "[1, 4294967296]", "schema.bad_value: value does not fit the field field=ints value=4294967296 want=int32"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.field, c.src), c.text) << c.field << " = " << c.src;
  EXPECT_EQ(read("lives", "2147483647").I, 2147483647);
  // Truncation comes before the range check, so a fraction beyond the limit is dropped and the
  // smallest int32 remains.
  EXPECT_EQ(read("lives", "-2147483648.9").I, -2147483648);
  EXPECT_EQ(read("weight", "1e39").F, 1e39);  // a 64-bit field holds it
}

TEST_F(ReadValueTest, VectorsColoursAndTexts) {
  EXPECT_EQ(read("pos", "[1, 2.5]").V, (mathx::Vec2{1, 2.5f}));
  // A list of the wrong length is not cut to fit; the whole vector reads as zero.
  EXPECT_EQ(read("pos", "[1, 2, 3]").V, (mathx::Vec2{0, 0}));
  // With the right length, an element that is no number counts as 0 and the others are kept.
  EXPECT_EQ(read("pos", "[1, true]").V, (mathx::Vec2{1, 0}));
  EXPECT_EQ(read("v3", "[1, 2, 3]").V3, (mathx::Vec3{1, 2, 3}));
  EXPECT_EQ(read("v4", "[1, 2, 3, 4]").V4, (mathx::Vec4{1, 2, 3, 4}));
  EXPECT_EQ(read("rot", "[0.5, 0, 0, 0.5]").Q, (mathx::Quat{0.5f, 0, 0, 0.5f}));
  // The fallback for a rotation is the identity, not four zeros.
  EXPECT_EQ(read("rot", "\"spin\"").Q, (mathx::Quat{0, 0, 0, 1}));
  EXPECT_EQ(read("box", "[1, 2, 3, 4]").R, (mathx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(read("box", "[1, 2]").R, (mathx::Rect{0, 0, 0, 0}));

  mathx::Color c = read("tint", "#ff000080").C;
  EXPECT_EQ(c.R, 1.0f);
  EXPECT_EQ(c.G, 0.0f);
  EXPECT_FLOAT_EQ(c.A, 128.0f / 255.0f);  // alpha is not sRGB-decoded
  EXPECT_FLOAT_EQ(read("tint", "#80808080").C.R, mathx::SRGBToLinear(128.0f / 255.0f));
  // A plain number is no colour, so every channel is zero, alpha included.
  EXPECT_EQ(read("tint", "5").C, (mathx::Color{0, 0, 0, 0}));

  const std::string hex = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(read("name", "\"Orc\"").S, "Orc");
  // A string field accepts a reference literal and receives its hex digits.
  EXPECT_EQ(read("name", "asset(\"" + hex + "\")").S, hex);
  EXPECT_EQ(read("name", "Orc").S, "");  // an identifier is no string
}

TEST_F(ReadValueTest, References) {
  // Upper and lower case digits are mixed on purpose: both are accepted, and the ID prints in
  // lower case.
  const std::string hex = "0123456789ABCDEF0123456789abcdef";
  // The spelling of the reference does not matter: an asset literal fills a node field and the
  // other way round, since only the digits are read.
  for (std::string src : {"asset(\"" + hex + "\")", "\"" + hex + "\"", "node(\"" + hex + "\")"}) {
    EXPECT_EQ(read("lut", src).Asset.String(), "0123456789abcdef0123456789abcdef") << src;
    EXPECT_EQ(read("target", src).Node.String(), "0123456789abcdef0123456789abcdef") << src;
  }
  EXPECT_TRUE(read("lut", "\"\"").Asset.IsZero());
  EXPECT_TRUE(read("lut", "7").Asset.IsZero());
  EXPECT_EQ(fails("lut", "\"0123456789abcdef0123456789abcde\""),
            "ids.bad_format: identifier must be 32 hex characters len=31");
  // This text has the right length but ends in g, so it fails on the digit and not on the count as
  // the one above does.
  EXPECT_NE(fails("target", "\"0123456789abcdef0123456789abcdeg\"").find("ids.bad_format"), std::string::npos);
}

TEST_F(ReadValueTest, EnumIdentifiersMustMatchExactly) {
  EXPECT_EQ(fails("mode", "on"), "sceneio.parse: unknown enum value on for field mode");
  // The error for a list element names the list field.
  EXPECT_EQ(fails("modes", "[On, Of]"), "sceneio.parse: unknown enum value Of for field modes");
}

TEST_F(ReadValueTest, ListsReadEachElementAsTheElementKind) {
  // An element of the wrong kind becomes zero in its place; it neither fails the list nor shortens
  // it.
  schema::Value ints = read("ints", "[1, 2.9, \"x\"]");
  ASSERT_EQ(ints.Items().size(), 3u);
  EXPECT_EQ(ints.Items()[0].Kind, Kind::Int32);
  EXPECT_EQ(ints.Items()[1].I, 2);
  EXPECT_EQ(ints.Items()[2].I, 0);
  // Names and numbers may be mixed in one list, and the number 1 is the same entry as On.
  schema::Value modes = read("modes", "[On, Off, 1]");
  ASSERT_EQ(modes.Items().size(), 3u);
  EXPECT_EQ(modes.Items()[0].I, 1);
  EXPECT_EQ(modes.Items()[0].Kind, Kind::Enum);
  EXPECT_TRUE(read("ints", "5").Items().empty());

  schema::Value inners = read("inners", "[{a=1}, {b=2}]");
  ASSERT_EQ(inners.Items().size(), 2u);
  ASSERT_TRUE(inners.Items()[1].Obj);
  // Slots follow the type's field order, so b is at index 1 although it is the only member
  // written.
  EXPECT_EQ(inners.Items()[1].Obj->Fields[1].F, 2);
}

TEST_F(ReadValueTest, NestedStructsTakeMissingFieldsFromTheTypesDefault) {
  // The nested type's default instance is asked for once and fills the fields not written.
  auto* inner = reg->ByNativeType(schema::NativeOf<game::Inner>());
  int made = 0;
  // The lambda refers to the local counter, so it must not be called once this test body has
  // ended.
  inner->Default = [&made] {
    ++made;
    return std::shared_ptr<void>(std::make_shared<game::Inner>(game::Inner{10, 20, 30}));
  };
  // Here a is written twice, b and c are missing and zz is unknown. The expected result is 2, 20
  // and 30, with zz leaving no trace.
  schema::Value v = read("inner", "{a=1 a=2 zz=3}");
  ASSERT_TRUE(v.Obj);
  EXPECT_EQ(v.Obj->Type, inner->ID);
  ASSERT_EQ(v.Obj->Fields.size(), 3u);
  EXPECT_EQ(v.Obj->Fields[0].F, 2);  // the last of a repeated name wins
  EXPECT_EQ(v.Obj->Fields[1].F, 20);
  EXPECT_EQ(v.Obj->Fields[2].F, 30);
  // Two fields were defaulted, yet only one instance was made for them.
  EXPECT_EQ(made, 1);
  schema::Value all = read("inner", "[1, 2]");  // no structure: every field defaulted
  EXPECT_EQ(all.Obj->Fields[0].F, 10);

  // A copy is changed, so the registered descriptor keeps its real struct ID.
  schema::FieldDescriptor lost = field("inner");
  lost.Struct = 12345;
  auto r = sceneio::ReadValue(*reg, lost, text("{a=1}"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "sceneio.parse: unregistered nested struct");
}

TEST_F(ReadValueTest, KindsWithoutATextForm) {
  schema::FieldDescriptor f;
  f.Name = "odd";
  // All three kinds end in the default branch of convert, which refuses them whatever the text
  // holds.
  for (Kind k : {Kind::Invalid, Kind(19), Kind(200)}) {
    f.Kind = k;
    auto r = sceneio::ReadValue(*reg, f, text("1"));
    // Stops the test here, because calling error() on a successful result is undefined.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "sceneio.parse: field kind cannot be read from text field=odd");
  }
}

TEST_F(ReadValueTest, EveryKindReadsIntoTheRecordThroughItsSetter) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  vt::Node doc = *vt::Parse(
      "v {\n alive=true\n lives=3\n score=4\n speed=1.5\n weight=2.5\n pos=[1, 2]\n tint=#ffffffff\n"
      " box=[1, 2, 3, 4]\n name=\"n\"\n mode=On\n lut=asset(\"" + hex + "\")\n target=node(\"" + hex + "\")\n"
      " ints=[1, 2]\n inner={c=3}\n v3=[1, 2, 3]\n v4=[1, 2, 3, 4]\n rot=[0, 0, 0, 1]\n"
      " falloff={keys=[[0, 1], [1, 0]]}\n plain=5\n inners=[{a=1}]\n modes=[On]\n flags=[true, false]\n}",
      "t");
  // Starts from zeros, so the values checked below must have come from the text.
  game::Everything e{};
  for (const vt::Field& fld : doc.Fields) {
    const schema::FieldDescriptor& f = field(fld.Name);
    auto v = sceneio::ReadValue(*reg, f, fld.Value);
    ASSERT_TRUE(v) << fld.Name << ": " << v.error().Text();
    // A value that reads well can still be refused by the setter, so its result is checked
    // separately.
    auto st = f.Set(&e, *v);
    EXPECT_TRUE(st) << fld.Name << ": " << st.error().Text();
  }
  EXPECT_TRUE(e.alive);
  EXPECT_EQ(e.lives, 3);
  EXPECT_EQ(e.name, "n");
  EXPECT_EQ(e.mode, game::Mode::On);
  EXPECT_EQ(e.lut.ID.String(), hex);
  EXPECT_EQ(e.target.ID.String(), hex);
  EXPECT_EQ(e.inner.c, 3);
  EXPECT_EQ(e.falloff.Keys.size(), 2u);
  EXPECT_EQ(e.plain, game::Plain32{5});
  EXPECT_EQ(e.inners.size(), 1u);
  EXPECT_EQ(e.flags, (std::vector<bool>{true, false}));
}

// Expects a curve that reads; after a failure it returns a default curve so that the remaining
// checks still run.
curve::Curve readCurve(std::string_view src) {
  auto c = sceneio::ReadCurve(text(src));
  EXPECT_TRUE(c) << src << ": " << c.error().Text();
  return c ? *c : curve::Curve{};
}

TEST(ReadCurve, MembersKeysAndRepair) {
  // An empty structure is valid, and each member takes its default.
  curve::Curve def = readCurve("{}");
  EXPECT_EQ(def.Ease, curve::Easing::None);
  EXPECT_EQ(def.Pre, curve::Wrap::Clamp);
  EXPECT_TRUE(def.Keys.empty());

  curve::Curve c = readCurve("{ease=inQuad pre=loop post=pingPong}");
  EXPECT_EQ(c.Ease, curve::Easing::InQuad);
  EXPECT_EQ(c.Pre, curve::Wrap::Loop);
  EXPECT_EQ(c.Post, curve::Wrap::PingPong);

  // Short keys take zero tangents, bezier and auto; keys sort by time; of two at one time
  // the later one stays; two keys members add up.
  curve::Curve k = readCurve("{keys=[[1, 5], [0, 1, 2, 3, linear, free]] keys=[[1, 7]]}");
  ASSERT_EQ(k.Keys.size(), 2u);
  EXPECT_EQ(k.Keys[0].T, 0);
  EXPECT_EQ(k.Keys[0].Interp, curve::Interp::Linear);
  EXPECT_EQ(k.Keys[0].Tangent, curve::Tangent::Free);
  // The fourth element of a key is the outgoing tangent, here 3, after time 0, value 1 and
  // incoming tangent 2.
  EXPECT_EQ(k.Keys[0].Out, 3);
  // The key [1, 7] from the second list replaced [1, 5] from the first.
  EXPECT_EQ(k.Keys[1].V, 7);
  EXPECT_EQ(k.Keys[1].Interp, curve::Interp::Bezier);
}

TEST(ReadCurve, MalformedMembers) {
  struct Case {
    std::string_view src, text;
  };
  // The rows cover, in order, a value that is no structure, a quoted name, a wrongly cased member,
  // an unknown wrap mode, keys that are no list, a key of one element, a key of seven, and an
  // unknown interpolation. From the second row on, the member's name must appear in both the
  // message and the error field.
  const Case cases[] = {
      {"[1, 2]", "sceneio.parse: a curve is written as { ease=… keys=[…] }"},
      {"{ease=\"linear\"}", "sceneio.parse: curve field ease is malformed field=ease"},
      {"{Ease=linear}", "sceneio.parse: curve field Ease is malformed field=Ease"},
      {"{pre=bounce}", "sceneio.parse: curve field pre is malformed field=pre"},
      {"{keys=5}", "sceneio.parse: curve field keys is malformed field=keys"},
      {"{keys=[[1]]}", "sceneio.parse: curve field keys is malformed field=keys"},
      {"{keys=[[1, 2, 3, 4, linear, auto, 7]]}", "sceneio.parse: curve field keys is malformed field=keys"},
      {"{keys=[[1, 2, 0, 0, cubic]]}", "sceneio.parse: curve field keys is malformed field=keys"},
  };
  for (const auto& c : cases) {
    auto r = sceneio::ReadCurve(text(c.src));
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().Text(), c.text) << c.src;
  }
}

}  // namespace value_cases
