/*
 * Pins down the exact text that the meta writers produce, what the reader accepts and the wording
 * of its errors. Most cases build or parse a SourceMeta, marshal it and compare whole strings, so
 * a change in spacing, order or number format shows up as a failure. Some then parse the output
 * again to check that values survive the trip. Fixed identifiers stand in for random ones wherever
 * text is compared.
 */
#include "vorn/asset/meta.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/vntext.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;

namespace asset_meta_test {

// Identifiers are written as 32 hex characters. kSub is the text form of ids::AssetID{0, 5}, which
// the last test relies on.
const std::string kID = "0123456789abcdef0123456789abcdef";
const std::string kSub = "00000000000000000000000000000005";

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed parse
// the caller goes on with an empty SourceMeta, so further failures may follow from the first.
asset::SourceMeta parseMeta(const std::string& text) {
  auto m = asset::ParseSourceMeta(text, "assets/hero.png.meta");
  EXPECT_TRUE(m) << (m ? "" : m.error().Text());
  return m ? *m : asset::SourceMeta{};
}

TEST(SourceMeta, NewWritesTheCanonicalLayout) {
  asset::ImportSettings s;
  s.Set("mips", vt::Bool(true));
  s.Set("filter", vt::Ident("linear"));
  s.Set("bus", vt::String("sfx"));
  // The capital letter checks byte order: "Z" sorts before every lowercase letter, so Zeta is
  // written first although it was set fourth.
  s.Set("Zeta", vt::Int(1));
  s.Set("role", vt::Ident("emission-rgb"));
  asset::SourceMeta m = asset::NewSourceMeta("texture", 3, s);
  EXPECT_FALSE(m.ID.IsZero());
  // NewSourceMeta draws a random identifier, which must be replaced before the text can be
  // compared.
  m.ID = *ids::ParseAssetID(kID);
  s.Set("mips", vt::Bool(false));  // the meta has its own copy
  EXPECT_EQ(asset::MarshalSourceMeta(m),
            "meta version=1 {\n"
            "  id=\"" + kID + "\"\n"
            "  importer=\"texture\"\n"
            "  importerVersion=3\n"
            "  settings {\n"
            "    Zeta=1\n"
            "    bus=\"sfx\"\n"
            "    filter=linear\n"
            "    mips=true\n"
            "    role=\"emission-rgb\"\n"
            "  }\n"
            "}\n");
  // With no settings at all the block is still written, as "settings {}".
  asset::SourceMeta empty = asset::NewSourceMeta("data", 1, {});
  empty.ID = m.ID;
  EXPECT_EQ(asset::MarshalSourceMeta(empty), "meta version=1 {\n  id=\"" + kID +
                                                 "\"\n  importer=\"data\"\n  importerVersion=1\n  settings {}\n}\n");
  // A hyphenated identifier reads back as a string with the same text.
  asset::SourceMeta back = parseMeta(asset::MarshalSourceMeta(m));
  // The kind changes from identifier to string on the way, but String() accepts both, so callers
  // see the same text.
  EXPECT_EQ(back.Settings.Get("role")->Kind(), vt::KindString);
  EXPECT_EQ(back.Settings.String("role", ""), "emission-rgb");
}

// The two tables get the same entries in opposite order and must give identical bytes.
TEST(SourceMeta, SettingsBytesDependOnlyOnContent) {
  asset::ImportSettings a, b;
  a.Set("x", vt::Int(1));
  a.Set("a", vt::Float64(2.5));
  b.Set("a", vt::Float64(2.5));
  b.Set("x", vt::Int(1));
  EXPECT_EQ(asset::MarshalImportSettings(a), asset::MarshalImportSettings(b));
  EXPECT_EQ(asset::MarshalImportSettings(a), "settings {\n  a=2.5\n  x=1\n}\n");
  EXPECT_EQ(asset::MarshalImportSettings({}), "settings {}\n");
  EXPECT_EQ(asset::MarshalSourceFrames({}), "subs {}\n");
}

TEST(ImportSettings, TypedGetters) {
  asset::ImportSettings s;
  s.Set("f", vt::Float64(2.9));
  s.Set("i", vt::Int(3));
  s.Set("str", vt::String("true"));
  s.Set("word", vt::Ident("linear"));
  s.Set("b", vt::Bool(true));
  // Numbers convert between the two numeric kinds: 2.9 truncates to 2, and 3 becomes 3.0.
  EXPECT_EQ(s.Int("f", 0), 2);
  EXPECT_EQ(s.Float("i", 0), 3.0);
  // The string "true" is not taken for a boolean, so the default comes back; likewise String()
  // does not format the integer 3 below.
  EXPECT_EQ(s.Bool("str", false), false);
  EXPECT_EQ(s.Bool("b", false), true);
  EXPECT_EQ(s.String("word", ""), "linear");
  EXPECT_EQ(s.String("i", "dflt"), "dflt");
  EXPECT_EQ(s.Int("missing", 7), 7);
  asset::ImportSettings c = s.Clone();
  c.Set("i", vt::Int(4));
  EXPECT_EQ(s.Int("i", 0), 3);
}

TEST(SourceMeta, KeepsWhatItDoesNotModel) {
  // The document mixes modelled and unmodelled parts on purpose: a label, extra attributes, a
  // note, a block nested in the settings, an unrelated block, a rectangle that is too short and a
  // second settings block.
  const std::string text = "meta \"label\" extra=5 pivot=[0.5, 1] {\n"
                           "  note=\"keep me\"\n"
                           "  importer=\"texture\"\n"
                           "  id=\"" + kID + "\"\n"
                           "  settings \"first\" tag=1 {\n"
                           "    mips=true\n"
                           "    child {}\n"
                           "  }\n"
                           "  other { x=1 }\n"
                           "  sub \"a\" id=\"" + kSub + "\" rect=[1, 2, 3] { pivot=[0.25, 0.75] memo=2 }\n"
                           "  settings { dropped=true }\n"
                           "}\n";
  asset::SourceMeta m = parseMeta(text);
  EXPECT_TRUE(m.HasPivot);
  EXPECT_EQ(m.Pivot, (std::array<float, 2>{0.5f, 1.0f}));
  // No importerVersion is given, so the default of 0 stands, and it is written out below.
  EXPECT_EQ(m.Version, 0);
  ASSERT_EQ(m.Subs.size(), 1u);
  EXPECT_EQ(m.Subs[0].Rect, (std::array<int64_t, 4>{0, 0, 0, 0}));  // three numbers read as no rectangle
  EXPECT_EQ(m.Subs[0].EffectivePivot(), (std::array<float, 2>{0.25f, 0.75f}));
  // Compares addresses: Frame must return the element inside Subs, not a copy.
  EXPECT_EQ(m.Frame(*ids::ParseAssetID(kSub)), &m.Subs[0]);
  EXPECT_EQ(m.Frame(ids::AssetID{9, 9}), nullptr);
  EXPECT_FALSE(m.Settings.Has("dropped"));
  // Existing fields keep their places, so importer stays ahead of id, while the absent version and
  // importerVersion are appended. The sub block moves ahead of "other", its pivot turns from a
  // field into an attribute, and the second settings block is gone.
  EXPECT_EQ(asset::MarshalSourceMeta(m),
            "meta \"label\" extra=5 version=1 pivot=[0.5, 1] {\n"
            "  note=\"keep me\"\n"
            "  importer=\"texture\"\n"
            "  id=\"" + kID + "\"\n"
            "  importerVersion=0\n"
            "  settings \"first\" tag=1 {\n"
            "    mips=true\n"
            "    child {}\n"
            "  }\n"
            "  sub \"a\" id=\"" + kSub + "\" rect=[0, 0, 0, 0] pivot=[0.25, 0.75] {\n"
            "    memo=2\n"
            "  }\n"
            "  other {\n"
            "    x=1\n"
            "  }\n"
            "}\n");
  asset::SourceFrame none;
  EXPECT_EQ(none.EffectivePivot(), (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(SourceMeta, Refusals) {
  const std::string id = " id=\"" + kID + "\" ";
  // Each document is paired with the full error text, including the attached fields. The third one
  // has a newer version, a bad pivot and no id, and shows that the pivot is checked first. In the
  // ninth both subs are refused and the error names the last, "b".
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"notmeta {}", "asset.bad_meta: not a meta file head=notmeta path=p"},
      {"meta version=2 {" + id + "}", "asset.bad_meta: meta was written by a newer engine path=p version=2"},
      {"meta version=2 pivot=[0.5, 1.5] {}", "asset.bad_meta: pivot coordinates must be in [0,1] path=p"},
      {"meta pivot=[0.5, 0.5, 0.5] {" + id + "}", "asset.bad_meta: pivot needs two finite normalized coordinates path=p"},
      {"meta pivot=[0.5, \"x\"] {" + id + "}", "asset.bad_meta: pivot coordinates must be in [0,1] path=p"},
      {"meta {}", "asset.bad_meta: meta has no id path=p"},
      {"meta { id=\"12\" }", "ids.bad_format: identifier must be 32 hex characters len=2 path=p"},
      {"meta {" + id + "sub id=\"" + kSub + "\" {} }",
       "asset.bad_meta: a sub-asset needs a name and an id path=p sub="},
      {"meta {" + id + "sub \"a\" {} sub \"b\" id=\"x\" {} }",
       "asset.bad_meta: a sub-asset needs a name and an id path=p sub=b"},
      {"meta {" + id + "sub \"a\" pivot=[2, 0] id=\"" + kSub + "\" {} }",
       "asset.bad_meta: pivot coordinates must be in [0,1] path=p"},
  };
  for (const auto& c : cases) {
    auto m = asset::ParseSourceMeta(c.doc, "p");
    // Must be an ASSERT: reading error() from a result that holds a value is not allowed. The
    // first document wrongly accepted ends the test, and the message shows which one it was.
    ASSERT_FALSE(m) << c.doc;
    EXPECT_EQ(m.error().Text(), c.want) << c.doc;
  }
}

TEST(SourceMeta, VersionAndPivotRewrites) {
  // Without a version the attribute is appended, before a pivot; a pivot given as a body
  // field comes back as an attribute.
  asset::SourceMeta m = parseMeta("meta a=1 { pivot=[0, 1] id=\"" + kID + "\" }");
  EXPECT_EQ(asset::MarshalSourceMeta(m), "meta a=1 version=1 pivot=[0, 1] {\n  id=\"" + kID +
                                             "\"\n  importer=\"\"\n  importerVersion=0\n  settings {}\n}\n");
  // The kept document still holds the pivot as a body field, so its absence from the next output
  // shows that clearing HasPivot is enough to remove it.
  m.HasPivot = false;
  // This frame is made by hand and has no kept node, so the whole sub line comes from its members.
  asset::SourceFrame f;
  f.Name = "walk_0";
  f.ID = ids::AssetID{0, 5};
  f.Rect = {0, 0, 16, 16};
  f.HasPivot = true;
  f.Pivot = {0.1f, 0.2f};
  m.Subs.push_back(f);
  EXPECT_EQ(asset::MarshalSourceMeta(m), "meta a=1 version=1 {\n  id=\"" + kID +
                                             "\"\n  importer=\"\"\n  importerVersion=0\n  settings {}\n"
                                             "  sub \"walk_0\" id=\"" + kSub + "\" rect=[0, 0, 16, 16] pivot=[0.1, 0.2] {}\n}\n");
  asset::SourceMeta back = parseMeta(asset::MarshalSourceMeta(m));
  ASSERT_EQ(back.Subs.size(), 1u);
  // Exact equality is intended: 0.1f is written as 0.1 and must read back as the same float.
  EXPECT_EQ(back.Subs[0].Pivot, f.Pivot);
  // These frames were parsed and carry kept nodes, yet give the same sub text as the handmade one,
  // indented under "subs".
  EXPECT_EQ(asset::MarshalSourceFrames(back.Subs),
            "subs {\n  sub \"walk_0\" id=\"" + kSub + "\" rect=[0, 0, 16, 16] pivot=[0.1, 0.2] {}\n}\n");
}

}  // namespace asset_meta_test
