/*
 * Checks the registry by registering small tagged records into fresh registries and comparing the
 * descriptors, lookups and exact refusal texts that come back. The usual path is register, inspect
 * the descriptor, freeze, then look up again, because former names resolve only after the freeze.
 * A frozen registry takes no more registrations and a native type can be entered once, so most
 * scenarios start with a new registry. The records live in namespace game, which is why default
 * names and expected messages read "game.Something". Many expectations compare whole error texts,
 * so rewording a message in the registry means changing it here too.
 */
#include "vorn/schema/registry.hpp"

#include <gtest/gtest.h>

#include "vorn/schema/test_types_test.hpp"

namespace schema = vorn::schema;
namespace errs = vorn::core::errs;
using schema::Kind;

namespace game {
namespace {

// Shared by several tests, which depend on its details: zoom carries the former name "scale",
// layer and mask are integers so that choice and bitset hints are accepted, and remaining is
// transient so that serialised and unserialised fields can be told apart.
struct Camera2D {
  float zoom;
  int32_t layer;
  int32_t mask;
  float remaining;
  static void vorn_fields(schema::FieldList<Camera2D>& f) {
    VORN_FIELD(zoom, "zoom,min=0.1,former=scale");
    // Without a tag the member's own name is the file name, so options and lookups address this
    // field as "layer".
    VORN_FIELD(layer);
    VORN_FIELD(mask);
    VORN_FIELD(remaining, "remaining,transient");
  }
};
struct Other {
  float x;
  static void vorn_fields(schema::FieldList<Other>& f) { VORN_FIELD(x); }
};
// Embeds the same record type twice. The "-" on the second one matters: without it hp and armor
// would be collected twice, and two fields with one file name are refused.
struct WithEmbed {
  Base base;
  float own;
  Base skipped;
  static void vorn_fields(schema::FieldList<WithEmbed>& f) {
    VORN_EMBED(base);
    VORN_FIELD(own);
    VORN_EMBED(skipped, "-");
  }
};
// Has no members and no vorn_fields, yet it passes as a record. Its name is also borrowed below to
// collide with a type that is already registered.
struct Marker {};

// Gives the error of a registration, or an empty error when it succeeds. An empty error tests
// false, so a caller can assert on the result to catch a registration that should have been
// refused. On success T stays registered in r.
template <class T>
errs::Error registerErr(schema::Registry& r, std::vector<schema::Option> opts = {}) {
  auto d = schema::Register<T>(r, std::move(opts));
  return d ? errs::Error() : d.error();
}

TEST(Identities, FNV) {
  // With no characters the loop never runs, so the result is the starting value itself.
  EXPECT_EQ(schema::HashName(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(schema::HashName("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(schema::HashName("foobar"), 0x85944171f73967e8ull);
  // A field's hash starts from its type's identity, so the same field name in two types gives
  // different identities. These literals pin the values: changing either hash function changes the
  // identities and fails here.
  EXPECT_EQ(schema::HashField(schema::HashName("animation.AnimationPlayer"), "clip"), 0x27dd822fb21fbbfdull);
}

TEST(Registration, DescribesEveryKind) {
  auto r = everythingRegistry();
  const schema::TypeDescriptor* d = r->ByNativeType<Everything>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->FullName, "game.Everything");
  EXPECT_EQ(d->ID, schema::HashName("game.Everything"));
  EXPECT_EQ(d->Version, 1u);
  EXPECT_EQ(d->Size, sizeof(Everything));
  EXPECT_EQ(d->Kind, schema::TypeKind::Component);
  // Listed in collection order, since the loop below compares by position. An entry that names no
  // element kind keeps Invalid, which is what a field that is not a list must report.
  const struct {
    const char* name;
    Kind kind;
    Kind elem = Kind::Invalid;
  } want[] = {
      {"alive", Kind::Bool},       {"lives", Kind::Int32},      {"score", Kind::Int64},
      {"speed", Kind::Float32},    {"weight", Kind::Float64},   {"pos", Kind::Vec2},
      {"tint", Kind::Color},       {"box", Kind::Rect},         {"name", Kind::String},
      {"mode", Kind::Enum},        {"lut", Kind::AssetRef},     {"target", Kind::NodeRef},
      {"ints", Kind::List, Kind::Int32}, {"inner", Kind::Struct}, {"v3", Kind::Vec3},
      {"v4", Kind::Vec4},          {"rot", Kind::Quat},         {"falloff", Kind::Curve},
      {"plain", Kind::Int32},      {"inners", Kind::List, Kind::Struct},
      {"modes", Kind::List, Kind::Enum}, {"flags", Kind::List, Kind::Bool},
  };
  ASSERT_EQ(d->Fields.size(), std::size(want));  // the unlisted member is not described
  for (size_t i = 0; i < std::size(want); ++i) {
    const schema::FieldDescriptor& f = d->Fields[i];
    EXPECT_EQ(f.Name, want[i].name);
    EXPECT_EQ(f.Kind, want[i].kind) << f.Name;
    EXPECT_EQ(f.Elem, want[i].elem) << f.Name;
    EXPECT_EQ(f.ID, schema::HashField(d->ID, f.Name));
    EXPECT_EQ(f.Fast, schema::IsPOD(f.Kind)) << f.Name;
    // Addresses are compared, not contents: both lookups must lead to the very element of Fields,
    // whether reached through the file name or through the identity.
    EXPECT_EQ(d->Field(f.Name), &f);
    EXPECT_EQ(d->FieldByID(f.ID), &f);
  }
  const auto& mode = *d->Field("mode");
  EXPECT_EQ(mode.EnumName, "game.Mode");
  EXPECT_EQ(mode.Enum.size(), 2u);
  // The enumeration is stored in a single unsigned byte, so the descriptor has to record both the
  // width and the signedness for its values to be read correctly.
  EXPECT_TRUE(mode.Unsigned);
  EXPECT_EQ(mode.Offset, offsetof(Everything, mode));
  EXPECT_EQ(mode.Size, 1u);
  const auto& lut = *d->Field("lut");
  EXPECT_EQ(lut.AssetKind, "texture");  // from a zero reference
  EXPECT_TRUE(lut.Direct);
  EXPECT_FALSE(d->Field("target")->Direct);
  // Struct holds the identity of the nested record. For a list of records it is the element's
  // identity, so both fields give the same value.
  EXPECT_EQ(d->Field("inner")->Struct, schema::HashName("game.Inner"));
  EXPECT_EQ(d->Field("inners")->Struct, schema::HashName("game.Inner"));
  EXPECT_EQ(d->Field("modes")->Enum.size(), 0u);  // an element's names are not copied
  EXPECT_TRUE(d->Field("speed")->HasMin);
  EXPECT_EQ(d->Field("speed")->Hints.Gizmo, "radius");
}

TEST(Registration, Options) {
  auto r = schema::NewRegistry();
  // One registration carries all the options, so this also shows that they do not overwrite one
  // another: layer and mask get the same source, but one as Choices and the other as Bitset.
  auto d = schema::Register<Camera2D>(
      *r, {schema::Name("engine.Camera2D"), schema::FormerName("engine.Camera"), schema::Doc("A camera"),
           schema::Space(schema::SpaceKind::TwoD), schema::FieldDoc("zoom", "How near"),
           schema::ChoicesFrom("layer", "physics", "layers"), schema::Bitset("mask", "physics", "layers"),
           schema::Runtime("remaining"), schema::CheckedLiterals()});
  ASSERT_TRUE(d) << d.error().Text();
  const schema::TypeDescriptor& t = **d;
  EXPECT_EQ(t.FullName, "engine.Camera2D");
  EXPECT_EQ(t.Former, std::vector<std::string>{"engine.Camera"});
  EXPECT_EQ(t.Doc, "A camera");
  EXPECT_EQ(t.Space, schema::SpaceKind::TwoD);
  EXPECT_TRUE(t.CheckedLiterals);
  EXPECT_EQ(t.Field("zoom")->Doc, "How near");
  // One FieldDoc call fills both the documentation and the tooltip, as the tag of zoom gives no
  // tooltip of its own.
  EXPECT_EQ(t.Field("zoom")->Hints.Tooltip, "How near");
  EXPECT_EQ(t.Field("layer")->Hints.Choices, (schema::HintSource{"physics", "layers"}));
  EXPECT_EQ(t.Field("mask")->Hints.Bitset, (schema::HintSource{"physics", "layers"}));
  EXPECT_TRUE(t.Field("remaining")->Hints.Runtime);
  // Runtime does two things: it sets the hint and adds the read-only flag. The check on zoom shows
  // that only the named field is touched.
  EXPECT_TRUE(t.Field("remaining")->Flags.Has(schema::FlagReadOnly));
  EXPECT_FALSE(t.Field("zoom")->Flags.Has(schema::FlagReadOnly));

  // Persist without names marks the serialised fields only; with a name, that field.
  auto r2 = schema::NewRegistry();
  // With no arguments the variadic overload is chosen and passes on an empty list, which means
  // every serialised field. The transient field is therefore left out.
  auto p = schema::Register<Camera2D>(*r2, {schema::Persist()});
  ASSERT_TRUE(p);
  EXPECT_TRUE((*p)->Field("zoom")->Flags.Has(schema::FlagPersist));
  EXPECT_FALSE((*p)->Field("remaining")->Flags.Has(schema::FlagPersist));
  auto r3 = schema::NewRegistry();
  // Naming a field marks it even though it is transient, and the other fields are then no longer
  // marked. A new registry is needed because Camera2D can be registered only once in each.
  p = schema::Register<Camera2D>(*r3, {schema::Persist("remaining")});
  ASSERT_TRUE(p);
  EXPECT_TRUE((*p)->Field("remaining")->Flags.Has(schema::FlagPersist));
  EXPECT_FALSE((*p)->Field("zoom")->Flags.Has(schema::FlagPersist));
}

TEST(Registration, EmbeddedRecordsAreFlattened) {
  auto r = schema::NewRegistry();
  auto d = schema::RegisterStruct<WithEmbed>(*r);
  ASSERT_TRUE(d) << d.error().Text();
  const auto& fs = (*d)->Fields;
  // Two fields come from base and one is own; the skipped embed adds none. The embedded fields
  // take the place of base in the order, ahead of own.
  ASSERT_EQ(fs.size(), 3u);
  EXPECT_EQ(fs[0].Name, "hp");
  // An embedded field's offset is counted from the start of the outer record: the embed's own
  // offset plus the member's offset inside it. Using only the inner part would go wrong as soon as
  // an embed is not the first member.
  EXPECT_EQ(fs[0].Offset, offsetof(WithEmbed, base) + offsetof(Base, hp));
  EXPECT_EQ(fs[1].Name, "armor");
  EXPECT_EQ(fs[1].Offset, offsetof(WithEmbed, base) + offsetof(Base, armor));
  EXPECT_TRUE(fs[1].HasMin);
  EXPECT_EQ(fs[2].Name, "own");
  // The flattened fields read from their place in the outer record.
  WithEmbed w{};
  w.base.armor = 2.5f;
  schema::Value v;
  // The accessor gets the outer record's address, not that of base, so it must have the combined
  // offset built in. The value 2.5 has an exact binary form, so the equality check needs no
  // tolerance.
  fs[1].Get(&w, v);
  EXPECT_EQ(v.F, 2.5);
}

// Different members, but both tags give the file name "x", and file names must be unique within a
// type.
struct DupField {
  float a;
  float b;
  static void vorn_fields(schema::FieldList<DupField>& f) {
    VORN_FIELD(a, "x");
    VORN_FIELD(b, "x");
  }
};
// Refused only because Inner is not registered in the registry under test. A nested record has to
// be registered before the record that holds it.
struct NeedsInner {
  Inner in;
  static void vorn_fields(schema::FieldList<NeedsInner>& f) { VORN_FIELD(in); }
};
struct NestedList {
  std::vector<std::vector<int32_t>> grid;
  static void vorn_fields(schema::FieldList<NestedList>& f) { VORN_FIELD(grid); }
};
struct HasArray {
  std::array<int32_t, 2> pair;
  static void vorn_fields(schema::FieldList<HasArray>& f) { VORN_FIELD(pair); }
};
// Has the same array member as HasArray, but the "-" tag leaves it undescribed, so its unsupported
// type does not matter.
struct SkipsArray {
  std::array<int32_t, 2> pair;
  float x;
  static void vorn_fields(schema::FieldList<SkipsArray>& f) {
    VORN_FIELD(pair, "-");
    VORN_FIELD(x);
  }
};
struct Byte {
  uint8_t b;
  static void vorn_fields(schema::FieldList<Byte>& f) { VORN_FIELD(b); }
};
struct EnumByte {
  Mode m;
  static void vorn_fields(schema::FieldList<EnumByte>& f) { VORN_FIELD(m); }
};
// The enumeration's underlying type is uint64, which a field refuses although the enumeration
// itself can be registered.
struct WideEnum {
  Wide w;
  static void vorn_fields(schema::FieldList<WideEnum>& f) { VORN_FIELD(w); }
};
struct WideEnumList {
  std::vector<Wide> ws;
  static void vorn_fields(schema::FieldList<WideEnumList>& f) { VORN_FIELD(ws); }
};
// An enumeration over bool satisfies RegisterEnum's is_enum requirement, so the refusal has to
// come later, when a record has a field or a list of it.
enum class Switch : bool { Off, On };
struct BoolEnum {
  Switch s;
  static void vorn_fields(schema::FieldList<BoolEnum>& f) { VORN_FIELD(s); }
};
struct BoolEnumList {
  std::vector<Switch> ss;
  static void vorn_fields(schema::FieldList<BoolEnumList>& f) { VORN_FIELD(ss); }
};
// Its one field is a float, so a choices hint on "f" is refused for its type, while options naming
// "nope" are refused for the unknown name.
struct FloatChoice {
  float f;
  static void vorn_fields(schema::FieldList<FloatChoice>& f) { VORN_FIELD(f); }
};
struct BadTag {
  float s;
  static void vorn_fields(schema::FieldList<BadTag>& f) { VORN_FIELD(s, "s,bogus"); }
};
// The radius gizmo needs a float field and this one is a Vec2. The message wraps the gizmo's own
// error, so "schema.bad_field" appears twice in the expected text.
struct BadGizmo {
  mathx::Vec2 p;
  static void vorn_fields(schema::FieldList<BadGizmo>& f) { VORN_FIELD(p, "p,gizmo=radius"); }
};

TEST(Registration, Refusals) {
  auto r = schema::NewRegistry();
  // The enumerations are registered first, so the enum cases below concern the field and not a
  // missing enumeration. The wide and the bool one are accepted here and refused only as fields.
  ASSERT_TRUE(schema::RegisterEnum<Mode>(*r, "game.Mode", {{"Off", 0}}));
  ASSERT_TRUE(schema::RegisterEnum<Wide>(*r, "game.Wide", {{"A", 0}}));
  ASSERT_TRUE(schema::RegisterEnum<Switch>(*r, "game.Switch", {{"Off", 0}, {"On", 1}}));
  // The registrations run while this table is being built, in order and on one registry; the loop
  // afterwards only compares texts. FloatChoice is tried several times, which works only because a
  // refusal leaves nothing behind: otherwise the later tries would report a duplicate native type.
  const struct {
    const char* what;
    errs::Error err;
    const char* text;
  } cases[] = {
      {"duplicate field", registerErr<DupField>(*r),
       "schema.duplicate: duplicate field name type=game.DupField field=x previous=x"},
      {"unregistered record", registerErr<NeedsInner>(*r),
       "schema.unknown_type: struct field type must be registered with RegisterStruct first type=game.NeedsInner "
       "field=in fieldType=game::Inner"},
      {"nested list", registerErr<NestedList>(*r),
       "schema.bad_field: nested slices are not supported type=game.NestedList field=grid"},
      {"fixed array", registerErr<HasArray>(*r),
       "schema.bad_field: unsupported field type std::array<int, 2>; tag it with vorn:\"-\" to skip "
       "type=game.HasArray field=pair"},
      {"unsigned byte", registerErr<Byte>(*r),
       "schema.bad_field: unsupported field type uint8; tag it with vorn:\"-\" to skip type=game.Byte field=b"},
      {"wide enum", registerErr<WideEnum>(*r),
       "schema.bad_field: enum must have an integer underlying type field=w kind=uint64"},
      {"list of wide enums", registerErr<WideEnumList>(*r),
       "schema.bad_field: enum must have an integer underlying type field=ws kind=uint64"},
      {"enum over bool", registerErr<BoolEnum>(*r),
       "schema.bad_field: enum must have an integer underlying type field=s kind=bool"},
      {"list of enums over bool", registerErr<BoolEnumList>(*r),
       "schema.bad_field: enum must have an integer underlying type field=ss kind=bool"},
      {"choices on a float", registerErr<FloatChoice>(*r, {schema::ChoicesFrom("f", "physics", "layers")}),
       "schema.bad_field: choices and bitset hints need an integer field type=game.FloatChoice field=f"},
      {"choices on an enum", registerErr<EnumByte>(*r, {schema::Bitset("m", "physics", "layers")}),
       "schema.bad_field: choices and bitset hints need an integer field type=game.EnumByte field=m"},
      {"bad tag", registerErr<BadTag>(*r), "schema.bad_field: unknown tag option bogus type=game.BadTag field=s"},
      {"bad gizmo", registerErr<BadGizmo>(*r),
       "schema.bad_field: bad gizmo type=game.BadGizmo field=p: schema.bad_field: gizmo radius needs a float field"},
      {"FieldDoc", registerErr<FloatChoice>(*r, {schema::FieldDoc("nope", "x")}),
       "schema.bad_field: FieldDoc names an unknown field type=game.FloatChoice field=nope"},
      {"Runtime", registerErr<FloatChoice>(*r, {schema::Runtime("nope")}),
       "schema.bad_field: Runtime or Persist names an unknown field type=game.FloatChoice field=nope"},
      {"Bitset", registerErr<FloatChoice>(*r, {schema::Bitset("nope", "a", "b")}),
       "schema.bad_field: hint names an unknown field type=game.FloatChoice field=nope"},
      {"not a record", r->RegisterNative(schema::NativeOf<int32_t>(), schema::TypeKind::Struct, {}).error(),
       "schema.not_struct: only structs can be registered type=int32"},
  };
  for (const auto& c : cases) {
    // An empty error means the registration went through, so the test stops here, before comparing
    // texts.
    ASSERT_TRUE(c.err) << c.what;
    EXPECT_EQ(c.err.Text(), c.text) << c.what;
  }
  // Nothing of a refused type was entered.
  EXPECT_EQ(r->Len(), 0);
  // Len counts registered types only, so the three enumerations above do not raise it, and the
  // refused name must not be found either.
  EXPECT_FALSE(r->ByName("game.FloatChoice"));

  // A skipped array and an unsigned byte enum pass.
  EXPECT_TRUE(schema::Register<SkipsArray>(*r));
  // EnumByte was refused above because of its Bitset option and now registers without it, so the
  // refusal did not keep the native type. A plain uint8 field is unsupported, while an enumeration
  // stored in one is accepted and marked unsigned.
  auto e = schema::Register<EnumByte>(*r);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->Fields[0].Kind, Kind::Enum);
  EXPECT_TRUE((*e)->Fields[0].Unsigned);
}

TEST(Registration, DuplicatesAndFreeze) {
  auto r = schema::NewRegistry();
  ASSERT_TRUE(schema::Register<Other>(*r));
  // The same native type under another name; another type under a taken name.
  EXPECT_EQ(registerErr<Other>(*r, {schema::Name("game.Again")}).Text(),
            "schema.duplicate: native type is already registered type=game::{anonymous}::Other");
  // Other took the default name "game.Other" above, so the clash is on the name alone. Marker
  // itself stays unregistered, and its registration under its own name below succeeds.
  EXPECT_EQ(registerErr<Marker>(*r, {schema::Name("game.Other")}).Text(),
            "schema.duplicate: type name is already registered name=game.Other existing=game.Other");
  // An empty record is a record.
  ASSERT_TRUE(schema::Register<Marker>(*r));
  ASSERT_TRUE(r->Freeze());
  EXPECT_TRUE(r->Frozen());
  // Freezing twice reports success instead of an error, so a caller need not check Frozen first.
  EXPECT_TRUE(r->Freeze());  // again: nothing
  // Camera2D was not registered here before, so the freeze is the only reason left for the
  // refusal.
  EXPECT_EQ(registerErr<Camera2D>(*r).Code(), "schema.frozen");
  EXPECT_EQ(registerErr<Camera2D>(*r).Msg(), "registry is frozen");
}

TEST(Registration, Enumerations) {
  auto r = schema::NewRegistry();
  // An enumeration without values is refused and not recorded, which is why the next registration
  // of Mode succeeds.
  EXPECT_EQ(schema::RegisterEnum<Mode>(*r, "game.Mode", {}).error().Text(),
            "schema.bad_value: enum needs at least one value enum=game.Mode");
  ASSERT_TRUE(schema::RegisterEnum<Mode>(*r, "game.Mode", {{"Off", 0}}));
  // Enumerations are keyed by native type, so a second registration fails even under a new name.
  EXPECT_EQ(schema::RegisterEnum<Mode>(*r, "game.Mode2", {{"Off", 0}}).error().Text(),
            "schema.duplicate: enum type is already registered enum=game.Mode2");
  ASSERT_TRUE(r->Freeze());
  EXPECT_EQ(schema::RegisterEnum<Signed8>(*r, "game.S", {{"A", 0}}).error().Text(),
            "schema.frozen: registry is frozen enum=game.S");
}

struct Renamed {
  float zoom;
  static void vorn_fields(schema::FieldList<Renamed>& f) { VORN_FIELD(zoom, "zoom,former=other"); }
};
// The former name of b is the current name of a. Registration accepts this, because former names
// are turned into aliases only by the freeze, and that is where the clash is found.
struct ClashesField {
  float a;
  float b;
  static void vorn_fields(schema::FieldList<ClashesField>& f) {
    VORN_FIELD(a);
    VORN_FIELD(b, "b,former=a");
  }
};

TEST(Freeze, FormerNames) {
  auto r = schema::NewRegistry();
  ASSERT_TRUE(schema::Register<Camera2D>(*r, {schema::Name("engine.Camera2D"), schema::FormerName("engine.Camera")}));
  schema::TypeID id = schema::HashName("engine.Camera2D");
  // Before the freeze former names find nothing.
  EXPECT_FALSE(r->ByName("engine.Camera"));
  EXPECT_FALSE(r->Field(id, "scale"));
  ASSERT_TRUE(r->Freeze());
  auto t = r->ByName("engine.Camera");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->FullName, "engine.Camera2D");
  // A former type name works as an identity too: its hash leads to the same descriptor, so data
  // that stored the old identity still finds the type.
  EXPECT_EQ(r->ByID(schema::HashName("engine.Camera")), t);
  auto f = r->Field(id, "scale");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Name, "zoom");
  // Fields differ from types here: a former field name resolves by name only. The identity table
  // holds current fields, so the hash of "scale" finds nothing although Field("scale") gives zoom.
  EXPECT_EQ(t->FieldByID(schema::HashField(id, "scale")), nullptr);

  const struct {
    const char* what;
    // Each setup registers its types and returns the freeze's status. A registration that fails
    // early returns its own error instead, which the text comparison would then show.
    std::function<errs::Status(schema::Registry&)> setup;
    const char* text;
  } cases[] = {
      {"former equals a full name",
       [](schema::Registry& r) -> errs::Status {
         if (auto d = schema::Register<Other>(r); !d) return std::unexpected(d.error());
         if (auto d = schema::Register<Camera2D>(r, {schema::FormerName("game.Other")}); !d)
           return std::unexpected(d.error());
         return r.Freeze();
       },
       "schema.duplicate: former name collides with an existing type type=game.Camera2D former=game.Other "
       "other=game.Other"},
      {"two types, one former name",
       [](schema::Registry& r) -> errs::Status {
         if (auto d = schema::Register<Other>(r, {schema::FormerName("game.Old")}); !d)
           return std::unexpected(d.error());
         // Both registrations succeed, since a shared former name is not noticed until the freeze.
         // The type registered second is the one reported, with the first as other.
         if (auto d = schema::Register<Camera2D>(r, {schema::FormerName("game.Old")}); !d)
           return std::unexpected(d.error());
         return r.Freeze();
       },
       "schema.duplicate: former name collides with an existing type type=game.Camera2D former=game.Old "
       "other=game.Other"},
      {"former field name equals a field",
       [](schema::Registry& r) -> errs::Status {
         if (auto d = schema::Register<ClashesField>(r); !d) return std::unexpected(d.error());
         return r.Freeze();
       },
       "schema.duplicate: former field name collides with an existing field type=game.ClashesField field=b "
       "former=a"},
  };
  for (const auto& c : cases) {
    auto reg = schema::NewRegistry();
    auto st = c.setup(*reg);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Text(), c.text) << c.what;
    // A refused freeze leaves the registry open, not half closed.
    EXPECT_FALSE(reg->Frozen());
  }
}

// This and the next three records are alike on purpose. A native type can be registered once per
// registry, so a test needs a separate type for each component that shares a short name.
struct ProjectCam {
  float z;
  static void vorn_fields(schema::FieldList<ProjectCam>& f) { VORN_FIELD(z); }
};
struct BuiltinCam {
  float z;
  static void vorn_fields(schema::FieldList<BuiltinCam>& f) { VORN_FIELD(z); }
};
struct BuiltinCam2 {
  float z;
  static void vorn_fields(schema::FieldList<BuiltinCam2>& f) { VORN_FIELD(z); }
};
struct ProjectCam2 {
  float z;
  static void vorn_fields(schema::FieldList<ProjectCam2>& f) { VORN_FIELD(z); }
};

// Registers the named types as components with the given built-in flags.
template <class T>
void comp(schema::Registry& r, const char* name, bool builtin) {
  auto d = schema::Register<T>(r, {schema::Name(name)});
  // The assertion needs a function returning void, and when it fails it leaves only this helper,
  // not the calling test. Builtin is set through the returned descriptor because registration does
  // not fill it in.
  ASSERT_TRUE(d) << d.error().Text();
  (*d)->Builtin = builtin;
}

// ComponentNamed answers the same before the freeze and, from its table, after it.
void expectNamed(schema::Registry& r, const char* name, const schema::TypeDescriptor* want) {
  EXPECT_EQ(r.ComponentNamed(name), want) << name;
  // This closes the registry, so a test must register everything before calling this helper. The
  // freeze builds the table of short names, and the second lookup checks that it agrees with the
  // answer given before.
  ASSERT_TRUE(r.Freeze());
  EXPECT_EQ(r.ComponentNamed(name), want) << name << " after the freeze";
}

TEST(Lookups, ComponentNamed) {
  {
    auto r = schema::NewRegistry();
    comp<BuiltinCam>(*r, "engine.Camera2D", true);
    EXPECT_EQ(r->ComponentNamed("Camera2D"), r->ByNativeType<BuiltinCam>());
    // Short names are matched case-sensitively.
    EXPECT_EQ(r->ComponentNamed("camera2D"), nullptr);
    comp<ProjectCam>(*r, "mygame.Camera2D", false);
    // The single project component wins over the built-in one of the same short name. The answer
    // changed from the one above, so before the freeze it follows each new registration.
    expectNamed(*r, "Camera2D", r->ByNativeType<ProjectCam>());
  }
  {
    auto r = schema::NewRegistry();
    comp<BuiltinCam>(*r, "engine.Camera2D", true);
    comp<ProjectCam>(*r, "mygame.Camera2D", false);
    // With two project candidates the answer is null. It does not fall back to the built-in
    // component, although that one would be unique.
    comp<ProjectCam2>(*r, "other.Camera2D", false);
    expectNamed(*r, "Camera2D", nullptr);  // two project ones
  }
  {
    auto r = schema::NewRegistry();
    comp<BuiltinCam>(*r, "engine.Camera2D", true);
    comp<BuiltinCam2>(*r, "render.Camera2D", true);
    expectNamed(*r, "Camera2D", nullptr);  // two built-in ones
  }
  {
    // Plain records and data types are never components.
    auto r = schema::NewRegistry();
    ASSERT_TRUE(schema::RegisterStruct<BuiltinCam>(*r, {schema::Name("a.Camera2D")}));
    ASSERT_TRUE(schema::RegisterData<BuiltinCam2>(*r, {schema::Name("b.Camera2D")}));
    EXPECT_EQ(r->Components().size(), 0u);
    ASSERT_EQ(r->DataTypes().size(), 1u);
    EXPECT_EQ(r->DataTypes()[0]->FullName, "b.Camera2D");
    std::vector<std::string> names;
    r->Each([&](const schema::TypeDescriptor& t) { names.push_back(t.FullName); });
    // Each visits types of every kind in registration order, unlike Components and DataTypes,
    // which filter by kind.
    EXPECT_EQ(names, (std::vector<std::string>{"a.Camera2D", "b.Camera2D"}));
    expectNamed(*r, "Camera2D", nullptr);
  }
}

TEST(Lookups, NamesAndPreferences) {
  EXPECT_EQ(schema::ShortName("engine.Camera2D"), "Camera2D");
  EXPECT_EQ(schema::ShortName("Camera2D"), "Camera2D");
  // A name ending in a point has an empty short name, not the whole name.
  EXPECT_EQ(schema::ShortName("engine."), "");
  EXPECT_EQ(schema::String(schema::SpaceKind::TwoD), "2d");
  EXPECT_EQ(schema::String(static_cast<schema::SpaceKind>(7)), "any");
  EXPECT_TRUE(schema::Allows(schema::SpaceKind::Any, schema::SpaceKind::ThreeD));
  EXPECT_FALSE(schema::Allows(schema::SpaceKind::TwoD, schema::SpaceKind::ThreeD));

  schema::TypeDescriptor a, b, c;
  a.Builtin = true;
  b.Builtin = false;
  c.Builtin = true;
  using L = std::vector<const schema::TypeDescriptor*>;
  // Built-in types are dropped only when a project type is present. A list of built-in types alone
  // comes back whole, so the filter does not empty a list that had entries.
  EXPECT_EQ(schema::PreferProject(L{&a, &b, &c}), L{&b});
  EXPECT_EQ(schema::PreferProject(L{&a, &c}), (L{&a, &c}));
  EXPECT_EQ(schema::PreferProject(L{&b}), L{&b});
}

TEST(Lookups, ScriptedAndSerializable) {
  auto r = schema::NewRegistry();
  auto d = schema::Register<Camera2D>(*r);
  ASSERT_TRUE(d);
  schema::TypeDescriptor& t = **d;
  std::vector<std::string> ser;
  t.Serializable([&](const schema::FieldDescriptor& f) { ser.push_back(f.Name); });
  EXPECT_EQ(ser, (std::vector<std::string>{"zoom", "layer", "mask"}));  // not the transient one
  EXPECT_TRUE(t.Scripted(*t.Field("zoom")));
  // An empty list is not the same as no list. While ScriptFields is absent each field's own flag
  // decides, which lets zoom through above; once it is present only listed fields are seen, so an
  // empty list hides them all.
  t.ScriptFields = std::vector<schema::FieldID>{};
  EXPECT_FALSE(t.Scripted(*t.Field("zoom")));
  t.ScriptFields = std::vector<schema::FieldID>{t.Field("layer")->ID};
  EXPECT_TRUE(t.Scripted(*t.Field("layer")));
  EXPECT_FALSE(t.Scripted(*t.Field("zoom")));
}

TEST(Names, DefaultNames) {
  // Camera2D sits in an unnamed namespace inside game, which must not show up in the default name:
  // the last named segment is used.
  EXPECT_EQ(schema::defaultName(schema::NativeOf<Camera2D>()), "game.Camera2D");
  EXPECT_EQ(schema::defaultName(schema::NativeOf<Inner>()), "game.Inner");
  EXPECT_EQ(schema::PackagePath("vorn::modules::camera::VirtualCamera2D"), "vorn::modules::camera");
  EXPECT_EQ(schema::BareName("vorn::modules::camera::VirtualCamera2D"), "VirtualCamera2D");
  // The last "::" of this name lies inside the template argument, so cutting there would give
  // "B>". The split has to ignore separators within angle brackets.
  EXPECT_EQ(schema::BareName("ns::Box<a::B>"), "Box<a::B>");
  EXPECT_EQ(schema::PackagePath("Top"), "");
}

}  // namespace
}  // namespace game
