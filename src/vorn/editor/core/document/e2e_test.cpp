// One editing session over a temporary project, end to end: the lock file, a scene
// opened and edited on three nodes in one transaction, undo, redo, seek, an atomic save,
// an outside write handled both ways, a recovery copy found and restored by a new
// manager, and a code document typed into, undone and its journal replayed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/lock.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;
namespace code = vorn::editor::core::code;
using stage::NodeOf;

class DocumentSession : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    put("project.vorn", "project version=1 {\n  name=\"Session\"\n}\n");
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
  }
  std::unique_ptr<Manager> manager() { return make(); }
};

int64_t orderOf(SceneDocument& d, char node) {
  auto& s = *d.Scene();
  const auto* t = s.Registry()->ByNativeType<stage::Sprite>();
  auto v = s.GetProperty(s.Handle(NodeOf(node)), t->ID, t->Field("order")->ID);
  return v ? v->I : -1;
}

TEST_F(DocumentSession, EditSaveOutsideChangeRecoveryAndCode) {
  // The lock file: written, read back, the agent address added privately.
  Acquired lock = AcquireLock(root_.string());
  ASSERT_FALSE(lock.Err) << lock.Err.Text();
  ASSERT_TRUE(SetLockProxy(root_.string(), "http://127.0.0.1:4711/agent", "secret"));
  auto [info, found] = ReadLock(root_.string());
  ASSERT_TRUE(found);
  EXPECT_EQ(info->PID, int64_t(::getpid()));
  EXPECT_EQ(info->Proxy, "http://127.0.0.1:4711/agent");
  EXPECT_EQ(info->Token, "secret");

  // Open, set a field on three nodes in one transaction, undo, redo, seek.
  auto m = manager();
  auto opened = m->Open("scenes/main.vnscene");
  ASSERT_TRUE(opened) << opened.error().Text();
  SceneDocument& d = **opened;
  const auto* sprite = d.Scene()->Registry()->ByNativeType<stage::Sprite>();
  const NodeID three[] = {NodeOf('1'), NodeOf('2'), NodeOf('5')};
  {
    auto tx = d.History.Begin("Set Order");
    ASSERT_TRUE(d.Props->Set(tx.get(), three, sprite->ID, sprite->Field("order")->ID,
                             schema::Value{.Kind = schema::Kind::Int32, .I = 42}));
    EXPECT_TRUE(d.Dirty());  // open transaction
    tx->Commit();
  }
  EXPECT_EQ(d.History.Cursor(), 1);
  ASSERT_TRUE(d.History.Undo());
  EXPECT_EQ(orderOf(d, '1'), 3);
  EXPECT_EQ(orderOf(d, '5'), 7);
  ASSERT_TRUE(d.History.Redo());
  ASSERT_TRUE(d.History.Seek(0));
  EXPECT_FALSE(d.Dirty());
  ASSERT_TRUE(d.History.Seek(1));
  for (char c : {'1', '2', '5'}) EXPECT_EQ(orderOf(d, c), 42);

  // Save atomically: the file holds the edit and no temporary file is left beside it.
  ASSERT_TRUE(m->Save(d.ID));
  EXPECT_FALSE(d.Dirty());
  int files = 0;
  for (const auto& e : fs::directory_iterator(root_ / "scenes")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  const std::string saved = slurp("scenes/main.vnscene");
  EXPECT_NE(saved.find("order=42"), std::string::npos);

  // An outside write to a clean document is reloaded.
  std::string outside = saved;
  outside.replace(outside.find("order=42"), 8, "order=99");
  put("scenes/main.vnscene", outside);
  struct timeval later[2] = {{2000000, 0}, {2000000, 0}};
  ASSERT_EQ(::utimes((root_ / "scenes/main.vnscene").c_str(), later), 0);
  auto [reloaded, conflicts] = m->CheckExternal();
  EXPECT_EQ(reloaded, std::vector<DocID>{d.ID});
  EXPECT_TRUE(conflicts.empty());
  EXPECT_EQ(orderOf(d, '1'), 99);
  EXPECT_FALSE(d.History.CanUndo());

  // An outside write to a dirty document is a conflict; the user keeps their edits.
  ASSERT_TRUE(d.Props->Rename(nullptr, NodeOf('1'), "Hero"));
  put("scenes/main.vnscene", saved);
  struct timeval latest[2] = {{3000000, 0}, {3000000, 0}};
  ASSERT_EQ(::utimes((root_ / "scenes/main.vnscene").c_str(), latest), 0);
  auto second = m->CheckExternal();
  ASSERT_EQ(second.second.size(), 1u);
  EXPECT_EQ(second.second[0].Doc, d.ID);
  m->KeepMine(d.ID);
  EXPECT_EQ(d.Scene()->Name(d.Scene()->Handle(NodeOf('1'))), "Hero");

  // A recovery copy, found and restored by a new manager after a crash.
  auto [written, err] = m->WriteRecovery();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(written, 1);
  m.reset();
  auto next = manager();
  auto copies = next->FindRecovery();
  ASSERT_EQ(copies.size(), 1u);
  auto restored = next->RestoreRecovery(copies[0]);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_TRUE((*restored)->Dirty());
  EXPECT_EQ((*restored)->Scene()->Name((*restored)->Scene()->Handle(NodeOf('1'))), "Hero");

  // A code document typed into, undone, and its journal replayed.
  code::Doc script("fn main() {\n}\n");
  ASSERT_TRUE(script.AttachVolatile());
  script.SetCursor(12, false);
  script.Type("  say(1)");
  script.Newline();
  script.Type("  say(2)");
  EXPECT_TRUE(script.Undo());
  const std::string typed = script.Bytes();
  code::CancelContext ctx;
  auto journal = script.EncodeVolatileJournal(&ctx, "fn main() {\n}\n");
  ASSERT_TRUE(journal) << journal.error().Text();
  EXPECT_TRUE(journal->starts_with(std::string("VNVJNL1\0", 8)));
  std::vector<std::string> states;
  ASSERT_TRUE(script.ValidateVolatileStates(
      &ctx,
      [](void* user, std::string_view text, const code::VolatileBytes&) -> vorn::core::errs::Status {
        static_cast<std::vector<std::string>*>(user)->emplace_back(text);
        return {};
      },
      &states));
  EXPECT_NE(std::find(states.begin(), states.end(), "fn main() {\n}\n"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), typed), states.end());

  lock.Release();
  EXPECT_FALSE(ReadLock(root_.string()).second);
}

}  // namespace
}  // namespace vorn::editor::core::document
