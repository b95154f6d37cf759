// New drawings and PNGs from the command and the Create menu, and the initialisation of a
// drawing file of white space with its backup under .vorn, over a real project.
#include <sys/stat.h>

#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

// An empty err column expects success, "?" accepts any error, and other text must match exactly.
TEST(ArtBlankSource, SizesAndModesAsTheModelJudgesThem) {
  struct row {
    std::string_view w, h, mode, err;
  };
  // 2048 by 2048 is 4,194,304 pixels and passes, while 4096 by 1025 is 4,198,400 and fails on
  // area. 4097 by 1 is tiny in area, so it fails on the length of its side.
  const row rows[] = {
      {"2048", "2048", "rgba", ""},
      {" 32 ", "16", "  GrayScale ", ""},
      {"4096", "1025", "rgba", "art: document limit exceeded"},
      {"0", "8", "rgba", "art: document limit exceeded"},
      {"4097", "1", "rgba", "art: document limit exceeded"},
      {"8", "8", "rgb", "art: unsupported color mode \"rgb\""},
      {"eight", "8", "rgba", "?"},
  };
  for (const row& r : rows) {
    auto b = blankArtSource(r.w, r.h, r.mode);
    if (r.err.empty()) {
      ASSERT_TRUE(b) << r.w << " " << b.error().Text();
      // Decoding the returned text shows that it is a complete drawing file and not merely
      // non-empty.
      auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(b->data()), b->size()), {});
      ASSERT_TRUE(d);
      const art::Info info = (*d)->GetInfo();
      EXPECT_EQ(info.Frames.size(), 1u);
      // The untouched mode column is compared, so "  GrayScale " takes the second branch and must
      // have been normalized to "grayscale".
      EXPECT_EQ(info.Canvas.Mode, r.mode == "rgba" ? "rgba" : "grayscale");
    } else {
      ASSERT_FALSE(b) << r.w << "x" << r.h << " " << r.mode;
      if (r.err != "?") {
        EXPECT_EQ(b.error().Text(), r.err);
      }
    }
  }
}

// The letter case is kept and a dot in a folder name does not count, which the dialogs' extension
// checks depend on.
TEST(ArtPathExtension, FromTheLastDotOfTheLastElement) {
  EXPECT_EQ(artPathExtension("assets/hero.VNART"), ".VNART");
  EXPECT_EQ(artPathExtension("assets/folder.v1/hero"), "");
  EXPECT_EQ(artPathExtension("hero.png"), ".png");
}

class ArtCreate : public Project {};

TEST_F(ArtCreate, TheCommandCreatesAndOpensADrawingAtTheNextFreeName) {
  // Kept so that the refused overwrite below can be checked byte for byte.
  const std::string first = drawing(4, 4);
  put("assets/sprite.vnart", first);
  put("assets/sprite 2.vnart", drawing(4, 4));
  ASSERT_TRUE(commands->Get("asset.new_art").second);
  EXPECT_TRUE(commands->Enabled("asset.new_art"));
  ASSERT_TRUE(commands->Run("asset.new_art"));
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  // Two names are taken, so the proposal is number 3. The mode is offered by its label "RGBA", not
  // by its internal name.
  EXPECT_EQ(qs[0].Values, (std::vector<std::string>{"assets/sprite 3.vnart", "32", "32", "RGBA"}));
  // The colour mode is picked from a list, not typed; the label picked names the mode.
  ASSERT_EQ(qs[0].Choices.size(), 4u);
  EXPECT_TRUE(qs[0].Choices[0].empty());
  EXPECT_EQ(qs[0].Choices[3], (std::vector<std::string>{"RGBA", "Grayscale", "Indexed"}));
  // The lowercase "indexed" is no label, so it passes through as typed and is a valid mode. The
  // existing path is therefore the only reason for the refusal.
  qs[0].Submit({"assets/sprite.vnart", "16", "8", "indexed"});
  EXPECT_NE(lastNotice(), "") << "an existing file is refused by the creation service";
  EXPECT_EQ(get("assets/sprite.vnart"), first);
  // TakeQuestions removed the question from the editor, so it is asked again before answer replies
  // to it.
  ed.Ask(qs[0]);
  // This time the mode is given as a label, and the check on the canvas mode below shows that it
  // was mapped back to "indexed".
  answer(0, {"assets/sprite 3.vnart", "16", "8", "Indexed"});
  ASSERT_TRUE(exists("assets/sprite 3.vnart"));
  EXPECT_TRUE(exists("assets/sprite 3.vnart.meta"));
  const AssetID id = idOf("assets/sprite 3.vnart");
  ASSERT_FALSE(id.IsZero());
  AssetDocument* d = docs->AssetDoc(id);
  ASSERT_NE(d, nullptr) << "the new drawing is open";
  // The model is read from the open document's binding, so this also proves that opening the file
  // bound it for editing.
  auto m = vorn::editor::core::artedit::FromBinding(*d);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Session->Document->GetInfo().Canvas.Width, 16);
  EXPECT_EQ(m->Session->Document->GetInfo().Canvas.Mode, "indexed");
}

