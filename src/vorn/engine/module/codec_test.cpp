/*
 * Exercises the field codec in both directions against small registered structs, comparing exact
 * written values and exact error text. The shared fixture builds a new registry for each of its
 * tests, registers an enum and a settings struct in it, and freezes it. Its tests then either
 * encode a record into a text node, or parse a small block and decode it into a record. The last
 * two tests need no fixture: they check which types the codec accepts and the helper that reads
 * number lists.
 */
#include "vorn/engine/module/codec.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace cfg {
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

enum class Mode : int32_t { Off = 0, On = 1, Auto = 2 };

// One serialised field for each of the nine supported kinds, plus a transient one that must stay
// out of the text.
struct Settings {
  bool on;
  int32_t count;
  int64_t big;
  float ratio;
  double precise;
  mathx::Vec2 offset;
  mathx::Color tint;
  std::string name;
  Mode mode;
  float scratch;
  static void vorn_fields(schema::FieldList<Settings>& f) {
    VORN_FIELD(on);
    // The second argument carries the field's options. The former name is not accepted by
    // decodeFields: the failure table expects "amount = 3" to be an unknown setting.
    VORN_FIELD(count, "count,former=amount");
    VORN_FIELD(big);
    VORN_FIELD(ratio);
    VORN_FIELD(precise);
    VORN_FIELD(offset);
    VORN_FIELD(tint);
    VORN_FIELD(name);
    VORN_FIELD(mode);
    VORN_FIELD(scratch, "scratch,transient");
  }
};

// A rect is not among the supported kinds, so this serialised one makes codecFits refuse the type.
struct Area {
  float x;
  mathx::Rect bounds;
  static void vorn_fields(schema::FieldList<Area>& f) {
    VORN_FIELD(x);
    VORN_FIELD(bounds);
  }
};

// The same fields as Area, but the rect is transient and so does not count against the type.
struct Scratch {
  float x;
  mathx::Rect bounds;
  static void vorn_fields(schema::FieldList<Scratch>& f) {
    VORN_FIELD(x);
    VORN_FIELD(bounds, "bounds,transient");
  }
};
}  // namespace cfg

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;

namespace {

class Codec : public ::testing::Test {
 protected:
  void SetUp() override {
    reg = schema::NewRegistry();
    ASSERT_TRUE(schema::RegisterEnum<cfg::Mode>(*reg, "cfg.Mode", {{"Off", 0}, {"On", 1}, {"Auto", 2}}));
    auto t = schema::RegisterStruct<cfg::Settings>(*reg);
    ASSERT_TRUE(t) << t.error().Text();
    desc = *t;
    ASSERT_TRUE(reg->Freeze());
  }

  const schema::FieldDescriptor& fieldOf(std::string_view name) { return *desc->Field(name); }

  // A parse error is recorded as a test failure and an empty node is returned, so the calling test
  // carries on. ASSERT_TRUE cannot be used here because it returns without a value.
  static vntext::Node parse(std::string_view text) {
    auto n = vntext::Parse(text, "project.vorn");
    EXPECT_TRUE(n) << n.error().Text();
    return n ? std::move(*n) : vntext::Node{};
  }

