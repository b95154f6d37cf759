// Files dropped from outside the project: copied or converted into a source folder with
// fresh names, scanned and imported; what no importer takes is passed over.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::asset::pipeline {
namespace {

using pipetest::Project;

// Takes pictures by the extensions it is given; its artifact is the source's bytes.
class PictureImporter final : public Importer {
 public:
  // The extensions decide the route under test: with ".png" among them ImportExternal converts
  // pictures, without it they are copied or skipped.
  explicit PictureImporter(std::vector<std::string> exts) : exts_(std::move(exts)) {}
  ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return exts_; }
  std::string ID() const override { return "picture"; }
  int64_t Version() const override { return 1; }
  core::errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override {
    auto r = std::make_shared<Result>();
    r->Kind = "texture";
    // Passing the source through unchanged keeps the importer from failing on any picture content.
    r->Artifacts.push_back(Produced{.Kind = "texture", .Name = "", .Data = ctx.Source});
    return r;
  }

 private:
  std::vector<std::string> exts_;
};

// A 4 by 2 JPEG of one colour, written by the test.
void writeJPEG(const std::filesystem::path& p) {
  // Three bytes per pixel: 4 * 2 * 3 = 24.
  std::vector<uint8_t> px(4 * 2 * 3, 200);
  // A fatal assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  ASSERT_NE(stbi_write_jpg(p.c_str(), 4, 2, 3, px.data(), 90), 0);
}

// A 1 by 1 red GIF.
void writeGIF(const std::filesystem::path& p) {
  static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
                                      ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Gives an empty string for no error, so a table can compare success and failure alike.
std::string msgOf(const core::errs::Error& e) { return e ? e.Text() : ""; }

// A project with a picture importer and a separate folder that plays the outside world. Members
// are destroyed in reverse order, so the pipeline goes before the folders it works in.
struct Dropped {
  Project proj;
  vfs::testing::TempDir outside;
  std::shared_ptr<Pipeline> pipe;
  explicit Dropped(std::vector<std::string> pictureExts) {
    // Registered before the pipeline is opened, so the importer is there from its first use.
    EXPECT_TRUE(proj.reg->Register(std::make_shared<PictureImporter>(std::move(pictureExts))));
    std::filesystem::create_directories(proj.dir / "assets");
    pipe = proj.Open();
  }
  std::string at(const char* name) const { return outside / name; }
};

TEST(ImportExternal, PicturesBecomePNGWithFreshNamesAndAreImported) {
  Dropped d({".png"});
  ASSERT_NO_FATAL_FAILURE(writeJPEG(d.outside / "Photo.JPG"));
  ASSERT_NO_FATAL_FAILURE(writeGIF(d.outside / "dot.gif"));
  // The picture importer does not list .txt, yet this file is expected to be imported below, so
  // the project's registry takes it by other means and it keeps its name.
  std::ofstream(d.outside / "notes.txt") << "hello";

  auto [ids, batch, err] = d.pipe->ImportExternal({d.at("Photo.JPG"), d.at("dot.gif"), d.at("notes.txt")}, "assets");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->Failed.empty());
  // The extension was matched in lower case, but the name is cut from the original, hence "Photo"
  // and not "photo".
  EXPECT_EQ(d.pipe->PathOf(ids[0]).first, "assets/Photo.png");  // the base keeps its case
  EXPECT_EQ(d.pipe->PathOf(ids[1]).first, "assets/dot.png");
  EXPECT_EQ(d.pipe->PathOf(ids[2]).first, "assets/notes.txt");
  int w = 0, h = 0, n = 0;
  const std::string png = d.proj.Read("assets/Photo.png");
  // The signature shows that the bytes were converted and the file not merely renamed.
  ASSERT_TRUE(png.starts_with("\x89PNG"));
  // The size alone is of interest, so the pixels are freed at once; freeing null is harmless, and
  // a failed decode shows up in the sizes below.
  stbi_image_free(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &w, &h, &n, 4));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_TRUE(d.proj.Exists("assets/Photo.png.meta"));

  // The same drop again: new names beside the first ones.
  auto [again, b2, e2] = d.pipe->ImportExternal({d.at("Photo.JPG")}, "assets/pics");
  ASSERT_FALSE(e2) << e2.Text();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(d.pipe->PathOf(again[0]).first, "assets/pics/Photo.png");
  auto [third, b3, e3] = d.pipe->ImportExternal({d.at("Photo.JPG")}, "assets/pics");
  ASSERT_EQ(third.size(), 1u);
  // "Photo.png" was taken in this folder by the drop before, so the next free name gets a number.
  // The file of the same name directly in assets does not count, as the folder differs.
  EXPECT_EQ(d.pipe->PathOf(third[0]).first, "assets/pics/Photo 2.png");
}

