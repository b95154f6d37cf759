/*
 * Checks the text form of animation clips in both directions. Small documents are parsed with
 * vt::Parse and handed to Decode, and the tests compare either the exact error text or the fields
 * of the resulting Clip. The round trip goes further: it encodes a clip, writes it as text and
 * decodes that text again. Two helpers carry a source through parsing and decoding, so a syntax
 * mistake in a test document is reported as such and is not taken for a refusal by the decoder.
 */
#include <gtest/gtest.h>

#include "vorn/anim/clip.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::anim {
namespace {

namespace vt = vorn::format::vntext;

constexpr const char* kID = "0123456789abcdef0123456789abcdef";
constexpr const char* kID2 = "00000000000000000000000000000002";

// The parsed document is local to this function, so the returned Clip must hold its own data and
// may not point into the nodes it was read from.
core::errs::Result<Clip> decodeText(const std::string& src) {
  auto doc = vt::Parse(src, "t.vnanim");
  EXPECT_TRUE(doc.has_value()) << src;
  if (!doc) return std::unexpected(doc.error());
  return Decode(&*doc);
}

std::string errText(const std::string& src) {
  auto c = decodeText(src);
  // A source that decodes by mistake yields this marker, so the comparison fails with readable
  // text instead of asking a successful result for its error.
  if (c) return "(no error)";
  return c.error().Text();
}

TEST(ClipText, Refusals) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"anim version=1 length=1 sprites=1 {}",
       "asset.bad_artifact: line 1: unknown attribute sprites of anim; it takes version, length, fps, loop"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key {\n      t=0\n    }\n  }\n}",
       "asset.bad_artifact: line 3: t is an attribute of key: write `key t=0 {`"},
      {"anim length=1 {\n  track prop=\"p\" {\n    kind=vec2\n  }\n}",
       "asset.bad_artifact: line 2: kind is an attribute of track: write `track \"\" kind=vec2 {`"},
      {"anim length=1 {\n  event t=0 name=\"a\" {\n    key t=0 {}\n  }\n}",
       "asset.bad_artifact: line 3: event holds no blocks, found key"},
      {"anim length=1 {\n  frames sprites=[] {}\n}",
       "asset.bad_artifact: line 2: sprites is a field of frames: write sprites=[] inside the block"},
      {"anim version=2 length=1 {}", "asset.bad_artifact: line 1: the clip is written by a newer engine, version 2"},
      {"anim {}", "asset.bad_artifact: line 1: the clip needs a length"},
      {"anim length=1 loop=forever {}", "asset.bad_artifact: line 1: unknown loop forever"},
      {"anim length=1 {\n  track kind=string prop=\"p\" {}\n}",
       "asset.bad_artifact: line 2: the track p has kind string, which cannot be animated"},
      {"anim length=1 {\n  track prop=\"p\" {}\n}", "asset.bad_artifact: line 2: the track p needs kind"},
      {"anim length=1 {\n  track kind=vec2 {}\n}", "asset.bad_artifact: line 2: the track needs prop"},
      {"anim length=1 {\n  track prop=\"p\" kind=vec2 authority=sim {}\n}",
       "asset.bad_artifact: line 2: unknown authority sim"},
      {"anim length=1 {\n  track prop=\"p\" kind=vec2 {\n    key t=0 v=[1] {}\n  }\n}",
       "asset.bad_artifact: line 3: the key value does not match the kind vec2"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=0 v=[1] {}\n  }\n}",
       "asset.bad_artifact: line 3: the key value does not match the kind float32"},
      {"anim length=1 {\n  track prop=\"p\" kind=int32 {\n    key t=0 v=1.5 {}\n  }\n}",
       "asset.bad_artifact: line 3: the key value does not match the kind int32"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key v=1 {}\n  }\n}",
       "asset.bad_artifact: line 3: the key needs t"},
      {"anim length=1 {\n  track prop=\"p\" kind=float32 {\n    key t=0 v=1 tangent=free in=1 {}\n  }\n}",
       "asset.bad_artifact: line 3: a free tangent needs in and out"},
      {"anim length=1 {\n  track prop=\"p\" kind=vec2 {\n    key t=0 v=[1, 2] tangent=free in=[1, 2] out=1 {}\n  }\n}",
       "asset.bad_artifact: line 3: out does not match the kind vec2"},
      {"anim length=1 {\n  frames {\n    sprites=[asset(\"" + std::string(kID) +
           "\")]\n    flipX=[true, false]\n  }\n}",
       "asset.bad_artifact: line 2: flipX needs one value per sprite"},
      {"anim length=1 {\n  frames {\n    sprites=[1]\n  }\n}",
       "asset.bad_artifact: line 2: sprite 0 is not an asset reference"},
      {"anim length=1 {\n  frames fps=0 {\n    sprites=[asset(\"" + std::string(kID) + "\")]\n  }\n}",
       "asset.bad_artifact: line 2: frames fps must be positive"},
      {"anim length=1 {\n  event t=0 {}\n}", "asset.bad_artifact: line 2: the event needs a name"},
      {"anim length=1 {\n  event t=0 name=\"a\" payload=\"x\" {}\n}",
       "asset.bad_artifact: line 2: the event payload is a number or true/false"},
      {"controller {}", "asset.bad_artifact: line 1: the document is not an animation clip"},
  };
  // The source is printed on failure because the loop goes on after a mismatch, and the message
  // alone would not tell which case it was.
  for (const Case& c : cases) EXPECT_EQ(errText(c.src), c.want) << c.src;
  // With no node there is no position to report, so this text lacks the line number that the
  // controller case above has.
  EXPECT_EQ(Decode(nullptr).error().Text(), "asset.bad_artifact: the document is not an animation clip");
}