TEST_F(ArtCreate, SubmittedAnswersAreJudgedBeforeAnythingIsWritten) {
  struct row {
    std::vector<std::string> values;
    std::string notice;
  };
  // The rows cover an upper-case extension, a dot that belongs to a folder, an unknown mode and a
  // path that leaves the project. The last has no expected text; it must just raise some notice.
  const row art[] = {
      {{"assets/hero.VNART", "8", "8", "rgba"}, "art: source must use .vnart"},
      {{"assets/folder.v1/hero", "8", "8", "rgba"}, "art: source must use .vnart"},
      {{"assets/hero.vnart", "8", "8", "rgb"}, "art: unsupported color mode \"rgb\""},
      {{"../outside.vnart", "8", "8", "rgba"}, ""},
  };
  for (const row& r : art) {
    ASSERT_TRUE(askNewArt(&ed, "assets"));
    // Counting first proves that this answer raised a notice, since lastNotice alone could return
    // one from an earlier row.
    const size_t before = ed.Notices().size();
    answer(0, r.values);
    ASSERT_GT(ed.Notices().size(), before) << r.values[0];
    if (!r.notice.empty()) {
      EXPECT_EQ(lastNotice(), r.notice);
    }
  }
  EXPECT_FALSE(exists("assets/hero.vnart"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "outside.vnart"));
  // Three answers for a question of four do nothing.
  ASSERT_TRUE(askNewArt(&ed, "assets"));
  // Here the count must stay the same: a reply of the wrong length is ignored, not reported.
  const size_t before = ed.Notices().size();
  answer(0, {"assets/x.vnart", "8", "8"});
  EXPECT_EQ(ed.Notices().size(), before);
  EXPECT_FALSE(exists("assets/x.vnart"));
}

TEST_F(ArtCreate, TheCreateMenuOffersBothEntriesAndABlankPNGIsTransparent) {
  const auto& all = ed.CreateActions->All();
  ASSERT_GE(all.size(), 2u);
  // Positions are counted from the end because other actions may be registered earlier. The order
  // follows registerArtCreate, which adds the drawing before the PNG.
  EXPECT_EQ(all[all.size() - 2].Key, "render2d.pixel_art");
  EXPECT_EQ(all.back().Key, "render2d.png");
  std::filesystem::create_directories(root + "/assets/ui");
  ASSERT_TRUE(all.back().RunInFolder("assets/ui"));
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values[0], "assets/ui/image.png");
  // The upper-case extension is accepted and the file keeps the name exactly as typed.
  qs[0].Submit({"assets/ui/dot.PNG", "1", "1"});
  ASSERT_TRUE(exists("assets/ui/dot.PNG")) << lastNotice();
  const std::string png = get("assets/ui/dot.PNG");
  auto img = art::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width, 1);
  // In a 1 by 1 image with four bytes per pixel, index 3 is the alpha of the only pixel.
  EXPECT_EQ(img->Pix[3], 0) << "fully transparent";
  // Without a pipeline neither question is asked.
  ctxns::Editor bare;
  // This failure comes back as a status, not a notice, because it happens before a question
  // exists.
  EXPECT_EQ(askNewArt(&bare, "assets").error().Text(), "art: project asset services are unavailable");
  EXPECT_EQ(askNewPNG(&bare, "assets").error().Text(), "image: project asset services are unavailable");
}

class ArtBlankInit : public Project {
 protected:
  // One file for each case: white space that needs a backup, zero bytes that need none, and text
  // that is not blank at all.
  void seed() override {
    put("assets/blank.vnart", "\n\n");
    put("assets/zero.vnart", "");
    put("assets/letter.vnart", "  x\n");
  }
  // Repeats the naming scheme of backupBlankArt, where the first backup has no number. The two
  // must change together.
  std::string backupName(const std::string& rel, int n = 1) {
    const std::string base = ".vorn/art-blank-" + idOf(rel).String();
    return n == 1 ? base + ".original" : base + "-" + std::to_string(n) + ".original";
  }
};

// Follows the whole path: the panel recognises the blank file, the answer saves the old text, and
// the panel and the disk both end up with the new drawing.
TEST_F(ArtBlankInit, AFileOfLineFeedsIsBackedUpThenReplacedByTheNewDrawing) {
  auto p = openPanel("assets/blank.vnart");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->empty);
  EXPECT_EQ(p->blankBefore, "\n\n");
  EXPECT_NE(frame(*p).find("Initialize empty drawing"), std::string::npos);
  p->askInitializeEmpty();
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  // The message depends on blankBefore: two line feeds would be lost, so a backup is announced.
  EXPECT_EQ(qs[0].Message, "The original text will be backed up in .vorn.");
  qs[0].Submit({"8", "4", "rgba"});
  const std::string name = backupName("assets/blank.vnart");
  ASSERT_TRUE(exists(name)) << lastNotice();
  EXPECT_EQ(get(name), "\n\n");
  struct stat st{};
  ASSERT_EQ(::stat((root + "/" + name).c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lastNotice(), "Original text saved at " + name);
  ASSERT_TRUE(p->model);
  EXPECT_FALSE(p->empty);
  EXPECT_EQ(p->model->Session->Document->GetInfo().Canvas.Width, 8);
  // The two get calls return separate temporaries. Both live until the end of the full expression,
  // so the span is valid while Decode runs.
  auto disk = art::Decode(std::span(reinterpret_cast<const uint8_t*>(get("assets/blank.vnart").data()),
                                    get("assets/blank.vnart").size()),
                          {});
  EXPECT_TRUE(disk) << "the source now holds the drawing";
}

