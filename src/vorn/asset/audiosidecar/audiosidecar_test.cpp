/*
 * Exercises the sidecar reader and writer through small metadata texts built by helpers. The
 * helpers share one asset ID and one digest, so an edit and its metadata match unless a test
 * changes something on purpose. The tests cover the round trip of an edit, the refusals of the
 * strict reader, the path rules, and the limits of the bracket scan and the size count. Refusals
 * are told apart by message text, so rewording an error in the implementation means changing it
 * here too.
 */
#include "vorn/asset/audiosidecar/audiosidecar.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::audiosidecar {
namespace {

namespace vt = format::vntext;

// Used both in the metadata and in the edit's source, which validateDocument compares.
const std::string kSidecarID = "0123456789abcdef0123456789abcdef";
// Parentheses matter here: braces would select the character-list constructor and give a
// two-character string instead of 64 times 'a'.
const std::string kSidecarSHA(64, 'a');

// A version-1 document without an edit. The settings text is pasted in as it stands, so a caller
// passing several settings supplies the line breaks between them.
std::string plainMeta(std::string settings = "gain=0.5") {
  return "meta version=1 {\n  id=\"" + kSidecarID + "\"\n  importer=\"audio\"\n  importerVersion=1\n  settings {\n    " +
         settings + "\n  }\n}\n";
}

// An edit whose source matches the helpers' metadata by default; tests override the path, codec or
// digest to cause a mismatch. It uses EXPECT because the ASSERT macros return without a value and
// do not compile in a function that returns one.
audio::edit::Document editFor(std::string path = "sfx/boom.wav", std::string codec = "wav", std::string sha = kSidecarSHA) {
  audio::edit::Source src{kSidecarID, std::move(path), std::move(sha), std::move(codec), 44100, 2, 1000};
  auto d = audio::edit::New(src);
  EXPECT_TRUE(d.has_value());
  return *d;
}

// Built by hand instead of through Encode, so that a test can pair an edit with the wrong version
// or with broken JSON. FormatValue quotes and escapes the JSON, which keeps its braces and commas
// inside a string for the bracket scan.
std::string envelope(const std::string& settings, const std::string& json, int version = 2) {
  return "meta version=" + std::to_string(version) + " {\n  id=\"" + kSidecarID +
         "\"\n  importer=\"audio\"\n  settings {\n    " + settings + "\n    audioEdit=" +
         vt::FormatValue(vt::String(json)) + "\n  }\n}\n";
}

std::string errText(const core::errs::Error& e) { return e.Text(); }

// Follows one document through its life: no edit, a first edit, a replacement for the same source,
// and a refused edit for another source.
TEST(AudioSidecar, EncodeThenDecodeRoundTripsAndKeepsTheRest) {
  auto doc = editFor();
  // Trim and loop are set so that the comparison after decoding would show either of them getting
  // lost in the JSON.
  doc.Trim = {100, 900};
  doc.Loop = audio::edit::Range{200, 800};
  std::string meta = plainMeta("gain=0.5\n    bus=\"music\"");
  audio::edit::Document got;
  ASSERT_EQ(Decode(meta, "sfx/boom.wav", got).value(), false);
  EXPECT_EQ(got, audio::edit::Document{});

  auto env = Encode(meta, "sfx/boom.wav", doc);
  ASSERT_TRUE(env.has_value()) << errText(env.error());
  EXPECT_TRUE(env->starts_with("meta version=2 {")) << *env;
  ASSERT_TRUE(Decode(*env, "sfx/boom.wav", got).value());
  EXPECT_EQ(got, doc);

  auto prev = DecodePreview(*env, "sfx/boom.wav", got);
  ASSERT_TRUE(prev.has_value()) << errText(prev.error());
  EXPECT_TRUE(prev->Present);
  // The fallbacks differ from the stored values, so these checks pass only if the settings
  // survived the rewrite.
  EXPECT_EQ(prev->Settings.Float("gain", 0), 0.5);
  EXPECT_EQ(prev->Settings.String("bus", ""), "music");
  EXPECT_TRUE(prev->Settings.Has("audioEdit"));

  // The same source again: the edit is replaced in place, not added.
  doc.Trim = {0, 500};
  // The old loop ended at 800, past the new trim end of 500.
  doc.Loop.reset();
  auto again = Encode(*env, "sfx/boom.wav", doc);
  ASSERT_TRUE(again.has_value()) << errText(again.error());
  auto root = vt::Parse(*again, "x").value();
  ASSERT_EQ(root.Blocks.size(), 1u);
  // The three fields are gain, bus and audioEdit; an edit that was added instead of replaced would
  // make four. Likewise, a single attribute shows that the version was rewritten and not appended.
  EXPECT_EQ(root.Blocks[0].Fields.size(), 3u);
  EXPECT_EQ(root.Attrs.size(), 1u);
  ASSERT_TRUE(Decode(*again, "sfx/boom.wav", got).value());
  EXPECT_EQ(got.Trim, (audio::edit::Range{0, 500}));

  // Another digest may not silently replace the source.
  auto other = editFor("sfx/boom.wav", "wav", std::string(64, 'b'));
  // This edit is valid by itself and matches the metadata; only its digest differs, so the refusal
  // comes from comparing it with the stored source.
  auto refused = Encode(*again, "sfx/boom.wav", other);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(errText(refused.error()), "audio edit cannot silently replace its source identity");
}

// Starts from metadata with neither a version nor settings, which the reader takes as version 1,
// and checks that Encode supplies both.
TEST(AudioSidecar, EncodeAddsSettingsAndVersionWhenMissing) {
  std::string meta = "meta {\n  id=\"" + kSidecarID + "\"\n  importer=\"audio\"\n  extra \"x\" {}\n}\n";
  auto env = Encode(meta, "a.wav", editFor("a.wav"));
  ASSERT_TRUE(env.has_value()) << errText(env.error());
  auto root = vt::Parse(*env, "x").value();
  ASSERT_EQ(root.Blocks.size(), 2u);
  // The unrelated block stays and keeps its place; the new settings block goes after it.
  EXPECT_EQ(root.Blocks[0].Head, "extra");
  EXPECT_EQ(root.Blocks[1].Head, "settings");
  ASSERT_NE(root.Attr("version"), nullptr);
  EXPECT_EQ(root.Attr("version")->Int(), 2);
  EXPECT_EQ(*NeedsGuardedPreview(*env, "a.wav"), true);
  EXPECT_EQ(*NeedsGuardedPreview(meta, "a.wav"), false);
}

// Each text breaks one rule, and the message shows which check caught it.
TEST(AudioSidecar, StrictReaderRefusals) {
  auto json = editFor().Encode().value();
  // An edit for the codec "ogg" under a .wav path. It encodes without trouble by itself, so the
  // mismatch only shows when it is compared with the path.
  auto mp3Json = editFor("sfx/boom.wav", "ogg").Encode().value();
  struct Case {
    std::string name, meta, want;
  };
  // Leaves the outer brace open; each case that uses it adds its own content and closes it.
  std::string head = "meta version=1 {\n  id=\"" + kSidecarID + "\"\n  importer=\"audio\"\n";
  // Short cases rely on the order of checks in parse: "meta version=3 {}" lacks an ID too, but the
  // version is refused before the ID is looked at. In the same way "meta {" fails in the bracket
  // scan, before the text parser sees it.
  std::vector<Case> cases = {
      {"v1 with edit", envelope("gain=1", json, 1), "audio edit marker and metadata version disagree"},
      {"v2 without edit", "meta version=2 {\n  id=\"" + kSidecarID + "\"\n  importer=\"audio\"\n  settings {}\n}\n",
       "audio edit marker and metadata version disagree"},
      {"edit not a string", "meta version=2 {\n  id=\"" + kSidecarID + "\"\n  importer=\"audio\"\n  settings { audioEdit=x }\n}\n",
       "audio edit marker and metadata version disagree"},
      {"float version", "meta version=2.0 {}", "unsupported audio metadata version"},
      {"version 3", "meta version=3 {}", "unsupported audio metadata version"},
      {"two versions", "meta version=1 version=1 {}", "ambiguous audio metadata version"},
      {"version field", "meta {\n  version=1\n}\n", "metadata version must be an attribute"},
      {"two ids", head + "  id=\"" + kSidecarID + "\"\n}\n", "ambiguous metadata field id"},
      {"labelled settings", head + "  settings \"x\" {}\n}\n", "ambiguous audio metadata settings"},
      {"two settings", head + "  settings {}\n  settings {}\n}\n", "ambiguous audio metadata settings"},
      {"repeated setting", head + "  settings {\n    gain=1\n    gain=2\n  }\n}\n", "ambiguous audio metadata setting gain"},
      {"edit attribute", head + "  settings audioEdit=\"x\" {}\n}\n", "audio edit must be a settings field"},
      {"edit block", head + "  settings {\n    audioEdit {}\n  }\n}\n", "audio edit must not replace a settings block"},
      {"not meta", "other {}", "audio sidecar must be a metadata object"},
      {"labelled meta", "meta \"x\" {}", "audio sidecar must be a metadata object"},
      {"other importer", "meta {\n  id=\"" + kSidecarID + "\"\n  importer=\"texture\"\n}\n",
       "audio metadata needs its own AssetID and audio importer"},
      {"wrong codec", envelope("gain=1", mp3Json), "audio edit source identity or layout does not match its metadata"},
      {"bad json", envelope("gain=1", "{"), "invalid audio edit: "},
      {"open bracket", "meta {", "incomplete audio sidecar"},
      {"mismatched", "meta ( }", "invalid audio sidecar nesting"},
      {"not utf8", "meta {\xff}", "audio sidecar is oversized or not UTF-8"},
  };
  for (const auto& c : cases) {
    // Begins as a filled document, so the last comparison of the loop proves that a failed Decode
    // clears it.
    audio::edit::Document got = editFor();
    auto r = Decode(c.meta, "sfx/boom.wav", got);
    ASSERT_FALSE(r.has_value()) << c.name;
    // Only the start is compared, because the message for bad JSON goes on with the decoder's own
    // text.
    EXPECT_TRUE(errText(r.error()).starts_with(c.want)) << c.name << ": " << errText(r.error());
    EXPECT_EQ(got, audio::edit::Document{}) << c.name;
  }
  // The quick test answers without building metadata; the reader then refuses version 3.
  EXPECT_EQ(*NeedsGuardedPreview("meta version=3 {}", "a.ogg"), true);
  // The block is labelled, which the strict reader refuses, yet the quick test still finds the
  // edit inside it.
  EXPECT_EQ(*NeedsGuardedPreview(head + "  settings \"l\" {\n    audioEdit=1\n  }\n}\n", "a.ogg"), true);
}

// An empty want marks a path that must be accepted; otherwise it is the exact message. The lone
// "." is expected as hidden, not invalid, and "wav" fails because a name without a dot has no
// extension.
TEST(AudioSidecar, SourcePathRules) {
  struct Case {
    std::string path, want;
  };
  std::vector<Case> cases = {
      {"sfx/boom.wav", ""},
      {"sfx/BOOM.WAV", ""},
      {"a.ogg", ""},
      {"", "invalid audio source path"},
      {"/a.wav", "invalid audio source path"},
      {"a/", "invalid audio source path"},
      {"a//b.wav", "invalid audio source path"},
      {"a/../b.wav", "invalid audio source path"},
      {"a/./b.wav", "invalid audio source path"},
      {"a\\b.wav", "invalid audio source path"},
      {"c:b.wav", "invalid audio source path"},
      {"a#b.wav", "invalid audio source path"},
      {".", "hidden audio source path"},
      {".cache/a.wav", "hidden audio source path"},
      {"a/.b.wav", "hidden audio source path"},
      {"a.mp3", "audio edit supports WAV and OGG sources only"},
      {"wav", "audio edit supports WAV and OGG sources only"},
  };
  for (const auto& c : cases) {
    auto s = validSourcePath(c.path);
    if (c.want.empty()) {
      EXPECT_TRUE(s.has_value()) << c.path;
    } else {
      ASSERT_FALSE(s.has_value()) << c.path;
      EXPECT_EQ(errText(s.error()), c.want) << c.path;
    }
  }
  // An upper-case extension is accepted and its edit's codec is the lower-case name.
  auto env = Encode(plainMeta(), "sfx/BOOM.WAV", editFor("sfx/BOOM.WAV", "wav"));
  EXPECT_TRUE(env.has_value()) << errText(env.error());
  EXPECT_FALSE(Encode(plainMeta(), "sfx/BOOM.WAV", editFor("sfx/BOOM.WAV", "WAV")).has_value());
  // The metadata here is fine, so the refusal comes from the path, which is checked before the
  // text.
  EXPECT_FALSE(NeedsGuardedPreview(plainMeta(), "a.mp3").has_value());
}

// Tests each limit on its last allowed value and on the next one. The inputs are not valid
// documents, which is fine because the scan looks only at strings, brackets, commas and equals
// signs.
TEST(AudioSidecar, BracketScanBudgets) {
  EXPECT_TRUE(boundedSyntax(std::string(64, '[') + std::string(64, ']')).has_value());
  auto deep = boundedSyntax(std::string(65, '[') + std::string(65, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(errText(deep.error()), "audio sidecar nesting budget exceeded");

  // Commas and equals signs feed the same counter, so either can be used to reach the limit: 65536
  // marks pass and one more is refused.
  EXPECT_TRUE(boundedSyntax(std::string(65536, ',')).has_value());
  auto wide = boundedSyntax(std::string(65537, '='));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(errText(wide.error()), "audio sidecar structure budget exceeded");

  // Inside strings nothing counts, escaped quotes included.
  std::string quoted = "\"" + std::string(70000, '[') + "\\\" ,=}\"";
  // If they were counted, the 70000 brackets would break both the nesting and the structure limit.
  EXPECT_TRUE(boundedSyntax(quoted).has_value());
  // The scanned text is "abc\" with its quotes: the backslash escapes the last quote, so the
  // string never closes.
  EXPECT_EQ(errText(boundedSyntax("\"abc\\\"").error()), "incomplete audio sidecar");
  // The first text closes a bracket with the wrong partner, the second closes one when none is
  // open; both give the same message.
  EXPECT_EQ(errText(boundedSyntax("(]").error()), "invalid audio sidecar nesting");
  EXPECT_EQ(errText(boundedSyntax("}").error()), "invalid audio sidecar nesting");
}

// Compares the count with the length of the text the writer really produces, so a change to the
// writer's layout that outputBudget does not follow fails here.
TEST(AudioSidecar, WriteSizeCountsExactlyWhatTheWriterWrites) {
  // Mixes many kinds of value with the layouts that are counted differently: short and six-byte
  // escapes, empty and nested lists and structs, a labelled node with an empty body, and blocks
  // inside blocks. It is parsed first and written again, so its own spacing does not affect the
  // comparison.
  std::string doc =
      "meta version=2 flag=true off=false {\n  id=\"" + kSidecarID +
      "\"\n  s=\"tab\\there \\\"q\\\" back\\\\ nl\\n \\u0001\"\n  f=1.5\n  n=-12\n  c=#ff00ff80\n  i=ident\n"
      "  r=asset(\"" + kSidecarID + "\")\n  nr=node(\"x\")\n  l=[1, [2, 3], []]\n  st={ a=1 b={} c={ d=2 } }\n"
      "  sub \"lab\\\"el\" {}\n  settings {\n    deep {\n      x=1\n    }\n  }\n}\n";
  auto root = vt::Parse(doc, "t").value();
  std::string written = vt::Write(root);
  auto n = writeSize(&root, kMaxEnvelopeBytes);
  ASSERT_TRUE(n.has_value()) << errText(n.error());
  EXPECT_EQ(*n, int64_t(written.size()));
  // Added to the tree directly as a float. Printed as a double, 0.1f would take more digits, so
  // counting it at the wrong precision would show up as a different length.
  root.Attrs.push_back(vt::Field{"single", vt::Float32(0.1f), {}});
  EXPECT_EQ(*writeSize(&root, kMaxEnvelopeBytes), int64_t(vt::Write(root).size()));

  // One byte short of what is needed, so everything but the very end fits and the count must still
  // fail.
  auto tight = writeSize(&root, int64_t(vt::Write(root).size()) - 1);
  ASSERT_FALSE(tight.has_value());
  EXPECT_EQ(errText(tight.error()), "audio sidecar output exceeds metadata budget");
  EXPECT_EQ(errText(writeSize(nullptr, 100).error()), "invalid audio sidecar output nesting");

  vt::Value v = vt::Int(1);
  // The attribute's value starts at level 1, so the 65th nested list is at level 65 and is
  // refused; 70 goes past that point.
  for (int i = 0; i < 70; ++i) v = vt::List(vt::ValueList{v});
  vt::Node deepValue;
  deepValue.Head = "meta";
  deepValue.Attrs.push_back(vt::Field{"x", v, {}});
  EXPECT_EQ(errText(writeSize(&deepValue, kMaxEnvelopeBytes).error()), "invalid audio sidecar value nesting");

  vt::Node deepNode;
  deepNode.Head = "n";
  // Wrapping 65 times gives 66 nodes on levels 0 to 65, and level 65 is the first one refused.
  // Moving the child into its parent avoids copying the growing tree on each round.
  for (int i = 0; i < 65; ++i) {
    vt::Node parent;
    parent.Head = "n";
    parent.Blocks.push_back(std::move(deepNode));
    deepNode = std::move(parent);
  }
  EXPECT_EQ(errText(writeSize(&deepNode, kMaxEnvelopeBytes).error()), "invalid audio sidecar output nesting");
}

}  // namespace
}  // namespace vorn::asset::audiosidecar