// Covers input that is odd but still accepted: version 1.9 passes although version 2 is refused,
// and a value of the wrong type falls back instead of failing the decode.
TEST(ClipText, ValuesAndDefaults) {
  auto c = decodeText(
      "anim version=1.9 length=\"x\" {\n"
      "  track prop=\"c\" kind=color {\n    key t=0 v=#ff000080 {}\n  }\n"
      "  track prop=\"b\" kind=bool {\n    key t=0 v=3 {}\n  }\n"
      "  track \"Arm\" prop=\"a\" kind=assetRef numeric=yes {\n    key t=0 v=asset(\"" +
      std::string(kID) + "\") {}\n  }\n}");
  // The assertion ends the test here on failure, so the lines below never dereference an empty
  // result.
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Length, 0);  // a string length reads as 0; Check reports it
  EXPECT_FLOAT_EQ(c->Tracks[0].Keys[0].V.L[0], 1);
  // Color channels are hex bytes divided by 255: in #ff000080 red is 255/255 = 1 and alpha is 0x80
  // = 128, so 128/255.
  EXPECT_FLOAT_EQ(c->Tracks[0].Keys[0].V.L[3], 128.f / 255.f);
  // A bool key keeps the integer it was given; 3 is not reduced to 1.
  EXPECT_EQ(c->Tracks[1].Keys[0].V.I, 3);
  EXPECT_EQ(c->Tracks[2].Target, "Arm");
  // Here yes is a bare word and not the boolean true, so the flag stays false.
  EXPECT_FALSE(c->Tracks[2].Numeric);
  EXPECT_EQ(c->Tracks[2].Keys[0].V.A.String(), kID);
}

