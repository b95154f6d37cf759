// Aseprite exchange: the byte layer, the import and the export.
#include <gtest/gtest.h>

#include "vorn/art/aseprite.hpp"
#include "vorn/art/aseprite_fixture_test.hpp"
#include "vorn/art/internal/aseprite/aseprite.hpp"
#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

namespace ase = internal::aseprite;
using testing::AseFile;
using testing::AseFrame;
using testing::MustNew;

// Bytes go out lowest first, so 0xff0000ff becomes ff 00 00 ff, which reads as opaque red in R, G,
// B, A order.
std::vector<uint8_t> rgba(std::initializer_list<uint32_t> px) {
  std::vector<uint8_t> out;
  for (uint32_t v : px)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

// A 2 × 1 RGBA file with one layer and one image cel per frame.
AseFile twoPixels(int frames = 1) {
  AseFile f;
  f.width = 2;
  f.height = 1;
  for (int i = 0; i < frames; ++i) {
    AseFrame fr;
    // Layers go into frame 0 alone, because import refuses layer chunks in later frames. The tests
    // below index into this layout: in frame 0, chunk 0 is the layer and chunk 1 the cel.
    if (i == 0) fr.chunks.push_back(testing::AseLayer(3, 0, 0, "Ink"));
    fr.chunks.push_back(testing::AseRawCel(0, 0, 0, 2, 1, rgba({0xff0000ffu, 0x00000000u})));
    f.frames.push_back(fr);
  }
  return f;
}

// Flattens the callbacks of ReadFrames into strings in call order: "d100" for a duration,
// "0:0x2020/2" for frame, chunk type and payload size. A failure is appended last, after whatever
// was seen before it, so error checks look at back(). The default duration is 7 so that it can't
// be mistaken for a stored 100.
std::vector<std::string> walk(const std::vector<uint8_t>& file, int64_t frames) {
  std::vector<std::string> seen;
  auto r = ase::ReadFrames(
      file, frames, 7, [&](int64_t d) { seen.push_back("d" + std::to_string(d)); },
      [&](int64_t f, uint16_t t, std::span<const uint8_t> p) -> core::errs::Status {
        seen.push_back(fmt::format("{}:{:#x}/{}", f, t, p.size()));
        return {};
      });
  if (!r) seen.push_back("error " + r.error().Text());
  return seen;
}

TEST(AsepriteBytes, HeaderFramesAndChunks) {
  // The file header takes 128 bytes, so 127 is the longest input that must still fail, for reading
  // and for writing.
  EXPECT_EQ(ase::ReadHeader(std::vector<uint8_t>(127)).error(), ase::ErrUnexpectedEOF());
  std::vector<uint8_t> small(127);
  EXPECT_EQ(ase::WriteHeader(small, {}).error().Text(), "short buffer");
  AseFile f;
  AseFrame fr;
  // Payloads of 0, 1 and 2 bytes show that chunks follow one another without padding, even at odd
  // sizes.
  fr.chunks = {{0x2020, {}}, {0x2020, {1}}, {0x2020, {1, 2}}};
  fr.oldCount = 3;
  // A new count of 0 hands over to the old count, here 3.
  fr.newCount = 0;
  f.frames = {fr};
  EXPECT_EQ(walk(f.bytes(), 1), (std::vector<std::string>{"d100", "0:0x2020/0", "0:0x2020/1", "0:0x2020/2"}));
  f.frames[0].oldCount = 1;
  f.frames[0].newCount = 3;
  // One duration plus three chunks makes 4 entries; had the old count of 1 been used, there would
  // be 2.
  EXPECT_EQ(walk(f.bytes(), 1).size(), 4u) << "the new count wins";
  f.frames[0].duration = 0;
  EXPECT_EQ(walk(f.bytes(), 1)[0], "d7") << "the default duration";
  // A frame of 40 bytes holds at most 4 chunks.
  AseFile full;
  AseFrame four;
  four.chunks = std::vector<testing::AseChunk>(4, testing::AseChunk{0x2020, {}});
  // The frame header takes 16 bytes and an empty chunk 6, so 16 + 4 * 6 = 40 and a fifth chunk
  // can't fit.
  four.newCount = 5;
  full.frames = {four};
  EXPECT_EQ(walk(full.bytes(), 1).back(), "error invalid chunk count");
  std::vector<uint8_t> b = twoPixels().bytes();
  // The extra byte lies after the one frame asked for and outside its stated size, so it counts
  // against the file and not the frame.
  b.push_back(0);
  EXPECT_EQ(walk(b, 1).back(), "error trailing file bytes");
  // A chunk that claims 5 bytes.
  AseFile bad;
  AseFrame one;
  one.chunks = {{0x2020, {}}};
  bad.frames = {one};
  std::vector<uint8_t> five = bad.bytes();
  // 128 bytes of file header and 16 of frame header put the low byte of the first chunk's size at
  // offset 144. The size includes the chunk's own 6-byte header, so 5 is below the minimum.
  five[128 + 16] = 5;
  EXPECT_EQ(walk(five, 1).back(), "error invalid chunk size at frame 0");
  // A frame with one byte after its last chunk.
  std::vector<uint8_t> tail = bad.bytes();
  // The frame's size field starts right after the file header. Raising it from 22 to 23 takes the
  // appended byte into the frame; without this step the error would be the one for trailing file
  // bytes.
  tail[128] += 1;
  tail.push_back(0);
  EXPECT_EQ(walk(tail, 1).back(), "error trailing frame bytes");
  // The chunk callback's error is wrapped and still found.
  auto wrapped = ase::ReadFrames(
      bad.bytes(), 1, 0, [](int64_t) {}, [](int64_t, uint16_t, std::span<const uint8_t>) -> core::errs::Status {
        return std::unexpected(ErrLimit());
      });
  EXPECT_EQ(wrapped.error().Text(), "frame 0 chunk 0x2020: art: document limit exceeded");
  EXPECT_TRUE(Is(wrapped.error(), ErrLimit()));
}

TEST(AsepriteBytes, InflateReaderAndOutput) {
  const std::vector<uint8_t> px{1, 2, 3, 4};
  auto z = testing::AseDeflate(px);
  EXPECT_EQ(ase::InflateExact(z, 4).value(), px);
  // The size must match exactly: a stream that inflates to 4 bytes is refused when 3 are expected,
  // not cut short.
  EXPECT_EQ(ase::InflateExact(z, 3).error().Text(), "compressed cel size mismatch or trailing data");
  auto extra = z;
  // A byte after the end of the compressed stream gives the same error as a wrong size, while a
  // stream that is cut off gives the unexpected end instead.
  extra.push_back(0);
  EXPECT_EQ(ase::InflateExact(extra, 4).error().Text(), "compressed cel size mismatch or trailing data");
  EXPECT_EQ(ase::InflateExact(std::vector<uint8_t>(z.begin(), z.end() - 3), 4).error(), ase::ErrUnexpectedEOF());
  // The 16-bit length prefix says 10, but 9 bytes follow.
  const std::vector<uint8_t> text{10, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  ase::Reader r(text);
  EXPECT_EQ(r.Text(), "");
  EXPECT_EQ(r.Err(), ase::ErrUnexpectedEOF());
  // The first error sticks: there are still bytes in the buffer that would read as a nonzero
  // number, yet the reader gives 0.
  EXPECT_EQ(r.U16(), 0);
  // A length of 1 and a byte that can't start a UTF-8 sequence. The text is still returned, so a
  // caller has to look at Err() and can't go by the value.
  const std::vector<uint8_t> bad{1, 0, 0xff};
  ase::Reader u(bad);
  EXPECT_EQ(u.Text(), "\xff");
  EXPECT_EQ(u.Err().Text(), "invalid UTF-8");
  // With a limit of 10, 8 bytes fit and 3 more would make 11. That write is refused whole, and the
  // single byte after it fails too although it would fit, because the error sticks. The length
  // stays at 8.
  ase::Output out(10, ErrLimit());
  EXPECT_TRUE(out.Zeros(8));
  EXPECT_EQ(out.Zeros(3).error(), ErrLimit());
  EXPECT_EQ(out.U8(1).error(), ErrLimit());
  EXPECT_EQ(out.Len(), 8u);
  ase::Output c(100, ErrLimit());
  // The size is known once the callback has run, and it counts the header: 6 + 10 = 16. Byte 4 is
  // the low half of the type, which follows the 4-byte size.
  c.Chunk(0x2004, [&] { c.Zeros(10); });
  EXPECT_EQ(c.Bytes()[0], 16);
  EXPECT_EQ(c.Bytes()[4], 0x04);
}

TEST(AsepriteImport, HeaderFramesAndPalettes) {
  auto good = twoPixels().bytes();
  auto r = ImportAseprite(good, {});
  ASSERT_TRUE(r.Document) << r.Err.Text();
  const Info info = r.Document->GetInfo();
  // The literal pins how import hands out identities; a change to that scheme shows up here.
  EXPECT_EQ(info.Layers[0].Id, "0000000000000005");
  EXPECT_EQ(info.Palette, DefaultPalette()) << "an RGBA file without a palette chunk";
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_EQ(r.Document->Pixel(info.Cels[0].Id, 0, 0).value(), testing::kRed);
  const auto st = testing::StateOf(*r.Document);
  EXPECT_EQ(st->Images.begin()->second->Tiles.size(), 1u);
  AseFile off = twoPixels();
  // The size stored in the header must equal the real length, so being off by one is enough to
  // refuse the file.
  off.sizeDelta = 1;
  EXPECT_EQ(ImportAseprite(off.bytes(), {}).Err.Text(), "art: Aseprite import: invalid header or file size");
  // A file shorter than the header is reported by import as a limit error, not as the unexpected
  // end that ReadHeader gives.
  auto tiny = ImportAseprite(std::vector<uint8_t>(100), {});
  EXPECT_EQ(tiny.Err.Text(), "art: Aseprite import: art: document limit exceeded");
  EXPECT_TRUE(Is(tiny.Err, ErrLimit()));
  AseFile slow = twoPixels(2);
  // A frame's duration falls back in two steps: a stored 0 takes the header's speed, and if that
  // is 0 too, 100 ms. With the speed at 70 below, the same frames get 70 ms.
  slow.speed = 0;
  slow.frames[0].duration = 0;
  slow.frames[1].duration = 0;
  auto s = ImportAseprite(slow.bytes(), {});
  EXPECT_EQ(s.Document->GetInfo().Frames[0].DurationMS, 100);
  slow.speed = 70;
  EXPECT_EQ(ImportAseprite(slow.bytes(), {}).Document->GetInfo().Frames[1].DurationMS, 70);
  AseFile pal = twoPixels();
  pal.frames[0].chunks.push_back(testing::AsePalette({{0, 0, 0, 0, "clear"}, {255, 0, 0, 255, "red"}}));
  auto p = ImportAseprite(pal.bytes(), {});
  ASSERT_TRUE(p.Document) << p.Err.Text();
  EXPECT_EQ(p.Document->GetInfo().Palette.size(), 2u);
  AseFile wide = twoPixels();
  wide.frames[0].chunks.push_back(testing::AsePalette({{1, 2, 3, 255, ""}}, 300));
  EXPECT_EQ(ImportAseprite(wide.bytes(), {}).Err.Text(), "art: Aseprite import: frame 0 chunk 0x2019: invalid palette range");
  AseFile six = twoPixels();
  // This older palette chunk has components from 0 to 63 that are widened to 8 bits: 63 becomes
  // 255, and 32 becomes 130, not the 128 of a plain shift by two. The leading 1 skips an entry, so
  // the colour lands at index 1.
  six.frames[0].chunks.push_back(testing::AseOldPalette(0x0011, 1, {{63, 32, 0}}));
  auto sp = ImportAseprite(six.bytes(), {});
  ASSERT_TRUE(sp.Document) << sp.Err.Text();
  EXPECT_EQ(sp.Document->GetInfo().Palette.size(), 256u) << "a colour count of 0 means 256";
  EXPECT_EQ(sp.Document->GetInfo().Palette[1].Color, (Color{255, 130, 0, 255}));
  AseFile later = twoPixels(2);
  later.frames[1].chunks.push_back(testing::AseLayer(3, 0, 0, "late"));
  EXPECT_EQ(ImportAseprite(later.bytes(), {}).Err.Text(),
            "art: Aseprite import: frame 1 chunk 0x2004: animated layer definitions are unsupported");
}

// The document keeps its transparent colour at index 0, while the file may name another index.
// Import therefore exchanges the two entries in the palette and in the pixels alike; doing one
// without the other would change the picture.
TEST(AsepriteImport, IndexedFilesSwapTheTransparentEntry) {
  AseFile f;
  f.width = 3;
  f.height = 1;
  f.depth = 8;
  f.colors = 6;
  // With entry 5 transparent, the pixels 5, 0, 2 must come in as 0, 5, 2; index 2 takes no part in
  // the swap.
  f.transparent = 5;
  AseFrame fr;
  fr.chunks.push_back(testing::AseLayer(3, 0, 0, "Ink"));
  fr.chunks.push_back(testing::AsePalette({{9, 9, 9, 255, "zero"}, {1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255},
                                           {4, 4, 4, 255}, {5, 5, 5, 255, "five"}}));
  fr.chunks.push_back(testing::AseRawCel(0, 0, 0, 3, 1, {5, 0, 2}));
  f.frames = {fr};
  auto r = ImportAseprite(f.bytes(), {});
  ASSERT_TRUE(r.Document) << r.Err.Text();
  const Info info = r.Document->GetInfo();
  // The entry moved to index 0 keeps its colour and name, but its alpha drops from 255 to 0.
  EXPECT_EQ(info.Palette[0], (Swatch{{5, 5, 5, 0}, "five"}));
  EXPECT_EQ(info.Palette[5], (Swatch{{9, 9, 9, 255}, "zero"}));
  const auto s = testing::StateOf(*r.Document);
  const pixels& img = *s->Images.at(info.Cels[0].Image);
  EXPECT_EQ((std::vector<uint32_t>{img.at(0, 0), img.at(1, 0), img.at(2, 0)}), (std::vector<uint32_t>{0, 5, 2}));
  AseFile noPalette = f;
  // Chunk 1 is the palette. An RGBA file without one gets the default palette, but indexed pixels
  // would have no defined colours, so import refuses.
  noPalette.frames[0].chunks.erase(noPalette.frames[0].chunks.begin() + 1);
  EXPECT_EQ(ImportAseprite(noPalette.bytes(), {}).Err.Text(),
            "art: Aseprite import: indexed import requires an explicit valid palette");
}

TEST(AsepriteImport, LinkedCelsResolveWithoutRecursion) {
  // Each frame links to the one before it, so the last cel is 299 links away from the pixels in
  // frame 0.
  const int n = 300;
  AseFile chain = twoPixels(1);
  for (int i = 1; i < n; ++i) {
    AseFrame fr;
    fr.chunks.push_back(testing::AseLinkedCel(0, uint16_t(i - 1)));
    chain.frames.push_back(fr);
  }
  // Fields left at zero don't act as limits of zero: the file has a layer and cels and still
  // imports.
  Limits l{};
  l.MaxFrames = n;
  auto r = ImportAseprite(chain.bytes(), l);
  ASSERT_TRUE(r.Document) << r.Err.Text();
  const Info info = r.Document->GetInfo();
  ASSERT_EQ(info.Cels.size(), size_t(n));
  // A resolved link shares the image itself; it isn't a copy with equal pixels.
  for (const Cel& c : info.Cels) EXPECT_EQ(c.Image, info.Cels[0].Image);
  AseFile cycle = twoPixels(3);
  // Frames 1 and 2 point at each other, so following the links never reaches pixels. Import has to
  // notice this instead of looping.
  cycle.frames[1].chunks = {testing::AseLinkedCel(0, 2)};
  cycle.frames[2].chunks = {testing::AseLinkedCel(0, 1)};
  EXPECT_EQ(ImportAseprite(cycle.bytes(), {}).Err.Text(), "art: Aseprite import: linked cel cycle");
  AseFile missing = twoPixels(2);
  missing.frames[1].chunks = {testing::AseLinkedCel(0, 1)};
  // Takes the cel out of frame 0 but leaves the layer, so that the link to frame 0 names a valid
  // frame and layer with no cel in it.
  missing.frames[0].chunks.pop_back();
  missing.frames[1].chunks = {testing::AseLinkedCel(0, 0)};
  EXPECT_EQ(ImportAseprite(missing.bytes(), {}).Err.Text(), "art: Aseprite import: linked cel target is missing");
}

TEST(AsepriteImport, SlicesTagsNotesAndRefusals) {
  AseFile f = twoPixels(4);
  // The key gives origin and size, the document stores two corners: origin (2, 3) and size 4 x 4
  // become (2, 3) to (6, 7). The pivot (4, 5) is relative to the origin, which gives (6, 8).
  f.frames[0].chunks.push_back(testing::AseSlice("hit", 2, {{0, 2, 3, 4, 4, 4, 5}}));
  // A slice with two keys becomes two slices, which makes three with "hit". The one from the key
  // at frame 3 is bound to that frame, whereas the single key of "hit" yields a slice bound to no
  // frame.
  f.frames[0].chunks.push_back(testing::AseSlice("walk", 1, {{0, 0, 0, 2, 1}, {3, 0, 0, 1, 1}}));
  // The range and direction survive, but the repeat count is dropped with a note.
  f.frames[0].chunks.push_back(testing::AseTags({{0, 3, 2, 2, "loop"}}));
  f.frames[0].chunks.push_back(testing::AseChunk{0x2020, {0, 0, 0, 0}});
  auto r = ImportAseprite(f.bytes(), {});
  ASSERT_TRUE(r.Document) << r.Err.Text();
  const Info info = r.Document->GetInfo();
  ASSERT_EQ(info.Slices.size(), 3u);
  EXPECT_TRUE(info.Slices[0].Frame.empty());
  EXPECT_EQ(info.Slices[0].Pivot, (Point{6, 8})) << "the key's origin plus its pivot";
  EXPECT_EQ(info.Slices[0].Rect, (Rect{{2, 3}, {6, 7}}));
  EXPECT_EQ(info.Slices[2].Frame, info.Frames[3].Id);
  EXPECT_EQ(info.Tags[0].Direction, "ping-pong");
  std::vector<std::string> codes;
  for (const ImportDiagnostic& d : r.Notes) codes.push_back(d.Code);
  // Lossy steps don't fail the import; they are listed in a fixed order that callers can compare.
  EXPECT_EQ(codes, (std::vector<std::string>{"slice-keyframe-timing", "slice-ninepatch", "tag-repeat", "metadata-skipped"}));
  EXPECT_EQ(r.Notes.back().Message, "Chunk 0x2020 metadata is not imported");
  // A group without header flag 2 gets normal blend and full opacity.
  AseFile g = twoPixels();
  g.flags = 1;
  // The group brings blend 1 and opacity 40, which import must ignore here. Inserting it shifts
  // the layer to index 1 and the cel to index 2. Both are then rewritten: the layer at child level
  // 1, which makes the group its parent, and the cel for layer index 1.
  g.frames[0].chunks.insert(g.frames[0].chunks.begin(), testing::AseLayer(1, 1, 0, "G", 1, 40));
  g.frames[0].chunks[1] = testing::AseLayer(3, 0, 1, "Ink");
  g.frames[0].chunks[2] = testing::AseRawCel(1, 0, 0, 2, 1, rgba({1, 2}));
  auto gr = ImportAseprite(g.bytes(), {});
  ASSERT_TRUE(gr.Document) << gr.Err.Text();
  const Info gi = gr.Document->GetInfo();
  EXPECT_EQ(gi.Layers[0].Blend, "normal");
  EXPECT_EQ(gi.Layers[0].Opacity, 255);
  EXPECT_EQ(gi.Layers[1].Parent, gi.Layers[0].Id);
  // UUIDs of 600 layers: the notes stop at 512.
  AseFile many = twoPixels();
  // These flags announce a UUID on each layer, hence the 16 extra bytes appended to each layer
  // body below; without them the chunks would be too short.
  many.flags = 7;
  many.frames[0].chunks.clear();
  for (int i = 0; i < 600; ++i) {
    auto c = testing::AseLayer(3, 0, 0, "L");
    c.body.insert(c.body.end(), 16, 0);
    many.frames[0].chunks.push_back(c);
  }
  Limits l{};
  l.MaxLayers = 600;
  EXPECT_EQ(ImportAseprite(many.bytes(), l).Notes.size(), 512u);
  // One way to break a good file, and the error text after the common import prefix. Faults seen
  // while reading a chunk name the frame and chunk; those that show at the level of the file, such
  // as a duplicate cel or a missing layer, don't.
  struct Case {
    std::function<void(AseFile&)> brk;
    std::string want;
  };
  const Case cases[] = {
      {[](AseFile& x) { x.frames[0].chunks[1] = testing::AseRawCel(0, 0, 0, 0, 1, {}); }, "frame 0 chunk 0x2005: art: document limit exceeded"},
      {[](AseFile& x) { x.frames[0].chunks[0] = testing::AseLayer(3, 2, 0, "tiles"); }, "frame 0 chunk 0x2004: tilemap layers are unsupported"},
      {[](AseFile& x) { x.frames[0].chunks[0] = testing::AseLayer(3, 0, 0, "b", 5); }, "frame 0 chunk 0x2004: blend mode 5 is unsupported"},
      {[](AseFile& x) { x.frames[0].chunks.push_back({0x2023, {}}); }, "frame 0 chunk 0x2023: tile sets are unsupported"},
      {[](AseFile& x) { x.frames[0].chunks.push_back({0x1234, {}}); }, "frame 0 chunk 0x1234: unsupported chunk 0x1234"},
      {[](AseFile& x) { x.frames[0].chunks.push_back(testing::AseTags({{0, 0, 3, 0, "pp"}})); }, "frame 0 chunk 0x2018: ping-pong reverse tags are unsupported"},
      {[](AseFile& x) { x.frames[0].chunks.push_back(testing::AseChunk{0x2007, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}); },
       "frame 0 chunk 0x2007: ICC/custom gamma color profiles are unsupported"},
      {[](AseFile& x) { x.frames[0].chunks[1].body.push_back(0); }, "frame 0 chunk 0x2005: raw cel size mismatch"},
      {[](AseFile& x) { x.frames[0].chunks[0].body.push_back(0); }, "frame 0 chunk 0x2004: unexpected chunk trailing data"},
      {[](AseFile& x) { x.frames[0].chunks.push_back(testing::AseRawCel(0, 0, 0, 2, 1, rgba({1, 2}))); }, "duplicate cel"},
      {[](AseFile& x) { x.frames[0].chunks.erase(x.frames[0].chunks.begin()); }, "no layers"},
      {[](AseFile& x) { x.depth = 24; }, "unsupported color depth 24"},
      {[](AseFile& x) { x.frames[0].chunks.push_back(testing::AseTags({{0, 0, 0, 0, ""}})); }, "art: invalid animation tag"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh file, so the damage doesn't add up.
    AseFile x = twoPixels();
    c.brk(x);
    auto e = ImportAseprite(x.bytes(), {});
    EXPECT_FALSE(e.Document);
    EXPECT_EQ(e.Err.Text(), "art: Aseprite import: " + c.want);
  }
}

// Chunk counts of each frame of a file, by the byte layer's own walk.
std::vector<std::vector<uint16_t>> chunkTypes(const std::vector<uint8_t>& file) {
  // Yields the chunk types in file order, with one inner list per frame, also for a frame without
  // chunks.
  std::vector<std::vector<uint16_t>> out;
  auto h = ase::ReadHeader(file);
  EXPECT_TRUE(ase::ReadFrames(
      file, h->Frames, h->Speed, [&](int64_t) { out.emplace_back(); },
      [&](int64_t, uint16_t t, std::span<const uint8_t>) -> core::errs::Status {
        // Relies on ReadFrames reporting a frame's duration before its chunks: the duration
        // callback opens the list that back() refers to.
        out.back().push_back(t);
        return {};
      }));
  return out;
}

TEST(AsepriteExport, RefusalsAndTheirDiagnostics) {
  // An edit that puts a new document into a state the format can't hold, and the code of the
  // diagnostic it must cause.
  struct Case {
    std::function<void(Edit&, const Info&)> make;
    std::string code;
  };
  // Some cases rest on the file's number ranges: a duration is 16 bits wide, so 70000 is over the
  // maximum of 65535. The slice from (1, 1) to (1, 2) has zero width.
  const Case cases[] = {
      {[](Edit& e, const Info&) {
         e.internal().work->Properties["k"] = "v";
         // The property is written straight into the working state, so the change has to be
         // declared by hand.
         e.internal().structuralChange();
       },
       "properties"},
      {[](Edit& e, const Info& i) { ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "s", .Frame = i.Frames[0].Id, .Rect = {{0, 0}, {1, 1}}, .Pivot = {}})); },
       "slice-timing"},
      {[](Edit& e, const Info&) {
         // Two slices with the same name are refused even though neither is tied to a frame. The
         // round trip below exports two such slices with different names.
         for (int k = 0; k < 2; ++k) ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "s", .Frame = {}, .Rect = {{0, 0}, {1, 1}}, .Pivot = {}}));
       },
       "slice-timing"},
      {[](Edit& e, const Info&) { ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "s", .Frame = {}, .Rect = {{1, 1}, {1, 2}}, .Pivot = {}})); },
       "slice-bounds"},
      {[](Edit& e, const Info& i) { ASSERT_TRUE(e.SetDuration(i.Frames[0].Id, 70000)); }, "frame-duration"},
      {[](Edit& e, const Info& i) {
         Layer l = i.Layers[0];
         l.AlphaLock = true;
         ASSERT_TRUE(e.SetLayer(l));
       },
       "alpha-lock"},
      {[](Edit& e, const Info& i) { ASSERT_TRUE(e.EnsureCel(i.Layers[0].Id, i.Frames[0].Id, "normal")); }, "surface-channel"},
      {[](Edit& e, const Info& i) {
         auto l = e.AddLayer("B", "raster", "");
         // The copy shares its image with a cel on another layer. A linked cel in the file names
         // just a frame and stays on its own layer, so this sharing can't be written.
         ASSERT_TRUE(e.CopyCel(i.Cels[0].Id, *l, i.Frames[0].Id, true));
       },
       "cross-layer-link"},
  };
  for (const Case& c : cases) {
    auto d = MustNew(4, 4);
    const Info info = d->GetInfo();
    testing::Commit(*d, [&](Edit& e) { c.make(e, info); });
    auto x = d->TakeSnapshot()->EncodeAseprite();
    // A refused export gives no partial bytes, and its error repeats the message of the
    // diagnostic.
    EXPECT_TRUE(x.Bytes.empty());
    ASSERT_EQ(x.Diagnostics.size(), 1u) << c.code;
    EXPECT_EQ(x.Diagnostics[0].Code, c.code);
    EXPECT_EQ(x.Err.Text(), "art: Aseprite export: " + x.Diagnostics[0].Message);
  }
  Limits wide{};
  wide.MaxDimension = 40000;
  wide.MaxCanvasPixels = 40000;
  // Cel positions are signed 16-bit numbers in the file: -32768 is the lowest that fits, and
  // -32769 is one too low.
  for (auto [x, ok] : {std::pair{-32769, false}, {-32768, true}}) {
    auto d = MustNew(4, 4, "rgba", wide);
    testing::Commit(*d, [&](Edit& e) { ASSERT_TRUE(e.SetCelPosition(testing::FirstCel(*d), x, 0)); });
    auto r = d->TakeSnapshot()->EncodeAseprite();
    EXPECT_EQ(!r.Err, ok) << x << " " << r.Err.Text();
    if (!ok) {
      EXPECT_EQ(r.Diagnostics[0].Code, "cel-position");
    }
  }
  auto g = MustNew(1, 1, "grayscale");
  auto e = *g->Begin(1, "raw");
  // Writes the pixel directly, with colour bytes 0a, 0a and 0b under full alpha. One channel off
  // by one is enough to make it not gray.
  ASSERT_TRUE(e->internal().raw(e->GetInfo()->Cels[0].Image, 0, 0, 0xff0b0a0au));
  ASSERT_TRUE((*e->Prepare())->Apply());
  auto r = g->TakeSnapshot()->EncodeAseprite();
  EXPECT_EQ(r.Err.Text(), "art: Aseprite export: non-grayscale pixel in grayscale cel");
  ASSERT_EQ(r.Diagnostics.size(), 1u);
  EXPECT_EQ(r.Diagnostics[0].Code, "vorn-identities") << "the failure came after every check";
}

