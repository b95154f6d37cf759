// Aseprite files made into new drawings over a real project: typed through the command or
// dropped on a folder, lossy conversions waiting for "Import Anyway", the input read again
// before writing, and nothing written on Cancel.
#include <filesystem>

#include "vorn/art/aseprite_fixture_test.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

// A 4 × 4 file of one layer and one cel; lossy adds a user-data chunk the importer skips.
std::string asepriteFixture(bool lossy) {
  // The cel's 64 bytes are 4 × 4 pixels of four bytes each.
  art::testing::AseFile f;
  art::testing::AseFrame fr;
  fr.chunks.push_back(art::testing::AseLayer(3, 0, 0, "Ink"));
  fr.chunks.push_back(art::testing::AseRawCel(0, 0, 0, 4, 4, std::vector<uint8_t>(64, 0x80)));
  // This chunk makes the importer leave a "metadata-skipped" note, which is enough to bring up the
  // loss question.
  if (lossy) fr.chunks.push_back(art::testing::AseChunk{0x2020, {0, 0, 0, 0}});
  f.frames.push_back(fr);
  const auto b = f.bytes();
  return std::string(b.begin(), b.end());
}

// Inputs are written to a folder of their own while projectFiles counts below the project's
// assets, so a changed count means the import itself wrote something.
class ArtAsepriteImport : public Project {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the input folder is created under its tmp.
    Project::SetUp();
    outside = tmp / "outside";
    std::filesystem::create_directories(outside);
  }
  void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  // The pointer leads into the editor's own list and holds only while no further import is
  // registered.
  const ctxns::ExternalFileImport* dropImport() const {
    for (const auto& i : ed.ExternalFileImports)
      if (i.Key == "render2d.aseprite") return &i;
    return nullptr;
  }
  // Counts regular files at any depth, .meta files included, so a stray .meta without its drawing
  // would show as well.
  size_t projectFiles() const {
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root + "/assets");
         it != std::filesystem::recursive_directory_iterator(); ++it)
      n += it->is_regular_file() ? 1 : 0;
    return n;
  }
  std::string outside;
};

TEST_F(ArtAsepriteImport, TheCommandImportsALosslessFileAtOnceAndOpensIt) {
  // The upper-case extension shows that the input's type is matched in any letter case.
  write(outside + "/Sprite.ASE", asepriteFixture(false));
  ASSERT_TRUE(commands->Get("asset.import_aseprite").second);
  ASSERT_TRUE(commands->Run("asset.import_aseprite"));
  // The question is taken out of the editor and kept, so its Submit can be called repeatedly with
  // different values.
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values, (std::vector<std::string>{"", "assets/imported.vnart"}));
  // Refusals before anything is read.
  qs[0].Submit({outside + "/Sprite.png", "assets/imported.vnart"});
  EXPECT_EQ(lastNotice(), "The input file must use .ase or .aseprite.");
  // The target's extension, unlike the input's, has to match in case.
  qs[0].Submit({outside + "/Sprite.ASE", "assets/imported.VNART"});
  EXPECT_EQ(lastNotice(), "The new source must use .vnart.");
  // The blanks around the path have to be trimmed before the leading "/" is looked for, or the
  // path would be taken as relative to the project.
  qs[0].Submit({" " + outside + "/Sprite.ASE ", "assets/imported.vnart"});
  ASSERT_TRUE(exists("assets/imported.vnart")) << lastNotice();
  const AssetID id = idOf("assets/imported.vnart");
  ASSERT_FALSE(id.IsZero());
  EXPECT_NE(docs->AssetDoc(id), nullptr) << "opened";
  // A relative input is read from the project root.
  put("art/hero.aseprite", asepriteFixture(false));
  qs[0].Submit({"art/hero.aseprite", "assets/hero.vnart"});
  EXPECT_TRUE(exists("assets/hero.vnart")) << lastNotice();
}

