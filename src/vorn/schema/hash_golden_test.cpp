// Pinned state digests. Rewind keyframes, step back and the determinism check compare
// digests taken by different builds of the engine, so the words fed to the hasher must
// never change: each record below is hashed before the freeze (through the field
// accessors and values) and after it (through the type's field plan), and both must give
// the digest recorded here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/schema/hash.hpp"
#include "vorn/schema/test_types_test.hpp"

namespace golden {

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;
namespace curve = vorn::core::curve;
namespace vrewind = vorn::core::rewind;

// The negative value pins sign extension: -100 read as an unsigned byte would hash as 156.
enum class Small8 : int8_t { Low = -100, High = 100 };
// 60000 does not fit a signed 16-bit integer; read as one it would hash as -5536.
enum class Wide16 : uint16_t { A = 0, B = 60000 };

using game::SkinRef;

// HashFields writes the names along with the values, so renaming or reordering entries in
// vorn_fields changes the pinned digest.
struct Scalars {
  bool on;
  int32_t count;
  int64_t big;
  float f;
  double d;
  Small8 s8;
  Wide16 w16;
  game::Plain32 plain;
  std::string label;
  static void vorn_fields(schema::FieldList<Scalars>& f) {
    VORN_FIELD(on);
    VORN_FIELD(count);
    VORN_FIELD(big);
    VORN_FIELD(f);
    VORN_FIELD(d);
    VORN_FIELD(s8);
    VORN_FIELD(w16);
    VORN_FIELD(plain);
    VORN_FIELD(label);
  }
};

// Two floats as a record: hashed as a struct with a count of 2 and a kind word for each float,
// where a Vec2 writes one kind word and two bare floats.
struct Pair {
  float x;
  float y;
  static void vorn_fields(schema::FieldList<Pair>& f) {
    VORN_FIELD(x);
    VORN_FIELD(y);
  }
};

// A record whose list holds records that hold lists and references.
struct Branch {
  Pair at;
  std::vector<float> weights;
  game::TexRef tex;
  // Not listed in vorn_fields, so the hash does not see it. Listing it would make the record type
  // contain itself, and hashField relies on that not happening to bound its depth.
  std::vector<Branch> kids;
  static void vorn_fields(schema::FieldList<Branch>& f) {
    VORN_FIELD(at);
    VORN_FIELD(weights);
    VORN_FIELD(tex);
  }
};

struct Sprite {
  mathx::Vec2 pos;
  float rot;
  game::TexRef tex;
  SkinRef skin;
  Pair scale;
  std::vector<mathx::Vec2> path;
  static void vorn_fields(schema::FieldList<Sprite>& f) {
    VORN_FIELD(pos);
    VORN_FIELD(rot);
    VORN_FIELD(tex);
    VORN_FIELD(skin);
    VORN_FIELD(scale);
    VORN_FIELD(path);
  }
};

struct Lists {
  // std::vector<bool> packs its elements into bits, so they cannot be read through an element
  // address like those of the other lists.
  std::vector<bool> bits;
  std::vector<Small8> small;
  std::vector<Wide16> wide;
  std::vector<std::string> words;
  std::vector<game::TexRef> texs;
  std::vector<SkinRef> skins;
  std::vector<game::NodeLink> links;
  std::vector<curve::Curve> curves;
  std::vector<Branch> branches;
  // Left empty in the filled sample as well, so a zero length is pinned next to lists that have
  // items.
  std::vector<double> empty;
  static void vorn_fields(schema::FieldList<Lists>& f) {
    VORN_FIELD(bits);
    VORN_FIELD(small);
    VORN_FIELD(wide);
    VORN_FIELD(words);
    VORN_FIELD(texs);
    VORN_FIELD(skins);
    VORN_FIELD(links);
    VORN_FIELD(curves);
    VORN_FIELD(branches);
    VORN_FIELD(empty);
  }
};

// Puts records inside a record, so nested field counts and the lists within them are hashed
// through several levels.
struct Nest {
  Branch root;
  Sprite sprite;
  static void vorn_fields(schema::FieldList<Nest>& f) {
    VORN_FIELD(root);
    VORN_FIELD(sprite);
  }
};

namespace {

// The shift makes curves differ: 0 gives key values 1 and -2, while 1 gives 2 and -3. The two keys
// also differ in interpolation and tangent, so both of those words vary.
curve::Curve sampleCurve(float shift) {
  curve::Curve c{};
  c.Ease = curve::Easing(2);
  c.Pre = curve::Wrap::Loop;
  c.Keys = {curve::Key{0, 1 + shift, 0.5f, -0.5f, curve::Interp::Linear, curve::Tangent::Free},
            curve::Key{1, -2 - shift, 0, 0, curve::Interp::Step, curve::Tangent::Auto}};
  return c;
}

// The low half 0xfedc pins the zero padding of the asset's hex text, twelve '0' before "fedc".
// Negative zero compares equal to zero but has other bits, so the weights pin how its sign is
// hashed.
Branch sampleBranch(float k) {
  return Branch{{k, -k}, {k, k * 2, -0.0f}, {ids::AssetID{0x0123456789abcdefull, k == 1 ? 0ull : 0xfedcull}}, {}};
}

std::shared_ptr<schema::Registry> goldenRegistry() {
  auto r = game::everythingRegistry();
  EXPECT_TRUE(schema::RegisterEnum<Small8>(*r, "golden.Small8", {{"Low", -100}, {"High", 100}}));
  EXPECT_TRUE(schema::RegisterEnum<Wide16>(*r, "golden.Wide16", {{"A", 0}, {"B", 60000}}));
  EXPECT_TRUE(schema::RegisterStruct<Pair>(*r));
  EXPECT_TRUE(schema::RegisterStruct<Branch>(*r));
  // A braced list is evaluated left to right, so Sprite is registered before Nest, which holds
  // one.
  for (auto d : {schema::Register<Scalars>(*r), schema::Register<Sprite>(*r), schema::Register<Lists>(*r),
                 schema::Register<Nest>(*r)})
    EXPECT_TRUE(d) << d.error().Text();
  return r;
}

struct Sample {
  std::string name;
  const schema::NativeType* type;
  // Made from a shared_ptr to the real type, it keeps that type's deleter, so the record is
  // destroyed properly although the pointer is void.
  std::shared_ptr<void> rec;
  std::string digest;  // lower-case hex
};

template <class T>
Sample sample(std::string name, T rec, std::string digest) {
  return Sample{std::move(name), &schema::NativeOf<T>(), std::make_shared<T>(std::move(rec)), std::move(digest)};
}

std::vector<Sample> samples() {
  // The cast to int64_t comes before the shift, as 1 << 40 would overflow an int. 0.1f widened to
  // double is not 0.1, so the digest depends on the stored float being what is widened.
  Scalars s{true, -7, int64_t(1) << 40, 0.1f, -2.5e300, Small8::Low, Wide16::B, game::Plain32(-3), "héllo"};
  Sprite sp{{1.5f, -2}, 0.25f, {{1, 0xab}}, {9, {0xffffffffffffffffull, 2}}, {2, 3}, {{1, 2}, {3, 4}, {-0.0f, 5}}};
  Lists l;
  l.bits = {true, false, true};
  l.small = {Small8::High, Small8::Low};
  l.wide = {Wide16::B};
  // An empty, a short and a 40-character word; the last exceeds the inline buffer of the common
  // standard libraries and lives on the heap.
  l.words = {"", "a", std::string(40, 'w')};
  l.texs = {{{0, 0}}, {{5, 6}}};
  l.skins = {{3, {7, 8}}};
  l.links = {{{1, 2}, 99, true}, {{0, 0}, 0, false}};
  l.curves = {sampleCurve(0), curve::Curve{}};
  l.branches = {sampleBranch(1), sampleBranch(2)};
  Nest n{sampleBranch(3), sp};
  game::Everything e{};
  e.alive = true;
  e.lives = 3;
  e.score = -9;
  e.speed = 1.25f;
  // A subnormal double, below about 2.2e-308; flushing it to zero would change the digest.
  e.weight = 1e-310;
  e.pos = {1, 2};
  e.tint = {0.1f, 0.2f, 0.3f, 1};
  e.box = {-1, -2, 3, 4};
  e.name = "everything";
  e.mode = game::Mode::On;
  e.lut = {{11, 12}};
  e.target = {{13, 14}, 5, true};
  e.ints = {1, -2, 3};
  e.inner = {1, 2, 3};
  e.v3 = {4, 5, 6};
  e.v4 = {7, 8, 9, 10};
  e.rot = {0, 0, 0, 1};
  e.falloff = sampleCurve(1);
  e.plain = game::Plain32(42);
  e.inners = {{1, 1, 1}, {2, 2, 2}};
  e.modes = {game::Mode::On, game::Mode::Off};
  e.flags = {false, true};
  e.unlisted = 77;
  // The zero samples pin default data: the zero lists still write ten field names, each with a
  // kind word and a zero length.
  return {
      sample("scalars", s, "3621fe26031b882022f3ba829de77d9baa818e840aff6a357dbfed64e7f6bdd6"),
      sample("zero scalars", Scalars{}, "12e6094f3f34a98c217b40e7ca975119b199d52a55c3d87d28b296b474228560"),
      sample("sprite", sp, "a8b2b1e463dd22e5fb71b270fdc4b6932671787c12ef07057500d44523cf9f60"),
      sample("lists", l, "d2b4279257da4a63945eb609069dc00d611b3e1cfdb47b3ff476b291c5e3270d"),
      sample("zero lists", Lists{}, "e029142e2a200db5a65687aa82f027fadca36825d50fa4404d4f723aa7016aec"),
      sample("nested", n, "1cb357cc99ae9ca625766aeb1951e79aab49c614bd9adc64c106c88c5608cb24"),
      sample("everything", e, "42a31264ab068ae6f41e4485724189d1f3dec5405047e1a68d0c01b651e7eafb"),
  };
}

// Starts a new Hasher each time, so no record's digest depends on those hashed before it.
std::string hexDigest(const schema::TypeDescriptor& t, const void* rec) {
  vrewind::Hasher h;
  schema::HashFields(h, t, rec);
  auto d = h.Sum();
  return vorn::core::strs::HexEncode(d.data(), d.size());
}

TEST(HashGolden, DigestsStayPinnedBeforeAndAfterTheFreeze) {
  auto r = goldenRegistry();
  // ASSERT_NE returns from the enclosing function, which here is the lambda, so it must return
  // void; a type that is not found ends only the current pass.
  auto check = [&](std::string_view when) {
    for (const Sample& s : samples()) {
      // Looked up again in each pass, so the second one uses the descriptor as the registry gives
      // it after the freeze.
      const schema::TypeDescriptor* t = r->ByNativeType(*s.type);
      ASSERT_NE(t, nullptr) << s.name;
      EXPECT_EQ(hexDigest(*t, s.rec.get()), s.digest) << s.name << " " << when;
    }
  };
  // This pass has to come first, since nothing here undoes the freeze and the accessor path would
  // no longer be the one under test.
  check("before the freeze");
  ASSERT_TRUE(r->Freeze());
  check("after the freeze");
}

}  // namespace
}  // namespace golden
