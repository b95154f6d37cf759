/*
 * Checks captures from the name rules up to the finished file on disk. The name and encoding tests
 * call their functions directly, while the saving tests work in a temporary project folder made
 * afresh for each test. Images are compared by decoding the PNG again, so the checks rest on size
 * and pixels and not on how the data was compressed. The failure cases check the error code and,
 * where it matters, that nothing was written.
 */
#include "vorn/editor/core/capture/capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <sys/stat.h>

#include "vorn/platform/clip/clip.hpp"

namespace vorn::editor::core::capture {
namespace {

namespace fs = std::filesystem;

TEST(CaptureNames, SafeNameReplacesWhatFileNamesCannotHold) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"level1.vnscene", "level1.vnscene"},      // the extension stays
      {"  my level\t", "my-level"},              // trimmed, inner space replaced
      {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
      {std::string("x\x01y\x7fz"), "x-y-z"},     // control characters
      {"", "scene"},
      {" \t\n ", "scene"},
      {"/", "-"},                                // replaced, not empty
      {"ünïcode", "ünïcode"},                    // bytes above 0x7f are kept
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.in), c.want) << "name '" << c.in << "'";
}

TEST(CaptureNames, FileNameStampsTheLocalTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // Months count from 0, so 2 is March and appears as 03 in the stamp.
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 7;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time and FileName converts back to local time, so the
  // expected text is the same in any time zone.
  const std::time_t t = std::mktime(&tm);
  EXPECT_EQ(FileName("level1.vnscene", t), "level1.vnscene-20260304-050607.png");
  EXPECT_EQ(FileName("my scene/a", t), "my-scene-a-20260304-050607.png");
}

TEST(CaptureEncode, SizeAndBufferErrors) {
  // 16 bytes, exactly enough for 2 × 2 pixels, so the case with 15 bytes is one short.
  const std::vector<uint8_t> px(2 * 2 * 4, 0xff);
  const struct {
    int64_t w, h;
    // In the last case 2^40 × 2^40 × 4 wraps to 0 in 64 bits and would pass a plain comparison
    // with the buffer size; the limit on each side must reject it first.
    size_t bytes;
  } bad[] = {{0, 2, 16}, {2, 0, 16}, {-1, 2, 16}, {2, 2, 15}, {2, 2, 0}, {int64_t(1) << 40, int64_t(1) << 40, 16}};
  for (const auto& b : bad) {
    auto png = Encode(b.w, b.h, std::span(px).first(b.bytes), false);
    ASSERT_FALSE(png) << b.w << "x" << b.h << " with " << b.bytes << " bytes";
    EXPECT_TRUE(vorn::core::errs::Has(png.error(), "editor.command"));
    EXPECT_NE(png.error().Text().find("the capture is empty"), std::string::npos) << png.error().Text();
  }
}

TEST(CaptureEncode, RowsKeepTheirOrderUnlessFlipped) {
  // A red row above a green one, alpha not premultiplied.
  const std::vector<uint8_t> px = {255, 0, 0, 128, 0, 255, 0, 255};
  for (bool flip : {false, true}) {
    auto png = Encode(1, 2, px, flip);
    ASSERT_TRUE(png) << png.error().Text();
    auto img = vorn::platform::clip::DecodeImage(*png);
    ASSERT_TRUE(img) << img.error().Text();
    ASSERT_EQ(img->Width(), 1);
    ASSERT_EQ(img->Height(), 2);
    const auto got = img->Pix();
    // The image is one pixel wide, so a row is 4 bytes and the split at 4 separates the two rows.
    const std::vector<uint8_t> top(got.begin(), got.begin() + 4), bottom(got.begin() + 4, got.end());
    const std::vector<uint8_t> red = {255, 0, 0, 128}, green = {0, 255, 0, 255};
    EXPECT_EQ(top, flip ? green : red) << "flip " << flip;
    EXPECT_EQ(bottom, flip ? red : green) << "flip " << flip;
  }
}

// Gives each test its own project root and removes it afterwards, along with whatever the test
// saved there.
class CaptureSave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-capture-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so root_ is taken from it only after
    // the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // The error-code overloads keep cleanup from throwing. Owner permissions are added to the root
    // first, so that its entries can be removed.
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // Iterating throws when the captures folder does not exist, so call it only after a successful
  // Save.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / ".vorn" / "captures")) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path root_;
  // 24 bytes, the exact size of a 3 × 2 image.
  const std::vector<uint8_t> px_ = std::vector<uint8_t>(3 * 2 * 4, 0x40);
};

