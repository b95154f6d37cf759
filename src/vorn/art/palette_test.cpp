// Palettes, palette files, colour modes and the remapping edits.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// A view without a copy, so the string has to outlive the decode call; a temporary in the same
// expression does.
std::span<const uint8_t> bytesOf(std::string_view s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(ArtPaletteFiles, GimpPalettes) {
  // One input covers a CRLF header, skipped lines, a run of spaces inside a name, an indented row
  // and a row without a name.
  auto p = DecodePalette(bytesOf("GIMP Palette\r\nName: Test\nColumns: 4\n# comment\n255 0 0 Bright   Red\n  0 255 0\n"), "gpl");
  ASSERT_TRUE(p) << p.error().Text();
  ASSERT_EQ(p->size(), 3u);
  EXPECT_EQ((*p)[0], (Swatch{{0, 0, 0, 0}, "Transparent"}));
  EXPECT_EQ((*p)[1], (Swatch{{255, 0, 0, 255}, "Bright Red"}));
  EXPECT_EQ((*p)[2], (Swatch{{0, 255, 0, 255}, ""}));
  // "256" fails on range and "-1" on its sign, yet both give the channel message. The lower-case
  // header shows that the first line is matched by case.
  const std::pair<std::string, std::string> bad[] = {
      {"GIMP Palette\n1 2\n", "art: invalid GPL row"},
      {"GIMP Palette\n256 0 0\n", "art: invalid GPL channel"},
      {"GIMP Palette\n-1 0 0\n", "art: invalid GPL channel"},
      {"GIMP Palette\n", "art: empty GPL palette"},
      {"gimp palette\n1 2 3\n", "art: missing GIMP Palette header"},
      {"GIMP Palette\n\xff 0 0\n", "art: palette must be UTF-8"},
  };
  for (const auto& [text, want] : bad) EXPECT_EQ(DecodePalette(bytesOf(text), "gpl").error().Text(), want) << text;
  // Fills the palette exactly: 255 rows plus the added transparent entry make 256, and one row
  // more tips it over. The equal rows also show that duplicate colours are accepted.
  std::string rows = "GIMP Palette\n";
  for (int i = 0; i < 255; ++i) rows += "1 2 3\n";
  EXPECT_EQ(DecodePalette(bytesOf(rows), "gpl")->size(), 256u);
  rows += "1 2 3\n";
  EXPECT_EQ(DecodePalette(bytesOf(rows), "gpl").error(), ErrLimit());
  EXPECT_EQ(DecodePalette(bytesOf("x"), "GPL").error().Text(), "art: unsupported palette format \"GPL\"");
  EXPECT_EQ(DecodePalette({}, "gpl").error(), ErrLimit());
  // One byte above the limit. The blanks would otherwise fail on the missing header, so ErrLimit
  // proves that size is checked first.
  EXPECT_EQ(DecodePalette(std::vector<uint8_t>(131073, ' '), "gpl").error(), ErrLimit());
}

TEST(ArtPaletteFiles, JsonPalettesRoundTrip) {
  // Covers an unnamed entry, a name with markup characters and a partly transparent colour.
  const std::vector<Swatch> pal{{{0, 0, 0, 0}, ""}, {{1, 2, 3, 255}, "Ink <b>"}, {{4, 5, 6, 7}, ""}};
  auto text = EncodePalette(pal);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"colors\": [\n    {\n      \"color\": {\n        \"R\": 0,\n        \"G\": 0,\n"
            "        \"B\": 0,\n        \"A\": 0\n      }\n    },\n    {\n      \"color\": {\n        \"R\": 1,\n"
            "        \"G\": 2,\n        \"B\": 3,\n        \"A\": 255\n      },\n      \"name\": \"Ink \\u003cb\\u003e\"\n"
            "    },\n    {\n      \"color\": {\n        \"R\": 4,\n        \"G\": 5,\n        \"B\": 6,\n        \"A\": 7\n"
            "      }\n    }\n  ]\n}");
  EXPECT_EQ(DecodePalette(bytesOf(*text), "json").value(), pal);
  // The version 2 case has no colours either, so its message shows that the version is judged
  // before the palette rules.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"version":1,"colors":[{"color":{"R":0,"G":0,"B":0,"A":255}}]})", "art: palette index zero must be transparent"},
      {R"({"version":2,"colors":[]})", "art: unsupported palette version 2"},
      {R"({"version":1,"colors":[{"color":{"R":0,"G":0,"B":0,"A":0},"extra":1}]})", "art: invalid palette: json: unknown field \"extra\""},
      {R"({"version":1,"colors":[{"color":{"R":0,"G":0,"B":0,"A":0}}]} [])", "art: trailing palette data"},
      {R"({"version":1,"colors":[{"color":{"R":300,"G":0,"B":0,"A":0}}]})", "art: invalid palette: json: number 300 overflows field \"R\""},
  };
  for (const auto& [t, want] : bad) EXPECT_EQ(DecodePalette(bytesOf(t), "json").error().Text(), want) << t;
  // 257 bytes is one more than a name may have, and the encoder refuses it before writing.
  std::vector<Swatch> longName = pal;
  longName[1].Name = std::string(257, 'n');
  EXPECT_EQ(EncodePalette(longName).error().Text(), "art: invalid swatch name");
}

