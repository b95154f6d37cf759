// Operation batches: decoding, references between results and proposals.
#include <gtest/gtest.h>

#include "vorn/art/batch.hpp"
#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// Passes the text's own bytes with no terminator, so "" arrives as an empty span and fails the
// size check.
core::errs::Result<std::vector<Operation>> decode(std::string_view s) {
  return DecodeOperations(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Compares whole error texts, so the "art: invalid operations" prefix and the order of checks in
// DecodeOperations are pinned as well. The "Q" case shows that unknown keys are refused deep
// inside nested objects too.
TEST(ArtBatch, DecodingIsStrict) {
  const std::pair<std::string, std::string> bad[] = {
      {"[]", "art: proposal needs 1..4096 operations"},
      {"null", "art: proposal needs 1..4096 operations"},
      {R"([{"kind":"add-frame"}] [])", "art: trailing operation data"},
      {R"([{"kind":"add-frame","bogus":1}])", "art: invalid operations: json: unknown field \"bogus\""},
      {R"([{"kind":"stroke","brush":{"paint":{"color":{"R":1,"Q":2}}}}])", "art: invalid operations: json: unknown field \"Q\""},
      {R"([{"kind":"x","brush":{"eraseStrength":256}}])", "art: invalid operations: json: number 256 overflows field \"eraseStrength\""},
      {R"({"kind":"x"})", "art: invalid operations: json: cannot unmarshal object into field \"operations\" of type array"},
      {"", "art: document limit exceeded"},
  };
  for (const auto& [text, want] : bad) EXPECT_EQ(decode(text).error().Text(), want) << text;
  std::string many = "[";
  // Builds one operation more than allowed. At 12 bytes each plus commas and brackets the text is
  // 53262 bytes, far below the input limit, so the count check is the one that fires.
  for (int i = 0; i < 4097; ++i) many += std::string(i ? "," : "") + "{\"kind\":\"x\"}";
  EXPECT_EQ(decode(many + "]").error().Text(), "art: proposal needs 1..4096 operations");
  // Keys in mixed case are accepted, while the writer gives them back in their fixed spelling.
  auto ops = decode(R"([{"KIND":"stroke","Points":[{"X":1,"Y":2}],"brush":{"size":3,"ROUND":true}}])");
  ASSERT_TRUE(ops) << ops.error().Text();
  EXPECT_EQ((*ops)[0].Kind, "stroke");
  EXPECT_EQ((*ops)[0].Points, (std::vector<Point>{{1, 2}}));
  EXPECT_TRUE((*ops)[0].Brush.Round);
  // What the writer leaves out the reader reads back as empty.
  EXPECT_EQ(EncodeOperations(*ops),
            R"([{"kind":"stroke","points":[{"X":1,"Y":2}],"brush":{"paint":{"color":{"R":0,"G":0,"B":0,"A":0},"index":0,"useIndex":false},"background":{"color":{"R":0,"G":0,"B":0,"A":0},"index":0,"useIndex":false},"size":3,"round":true,"erase":false,"pixelPerfect":false,"mirrorX":false,"mirrorY":false,"dither":0}}])");
  auto back = decode(EncodeOperations(*ops));
  ASSERT_TRUE(back);
  // Compares texts rather than members, so a second round trip must give the same bytes as the
  // first.
  EXPECT_EQ(EncodeOperations(*back), EncodeOperations(*ops));
}

// Follows IDs through two references: add-layer stores "ink", ensure-cel uses it and stores
// "_cel2", and the stroke draws on that cel. The rest feeds failing, literal and no-change batches
// to the same document.
TEST(ArtBatch, ResultsAreNamedAndReferenced) {
  auto d = MustNew(8, 8);
  const ID frame = d->GetInfo().Frames[0].Id;
  auto ops = decode(R"([{"kind":"add-layer","name":"Ink","layerKind":"raster","as":"ink"},
    {"kind":"ensure-cel","layer":"$ink","frame":")" + frame + R"(","as":"_cel2"},
    {"kind":"stroke","cel":"$_cel2","points":[{"X":1,"Y":1},{"X":3,"Y":1}],"brush":{"size":1,"paint":{"color":{"R":9,"G":9,"B":9,"A":255}}}}])");
  ASSERT_TRUE(ops) << ops.error().Text();
  auto p = d->Propose(Background(), d->Revision(), "agent", *ops);
  ASSERT_TRUE(p) << p.error().Text();
  ASSERT_EQ(p->Results.size(), 3u);
  // The stroke yields the cel it drew on, which is the one ensure-cel returned.
  EXPECT_EQ(p->Results[2], p->Results[1]);
  EXPECT_EQ((*ops)[1].Layer, "$ink") << "the caller's operations keep their references";
  EXPECT_EQ(d->Revision(), 1u) << "a proposal does not change the document";
  ASSERT_TRUE(p->Change->Apply());
  // The stroke was given (1,1) and (3,1), so colour at (2,1) shows that the points are joined.
  EXPECT_EQ(d->Pixel(p->Results[1], 2, 1).value(), (Color{9, 9, 9, 255}));

  struct Case {
    std::string json, want;
  };
  // Read after Apply, so the cases below run on the changed document.
  const std::string cel = d->GetInfo().Cels[0].Id;
  // A bad name fails before its operation runs, a missing entity after it, so "gone" reports the
  // locked layer instead. "sparkle" appears twice because an unknown kind without points fails on
  // the points first.
  const Case cases[] = {
      {R"([{"kind":"add-frame","durationMS":10,"as":"9lives"}])", "art: invalid or repeated batch result \"9lives\""},
      {R"([{"kind":"add-frame","durationMS":10,"as":"a-b"}])", "art: invalid or repeated batch result \"a-b\""},
      {R"([{"kind":"add-frame","durationMS":10,"as":")" + std::string(65, 'a') + R"("}])",
       "art: invalid or repeated batch result \"" + std::string(65, 'a') + "\""},
      {R"([{"kind":"add-frame","durationMS":10,"as":"f"},{"kind":"add-frame","durationMS":10,"as":"f"}])",
       "art: invalid or repeated batch result \"f\""},
      {R"([{"kind":"delete-layer","layer":"x","as":"gone"}])", "art: layer is locked"},
      {R"([{"kind":"move-layer","layer":")" + d->GetInfo().Layers[0].Id + R"(","as":"m"}])",
       "art: operation \"move-layer\" does not return an entity"},
      {R"([{"kind":"duration","frame":"$nope","durationMS":5}])", "art: unknown batch result \"nope\""},
      {R"([{"kind":"duration","frame":"$","durationMS":5}])", "art: unknown batch result \"\""},
      {R"([{"kind":"curve","cel":")" + cel + R"(","points":[{"X":0,"Y":0},{"X":1,"Y":0},{"X":2,"Y":0}]}])", "art: curve needs four points"},
      {R"([{"kind":"fill"}])", "art: drawing points are required"},
      {R"([{"kind":"line","cel":")" + cel + R"(","points":[{"X":0,"Y":0},{"X":1,"Y":1}]}])", "art: invalid brush"},
      {R"([{"kind":"sparkle"}])", "art: drawing points are required"},
      {R"([{"kind":"sparkle","cel":")" + cel + R"(","points":[{"X":0,"Y":0}]}])", "art: unsupported operation \"sparkle\""},
      {R"([{"kind":"tag"}])", "art: tag is required"},
      {R"([{"kind":"palette-add"}])", "art: swatch is required"},
  };
  for (const Case& c : cases) {
    auto o = decode(c.json);
    // Decoding has to succeed, so that the error compared below comes from Propose.
    ASSERT_TRUE(o) << c.json << ": " << o.error().Text();
    auto r = d->Propose(Background(), d->Revision(), "bad", *o);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().Text(), c.want) << c.json;
  }
  // The document started at revision 1 and the single Apply above made it 2.
  EXPECT_EQ(d->Revision(), 2u) << "failing batches leave the document at its revision";
  // A "$" text in a slice identifier is taken literally; "_x1" is a valid name.
  auto lit = decode(R"([{"kind":"add-frame","durationMS":10,"as":"_x1"},{"kind":"slice","slice":{"id":"$_x1","name":"s"}}])");
  // The name _x1 is stored by then, so a lookup would have replaced the text; an error from the
  // slice itself shows that it went through unresolved.
  EXPECT_EQ(d->Propose(Background(), d->Revision(), "lit", *lit).error().Text(), "art: missing slice");
  // A batch that changes nothing returns no change and every result.
  auto same = decode(R"([{"kind":"duration","frame":")" + frame + R"(","durationMS":100},{"kind":"ensure-cel","layer":")" +
                     d->GetInfo().Layers[0].Id + R"(","frame":")" + frame + R"("}])");
  auto none = d->Propose(Background(), d->Revision(), "same", *same);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_EQ(none->Change, nullptr);
  EXPECT_EQ(none->Results.size(), 2u);
  // The duration operation yields no entity, but its empty ID keeps slot 0, so the cel's ID stands
  // at index 1.
  EXPECT_EQ(none->Results[1], d->GetInfo().Cels[0].Id);
  // Revision 1 was current before the Apply, so the list that just passed is now refused.
  EXPECT_EQ(d->Propose(Background(), 1, "stale", *same).error(), ErrRevisionChanged());
}

