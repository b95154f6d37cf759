// Mutated archives, manifests, palette files, batches, Aseprite files and PNGs: every input
// gives a well-formed result or an "art: " error, and nothing reads or writes outside its
// buffers (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>

#include "vorn/art/aseprite.hpp"
#include "vorn/art/aseprite_fixture_test.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/testing_test.hpp"
#include "vorn/core/zip/zip.hpp"

namespace vorn::art {

namespace zip = vorn::core::zip;
namespace {

// Fragments that disturb the JSON and palette parsers: structure characters, line ends, a number
// of twenty nines that overflows 64 bits, a byte that is not valid UTF-8, and the six-character
// escape of a zero character rather than the byte itself.
constexpr std::string_view kFuzzPieces[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-1", "1e9", "0",
                                            "99999999999999999999", "\\u0000", "\xff", "\"kind\"", "#", "\n", "\r\n", " "};

// Works on text and on byte vectors alike. The input is taken by value, so the caller's good
// sample stays intact for the next round.
template <class Bytes>
Bytes fuzzMutate(Bytes s, std::mt19937_64& rng) {
  // An index below n; for n of 0 it gives 0 without drawing a number, which avoids a division by
  // zero on emptied input.
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the size, so insertions can also append.
    const size_t at = pick(s.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = typename Bytes::value_type(rng());
        break;
      // Removes up to 11 bytes, cut off at the end of the data.
      case 1: s.erase(s.begin() + int64_t(at), s.begin() + int64_t(std::min(s.size(), at + pick(12)))); break;
      case 2: {
        const std::string_view p = kFuzzPieces[pick(std::size(kFuzzPieces))];
        s.insert(s.begin() + int64_t(at), p.begin(), p.end());
        break;
      }
      // Repeats up to 39 bytes of the input elsewhere in it. The piece is copied out first because
      // insert must not be given iterators into the container it is changing.
      case 3: {
        const size_t from = pick(s.size() + 1), n = std::min(s.size() - from, pick(40));
        Bytes piece(s.begin() + int64_t(from), s.begin() + int64_t(from + n));
        s.insert(s.begin() + int64_t(at), piece.begin(), piece.end());
        break;
      }
      // Writes ff ff ff 7f, which a little-endian 32-bit field reads as 2147483647, the largest
      // signed value. Nothing happens when fewer than four bytes remain.
      case 4:
        if (at + 4 <= s.size())
          for (int k = 0; k < 4; ++k) s[at + size_t(k)] = typename Bytes::value_type(k == 3 ? 0x7f : 0xff);
        break;
      // Truncates; the position is at most the size, so this does not grow the data.
      default: s.resize(at); break;
    }
  }
  return s;
}

void expectArtError(const core::errs::Error& e, std::string_view what) {
  EXPECT_TRUE(e.Text().starts_with("art: ")) << what << ": " << e.Text();
}

// Damages the manifest alone and packs the archive again, so that the container stays well formed
// and the mutation reaches the manifest's own checks. Mutating the packed bytes would mostly be
// stopped earlier, by the archive's structure or checksums.
std::vector<uint8_t> fuzzRewriteManifest(const std::vector<uint8_t>& archive, std::mt19937_64& rng) {
  auto entries = zip::List(archive);
  zip::Writer w;
  for (const zip::Entry& e : *entries) {
    auto b = zip::Read(archive, e, 1 << 22);
    if (e.Name == "manifest.json") {
      std::string t(b->begin(), b->end());
      t = fuzzMutate(t, rng);
      b->assign(t.begin(), t.end());
    }
    EXPECT_TRUE(w.Add(e.Name, *b));
  }
  return w.Finish();
}

// The sample has a second frame, a height cel, a tag and a slice, so that mutations can hit many
// kinds of manifest records.
TEST(ArtFuzz, ArchivesAndManifests) {
  auto d = testing::MustNew(24, 20);
  testing::Fill(*d, Rect{{0, 0}, {17, 5}}, Color{4, 5, 6, 255});
  testing::Commit(*d, [&](Edit& e) {
    auto f = e.AddFrame(d->GetInfo().Frames[0].Id, 100);
    auto c = e.EnsureCel(d->GetInfo().Layers[0].Id, *f, "height");
    ASSERT_TRUE(e.SetPixel(*c, 3, 3, nullptr, false, Paint{.Color = testing::kWhite}));
    ASSERT_TRUE(e.SetTag(Tag{.Id = {}, .Name = "t", .From = d->GetInfo().Frames[0].Id, .To = *f, .Direction = "forward"}));
    ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "pivot", .Frame = {}, .Rect = {}, .Pivot = {1, 2}}));
  });
  const std::vector<uint8_t> good = *d->Encode();
  // The fixed seed makes a failing round repeat on the next run, as long as the draws before it
  // stay the same.
  std::mt19937_64 rng(9001);
  for (int i = 0; i < 1500; ++i) {
    // Odd rounds damage only the manifest, even rounds the raw archive bytes.
    const std::vector<uint8_t> b = i % 2 ? fuzzRewriteManifest(good, rng) : fuzzMutate(good, rng);
    auto r = Decode(b, {});
    if (!r) {
      expectArtError(r.error(), "archive");
      continue;
    }
    // What decodes is a valid document that encodes and renders.
    EXPECT_TRUE(validate(*testing::StateOf(**r), (*r)->GetLimits()));
    for (const Frame& f : (*r)->GetInfo().Frames) EXPECT_TRUE((*r)->Render(f.Id, {}));
    EXPECT_TRUE((*r)->Encode());
  }
}