TEST_F(ArtBlankInit, AZeroByteFileAsksPlainlyAndWritesNoBackup) {
  auto p = openPanel("assets/zero.vnart");
  ASSERT_TRUE(p && p->empty);
  p->askInitializeEmpty();
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Message, "Create a drawing in this blank file?");
  // The proposed answers are sent back unchanged, so the label "RGBA" must also be accepted as a
  // mode.
  qs[0].Submit(qs[0].Values);
  EXPECT_TRUE(p->model) << lastNotice();
  // With no original text the backup function returns an empty name, which also suppresses the
  // notice about a saved copy.
  EXPECT_FALSE(exists(backupName("assets/zero.vnart")));
  EXPECT_EQ(lastNotice().find("Original text saved"), std::string::npos);
}

TEST_F(ArtBlankInit, OnlyWhiteSpaceUpToTheLimitCountsAsBlank) {
  auto p = openPanel("assets/letter.vnart");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->empty);
  EXPECT_TRUE(p->err);
  // The limit is inclusive: 4096 blanks still count as blank and 4097 do not.
  EXPECT_TRUE(artBlankSource(std::string(4096, ' ')));
  EXPECT_FALSE(artBlankSource(std::string(4097, ' ')));
  EXPECT_TRUE(artBlankSource(" \t\r\n"));
}

TEST_F(ArtBlankInit, ABackupTakesTheNextFreeNumberAndNeverOverwrites) {
  auto p = openPanel("assets/blank.vnart");
  ASSERT_TRUE(p && p->empty);
  // With the first two names taken, the direct call below must choose number 3 and leave both
  // files as they were.
  put(backupName("assets/blank.vnart"), "one");
  put(backupName("assets/blank.vnart", 2), "two");
  auto name = backupBlankArt(ed, *p->doc, "\n\n");
  ASSERT_TRUE(name) << name.error().Text();
  EXPECT_EQ(*name, backupName("assets/blank.vnart", 3));
  EXPECT_EQ(get(backupName("assets/blank.vnart")), "one");
  // The call above created number 3, so filling 4 to 1000 leaves no free name and the next attempt
  // must fail before it touches the source.
  for (int n = 4; n <= 1000; ++n) put(backupName("assets/blank.vnart", n), "x");
  p->askInitializeEmpty();
  answer(0, {"8", "8", "rgba"});
  EXPECT_EQ(lastNotice(), "art: no available backup name");
  EXPECT_EQ(get("assets/blank.vnart"), "\n\n") << "the source stays untouched";
}

TEST_F(ArtBlankInit, StaleAnswersAndAnUnsafeVornFolderChangeNothing) {
  auto p = openPanel("assets/blank.vnart");
  ASSERT_TRUE(p && p->empty);
  // Edited elsewhere between the question and the answer.
  p->askInitializeEmpty();
  // The file is still blank, but it differs from the text captured with the question, which is
  // enough to refuse the answer.
  put("assets/blank.vnart", "\n\n\n");
  answer(0, {"8", "8", "rgba"});
  EXPECT_EQ(lastNotice(), "art: source changed before initialization");
  EXPECT_EQ(get("assets/blank.vnart"), "\n\n\n");
  // Restores the captured text, so that the next refusal can come only from the linked folder.
  put("assets/blank.vnart", "\n\n");
  // A .vorn that is a link to a folder.
  std::filesystem::remove_all(root + "/.vorn");
  std::filesystem::create_directories(tmp / "elsewhere");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", root + "/.vorn");
  p->askInitializeEmpty();
  answer(0, {"8", "8", "rgba"});
  EXPECT_EQ(lastNotice(), "art: cannot safely access the project's .vorn directory");
  EXPECT_EQ(get("assets/blank.vnart"), "\n\n");
  // Shows that the backup was not written through the link.
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "elsewhere"));
  // Closed before the answer.
  p->askInitializeEmpty();
  // The test still holds the panel, so the weak pointer locks and the refusal comes from the
  // document lookup.
  ASSERT_TRUE(docs->CloseAsset(p->asset, true));
  answer(0, {"8", "8", "rgba"});
  EXPECT_EQ(lastNotice(), "art: project or document changed before initialization");
  EXPECT_EQ(get("assets/blank.vnart"), "\n\n");
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