TEST(AsepriteExport, LayoutAndRoundTrip) {
  auto d = MustNew(6, 4);
  const Info info = d->GetInfo();
  const ID a = info.Layers[0].Id, f0 = info.Frames[0].Id;
  ID g, c, f1, f2;
  testing::Commit(*d, [&](Edit& e) {
    ASSERT_TRUE(e.SetPixel(info.Cels[0].Id, 1, 1, nullptr, false, Paint{.Color = {10, 20, 30, 200}}));
    g = *e.AddLayer("G", "group", "");
    c = *e.AddLayer("C", "raster", g);
    // Read again from the edit, because the info taken before it doesn't know the group yet. At
    // this point the group is at index 1, after the first layer.
    Layer gl = e.GetInfo()->Layers[1];
    gl.Blend = "multiply";
    gl.Opacity = 90;
    ASSERT_TRUE(e.SetLayer(gl));
    ASSERT_TRUE(e.MoveLayer(g, -1));  // G below A: G, C, A in document order...
    f1 = *e.AddFrame(f0, 40);
    f2 = *e.AddFrame(f1, 70);
    // The last argument makes the copy share its image. Within one layer this is allowed, and the
    // sharing is checked again after import.
    ASSERT_TRUE(e.CopyCel(info.Cels[0].Id, a, f2, true));
    auto cc = e.EnsureCel(c, f1, "albedo");
    ASSERT_TRUE(e.SetPixel(*cc, 5, 3, nullptr, false, Paint{.Color = testing::kGreen}));
    ASSERT_TRUE(e.SetCelPosition(*cc, -2, 1));
    ASSERT_TRUE(e.SetTag(Tag{.Id = {}, .Name = "walk", .From = f0, .To = f2, .Direction = "reverse"}));
    ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "body", .Frame = {}, .Rect = {{1, 1}, {4, 3}}, .Pivot = {2, 2}}));
    ASSERT_TRUE(e.SetSlice(Slice{.Id = {}, .Name = "head", .Frame = {}, .Rect = {{0, 0}, {2, 2}}, .Pivot = {0, 0}}));
    ASSERT_TRUE(e.ReplacePalette({{{0, 0, 0, 0}, ""}, {{1, 2, 3, 255}, "ink"}}, false));
  });
  auto x = d->TakeSnapshot()->EncodeAseprite();
  ASSERT_FALSE(x.Err) << x.Err.Text();
  ASSERT_EQ(x.Diagnostics.size(), 1u);
  // This diagnostic comes with a successful export too, so a nonempty list doesn't mean failure;
  // Err decides.
  EXPECT_EQ(x.Diagnostics[0].Code, "vorn-identities");
  auto h = ase::ReadHeader(x.Bytes);
  EXPECT_EQ(h->Speed, 100);
  EXPECT_EQ(h->Transparent, 0);
  // Import compares this field with the real length, so a wrong value would make the exported file
  // unreadable to it.
  EXPECT_EQ(h->FileSize, x.Bytes.size());
  const auto types = chunkTypes(x.Bytes);
  ASSERT_EQ(types.size(), 3u);
  // Frame 0: three layers, profile, palette, tags, two slices, then A's cel.
  EXPECT_EQ(types[0], (std::vector<uint16_t>{0x2004, 0x2004, 0x2004, 0x2007, 0x2019, 0x2018, 0x2022, 0x2022, 0x2005}));
  EXPECT_EQ(types[2], (std::vector<uint16_t>{0x2005}));
  auto back = ImportAseprite(x.Bytes, {});
  ASSERT_TRUE(back.Document) << back.Err.Text();
  // What export writes lies wholly within what import takes over without loss notes.
  EXPECT_TRUE(back.Notes.empty());
  const Info o = d->GetInfo(), n = back.Document->GetInfo();
  EXPECT_EQ(n.Canvas, o.Canvas);
  EXPECT_EQ(n.Palette, o.Palette);
  ASSERT_EQ(n.Layers.size(), 3u);
  EXPECT_EQ(n.Layers[0].Name, "G");
  EXPECT_EQ(n.Layers[1].Name, "C");
  EXPECT_EQ(n.Layers[1].Parent, n.Layers[0].Id);
  EXPECT_EQ(n.Layers[2].Name, "Layer 1");
  EXPECT_EQ(n.Layers[0].Blend, "multiply");
  EXPECT_EQ(n.Layers[0].Opacity, 90);
  ASSERT_EQ(n.Frames.size(), 3u);
  EXPECT_EQ(n.Frames[2].DurationMS, 70);
  ASSERT_EQ(n.Cels.size(), 3u);
  // Grouped by layer so that the checks don't depend on how cels of different layers are ordered
  // in the info.
  std::map<std::string, std::vector<Cel>> byLayer;
  for (const Cel& k : n.Cels) byLayer[k.Layer].push_back(k);
  EXPECT_EQ(byLayer[n.Layers[2].Id].size(), 2u);
  EXPECT_EQ(byLayer[n.Layers[2].Id][0].Image, byLayer[n.Layers[2].Id][1].Image) << "the shared image comes back shared";
  EXPECT_EQ(byLayer[n.Layers[1].Id][0].X, -2);
  EXPECT_EQ(n.Tags[0].Direction, "reverse");
  ASSERT_EQ(n.Slices.size(), 2u);
  EXPECT_EQ(n.Slices[0].Rect, (Rect{{1, 1}, {4, 3}}));
  EXPECT_EQ(n.Slices[0].Pivot, (Point{2, 2}));
  EXPECT_TRUE(n.Slices[0].Frame.empty());
  for (const Frame& f : o.Frames) {
    // Identities differ after import, so frames are paired by position. The index comes from the
    // element's address, which works because f is a reference into o.Frames; a copy would give a
    // meaningless distance.
    const size_t i = size_t(&f - o.Frames.data());
    // Comparing rendered pixels covers what the field checks above leave out, such as cel contents
    // and the stacking of layers.
    EXPECT_EQ(d->Render(f.Id, {})->Pix, back.Document->Render(n.Frames[i].Id, {})->Pix) << "frame " << i;
  }
  // Without tags there is no tags chunk.
  auto plain = MustNew(2, 2);
  const auto pt = chunkTypes(plain->TakeSnapshot()->EncodeAseprite().Bytes);
  EXPECT_EQ(pt[0], (std::vector<uint16_t>{0x2004, 0x2007, 0x2019, 0x2005}));
}

}  // namespace
}  // namespace vorn::art