TEST(ArtFuzz, PaletteFilesAndBatches) {
  const std::string json = *EncodePalette({{{0, 0, 0, 0}, ""}, {{1, 2, 3, 255}, "ink"}, {{9, 8, 7, 200}, ""}});
  const std::string gpl = "GIMP Palette\nName: x\nColumns: 2\n# c\n255 0 0 red one\n0 255 0\n  12 34 56\tblue\n";
  // Later operations refer to earlier results through "as" names, such as "$ink" and "$c", so a
  // mutation can also break a reference between operations that are valid by themselves.
  const std::string batch =
      R"([{"kind":"add-layer","name":"Ink","layerKind":"raster","as":"ink"},{"kind":"ensure-cel","layer":"$ink","frame":"0000000000000002","as":"c"},)"
      R"({"kind":"stroke","cel":"$c","points":[{"X":1,"Y":1},{"X":7,"Y":3}],"brush":{"size":2,"round":true,"paint":{"color":{"R":9,"G":9,"B":9,"A":255}}}},)"
      R"({"kind":"fill","cel":"$c","points":[{"X":4,"Y":6}],"tolerance":3,"brush":{"paint":{"color":{"R":1,"G":1,"B":1,"A":255}}}},)"
      R"({"kind":"tag","tag":{"name":"t","from":"0000000000000002","to":"0000000000000002","direction":"forward"}}])";
  std::mt19937_64 rng(77);
  auto d = testing::MustNew(16, 12);
  for (int i = 0; i < 2000; ++i) {
    // The parity of i picks the sample here and the format name below; the two must stay in step,
    // or the decoder gets the other format's text.
    const std::string p = fuzzMutate(i % 2 ? json : gpl, rng);
    auto pal = DecodePalette(std::span(reinterpret_cast<const uint8_t*>(p.data()), p.size()), i % 2 ? "json" : "gpl");
    if (pal) {
      EXPECT_TRUE(validatePalette(*pal));
    } else {
      expectArtError(pal.error(), "palette");
    }
    const std::string b = fuzzMutate(batch, rng);
    auto ops = DecodeOperations(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    if (!ops) {
      expectArtError(ops.error(), "batch");
      continue;
    }
    // One document serves all rounds, so the proposal names the revision it has at that moment.
    auto prop = d->Propose(Background(), d->Revision(), "fuzz", *ops);
    if (!prop) continue;  // operations fail with the errors of their edits
    if (prop->Change) {
      EXPECT_TRUE(validate(*testing::StateOf(*d), d->GetLimits()));
    }
  }
}

TEST(ArtFuzz, AsepriteFilesAndPNGs) {
  testing::AseFile f;
  f.width = 5;
  f.height = 3;
  f.flags = 7;
  testing::AseFrame fr;
  auto layer = testing::AseLayer(3, 0, 0, "Ink");
  layer.body.insert(layer.body.end(), 16, 0);
  // The cel's 24 data bytes are 3 × 2 pixels of four bytes each.
  fr.chunks = {layer, testing::AsePalette({{0, 0, 0, 0, "a"}, {1, 2, 3, 255}}),
               testing::AseZipCel(0, 1, -1, 3, 2, std::vector<uint8_t>(24, 0x55)),
               testing::AseTags({{0, 1, 2, 1, "loop"}}), testing::AseSlice("s", 3, {{0, 1, 1, 2, 2, 1, 1}})};
  // A linked cel has no pixels of its own, so mutations can also damage the link to the first
  // frame.
  testing::AseFrame second;
  second.chunks = {testing::AseLinkedCel(0, 0, 2, 2)};
  f.frames = {fr, second};
  const std::vector<uint8_t> ase = f.bytes();
  // The undamaged file has to import, or the loop below could pass by seeing nothing but refusals.
  ASSERT_TRUE(ImportAseprite(ase, {}).Document) << ImportAseprite(ase, {}).Err.Text();
  auto png = EncodePNG(*testing::MustNew(6, 6)->Render(testing::MustNew(6, 6)->GetInfo().Frames[0].Id, {}));
  Image pic = Image::Make(7, 5);
  // The values wrap at 256, for example 222 at i = 6 and 3 at i = 7, which gives the picture
  // varied bytes.
  for (size_t i = 0; i < pic.Pix.size(); ++i) pic.Pix[i] = uint8_t(i * 37);
  const std::vector<uint8_t> pngBytes = *EncodePNG(pic);
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 2000; ++i) {
    auto r = ImportAseprite(fuzzMutate(ase, rng), {});
    // The import result carries its document, error and notes side by side; a null document marks
    // the failure.
    if (r.Document) {
      EXPECT_TRUE(validate(*testing::StateOf(*r.Document), r.Document->GetLimits()));
      // The export may refuse a document that was imported, but whatever it does write must import
      // again.
      auto back = r.Document->TakeSnapshot()->EncodeAseprite();
      if (!back.Err) {
        EXPECT_TRUE(ImportAseprite(back.Bytes, {}).Document);
      }
    } else {
      EXPECT_TRUE(r.Err.Text().starts_with("art: Aseprite import: ")) << r.Err.Text();
    }
    // Checked for refused files too: damaged input must not make the list of notes grow without
    // bound.
    EXPECT_LE(r.Notes.size(), 512u);
    auto p = ImportPNG(fuzzMutate(pngBytes, rng), {});
    if (p) {
      EXPECT_TRUE((*p)->Encode());
    } else {
      expectArtError(p.error(), "png");
    }
  }
}

}  // namespace
}  // namespace vorn::art