TEST(ArtPalettes, ReplaceExtractAndShade) {
  auto d = MustNew(4, 1, "indexed");
  const ID cel = testing::FirstCel(*d);
  const std::vector<Swatch> abc{{{0, 0, 0, 0}, ""}, {{255, 0, 0, 255}, "r"}, {{0, 0, 255, 255}, "b"}};
  testing::Commit(*d, [&](Edit& e) {
    // Sets the known three-entry palette first, because the indices painted next refer to it.
    ASSERT_TRUE(e.ReplacePalette(abc, true));
    ASSERT_TRUE(e.SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = {}, .Index = 1, .UseIndex = true}));
    ASSERT_TRUE(e.SetPixel(cel, 1, 0, nullptr, false, Paint{.Color = {}, .Index = 2, .UseIndex = true}));
  });
  auto e = d->Begin(d->Revision(), "swap");
  // Red and blue trade places without quantizing, so each used value is looked up by colour: 1
  // becomes 2 and 2 becomes 1.
  ASSERT_TRUE((*e)->ReplacePalette({abc[0], abc[2], abc[1]}, false));
  EXPECT_EQ((*e)->Pixel(cel, 0, 0).value(), testing::kRed) << "each pixel keeps its colour under its new index";
  // Reads the raw stored value. The colour check above would not tell whether the index itself had
  // moved.
  EXPECT_EQ((*e)->internal().work->Images.begin()->second->at(0, 0), 2u);
  (*e)->Cancel();
  auto m = d->Begin(d->Revision(), "missing");
  // Blue, stored as 2, has no match in the shorter palette. Red at 1 does, so the message names 2.
  EXPECT_EQ((*m)->ReplacePalette({abc[0], abc[1]}, false).error().Text(),
            "art: replacement omits used color 2; explicit quantization is required");
  EXPECT_EQ((*m)->internal().work->Palette, abc) << "the palette is unchanged";
  // Goes on in the same edit after the failed call. Blue now has to take the single opaque entry,
  // a dark red at index 1.
  ASSERT_TRUE((*m)->ReplacePalette({abc[0], {{200, 0, 0, 255}, ""}}, true));
  EXPECT_EQ((*m)->internal().work->Images.begin()->second->at(1, 0), 1u) << "quantized to the nearest";
  (*m)->Cancel();

  // 700 pixels: 300 red, then 200 blue, then 200 green, so that two colours tie.
  Image img = Image::Make(10, 70);
  for (int64_t i = 0; i < 700; ++i) {
    const Color c = i < 300 ? testing::kRed : i < 500 ? testing::kBlue : testing::kGreen;
    uint8_t* p = img.Pix.data() + 4 * i;
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
  }
  // A limit of 3 leaves two places beside the transparent entry. Red leads by count, and green
  // takes the last place from blue by its lower packed value.
  auto ex = ExtractPalette(Background(), img, 3);
  ASSERT_TRUE(ex);
  EXPECT_EQ(*ex, (std::vector<Swatch>{{{}, "Transparent"}, {testing::kRed, ""}, {testing::kGreen, ""}}));
  EXPECT_EQ(ExtractPalette(Background(), img, 1).error().Text(), "art: palette limit must be 2..256");

  auto r = MustNew(8, 1, "indexed");
  const ID rc = testing::FirstCel(*r);
  testing::Commit(*r, [&](Edit& x) {
    // Each pixel from 1 to 6 gets an index equal to its x, so the expected list below can be read
    // as old position against new value.
    for (int64_t i = 1; i <= 6; ++i) ASSERT_TRUE(x.SetPixel(rc, i, 0, nullptr, false, Paint{.Color = {}, .Index = i, .UseIndex = true}));
    // The ramp covers 2 to 5, which leaves the pixels holding 1 and 6 outside it on either side.
    ASSERT_TRUE(x.ShadeRamp(Background(), rc, nullptr, 2, 5, 2));
  });
  const auto rs = testing::StateOf(*r);
  const pixels& px = *rs->Images.at(rs->Cels[0].Image);
  EXPECT_EQ((std::vector<uint32_t>{px.at(1, 0), px.at(2, 0), px.at(3, 0), px.at(4, 0), px.at(5, 0), px.at(6, 0)}),
            (std::vector<uint32_t>{1, 4, 5, 5, 5, 6}))
      << "each pixel moves once, clamped to the ramp";
  auto bad = r->Begin(r->Revision(), "bad");
  // In order: a ramp starting at the transparent entry, reversed ends, an end past the palette, a
  // zero step and a step above 255.
  for (auto [f, l, s] : {std::tuple{0, 3, 1}, {3, 2, 1}, {1, 16, 1}, {1, 3, 0}, {1, 3, 256}})
    EXPECT_EQ((*bad)->ShadeRamp(Background(), rc, nullptr, f, l, s).error().Text(), "art: invalid palette ramp");
}

