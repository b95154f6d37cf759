/*
 * Runs the asset undo log, the two scene prompts and the all-or-nothing creation of sources
 * against a real temporary project on disk. Results are judged from three sides: the files that
 * exist, the IDs the pipeline reports for them, and what the log says can be undone or redone.
 * Files put in place by hand need a reopen() before a move can name them, since their IDs come
 * from the pipeline. Within a test the steps build on each other, so changing one shifts the paths
 * and counts expected later.
 */
#include <gtest/gtest.h>

#include "vorn/asset/meta.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"

namespace {

namespace ops = vorn::editor::core::assetops;
using assetops_fixture::Project;
using edit_fixture::MsgOf;
using vorn::core::ids::AssetID;

using UndoLog = Project;

// Leaves Created and Dir untouched, so the log treats the operation as the move of a single file.
ops::FileOp move(const AssetID& id, std::string from, std::string to) {
  ops::FileOp op;
  op.ID = id;
  op.From = std::move(from);
  op.To = std::move(to);
  return op;
}

TEST_F(UndoLog, CreateMoveUndoRedoKeepsTheIdentity) {
  ops::Ops log;
  auto [id, err] = log.CreateFile(ed_, "assets/a.txt", "hello");
  ASSERT_FALSE(err) << err.Text();
  // The folder assets/sub does not exist yet; the move has to make it.
  ASSERT_TRUE(log.Apply(ed_, {move(id, "assets/a.txt", "assets/sub/b.txt")}));
  EXPECT_TRUE(exists("assets/sub/b.txt"));
  // One group comes from the creation and one from the move, so two undos lead back to an empty
  // project.
  EXPECT_EQ(log.UndoCount(), 2u);

  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_TRUE(exists("assets/a.txt"));
  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_FALSE(exists("assets/a.txt"));
  EXPECT_FALSE(exists("assets/a.txt.meta"));
  EXPECT_FALSE(log.CanUndo());
  EXPECT_TRUE(log.Undo(ed_)) << "an empty log does nothing";

  ASSERT_TRUE(log.Redo(ed_));
  // The ID returns because redo writes the recorded .meta back before the scan, which leaves no
  // reason to assign a new one.
  EXPECT_EQ(this->id("assets/a.txt"), id) << "a redone creation keeps its identity";
  EXPECT_TRUE(pipe_->Entry(id).has_value());
  ASSERT_TRUE(log.Redo(ed_));
  EXPECT_EQ(read("assets/sub/b.txt"), "hello");
  EXPECT_FALSE(log.CanRedo());
  EXPECT_TRUE(log.Redo(ed_));

  // A new group after an undo empties the redo list.
  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_TRUE(log.CanRedo());
  // The creation pushes a new group, and that is what empties the redo list.
  ASSERT_FALSE(log.CreateFile(ed_, "assets/c.txt", "c").Err);
  EXPECT_FALSE(log.CanRedo());
}

TEST_F(UndoLog, CreationUndoAndRedoRefuseChangedFiles) {
  ops::Ops log;
  auto [id, err] = log.CreateFile(ed_, "assets/a.txt", "hello");
  ASSERT_FALSE(err);
  // Written behind the pipeline's back, so only the comparison with the recorded bytes can notice
  // it.
  put("assets/a.txt", "edited");
  EXPECT_EQ(MsgOf(log.Undo(ed_).error()), "cannot undo creation because the source or metadata changed: assets/a.txt");
  EXPECT_TRUE(log.CanUndo()) << "nothing was done: the step stays";
  // Putting the same bytes back is enough to allow the undo again: content is compared, not file
  // times.
  put("assets/a.txt", "hello");
  ASSERT_TRUE(log.Undo(ed_));

  // For redo the content does not matter; any file at the path refuses it. The step stays redoable
  // because nothing ran.
  put("assets/a.txt", "someone else");
  EXPECT_EQ(MsgOf(log.Redo(ed_).error()), "cannot redo creation: assets/a.txt already exists");
  EXPECT_TRUE(log.CanRedo());
}

TEST_F(UndoLog, PartlyAppliedGroupsAndRolledBackTransactions) {
  put("assets/a.txt", "a");
  put("assets/b.txt", "b");
  put("assets/taken.txt", "t");
  reopen();
  const AssetID a = id("assets/a.txt"), b = id("assets/b.txt");
  ops::Ops log;
  // The second move fails: the first alone is recorded, and can be undone.
  EXPECT_FALSE(log.Apply(ed_, {move(a, "assets/a.txt", "assets/a2.txt"), move(b, "assets/b.txt", "assets/taken.txt"),
                               move(b, "assets/b.txt", "assets/b2.txt")}));
  // The run stops at the second move, so the third, valid by itself, is never tried and b.txt
  // stays where it was.
  EXPECT_EQ(log.UndoCount(), 1u);
  EXPECT_TRUE(exists("assets/b.txt"));
  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_TRUE(exists("assets/a.txt"));

  // A failing callback moves its files back, newest first, and records nothing.
  auto st = log.Transaction(ed_, [&]() -> vorn::core::errs::Status {
    if (auto ok = log.Apply(ed_, {move(a, "assets/a.txt", "assets/x/a.txt")}); !ok) return ok;
    // This move starts where the first one ended, so the rollback has to go y to x and then x to
    // assets. In the other order the first step would look for a file that is still in y.
    if (auto ok = log.Apply(ed_, {move(a, "assets/x/a.txt", "assets/y/a.txt")}); !ok) return ok;
    return std::unexpected(vorn::core::errs::Plain("user cancelled"));
  });
  // The text is the callback's error alone, which shows that the rollback added none of its own.
  EXPECT_EQ(st.error().Text(), "user cancelled");
  EXPECT_TRUE(exists("assets/a.txt"));
  EXPECT_EQ(log.UndoCount(), 0u);
  // What can be redone is the move undone before the transaction began.
  EXPECT_TRUE(log.CanRedo()) << "a transaction that records nothing leaves the lists alone";

  // Nested transactions flatten into one group.
  ASSERT_TRUE(log.Transaction(ed_, [&] {
    (void)log.Apply(ed_, {move(a, "assets/a.txt", "assets/a3.txt")});
    // The inner call must not push a group itself: the count of one below covers both moves, and a
    // single undo reverses them together.
    return log.Transaction(ed_, [&] { return log.Apply(ed_, {move(b, "assets/b.txt", "assets/b3.txt")}); });
  }));
  EXPECT_EQ(log.UndoCount(), 1u);
  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_TRUE(exists("assets/a.txt") && exists("assets/b.txt"));

  // Undo of a group whose second undone move fails has partly run: both lists empty.
  ASSERT_TRUE(log.Apply(ed_, {move(a, "assets/a.txt", "assets/a4.txt"), move(b, "assets/b.txt", "assets/b4.txt")}));
  // Undo starts with the newest move, so b4.txt goes back first and succeeds; then a4.txt finds
  // this file at its old path. One operation done and one failed is the partial case.
  put("assets/a.txt", "in the way");
  EXPECT_FALSE(log.Undo(ed_));
  EXPECT_TRUE(exists("assets/b.txt"));
  EXPECT_FALSE(log.CanUndo());
  EXPECT_FALSE(log.CanRedo());
}

TEST_F(UndoLog, KeepsTheNewestSixtyFourGroups) {
  put("assets/f.txt", "f");
  reopen();
  const AssetID f = id("assets/f.txt");
  ops::Ops log;
  std::string at = "assets/f.txt";
  // The moves run f.txt to f0, f0 to f1 and on to f64, 65 groups in all. The first is dropped, so
  // 64 undos end at f0.txt and not at f.txt.
  for (int i = 0; i < 65; ++i) {
    std::string to = "assets/f" + std::to_string(i) + ".txt";
    ASSERT_TRUE(log.Apply(ed_, {move(f, at, to)}));
    at = to;
  }
  EXPECT_EQ(log.UndoCount(), 64u);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(log.Undo(ed_));
  EXPECT_TRUE(exists("assets/f0.txt")) << "the oldest move is no longer undoable";
}

TEST_F(UndoLog, ScenePrompts) {
  put("scenes/level.vnscene", "scene version=1 {}\n");
  reopen();
  auto doc = docs_->Open("scenes/level.vnscene");
  ASSERT_TRUE(doc) << doc.error().Text();
  ops::Ops log;

  // The first name would lead into another folder, the second starts with a dot; both must be
  // refused before any file is touched.
  struct {
    const char* name;
    const char* notice;
  } refused[] = {{"a/b", "a/b is not a valid file name"}, {".x", ".x is not a valid file name"}};
  for (const auto& c : refused) {
    ops::PromptRenameScene(ed_, &log, *doc);
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    // The field is filled with the name without folder or extension, since the prompt adds both
    // back.
    EXPECT_EQ(qs[0].Values, std::vector<std::string>{"level"});
    qs[0].Submit({c.name});
    EXPECT_EQ(lastNotice(), c.notice);
  }
  ops::PromptRenameScene(ed_, &log, *doc);
  // The spaces around the name are trimmed, and ".vnscene" is added.
  ed_.TakeQuestions()[0].Submit({" boss "});
  EXPECT_TRUE(exists("scenes/boss.vnscene"));
  // The open document follows its file to the new path.
  EXPECT_EQ((*doc)->Path, "scenes/boss.vnscene");
  ASSERT_TRUE(log.Undo(ed_)) << "the rename is a recorded move";
  EXPECT_TRUE(exists("scenes/level.vnscene"));

  ops::PromptSaveAs(ed_, *doc);
  ed_.TakeQuestions()[0].Submit({"scenes/other.txt"});
  EXPECT_EQ(lastNotice(), "Saved scenes/other.txt.vnscene");
  EXPECT_TRUE(exists("scenes/other.txt.vnscene"));
  // The only logged step was undone above, and saving under a new name adds none.
  EXPECT_EQ(log.UndoCount(), 0u);

  // A scene that was never saved is saved under the new name.
  auto fresh = docs_->OpenData("scenes/new.vnscene", "scene version=1 {}\n", true);
  ASSERT_TRUE(fresh);
  // Without a shared log the prompt makes its own, but this scene has no file to move and takes
  // the saving branch.
  ops::PromptRenameScene(ed_, nullptr, *fresh);
  ed_.TakeQuestions()[0].Submit({"named"});
  EXPECT_TRUE(exists("scenes/named.vnscene"));
}

using AtomicCreation = Project;

// Before is left unset, which marks the edit as a new file; the "edit" case sets it and is refused
// for that reason.
vorn::asset::pipeline::SourceEdit file(std::string path, std::string bytes) {
  vorn::asset::pipeline::SourceEdit e;
  e.Path = std::move(path);
  e.After = std::move(bytes);
  return e;
}

// The defaults match the fixture's importer, so a case can break exactly one thing: the ID, the
// importer or the version.
std::string metaFor(const AssetID& id, std::string importer = "any", int64_t version = 1) {
  auto m = vorn::asset::NewSourceMeta(std::move(importer), version, {});
  m.ID = id;
  return vorn::asset::MarshalSourceMeta(m);
}

TEST_F(AtomicCreation, RefusesBadRequestsBeforeWritingAnything) {
  put("assets/old.txt", "old");
  reopen();
  const AssetID x = vorn::core::ids::NewAssetID(), y = vorn::core::ids::NewAssetID();
  const AssetID builtin{0xb190000000000000ull, 7};
  std::vector<vorn::asset::pipeline::SourceEdit> many;
  // One file above the limit of 128.
  for (int i = 0; i < 129; ++i) many.push_back(file("assets/m" + std::to_string(i) + ".txt", ""));
  auto edited = file("assets/a.txt", "a");
  edited.Before = "before";
  // Exactly 67,108,864 bytes. Alone it passes the size check and fails on the missing metadata
  // that is looked at next; one more byte in a second file goes over the budget.
  const std::string big(size_t(64) << 20, 'x');

  struct {
    const char* name;
    std::vector<vorn::asset::pipeline::SourceEdit> edits;
    std::string err;
  } cases[] = {
      {"empty", {}, "asset creation requires 1\u2013128 source files and a project pipeline"},
      {"129 files", many, "asset creation requires 1\u2013128 source files and a project pipeline"},
      {"edit", {edited}, "assets/a.txt is not a new imported source or metadata file"},
      {"twice", {file("assets/a.txt", ""), file("assets/a.txt", "")}, "duplicate source creation assets/a.txt"},
      {"64 MiB passes the budget", {file("assets/a.txt", big)}, "assets/a.txt requires explicit metadata for atomic creation"},
      {"one byte more", {file("assets/a.txt", big), file("assets/b.txt", "1")},
       "asset creation exceeds the 64 MiB history budget"},
      {"meta alone", {file("assets/a.txt.meta", metaFor(x))}, "metadata assets/a.txt.meta has no source in this creation"},
      {"no importer", {file("assets/a.md", ""), file("assets/a.md.meta", metaFor(x))}, "no importer for assets/a.md"},
      {"same id",
       {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(x)), file("assets/b.txt", ""),
        file("assets/b.txt.meta", metaFor(x))},
       "assets/b.txt has incompatible metadata or a repeated asset identity"},
      {"zero id", {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(AssetID{}))},
       "assets/a.txt has incompatible metadata or a repeated asset identity"},
      {"built-in id", {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(builtin))},
       "assets/a.txt has incompatible metadata or a repeated asset identity"},
      {"other importer", {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(x, "texture"))},
       "assets/a.txt has incompatible metadata or a repeated asset identity"},
      {"other version", {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(x, "any", 2))},
       "assets/a.txt has incompatible metadata or a repeated asset identity"},
      {"existing id", {file("assets/a.txt", ""), file("assets/a.txt.meta", metaFor(id("assets/old.txt")))},
       "assets/a.txt uses an existing asset identity"},
      {"existing file", {file("assets/old.txt", ""), file("assets/old.txt.meta", metaFor(y))},
       "assets/old.txt changed since asset creation"},
  };
  for (auto& c : cases) {
    ops::Ops log;
    auto r = log.CreateSources(ed_, c.edits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.err) << c.name;
    // Checked after each refusal, whatever its cause: no source may be left behind, and the fresh
    // log must stay empty.
    EXPECT_FALSE(exists("assets/a.txt")) << c.name;
    EXPECT_FALSE(log.CanUndo()) << c.name;
  }
}

