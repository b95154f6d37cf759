/*
 * Checks the clipboard conversions against bitmaps assembled byte by byte, URI texts and a
 * temporary directory tree. Two in-memory clipboards stand in for the desktop: one keeps a map
 * from type to bytes and is replaced by each single item, the other also accepts a whole list of
 * items. Running the same calls against both shows which items and text reach each kind of writer,
 * and what was written is read back through the same maps. The plain-text cases need real
 * directories because only existing paths count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "vorn/platform/clip/clip.hpp"

namespace pf = vorn::platform;
namespace clip = vorn::platform::clip;
namespace fs = std::filesystem;

namespace {

// Stores the value lowest byte first, the order the bitmap reader expects. Indexing is unchecked,
// so b must already reach at + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bitmap with a file header: 40-byte info header (plus masks when given), rows as given.
std::vector<uint8_t> bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                         const std::vector<uint8_t>& rows, std::vector<uint32_t> masks = {}) {
  // Masks count towards the header size: three make 40 + 12 = 52, which DecodeBMP reads as masks
  // inside the header.
  const uint32_t header = 40 + uint32_t(masks.size()) * 4;
  std::vector<uint8_t> b(14 + header);
  b[0] = 'B', b[1] = 'M';
  // The pixel offset counts from the start of the file header: 14 + 40 = 54 without masks, 14 + 52
  // = 66 with three.
  put32(b, 10, 14 + header);
  put32(b, 14, header);
  put32(b, 18, uint32_t(w));
  put32(b, 22, uint32_t(h));
  b[28] = uint8_t(bpp);
  put32(b, 30, compression);
  for (size_t i = 0; i < masks.size(); i++) put32(b, 54 + 4 * i, masks[i]);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

std::vector<uint8_t> pixels(const clip::Image& img) { return {img.Pix().begin(), img.Pix().end()}; }

class memClipboard : public clip::Reader, public clip::Writer {
 public:
  std::map<std::string, pf::Bytes> data;
  std::string text;
  std::optional<pf::Bytes> Data(std::string_view mime) override {
    auto it = data.find(std::string(mime));
    if (it == data.end()) return std::nullopt;
    return it->second;
  }
  std::string Text() override { return text; }
  bool SetData(std::string_view mime, std::span<const uint8_t> d, std::string_view t) override {
    // Replaces the whole map, so one item at most survives a write. The tests rely on this to tell
    // a single write from a list.
    data = {{std::string(mime), pf::Bytes(d.begin(), d.end())}};
    text = t;
    return true;
  }
  void SetText(std::string_view t) override { text = t; }
};

class multiClipboard : public memClipboard, public clip::MultiWriter {
 public:
  bool SetItems(const std::vector<pf::ClipItem>& items) override {
    // Like SetData, a new list drops all earlier items. For two items of one type emplace keeps
    // the first, and the separate text member is not touched.
    data.clear();
    for (const auto& it : items) data.emplace(it.Mime, it.Data);
    return true;
  }
};

}  // namespace

// Covers the three pixel layouts the reader accepts, then one bad input for each way of being
// refused. Expected pixels are R, G, B, A from the top row down, while the stored bytes run B, G,
// R.
TEST(Bitmaps, Decoding) {
  // 2 x 2, 24 bits, bottom-up: the last stored row is on top. Rows pad to 8 bytes.
  const std::vector<uint8_t> rows24 = {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red, green */
                                       255, 0, 0, 255, 255, 255, 0, 0 /* top: blue, white */};
  auto img = clip::DecodeBMP(bmp(2, 2, 24, 0, rows24));
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(pixels(*img), (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255,  // top row
                                                255, 0, 0, 255, 0, 255, 0, 255}));

  // 32 bits plain, every fourth byte 0: made opaque. One non-zero alpha keeps them all.
  const std::vector<uint8_t> rows32 = {1, 2, 3, 0, 4, 5, 6, 0};
  // The height of -1 selects top-down storage, and its absolute value is the row count. Stored 1,
  // 2, 3 comes out as 3, 2, 1.
  img = clip::DecodeBMP(bmp(2, -1, 32, 0, rows32));
  ASSERT_TRUE(img);
  EXPECT_EQ(pixels(*img), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  std::vector<uint8_t> alpha = rows32;
  // With one alpha of 128 present the alpha channel counts as real, so the second pixel stays
  // fully transparent instead of becoming opaque.
  alpha[3] = 128;
  img = clip::DecodeBMP(bmp(2, -1, 32, 0, alpha));
  EXPECT_EQ(pixels(*img), (std::vector<uint8_t>{3, 2, 1, 128, 6, 5, 4, 0}));

  // Bit fields of 5, 6 and 5 bits scale to full 8 bits; masks after a 40-byte header.
  const uint32_t white565 = 0xFFFF;
  std::vector<uint8_t> px = {uint8_t(white565), uint8_t(white565 >> 8), 0, 0};
  // Red covers 5 bits, so 31 * 255 / 31 = 255; green covers 6, so 63 * 255 / 63 = 255. There is no
  // fourth mask, which makes the pixel opaque.
  img = clip::DecodeBMP(bmp(1, 1, 32, 3, px, {0xF800, 0x07E0, 0x001F}));
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(pixels(*img), (std::vector<uint8_t>{255, 255, 255, 255}));

  struct Bad {
    const char* name;
    std::vector<uint8_t> data;
  };
  // Each entry should fail for its own reason. The wide one carries all 120000 bytes its row
  // needs, so only the side limit of 32768 can refuse it; the truncated one has 3 of the 16 bytes
  // that two padded rows take.
  const std::vector<Bad> bad = {
      {"too wide", bmp(40000, 1, 24, 0, std::vector<uint8_t>(120000))},
      {"16 bits", bmp(1, 1, 16, 0, {0, 0, 0, 0})},
      {"run-length", bmp(1, 1, 24, 1, {0, 0, 0, 0})},
      {"truncated rows", bmp(2, 2, 24, 0, {1, 2, 3})},
      {"zero height", bmp(1, 0, 24, 0, {})},
      {"short header", {'B', 'M', 0, 0}},
  };
  for (const Bad& b : bad) {
    auto r = clip::DecodeBMP(b.data);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error().Text(), "unsupported or truncated bmp") << b.name;
  }
}