// The frames block sits between tracks a and z and must expand in that place, giving four tracks:
// a, sprite, flipX, z.
TEST(ClipText, FramesExpandInDocumentOrder) {
  const std::string id = std::string("asset(\"") + kID + "\")";
  auto c = decodeText("anim length=1 {\n  track prop=\"a\" kind=float32 {\n    key t=0 v=1 {}\n  }\n"
                      "  frames \"Body\" start=0.5 {\n    sprites=[" + id + ", " + id + ", " + id +
                      "]\n    flipX=[true, false, true]\n  }\n"
                      "  track prop=\"z\" kind=float32 {\n    key t=0 v=1 {}\n  }\n}");
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_EQ(c->Tracks.size(), 4u);
  EXPECT_EQ(c->Tracks[1].Property, "SpriteRenderer.sprite");
  EXPECT_EQ(c->Tracks[1].Target, "Body");
  EXPECT_EQ(c->Tracks[2].Property, "SpriteRenderer.flipX");
  EXPECT_EQ(c->Tracks[2].Kind, KindBool);
  EXPECT_EQ(c->Tracks[3].Property, "z");
  const auto& k = c->Tracks[1].Keys;
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].T, 0.5f);
  // No fps is given, so frames are 1/12 second apart. The expected times add the step once per
  // frame, as exact float equality depends on the order of rounding: 0.5, about 0.583, about
  // 0.667.
  EXPECT_EQ(k[1].T, 0.5f + 1.f / 12.f);
  EXPECT_EQ(k[2].T, 0.5f + 1.f / 12.f + 1.f / 12.f);
  EXPECT_EQ(k[1].Interp, core::curve::Interp::Step);
  EXPECT_EQ(c->Tracks[2].Keys[1].V.I, 0);
}

// The source mixes kinds, tangents, a frames block, and keys and events out of time order, so the
// comparison covers more than a tidy file would.
TEST(ClipText, RoundTrip) {
  auto c = decodeText(
      "anim version=1 length=1 fps=12 loop=pingPong {\n"
      "  track \"Arm\" prop=\"transform.position\" kind=vec2 authority=simulation onEnd=restore {\n"
      "    key t=0.5 v=[1, 2] interp=linear {}\n    key t=0 v=[0, 0] {}\n"
      "    key t=1 v=[3, 1] tangent=free in=[1, 2] out=[3, 4] {}\n  }\n"
      "  track prop=\"n\" kind=int32 numeric=true {\n    key t=0 v=4 interp=step {}\n  }\n"
      "  track prop=\"q\" kind=quat {\n    key t=0 v=[0, 0, 0, 1] {}\n  }\n"
      "  frames {\n    sprites=[asset(\"" + std::string(kID) + "\"), asset(\"" + kID2 + "\")]\n  }\n"
      "  event t=0.5 name=\"hit\" payload=2 mode=presentation {}\n  event t=0.25 name=\"a\" payload=true {}\n}");
  ASSERT_TRUE(c) << c.error().Text();
  const std::string text = vt::Write(Encode(*c));
  // Decoding has already turned the frames block into tracks, so the encoded text holds tracks
  // only and the block does not come back.
  EXPECT_EQ(text.find("frames"), std::string::npos);
  auto again = decodeText(text);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(*again, *c) << text;
  // The event at 0.25 is written second but comes first in the clip: decoding orders events by
  // time.
  EXPECT_EQ(c->Events[0].Name, "a");
  // A true payload is stored as the number 1.
  EXPECT_EQ(c->Events[0].Payload, 1);
}

TEST(ClipText, Flipbook) {
  auto id = core::ids::ParseAssetID(kID);
  const std::string text = FlipbookText({*id});
  // One sprite at 12 fps lasts 1/12 second, printed as the float 0.083333336. The text is compared
  // byte for byte, so spacing and attribute order count too.
  EXPECT_EQ(text, "anim version=1 length=0.083333336 fps=12 loop=loop {\n"
                  "  track prop=\"SpriteRenderer.sprite\" kind=assetRef {\n"
                  "    key t=0 v=asset(\"" + std::string(kID) + "\") interp=step {}\n  }\n}\n");
}

}  // namespace
}  // namespace vorn::anim