// Runs 14 different kinds in one batch, with later ones built on the results of earlier ones, then
// checks the document after a single Apply.
TEST(ArtBatch, EveryKindReachesItsEdit) {
  auto d = MustNew(8, 8);
  const Info info = d->GetInfo();
  const std::string layer = info.Layers[0].Id, frame = info.Frames[0].Id, cel = info.Cels[0].Id;
  const std::string brush = R"("brush":{"size":2,"paint":{"color":{"R":200,"G":10,"B":10,"A":255}},"background":{"color":{"R":0,"G":0,"B":250,"A":255}}})";
  // Order matters here: copy-cel needs the frame "f2", unlink needs the copy, and merge-down needs
  // the filled "top" layer. The gradient and the fill name no cel, so they reach theirs through
  // EnsureCel, the gradient on the "emission" channel.
  auto ops = decode(R"([
    {"kind":"rectangle","cel":")" + cel + R"(","points":[{"X":0,"Y":0},{"X":3,"Y":3}],"filled":true,)" + brush + R"(},
    {"kind":"gradient","layer":")" + layer + R"(","frame":")" + frame + R"(","channel":"emission","points":[{"X":0,"Y":0},{"X":7,"Y":0}],)" + brush + R"(},
    {"kind":"flip-x","cel":")" + cel + R"("},
    {"kind":"add-frame","frame":")" + frame + R"(","durationMS":40,"as":"f2"},
    {"kind":"copy-cel","cel":")" + cel + R"(","layer":")" + layer + R"(","frame":"$f2","linked":true,"as":"c2"},
    {"kind":"unlink","cel":"$c2"},
    {"kind":"tag","tag":{"name":"walk","from":")" + frame + R"(","to":"$f2","direction":"ping-pong"},"as":"t"},
    {"kind":"frame-order","frameOrder":["$f2",")" + frame + R"("]},
    {"kind":"palette-add","swatch":{"color":{"R":1,"G":2,"B":3,"A":255},"name":"x"}},
    {"kind":"add-layer","name":"Top","layerKind":"raster","as":"top"},
    {"kind":"fill","layer":"$top","frame":")" + frame + R"(","points":[{"X":5,"Y":5}],)" + brush + R"(},
    {"kind":"merge-down","layer":"$top"},
    {"kind":"duplicate-frame","frame":"$f2","linked":false},
    {"kind":"delete-tag","tag":{"id":"$t"}}])");
  ASSERT_TRUE(ops) << ops.error().Text();
  auto p = d->Propose(Background(), 1, "all", *ops);
  ASSERT_TRUE(p) << p.error().Text();
  ASSERT_TRUE(p->Change);
  ASSERT_TRUE(p->Change->Apply());
  const Info after = d->GetInfo();
  // The starting frame, the added one and the duplicate of the added one.
  EXPECT_EQ(after.Frames.size(), 3u);
  // The frame added with 40 ms comes first because frame-order moved "$f2" ahead of the starting
  // frame.
  EXPECT_EQ(after.Frames[0].DurationMS, 40);
  // The tag was made and deleted within the batch, through its own "$t" reference.
  EXPECT_TRUE(after.Tags.empty());
  EXPECT_EQ(after.Palette.size(), 17u);
  // "Top" was merged into the layer below it, which leaves the original one.
  EXPECT_EQ(after.Layers.size(), 1u);
  auto img = d->Render(frame, {});
  EXPECT_EQ(testing::At(*img, 7, 0), (Color{200, 10, 10, 255})) << "flipped";
  // The rectangle covers rows 0 to 3, so the colour in row 5 comes from the fill on the added
  // layer, carried down by the merge.
  EXPECT_EQ(testing::At(*img, 5, 5), (Color{200, 10, 10, 255})) << "filled, then merged";
  auto glow = d->Render(frame, RenderOptions{.Channel = "emission", .References = false, .Isolate = {}});
  // The gradient goes from blue 10 at x = 0 to blue 250 at x = 7, so its end point shows the
  // background colour.
  EXPECT_EQ(testing::At(*glow, 7, 0).B, 250);
}

}  // namespace
}  // namespace vorn::art