TEST(Bitmaps, PNGRoundTripAndDispatch) {
  clip::Image img(3, 2);
  img.Set(0, 0, {255, 0, 0, 255});
  // A half-transparent pixel shows that alpha survives the trip through PNG.
  img.Set(2, 1, {0, 0, 255, 128});
  const pf::Bytes png = clip::EncodePNG(img);
  ASSERT_FALSE(png.empty());
  auto back = clip::DecodeImage(png);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, img);
  // One 24-bit pixel takes 3 bytes and a padding byte. The leading "BM" sends the data to the
  // bitmap reader.
  auto fromBmp = clip::DecodeImage(bmp(1, 1, 24, 0, {9, 8, 7, 0}));
  ASSERT_TRUE(fromBmp);
  EXPECT_EQ(pixels(*fromBmp), (std::vector<uint8_t>{7, 8, 9, 255}));
  EXPECT_FALSE(clip::DecodeImage(std::vector<uint8_t>{'n', 'o', 'p', 'e'}));

  // Headers that claim more than 16384 pixels a side are refused before decoding.
  const pf::Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00};  // 20481 x 1
  // The data ends right after the header, so this exact message can only come from the size check,
  // not from a failed decode.
  auto big = clip::DecodeImage(gif);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "image: 20481x1 is larger than 16384 pixels a side");
  const pf::Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x50, 0x01, 0x03,  // 2 x 20481
                          0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  auto tall = clip::DecodeImage(jpeg);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().Text(), "image: 20481x2 is larger than 16384 pixels a side");

  memClipboard c;
  c.data["image/bmp"] = bmp(1, 1, 24, 0, {9, 8, 7, 0});
  c.data["image/png"] = {1, 2, 3};  // corrupt: the next type is tried
  auto read = clip::ReadImage(&c);
  ASSERT_TRUE(read);
  EXPECT_EQ(pixels(*read), (std::vector<uint8_t>{7, 8, 9, 255}));
}