// No importer takes .png here, so conversion is off and the outcome depends on whether .jpg itself
// is taken.
TEST(ImportExternal, WithoutPNGImportAPictureIsCopiedWhenTakenElseSkipped) {
  struct tc {
    const char* name;
    std::vector<std::string> exts;
    bool copied;
  };
  for (const tc& c : {tc{"taken as it is", {".jpg"}, true}, tc{"taken by nobody", {".bmp"}, false}}) {
    SCOPED_TRACE(c.name);
    // A new project for each row, so that the importer and files of one do not carry over to the
    // next.
    Dropped d(c.exts);
    ASSERT_NO_FATAL_FAILURE(writeJPEG(d.outside / "cat.jpg"));
    auto [ids, batch, err] = d.pipe->ImportExternal({d.at("cat.jpg")}, "assets");
    if (c.copied) {
      ASSERT_FALSE(err) << err.Text();
      ASSERT_EQ(ids.size(), 1u);
      EXPECT_EQ(d.pipe->PathOf(ids[0]).first, "assets/cat.jpg");
      std::ifstream src(d.outside / "cat.jpg", std::ios::binary);
      // Compared byte for byte: a picture taken as it is must not be decoded and written again.
      EXPECT_EQ(d.proj.Read("assets/cat.jpg"), std::string(std::istreambuf_iterator<char>(src), {}));
    } else {
      EXPECT_EQ(msgOf(err), "asset.import_failed: none of the dropped files can be imported files=cat.jpg");
      EXPECT_TRUE(ids.empty());
    }
  }
}

TEST(ImportExternal, RefusalsComeBeforeAnythingIsWritten) {
  Dropped d({".png"});
  // A folder is skipped by the file type check and song.xyz for want of an importer; both end up
  // in the same list.
  std::filesystem::create_directories(d.outside / "folder");
  std::ofstream(d.outside / "song.xyz") << "la";
  struct tc {
    const char* dst;
    std::vector<std::string> files;
    std::string want;
  };
  // The first row passes the folder check and fails for lack of files, naming them in the order
  // dropped. The others fail at the folder check, and their messages show the cleaned path, so
  // "assets/../docs" appears as "docs".
  for (const tc& c : {
           tc{"assets/new", {d.at("folder"), d.at("song.xyz")},
              "asset.import_failed: none of the dropped files can be imported files=folder, song.xyz"},
           tc{".", {d.at("song.xyz")}, "vfs.bad_path: files can only be imported into assets or scenes path=."},
           tc{"../elsewhere", {d.at("song.xyz")},
              "vfs.bad_path: files can only be imported into assets or scenes path=../elsewhere"},
           tc{"assets/../docs", {d.at("song.xyz")},
              "vfs.bad_path: files can only be imported into assets or scenes path=docs"},
       }) {
    SCOPED_TRACE(c.dst);
    auto [ids, batch, err] = d.pipe->ImportExternal(c.files, c.dst);
    EXPECT_EQ(msgOf(err), c.want);
    EXPECT_TRUE(ids.empty());
    // No batch at all, as opposed to an empty one: each row returns before the import step.
    EXPECT_FALSE(batch);
  }
  // The destination folder of a drop that imports nothing stays; nothing escaped the roots.
  EXPECT_TRUE(std::filesystem::is_directory(d.proj.dir / "assets/new"));
  // The folder check comes before the folder is created, so a refused destination must leave
  // nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(d.proj.dir / "docs"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.proj.dir.path()).parent_path() / "elsewhere"));
}

}  // namespace
}  // namespace vorn::asset::pipeline