TEST_F(AtomicCreation, CreatesUndoesAndRedoesAllTogether) {
  const AssetID x = vorn::core::ids::NewAssetID(), y = vorn::core::ids::NewAssetID();
  ops::Ops log;
  // The second pair lists its metadata before its source, so the two are matched by path and not
  // by position.
  auto r = log.CreateSources(ed_, {file("assets/fx/drawing.png", "png"), file("assets/fx/drawing.png.meta", metaFor(x)),
                                   file("assets/fx/preset.txt.meta", metaFor(y)), file("assets/fx/preset.txt", "uses")});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(*r, (std::vector<AssetID>{x, y}));
  EXPECT_EQ(id("assets/fx/preset.txt"), y);
  EXPECT_TRUE(pipe_->Entry(x).has_value());

  // Only the second file differs, yet the first must survive: the whole group is checked before
  // anything is deleted.
  put("assets/fx/preset.txt", "changed by hand");
  EXPECT_EQ(log.Undo(ed_).error().Text(), "assets/fx/preset.txt changed since asset creation");
  EXPECT_TRUE(exists("assets/fx/drawing.png")) << "a refused undo changes nothing";
  put("assets/fx/preset.txt", "uses");
  ASSERT_TRUE(log.Undo(ed_));
  EXPECT_FALSE(exists("assets/fx/drawing.png"));
  EXPECT_FALSE(exists("assets/fx/preset.txt.meta"));

  ASSERT_TRUE(log.Redo(ed_));
  // Both files return with the IDs from their own metadata, not new ones.
  EXPECT_EQ(id("assets/fx/drawing.png"), x);
  EXPECT_EQ(id("assets/fx/preset.txt"), y);
}

}  // namespace