TEST(FileLists, URIs) {
  EXPECT_EQ(clip::FileURI("/tmp/a"), "file:///tmp/a");
  // A missing leading slash is added, "?" is escaped so that it cannot start a query, and "é"
  // becomes two escapes because it is two bytes in UTF-8.
  EXPECT_EQ(clip::FileURI("tmp/a b?é"), "file:///tmp/a%20b%3F%C3%A9");
  EXPECT_EQ(clip::FileURI("/x/$&+,:;=@-_.~"), "file:///x/$&+,:;=@-_.~");

  // Kept are the empty host, "localhost" and an upper-case scheme. Skipped are the comment, the
  // http URI, the foreign host, the URI without an absolute path and the blank line.
  const std::string list = "# comment\r\nfile:///tmp/a\r\nhttp://host/x\r\nfile://localhost/tmp/b\r\n"
                           "file://other/tmp/c\r\nFILE:///tmp/d%20e\r\nfile:relative\r\n\r\n";
  EXPECT_EQ(clip::ParseURIList(std::vector<uint8_t>(list.begin(), list.end())),
            (std::vector<std::string>{"/tmp/a", "/tmp/b", "/tmp/d e"}));
  // One malformed escape voids the whole URI instead of being kept as literal text.
  EXPECT_FALSE(clip::FileURIPath("file:///bad%zz"));
  EXPECT_FALSE(clip::FileURIPath("file://"));

  const std::vector<std::string> paths = {"/tmp/a", "/tmp/b c"};
  // The URI list ends with CR LF, while the GNOME form has no line break after its last entry.
  EXPECT_EQ(clip::URIList(paths), "file:///tmp/a\r\nfile:///tmp/b%20c\r\n");
  EXPECT_EQ(clip::GnomeFiles(paths), "copy\nfile:///tmp/a\nfile:///tmp/b%20c");
}

TEST(FileLists, ReadingAndWriting) {
  // mkdtemp replaces the X characters in place, so the template must be a writable array.
  char tmpl[] = "/tmp/vorn-clip-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  fs::create_directory(dir + "/sub");

  memClipboard text;
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> want;
  };
  // Surrounding blanks and quotes are stripped, empty lines skipped and dots resolved, so
  // "/sub/../sub/." becomes "/sub". A single relative or missing path rejects the whole text,
  // valid lines included.
  const std::vector<Case> cases = {
      {"'" + dir + "'", std::vector<std::string>{dir}},
      {"  \"" + dir + "/sub/../sub/.\"\n\nfile://" + dir + "\n", std::vector<std::string>{dir + "/sub", dir}},
      {dir + "\nrelative/path", std::nullopt},
      {dir + "/missing", std::nullopt},
      {"   ", std::nullopt},
      {std::string(65537, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    text.text = c.text;
    EXPECT_EQ(clip::Files(&text), c.want) << c.text.substr(0, 60);
  }
  std::string many;
  // Every line names the same existing directory, so no line is wrong by itself.
  for (int i = 0; i < 65; i++) many += dir + "\n";
  text.text = many;
  EXPECT_FALSE(clip::Files(&text));  // a 65th path spoils the whole text

  multiClipboard multi;
  ASSERT_TRUE(clip::SetFiles(&multi, {dir, dir + "/sub"}));
  // Four items prove that the list went through SetItems, since SetData would leave one.
  EXPECT_EQ(multi.data.size(), 4u);
  EXPECT_TRUE(clip::HasFiles(&multi));
  EXPECT_EQ(clip::Files(&multi), (std::vector<std::string>{dir, dir + "/sub"}));
  const std::string joined = dir + "\n" + dir + "/sub";
  EXPECT_EQ(multi.data["text/plain"], pf::Bytes(joined.begin(), joined.end()));

  memClipboard single;
  // Without PNG bytes nothing is written, not even the paths.
  EXPECT_FALSE(clip::SetImagePNG(&single, {}, {dir}));
  EXPECT_TRUE(single.data.empty());
  // The two bytes are no valid PNG: the data is passed on without being decoded.
  ASSERT_TRUE(clip::SetImagePNG(&single, std::vector<uint8_t>{1, 2}, {dir}));
  EXPECT_EQ(single.data.size(), 1u);  // a plain writer takes the PNG item only
  EXPECT_EQ(single.text, dir);
  // Without paths only the image is offered, and it replaces the four items written before.
  ASSERT_TRUE(clip::SetImagePNG(&multi, std::vector<uint8_t>{1, 2}, {}));
  EXPECT_EQ(multi.data.size(), 1u);
  EXPECT_FALSE(clip::SetFiles(&multi, {}));
  EXPECT_FALSE(clip::SetFiles(nullptr, {dir}));
  EXPECT_FALSE(clip::Has(nullptr, "text/plain"));
  fs::remove_all(dir);
}