TEST(ArtColorModes, ConvertReorderRemapAndEntries) {
  auto d = MustNew(3, 1);
  const ID cel = testing::FirstCel(*d);
  testing::Commit(*d, [&](Edit& e) {
    ASSERT_TRUE(e.SetPixel(cel, 0, 0, nullptr, false, Paint{.Color = testing::kRed}));
    ASSERT_TRUE(e.SetPixel(cel, 1, 0, nullptr, false, Paint{.Color = testing::kWhite}));
    // A light grey that is in none of the palettes set below, so converting to indexed has to
    // choose the nearest entry for it.
    ASSERT_TRUE(e.SetPixel(cel, 2, 0, nullptr, false, Paint{.Color = {200, 200, 200, 255}}));
    // Adds a second cel on another channel of the same layer and frame, to show that mode changes
    // pass it by.
    auto n = e.EnsureCel(d->GetInfo().Layers[0].Id, d->GetInfo().Frames[0].Id, "normal");
    ASSERT_TRUE(e.SetPixel(*n, 0, 0, nullptr, false, Paint{.Color = {1, 2, 3, 255}}));
  });
  auto e = d->Begin(d->Revision(), "modes");
  ASSERT_TRUE((*e)->ConvertMode("grayscale"));
  EXPECT_EQ((*e)->Pixel(cel, 0, 0).value(), (Color{77, 77, 77, 255}));
  ASSERT_TRUE((*e)->ConvertMode("rgba"));
  // White survives the trip through grayscale, which makes it fit for this check; red had already
  // turned grey.
  EXPECT_EQ((*e)->Pixel(cel, 1, 0).value(), testing::kWhite);
  EXPECT_EQ((*e)->Pixel((*e)->GetInfo()->Cels[1].Id, 0, 0).value(), (Color{1, 2, 3, 255})) << "other channels are untouched";
  // The document is in rgba mode here, so without quantize just the palette changes and the pixels
  // keep their colours.
  ASSERT_TRUE((*e)->ReplacePalette({{{0, 0, 0, 0}, ""}, {{0, 0, 0, 255}, ""}, {{255, 255, 255, 255}, ""}}, false));
  ASSERT_TRUE((*e)->ConvertMode("indexed"));
  // Grey 200 lies 55 from white and 200 from black in each channel, so it lands on index 2.
  EXPECT_EQ((*e)->internal().work->Images.at((*e)->GetInfo()->Cels[0].Image)->at(2, 0), 2u);
  (*e)->internal().structural = false;
  // The flag was cleared just above, so it would show if a conversion to the current mode were
  // recorded as a change.
  ASSERT_TRUE((*e)->ConvertMode("indexed"));
  EXPECT_FALSE((*e)->internal().structural) << "the same mode changes nothing";
  EXPECT_EQ((*e)->ConvertMode("Indexed").error().Text(), "art: invalid mode");
  // Three tables that differ in what they break: swap is a true permutation, front moves the
  // transparent entry, and twice names 1 two times and leaves out 2.
  const int64_t swap[] = {0, 2, 1}, front[] = {1, 0, 2}, twice[] = {0, 1, 1};
  ASSERT_TRUE((*e)->ReorderPalette(swap));
  // The grey pixel became white at index 2, and the swap moves that entry to 1.
  EXPECT_EQ((*e)->internal().work->Images.at((*e)->GetInfo()->Cels[0].Image)->at(2, 0), 1u);
  EXPECT_EQ((*e)->ReorderPalette(front).error().Text(), "art: keep transparent entry at index zero");
  EXPECT_EQ((*e)->ReorderPalette(twice).error().Text(), "art: invalid palette permutation");
  // The table that ReorderPalette refused is valid here, since remapping may merge indices. The
  // palette keeps its three entries.
  ASSERT_TRUE((*e)->RemapPalette(twice));
  EXPECT_EQ((*e)->internal().work->Images.at((*e)->GetInfo()->Cels[0].Image)->at(1, 0), 1u);
  EXPECT_EQ((*e)->internal().work->Palette.size(), 3u);
  // Differs from the accepted table in its first slot alone, so the refusal comes from sending
  // index 0 elsewhere.
  const int64_t allOnes[] = {1, 1, 1};
  EXPECT_EQ((*e)->RemapPalette(allOnes).error().Text(), "art: invalid remap table");
  EXPECT_EQ((*e)->SetPaletteEntry(0, testing::kRed, "").error().Text(), "art: entry zero must stay transparent");
  // The palette has three entries, so 3 is the first index past its end.
  EXPECT_EQ((*e)->SetPaletteEntry(3, testing::kRed, "").error().Text(), "art: invalid palette index");
  ASSERT_TRUE((*e)->ConvertMode("rgba"));
  EXPECT_EQ((*e)->RemapPalette(twice).error().Text(), "art: remap requires indexed mode");
  // The opaque entry set here is also what makes the conversion to indexed fail on the next line.
  EXPECT_TRUE((*e)->SetPaletteEntry(0, testing::kRed, "")) << "an rgba palette may have an opaque first entry";
  EXPECT_EQ((*e)->ConvertMode("indexed").error().Text(), "art: indexed mode needs transparent entry zero");
}

}  // namespace
}  // namespace vorn::art