TEST_F(CaptureSave, WritesOnePNGIntoANewFolder) {
  // Under this mask mkdir alone would make the folders 0700, so 0755 can only come from the
  // explicit chmod. The mask belongs to the whole process and is put back before the first
  // assertion, which could leave the test early.
  const mode_t old = ::umask(077);  // the folder's mode must not depend on the mask
  auto rel = Save(root_.string(), " level 1.vnscene", 3, 2, px_, false, std::time(nullptr));
  ::umask(old);
  ASSERT_TRUE(rel) << rel.error().Text();
  // The leading space is trimmed and the inner one becomes "-". The stamp is not compared, as it
  // depends on when the test runs.
  EXPECT_EQ(rel->rfind(".vorn/captures/level-1.vnscene-", 0), 0u) << *rel;
  EXPECT_TRUE(rel->ends_with(".png")) << *rel;
  for (const fs::path& dir : {root_ / ".vorn", root_ / ".vorn" / "captures"}) {
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask 0777 drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u) << dir;
  }
  // Only the capture itself: no temporary file is left beside it.
  EXPECT_EQ(folder(), std::vector<std::string>{fs::path(*rel).filename().string()});
  std::ifstream in(root_ / *rel, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto img = vorn::platform::clip::DecodeImage(bytes);
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(img->Width(), 3);
  EXPECT_EQ(img->Height(), 2);
  EXPECT_TRUE(std::equal(px_.begin(), px_.end(), img->Pix().begin()));
}

TEST_F(CaptureSave, ReplacesACaptureOfTheSameSecondWhole) {
  // Both saves use this one time, so they produce the same file name.
  const std::time_t t = std::time(nullptr);
  ASSERT_TRUE(Save(root_.string(), "s", 3, 2, px_, false, t));
  // The second image has another size, so a decoded width of 2 shows that the new content replaced
  // the old.
  std::vector<uint8_t> other(2 * 1 * 4, 0x90);
  auto rel = Save(root_.string(), "s", 2, 1, other, false, t);
  ASSERT_TRUE(rel) << rel.error().Text();
  EXPECT_EQ(folder().size(), 1u);
  std::ifstream in(root_ / *rel, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto img = vorn::platform::clip::DecodeImage(bytes);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 2);
}

TEST_F(CaptureSave, FolderErrors) {
  // ".vorn" is a file: the folder cannot be made.
  { std::ofstream(root_ / ".vorn") << "x"; }
  // mkdir reports that ".vorn" exists, and the directory check that follows then rejects the plain
  // file.
  auto rel = Save(root_.string(), "s", 3, 2, px_, false, std::time(nullptr));
  ASSERT_FALSE(rel);
  EXPECT_TRUE(vorn::core::errs::Has(rel.error(), "editor.document"));
  EXPECT_NE(rel.error().Text().find("cannot create the captures folder"), std::string::npos) << rel.error().Text();
}

TEST_F(CaptureSave, WithoutAProjectFolderNothingIsWritten) {
  // Size and pixels are valid here, so the refusal can only come from the empty root.
  auto rel = Save("", "s", 3, 2, px_, false, std::time(nullptr));
  ASSERT_FALSE(rel);
  EXPECT_TRUE(vorn::core::errs::Has(rel.error(), "editor.command"));
  EXPECT_NE(rel.error().Text().find("no project is open"), std::string::npos) << rel.error().Text();
}

TEST_F(CaptureSave, EmptyCaptureWritesNothing) {
  // 3 × 2 pixels need 24 bytes and none are given. Encoding fails before the folders are made, so
  // not even ".vorn" may appear.
  auto rel = Save(root_.string(), "s", 3, 2, {}, false, std::time(nullptr));
  ASSERT_FALSE(rel);
  EXPECT_TRUE(vorn::core::errs::Has(rel.error(), "editor.command"));
  EXPECT_FALSE(fs::exists(root_ / ".vorn"));
}

}  // namespace
}  // namespace vorn::editor::core::capture