  std::shared_ptr<schema::Registry> reg;
  const schema::TypeDescriptor* desc = nullptr;
};

TEST_F(Codec, WritesEverySerialisedFieldAndReadsItBack) {
  cfg::Settings s{};
  s.on = true;
  s.count = -7;
  // 2^40 lies outside int32, so a cut to 32 bits anywhere on the way would show.
  s.big = int64_t(1) << 40;
  s.ratio = 0.1f;
  s.precise = 0.1;
  s.offset = {1.5f, -2};
  s.tint = {1, 0.5f, 0.25f, 1};
  s.name = "level \"one\"";
  s.mode = cfg::Mode::Auto;
  // Nonzero on purpose: a transient field that leaked into the text would read back as 99 instead
  // of 0.
  s.scratch = 99;

  vntext::Node n;
  n.Head = "game";
  mod::encodeFields(*desc, &s, n);
  std::vector<std::string> written;
  for (const auto& f : n.Fields) written.push_back(f.Name + " " + vntext::FormatValue(f.Value));
  // Comparing the whole list pins the field order as well as the values. The float 0.1f must come
  // out as 0.1, not as the longer digits it has when widened to double.
  EXPECT_EQ(written, (std::vector<std::string>{
                         "on true",
                         "count -7",
                         "big 1099511627776",
                         "ratio 0.1",
                         "precise 0.1",
                         "offset [1.5, -2]",
                         "tint [1, 0.5, 0.25, 1]",
                         "name \"level \\\"one\\\"\"",
                         "mode Auto",
                     }));
  EXPECT_TRUE(n.Attrs.empty());
  EXPECT_TRUE(n.Blocks.empty());

  cfg::Settings back{};
  auto ok = mod::decodeFields(*desc, &back, n);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_TRUE(back.on);
  EXPECT_EQ(back.count, -7);
  EXPECT_EQ(back.big, s.big);
  // The bits are compared, so the short text "0.1" must give back exactly the same float.
  EXPECT_EQ(std::bit_cast<uint32_t>(back.ratio), std::bit_cast<uint32_t>(0.1f));
  EXPECT_EQ(back.precise, 0.1);
  EXPECT_EQ(back.offset.X, 1.5f);
  EXPECT_EQ(back.tint.G, 0.5f);
  EXPECT_EQ(back.name, s.name);
  EXPECT_EQ(back.mode, cfg::Mode::Auto);
  EXPECT_EQ(back.scratch, 0);  // transient: never written
}

// Fractions are dropped towards zero when the field is an integer: -2.9 becomes -2, not -3, and
// 7.9 becomes 7.
TEST_F(Codec, NumbersConvertAcrossIntegerAndFloat) {
  cfg::Settings s{};
  auto ok = mod::decodeFields(*desc, &s, parse("game {\n  ratio = 60\n  count = -2.9\n  precise = 3\n  big = 7.9\n}"));
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(s.ratio, 60.0f);
  EXPECT_EQ(s.count, -2);
  EXPECT_EQ(s.precise, 3.0);
  EXPECT_EQ(s.big, 7);
}

// 7 has no registered name, so it is written as a plain number, and decoding takes that number
// back instead of demanding a name.
TEST_F(Codec, AnEnumNumberWithoutANameStaysANumber) {
  cfg::Settings s{};
  s.mode = cfg::Mode(7);
  vntext::Node n;
  n.Head = "game";
  mod::encodeFields(*desc, &s, n);
  ASSERT_NE(n.Field("mode"), nullptr);
  EXPECT_EQ(vntext::FormatValue(*n.Field("mode")), "7");
  cfg::Settings back{};
  ASSERT_TRUE(mod::decodeFields(*desc, &back, n));
  EXPECT_EQ(int(back.mode), 7);
}

// Each body breaks one rule. 4294967297 is 2^32 + 1 and would wrap to 1 if it were narrowed
// without a range check; -2147483649 is one below the smallest int32.
TEST_F(Codec, ConversionFailuresNameTheFieldAndTheBlock) {
  struct Case {
    const char* body;
    const char* msg;
  } cases[] = {
      {"on = 1", "game: on: expected true or false"},
      {"count = \"3\"", "game: count: expected a number"},
      {"count = 4294967297", "game: count: value 4294967297 does not fit int32"},
      {"count = -2147483649", "game: count: value -2147483649 does not fit int32"},
      {"count = 3e9", "game: count: value 3e+09 does not fit int32"},
      {"big = 1e19", "game: big: value 1e+19 does not fit int64"},
      {"ratio = true", "game: ratio: expected a number"},
      {"offset = [1, 2, 3]", "game: offset: expected a list of numbers"},
      {"offset = [1, \"2\"]", "game: offset: expected a list of numbers"},
      {"offset = 1", "game: offset: expected a list of numbers"},
      {"tint = #ff00ffff", "game: tint: expected a list of numbers"},
      {"name = Title", "game: name: expected a string"},
      {"mode = Turbo", "game: mode: unknown value Turbo"},
      {"mode = \"On\"", "game: mode: expected an enum name"},
      {"amount = 3", "game: unknown setting amount"},
      {"scratch = 1", "game: unknown setting scratch"},
      {"nothing = 1", "game: unknown setting nothing"},
  };
  for (const auto& c : cases) {
    cfg::Settings s{};
    auto ok = mod::decodeFields(*desc, &s, parse(std::string("game {\n  ") + c.body + "\n}"));
    ASSERT_FALSE(ok) << c.body;
    EXPECT_EQ(ok.error().Code(), "project.bad_file");
    EXPECT_EQ(ok.error().Msg(), c.msg);
    // The full text is the code, the message and then the block's head once more as the section
    // field.
    EXPECT_EQ(ok.error().Text(), std::string("project.bad_file: ") + c.msg + " section=game");
  }
  // The values accepted at the edges of int32.
  cfg::Settings s{};
  ASSERT_TRUE(mod::decodeFields(*desc, &s, parse("game {\n  count = -2147483648\n}")));
  EXPECT_EQ(s.count, INT32_MIN);
  // The fraction is dropped before the range check, so 2147483647.9 counts as 2147483647 and still
  // fits.
  ASSERT_TRUE(mod::decodeFields(*desc, &s, parse("game {\n  count = 2147483647.9\n}")));
  EXPECT_EQ(s.count, INT32_MAX);
}

// The bad value sits between two good ones: count is stored before the failure, big comes after it
// and stays 0. The block's head is "old" to show that the message takes its prefix from the block.
TEST_F(Codec, DecodingStopsAtTheFirstFailureKeepingWhatCameBefore) {
  cfg::Settings s{};
  s.name = "kept";
  auto ok = mod::decodeFields(*desc, &s, parse("old {\n  count = 5\n  on = 3\n  big = 9\n}"));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Text(), "project.bad_file: old: on: expected true or false section=old");
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(s.big, 0);
  EXPECT_EQ(s.name, "kept");

  // Nested blocks are refused too, and with two of them the error names the first.
  auto block = mod::decodeFields(*desc, &s, parse("game {\n  count = 1\n  first {\n  }\n  second {\n  }\n}"));
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().Msg(), "game: unknown block first");
}

TEST(CodecFits, RefusesOnlySerialisedFieldsOfOtherKinds) {
  auto reg = schema::NewRegistry();
  auto area = schema::RegisterStruct<cfg::Area>(*reg);
  auto scratch = schema::RegisterStruct<cfg::Scratch>(*reg);
  ASSERT_TRUE(area && scratch);
  auto refused = mod::codecFits(**area);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "engine.module: field cfg.Area.bounds of kind rect needs a custom section codec");
  EXPECT_TRUE(mod::codecFits(**scratch));
}

// The double 0.1 comes back rounded to 0.1f. Asking for three numbers from a list of two fails,
// and a lone number is not taken as a list of one.
TEST(CodecNumbers, ExactlyTheCountOfNumbers) {
  auto v = vntext::List({vntext::Int(1), vntext::Float64(0.1)});
  auto got = mod::numbers(2, v);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[1], 0.1f);
  EXPECT_FALSE(mod::numbers(3, v));
  EXPECT_EQ(mod::numbers(1, vntext::Int(1)).error().Text(), "expected a list of numbers");
}

}  // namespace
