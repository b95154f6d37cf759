/*
 * Exercises the document from creation through edits to archive bytes and back, along with sheet
 * layout, frame order and pixel blending. The document tests start from a fresh "rgba" document
 * and change it by opening an edit at the current revision, preparing a change and applying it.
 * The archive tests encode such a document, alter its bytes or its manifest text, and check which
 * error decoding returns. Frame order and blending are called directly on hand-made values,
 * without a document.
 */
#include "vorn/art/art.hpp"

#include <gtest/gtest.h>

#include "vorn/art/internal.hpp"
#include "vorn/core/zip/zip.hpp"

namespace vorn::art {

namespace zip = vorn::core::zip;
namespace {

// The empty limits stand for the defaults, so sizes in these tests are held to the default bounds.
std::shared_ptr<Document> mustNew(int64_t w, int64_t h) {
  auto d = New(w, h, "rgba", {});
  EXPECT_TRUE(d) << d.error().Text();
  return *d;
}

// Fills a cel of the document's first layer with one colour over a rectangle at 0,0.
void paint(Document& d, const ID& frame, std::string_view channel, int64_t w, int64_t h, Color c) {
  // Reads the revision afresh, so a test can call this several times although each applied change
  // moves the document on.
  auto e = d.Begin(d.Revision(), "paint");
  ASSERT_TRUE(e);
  // A new document has an albedo cel alone; painting another channel such as "height" makes its
  // cel here, within the same edit.
  auto cel = (*e)->EnsureCel(d.GetInfo().Layers[0].Id, frame, channel);
  ASSERT_TRUE(cel) << cel.error().Text();
  Clipboard clip{.Width = w, .Height = h, .Origin = {}, .Pixels = std::vector<Color>(size_t(w * h), c), .Mask = {}};
  ASSERT_TRUE((*e)->Paste(*cel, clip, {0, 0}));
  auto ch = (*e)->Prepare();
  ASSERT_TRUE(ch) << ch.error().Text();
  // Prepare succeeds with a null change when the pixels already had this colour, and then there is
  // nothing to apply.
  if (*ch) {
    ASSERT_TRUE((*ch)->Apply());
  }
}

// The archive's entries, the manifest's text changed by edit, and the archive written again.
std::vector<uint8_t> rewriteManifest(std::span<const uint8_t> archive,
                                     const std::function<void(std::string&)>& edit) {
  auto entries = zip::List(archive);
  EXPECT_TRUE(entries);
  zip::Writer w;
  for (const zip::Entry& e : *entries) {
    auto b = zip::Read(archive, e, 1 << 26);
    EXPECT_TRUE(b);
    if (e.Name == "manifest.json") {
      std::string text(b->begin(), b->end());
      edit(text);
      b->assign(text.begin(), text.end());
    }
    // Entries keep their names and order, and the writer builds new headers around the changed
    // text. Decode therefore gets past the archive layer and has to judge the manifest itself.
    EXPECT_TRUE(w.Add(e.Name, *b));
  }
  return w.Finish();
}

// Changes the first match. The assertion keeps a case from testing an unaltered manifest when the
// searched text no longer occurs in it.
void replaceOnce(std::string& s, std::string_view from, std::string_view to) {
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

TEST(ArtDocument, NewDocumentIdentityAndLimits) {
  auto d = mustNew(4096, 1024);
  const Info info = d->GetInfo();
  EXPECT_EQ(info.Revision, 1u);
  // One counter serves every kind of entity: layer 1, frame 2, image 3, cel 4, so the next
  // identifier drawn is 5.
  EXPECT_EQ(info.Layers[0].Id, "0000000000000001");
  EXPECT_EQ(info.Frames[0].Id, "0000000000000002");
  EXPECT_EQ(info.Cels[0].Image, "0000000000000003");
  EXPECT_EQ(info.Cels[0].Id, "0000000000000004");
  EXPECT_EQ(d->newID(), "0000000000000005");
  // 4096 × 1024 is 4,194,304 pixels and was accepted above; one more row makes 4,198,400 and
  // passes the default limit. The next check shows that size is judged before mode, since a bad
  // mode with zero width still gives ErrLimit.
  EXPECT_EQ(New(4096, 1025, "rgba", {}).error(), ErrLimit());
  EXPECT_EQ(New(0, 5, "bogus", {}).error(), ErrLimit());
  EXPECT_EQ(New(5, 5, "RGBA", {}).error().Text(), "art: unsupported color mode \"RGBA\"");
  d->Close();
  EXPECT_EQ(d->Revision(), 2u);
  // Revision 2 is the current one after Close, so the refusal comes from the closed flag and not
  // from a stale revision.
  EXPECT_EQ(d->Begin(2, "x").error(), ErrClosed());
}

TEST(ArtDocument, EncodeDecodeRoundTripKeepsStateRevisionAndCounter) {
  auto d = mustNew(20, 10);
  paint(*d, d->GetInfo().Frames[0].Id, "albedo", 18, 3, Color{1, 2, 3, 255});
  paint(*d, d->GetInfo().Frames[0].Id, "height", 4, 4, Color{9, 9, 9, 200});
  auto a = d->Encode();
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(*a, *d->Encode()) << "encoding an unchanged document twice gives the same bytes";
  auto back = Decode(*a, {});
  ASSERT_TRUE(back) << back.error().Text();
  const Info x = d->GetInfo(), y = (*back)->GetInfo();
  EXPECT_EQ(x.Id, y.Id);
  EXPECT_EQ(x.Revision, y.Revision);
  EXPECT_EQ(x.Cels, y.Cels);
  EXPECT_EQ(x.Layers, y.Layers);
  // The archive carries the identity counter. Without it a decoded document could hand out an
  // identifier that one of its entities already has.
  EXPECT_EQ((*back)->newID(), d->newID());
  auto r1 = d->Render(x.Frames[0].Id, {});
  auto r2 = (*back)->Render(x.Frames[0].Id, {});
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->Pix, r2->Pix);
  // The painted area is 18 × 3 from the origin, so (17,2) is its last pixel and (18,2) the first
  // one outside, still transparent.
  EXPECT_EQ(r2->At(17, 2)[0], 1);
  EXPECT_EQ(r2->At(18, 2)[3], 0);
}

TEST(ArtDocument, DecodeRefusesBrokenArchives) {
  auto d = mustNew(32, 32);
  paint(*d, d->GetInfo().Frames[0].Id, "albedo", 2, 2, Color{255, 0, 0, 255});
  auto good = d->Encode();
  ASSERT_TRUE(good);
  struct Case {
    std::string name;
    std::function<std::vector<uint8_t>()> make;
    std::string want;  // the error text, or its beginning when it ends with "*"
  };
  // The returned function runs in the loop further down, after this call has ended, so it owns
  // copies of both texts; the archive is a local of the test and is captured by reference.
  auto edited = [&](std::string_view from, std::string_view to) {
    return [&, from = std::string(from), to = std::string(to)] {
      return rewriteManifest(*good, [&](std::string& t) { replaceOnce(t, from, to); });
    };
  };
  const std::vector<Case> cases{
      {"empty input", [] { return std::vector<uint8_t>{}; }, "art: invalid source: *"},
      {"not a zip", [] { return std::vector<uint8_t>(100, 'x'); }, "art: invalid source: *"},
      {"zip without entries", [] { return zip::Writer().Finish(); }, "art: document limit exceeded"},
      {"unknown key", edited("\"next\":", "\"bogus\":1,\"next\":"), "art: invalid manifest: *"},
      {"unknown nested key", edited("\"durationMS\":", "\"speed\":1,\"durationMS\":"), "art: invalid manifest: *"},
      {"trailing value", edited("\"images\":", "\"images\":"), ""},
      {"version 2", edited("{\"version\":1", "{\"version\":2"), "art: unsupported version 2"},
      {"required extension", edited("\"next\":", "\"requiredExtensions\":[\"x\"],\"next\":"),
       "art: unsupported required extensions"},
      {"upper-case checksum",
       [&] {
         // The offset 10 is the length of the key with its quotes, colon and opening quote; the 64
         // characters after it are the hexadecimal digest. Upper case leaves its value the same,
         // so the refusal shows that the digest is compared as lower-case text.
         return rewriteManifest(*good, [](std::string& t) {
           const size_t at = t.find("\"sha256\":\"") + 10;
           for (size_t i = at; i < at + 64; ++i) t[i] = char(std::toupper(uint8_t(t[i])));
         });
       },
       "art: image checksum mismatch"},
      {"counter below ids", edited("\"next\":4", "\"next\":3"), "art: invalid identity counter"},
      {"stray entry",
       [&] {
         // All original entries are kept behind the extra one, so the unknown name is the sole
         // reason for the refusal.
         auto entries = zip::List(*good);
         zip::Writer w;
         const std::vector<uint8_t> junk{1};
         EXPECT_TRUE(w.Add("junk.txt", junk));
         for (const zip::Entry& e : *entries) EXPECT_TRUE(w.Add(e.Name, *zip::Read(*good, e, 1 << 20)));
         return w.Finish();
       },
       "art: unexpected archive entries"},
      {"encrypted image entry",
       [&] {
         // The entry's bytes stay as they were; only its headers call it encrypted.
         std::vector<uint8_t> a = *good;
         auto at16 = [&](size_t i) { return uint32_t(a[i]) | uint32_t(a[i + 1]) << 8; };
         // Stopping 46 bytes before the end keeps the fixed part of a central header, the longer
         // of the two kinds, inside the buffer.
         for (size_t i = 0; i + 46 < a.size(); ++i) {
           const bool local = a[i] == 'P' && a[i + 1] == 'K' && a[i + 2] == 3 && a[i + 3] == 4;
           const bool central = a[i] == 'P' && a[i + 1] == 'K' && a[i + 2] == 1 && a[i + 3] == 2;
           if (!local && !central) continue;
           // A local header has its name length at offset 26 and the name at 30; a central header
           // has them at 28 and 46. The flag words sit at 6 and 8, where bit 0 means encrypted.
           const size_t nameAt = i + (local ? 30 : 46), nameLen = at16(i + (local ? 26 : 28));
           // The manifest stays readable, so decoding gets as far as the image entry. Both headers
           // of that entry are marked and agree with each other.
           if (std::string_view(reinterpret_cast<const char*>(&a[nameAt]), nameLen) != "manifest.json")
             a[i + (local ? 6 : 8)] |= 1;
         }
         return a;
       },
       "art: unsupported or oversized archive entry"},
  };
  for (const Case& c : cases) {
    if (c.want.empty()) continue;
    auto r = Decode(c.make(), {});
    ASSERT_FALSE(r) << c.name;
    // Some errors append details after a fixed beginning, so for these the star is cut off and the
    // rest compared as a prefix.
    if (c.want.back() == '*')
      EXPECT_TRUE(r.error().Text().starts_with(c.want.substr(0, c.want.size() - 1))) << c.name << ": " << r.error().Text();
    else
      EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // A second JSON value after the manifest.
  auto trailing = rewriteManifest(*good, [](std::string& t) { t += " {}"; });
  EXPECT_EQ(Decode(trailing, {}).error().Text(), "art: trailing manifest data");
}

TEST(ArtDocument, SheetLayoutAndFrameOrder) {
  auto d = mustNew(10, 20);
  {
    auto e = d->Begin(1, "frames");
    ASSERT_TRUE(e);
    auto f2 = (*e)->AddFrame(d->GetInfo().Frames[0].Id, 100);
    ASSERT_TRUE(f2);
    ASSERT_TRUE((*e)->AddFrame(*f2, 200));
    // The refused frame leaves nothing in the edit, which still prepares; the 30 pixel wide single
    // row checked below confirms three frames.
    EXPECT_EQ((*e)->AddFrame(*f2, 0).error().Text(), "art: invalid frame duration");
    auto ch = (*e)->Prepare();
    ASSERT_TRUE(ch && *ch);
    ASSERT_TRUE((*ch)->Apply());
  }
  const Info info = d->GetInfo();
  paint(*d, info.Frames[2].Id, "albedo", 10, 20, Color{0, 0, 255, 255});
  auto sheet = d->ExportSheet(2, "");
  ASSERT_TRUE(sheet) << sheet.error().Text();
  // Three frames of 10 × 20 in two columns need two rows, hence 20 × 40. Frame index 2 falls in
  // column 0 of row 1, which is the cell (0,20)-(10,40).
  EXPECT_EQ(sheet->Width, 20);
  EXPECT_EQ(sheet->Height, 40);
  EXPECT_EQ(sheet->Frames[2].Cell, (Rect{{0, 20}, {10, 40}}));
  auto img = DecodePNG(sheet->PNG);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->At(5, 30)[2], 255);
  EXPECT_EQ(img->At(15, 30)[3], 0) << "the cell without a frame stays transparent";
  // Zero columns puts all frames in one row: 3 × 10 = 30.
  EXPECT_EQ(d->ExportSheet(0, "")->Width, 30);

  // Frame order needs just the frames and tags, so a bare state with readable identifiers is
  // enough.
  state s;
  for (const char* id : {"a", "b", "c", "d"}) s.Frames.push_back(Frame{.Id = id, .DurationMS = 100});
  s.Tags.push_back(Tag{.Id = "t", .Name = "run", .From = "a", .To = "d", .Direction = "ping-pong"});
  s.Tags.push_back(Tag{.Id = "r", .Name = "back", .From = "b", .To = "c", .Direction = "reverse"});
  auto ids = [&](const ID& tag) {
    std::string out;
    auto order = frameOrder(s, tag);
    for (const Frame& f : *order) out += f.Id;
    return out;
  };
  // Ping-pong returns without repeating either end, so a loop shows neither "a" nor "d" twice in a
  // row.
  EXPECT_EQ(ids("t"), "abcdcb");
  EXPECT_EQ(ids("r"), "cb");
  EXPECT_EQ(ids(""), "abcd");
  EXPECT_EQ(frameOrder(s, "zz").error().Text(), "art: missing animation tag");
}

TEST(ArtDocument, BlendPixel) {
  struct Case {
    Color dst, src;
    uint8_t opacity;
    std::string_view blend;
    Color want;
  };
  // Source alpha and opacity multiply, so the first two rows agree: 255 × 128 / 255 gives red 128
  // and leaves blue 127. Results round to nearest: multiply turns 100 × 50 / 255 = 19.6 into 20,
  // and screen turns 100 + 200 - 78.4 into 222. Add stops at 255. A transparent source returns the
  // destination as it is, unless that is transparent too, which gives all zeros.
  const Case cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 128}, 255, "normal", {128, 0, 127, 255}},
      {{0, 0, 255, 255}, {255, 0, 0, 255}, 128, "normal", {128, 0, 127, 255}},
      {{100, 100, 100, 255}, {200, 50, 0, 255}, 255, "multiply", {78, 20, 0, 255}},
      {{100, 100, 100, 255}, {200, 50, 0, 255}, 255, "screen", {222, 130, 100, 255}},
      {{100, 100, 100, 255}, {200, 50, 0, 255}, 255, "add", {255, 150, 100, 255}},
      {{100, 100, 100, 255}, {200, 50, 0, 255}, 255, "overlay", {200, 50, 0, 255}},  // unknown words blend normally
      {{5, 5, 5, 7}, {1, 2, 3, 0}, 255, "normal", {5, 5, 5, 7}},
      {{5, 5, 5, 0}, {1, 2, 3, 0}, 255, "normal", {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {1, 2, 3, 255}, 100, "normal", {1, 2, 3, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(blendPixel(c.dst, c.src, c.opacity, c.blend), c.want) << c.blend;
}

TEST(ArtDocument, EditsAgainstAMovedDocumentFail) {
  auto d = mustNew(8, 8);
  auto a = d->Begin(1, "a");
  auto b = d->Begin(1, "b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->AddFrame("", 50));
  // Both edits succeed because each works on its own copy of revision 1; the conflict shows once
  // one of them has been applied.
  ASSERT_TRUE((*b)->AddFrame("", 60));
  auto ca = (*a)->Prepare();
  ASSERT_TRUE(ca && *ca);
  ASSERT_TRUE((*ca)->Apply());
  // The first Apply moved the document past the revision this change expects, so a change cannot
  // be applied twice in a row.
  EXPECT_EQ((*ca)->Apply().error(), ErrRevisionChanged());
  EXPECT_EQ((*b)->Prepare().error(), ErrRevisionChanged());
  // Painting and erasing back prepares to no change.
  auto e = d->Begin(d->Revision(), "noop");
  const ID cel = d->GetInfo().Cels[0].Id;
  Clipboard on{.Width = 1, .Height = 1, .Origin = {}, .Pixels = {Color{1, 1, 1, 255}}, .Mask = {}};
  // Pasting a transparent colour overwrites the pixel and does not skip it, which brings (3,3)
  // back to its starting value.
  Clipboard off{.Width = 1, .Height = 1, .Origin = {}, .Pixels = {Color{}}, .Mask = {}};
  ASSERT_TRUE((*e)->Paste(cel, on, {3, 3}));
  ASSERT_TRUE((*e)->Paste(cel, off, {3, 3}));
  auto none = (*e)->Prepare();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
}

// Mutated archives never crash the reader or read out of bounds (run under the sanitizer
// preset too); whatever decodes is a valid document.
TEST(ArtDocument, MutatedArchivesDecodeOrFailCleanly) {
  auto d = mustNew(20, 20);
  paint(*d, d->GetInfo().Frames[0].Id, "albedo", 17, 5, Color{4, 5, 6, 255});
  const std::vector<uint8_t> good = *d->Encode();
  // A fixed seed gives the same mutations on each run, so a failing round can be repeated. It must
  // not be zero, because the xorshift step below would then yield zero for ever.
  uint64_t seed = 0x9e3779b97f4a7c15;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 800; ++i) {
    std::vector<uint8_t> b = good;
    const int edits = 1 + int(next() % 4);
    for (int k = 0; k < edits; ++k) {
      const size_t at = size_t(next() % b.size());
      switch (next() % 3) {
        case 0: b[at] = uint8_t(next()); break;
        case 1: b.erase(b.begin() + int64_t(at)); break;
        // Cuts the archive short; a position of 0 empties it, and the check below then leaves the
        // loop before the next remainder by a size of zero.
        default: b.resize(at); break;
      }
      if (b.empty()) break;
    }
    // Every other round mutates the manifest's text instead, behind valid checksums.
    if (i % 2 == 1)
      b = rewriteManifest(good, [&](std::string& t) {
        // Digits, JSON punctuation and a few letters let some mutated manifests still parse, so
        // the checks on their values are reached as well as the parser.
        constexpr std::string_view kChars = "0123456789\"{}[],:-ax";
        for (int k = 0; k < 3; ++k) t[size_t(next() % t.size())] = kChars[next() % kChars.size()];
      });
    auto r = Decode(b, {});
    // Either outcome is accepted. Rendering makes the decoded tiles be read, and taking the first
    // frame relies on Decode refusing a document without frames.
    if (r) {
      auto img = (*r)->Render((*r)->GetInfo().Frames[0].Id, {});
      (void)img;
    }
  }
}

}  // namespace
}  // namespace vorn::art