TEST_F(ArtAsepriteImport, LostMetadataWaitsForImportAnywayAndCancelChangesNothing) {
  const std::string input = outside + "/lossy.aseprite";
  write(input, asepriteFixture(true));
  const size_t before = projectFiles();
  ASSERT_TRUE(commands->Run("asset.import_aseprite"));
  // Submitting the typed values queues the second question, the one about the loss, which is then
  // taken out below.
  answer(0, {input, "assets/lossy.vnart"});
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Import diagnostics");
  EXPECT_NE(qs[0].Message.find("metadata-skipped (frame 1, chunk 0x2020): Metadata in this chunk is not imported."),
            std::string::npos)
      << qs[0].Message;
  EXPECT_EQ(qs[0].Buttons[0], "Import Anyway");
  // Index 1 is Cancel.
  qs[0].Then(1);
  EXPECT_EQ(projectFiles(), before) << "Cancel writes nothing";
  // The input changed while the question was open.
  write(input, asepriteFixture(true) + "x");
  // The extra byte alone has to stop the commit, since the input is compared with the bytes that
  // were converted.
  qs[0].Then(0);
  EXPECT_EQ(lastNotice(), "The Aseprite source changed before import completed.");
  EXPECT_EQ(projectFiles(), before);
  // With the original contents back, the same question succeeds: the refused attempt has used
  // nothing up.
  write(input, asepriteFixture(true));
  qs[0].Then(0);
  EXPECT_TRUE(exists("assets/lossy.vnart")) << lastNotice();
}

TEST_F(ArtAsepriteImport, DroppedFilesTakeTheFolderAndTheirOwnName) {
  const auto* imp = dropImport();
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->Extensions, (std::vector<std::string>{".ase", ".aseprite"}));
  std::filesystem::create_directories(root + "/assets/chars");
  // Takes the name the dropped file would get, so the import has to move on to "hero 2.vnart".
  put("assets/chars/hero.vnart", drawing(2, 2));
  write(outside + "/hero.aseprite", asepriteFixture(false));
  auto r = imp->Import(outside + "/hero.aseprite", "assets/chars");
  ASSERT_FALSE(r.Err) << r.Err.Text();
  EXPECT_FALSE(r.Pending);
  // The id is already in the result, as a lossless drop is written before Import returns.
  EXPECT_EQ(r.ID, idOf("assets/chars/hero 2.vnart"));
  // A lossy one is pending until confirmed, then opens with a notice.
  write(outside + "/lossy.ase", asepriteFixture(true));
  r = imp->Import(outside + "/lossy.ase", "assets/chars");
  EXPECT_TRUE(r.Pending);
  EXPECT_TRUE(r.ID.IsZero());
  EXPECT_FALSE(exists("assets/chars/lossy.vnart"));
  // Button 0 is "Import Anyway"; the drawing is written only now, and the closure opens it and
  // sends the notice.
  answer(0);
  EXPECT_EQ(lastNotice(), "Created editable copy: assets/chars/lossy.vnart");
  EXPECT_NE(docs->AssetDoc(idOf("assets/chars/lossy.vnart")), nullptr);
  // Not a regular file.
  r = imp->Import(outside, "assets/chars");
  // The input is a folder, so this also checks that the pipeline's refusal is still recognised and
  // replaced by the translated text.
  EXPECT_EQ(r.Err.Text(), "The input must be a regular Aseprite file within the import size limit.");
}

TEST(AsepriteDiagnostics, OneLinePerNoteWithTranslatedTexts) {
  // The known code replaces "raw" by its translated text, while the unknown one keeps "as is".
  // Frames 0 and 2 read as 1 and 3.
  const std::vector<art::ImportDiagnostic> notes{{"tag-repeat", 0, 0x2018, "raw"}, {"other", 2, 0, "as is"}};
  EXPECT_EQ(asepriteDiagnostics(notes),
            "tag-repeat (frame 1, chunk 0x2018): A finite tag repeat count is not retained; the imported tag loops.\n"
            "other (frame 3, chunk 0x0): as is");
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
