/*
 * Drives the snapshot and dirty-transaction calls of Manager, and the two asset mutation
 * functions, against files in a project fixture. The tests play the outside writer themselves:
 * they put new content on disk between the steps and look at which step refuses. Most refusals are
 * matched by their message, because several guards could fail and the message tells which one did.
 */
#include <gtest/gtest.h>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/scene/mutate/fixture_test.hpp"

namespace vorn::editor::core::document {
namespace {

using edit_fixture::MsgOf;

class ScriptTx : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    // The CRLF line end makes the file's bytes differ from the document's text, so a mix-up of the
    // two forms shows in the results.
    put("scripts/a.vns", "fn a() {}\r\n");
    m_ = make();
    auto d = m_->OpenScript("scripts/a.vns");
    ASSERT_TRUE(d);
    a_ = *d;
  }
  std::unique_ptr<Manager> m_;
  ScriptDocument* a_ = nullptr;
};

TEST_F(ScriptTx, SnapshotOfACleanDocumentIsTheFileAsWritten) {
  auto snap = m_->TrackedScriptSnapshot(a_);
  ASSERT_TRUE(snap) << snap.error().Text();
  EXPECT_EQ(*snap, "fn a() {}\r\n");  // the document holds "\n"
  // The stored hash still belongs to the old content, so the first guard passes and the check
  // after the read refuses.
  put("scripts/a.vns", "fn b() {}\n");  // rewritten behind the manager's back
  EXPECT_EQ(MsgOf(m_->TrackedScriptSnapshot(a_).error()), "source document changed while reading its disk snapshot");
  // Now the document is dirty, which the first guard refuses before the file is read, hence the
  // other message.
  a_->Code->Type("x");
  EXPECT_EQ(MsgOf(m_->TrackedScriptSnapshot(a_).error()), "source document has no current clean disk snapshot");
}

TEST_F(ScriptTx, DirtyTransactionFromPrepareToAccept) {
  const std::string before = slurp("scripts/a.vns");
  EXPECT_EQ(MsgOf(m_->PrepareDirtyScriptTransaction(a_, &before).error()),
            "source document cannot prepare a dirty transaction");  // clean
  // With the cursor at offset 0 the typed line lands in front of the old text.
  a_->Code->SetCursor(0, false);
  a_->Code->Type("// hi\n");
  EXPECT_EQ(MsgOf(m_->PrepareDirtyScriptTransaction(a_, nullptr).error()),
            "source document cannot prepare a dirty transaction");
  auto tx = m_->PrepareDirtyScriptTransaction(a_, &before);
  ASSERT_TRUE(tx) << tx.error().Text();
  auto images = tx->Images();
  ASSERT_TRUE(images) << images.error().Text();
  EXPECT_EQ(images->Before, before);
  EXPECT_EQ(images->After, "// hi\nfn a() {}\n");

  // Not written yet, or through another manager: refused.
  EXPECT_EQ(MsgOf(m_->AcceptDirtyScriptTransaction(&*tx).error()), "source file no longer matches the transaction image");
  auto other = make();
  EXPECT_EQ(MsgOf(other->AcceptDirtyScriptTransaction(&*tx).error()),
            "dirty source transaction belongs to another document manager");
  // Stands in for the component that writes the file: Accept checks this content but does not
  // write it.
  put("scripts/a.vns", images->After);
  ASSERT_TRUE(m_->AcceptDirtyScriptTransaction(&*tx));
  EXPECT_FALSE(a_->Dirty());
  EXPECT_EQ(a_->SavedEdits, 1u);
  // The first accept set accepted_, so current() fails here and in Images below.
  EXPECT_FALSE(m_->AcceptDirtyScriptTransaction(&*tx));  // once only
  EXPECT_FALSE(tx->Images());
  EXPECT_TRUE(m_->SaveScript(a_));  // the new file is the tracked disk state
}

// Covers an edit made after Prepare, and a dirty document whose text equals the normalised file.
TEST_F(ScriptTx, ChangesBetweenStepsAreCaught) {
  const std::string before = slurp("scripts/a.vns");
  a_->Code->SetCursor(0, false);
  a_->Code->Type("x");
  auto tx = m_->PrepareDirtyScriptTransaction(a_, &before);
  ASSERT_TRUE(tx);
  // Moves both the revision and the text away from what the transaction recorded.
  a_->Code->Type("y");  // a keystroke
  EXPECT_EQ(MsgOf(tx->Images().error()), "source document changed during the transaction");

  // Only line ends differ from the file: no change to publish.
  put("scripts/b.vns", "b\r\n");
  ScriptDocument* b = *m_->OpenScript("scripts/b.vns");
  // Moves the saved baseline instead of the text, which makes the document dirty without an edit.
  b->Code->SetSaved("older text");  // dirty, with the file's text after normalisation
  ASSERT_TRUE(b->Dirty());
  const std::string bBefore = "b\r\n";
  EXPECT_EQ(MsgOf(m_->PrepareDirtyScriptTransaction(b, &bBefore).error()),
            "dirty transaction needs a changed UTF-8 text postimage");
}

// A refused or failed mutation must leave the document's text as it was.
TEST_F(ScriptTx, AssetTextMutations) {
  put("art/a.png.meta", "meta version=1 {\n  importer=\"texture\"\n}\n");
  ScriptDocument* meta = *m_->OpenScript("art/a.png.meta");
  meta->ReadOnly = true;
  const std::string text = meta->Code->Bytes();
  EXPECT_EQ(MsgOf(ApplyTextureMutation(meta, {}, "Edit", {}, false).error()), "texture metadata is read-only");
  // ReadOnly is tested before Conflict, so it has to be cleared for the conflict message to
  // appear.
  meta->ReadOnly = false;
  meta->Conflict = true;
  EXPECT_EQ(MsgOf(ApplyTextureMutation(meta, {}, "Edit", {}, false).error()),
            "texture metadata changed on disk; resolve the document conflict first");
  EXPECT_EQ(meta->Code->Bytes(), text);

  put("mats/m.vnmat", std::string(mutate_fixture::kMaterial));
  ScriptDocument* mat = *m_->OpenScript("mats/m.vnmat");
  auto shader = [](vorn::core::ids::AssetID) { return mutate_fixture::Shader(); };
  const std::string matText = mat->Code->Bytes();
  scene::mutate::Op bad;
  bad.Kind = "material-set";
  bad.Key = "NoSuchParam";
  bad.Text = "1";
  const scene::mutate::Op ops[] = {bad};
  // The material has no such parameter, so the mutation fails before ReplaceSnapshot and the
  // document stays clean.
  EXPECT_FALSE(ApplyMaterialMutation(mat, shader, "Edit", ops, false));
  EXPECT_EQ(mat->Code->Bytes(), matText);
  EXPECT_FALSE(mat->Dirty());
}

}  // namespace
}  // namespace vorn::editor::core::document
