/*
 * Drives the document manager against real files in a temporary project folder and checks what it
 * returns, which events it sends and what ends up on disk. Each test starts with a manager over
 * two scenes and a prefab; some build further managers over the same folder to stand for another
 * editor run. Events from these managers land in one shared list, and reading their kinds through
 * the helper empties it, so a test drains the list before the step it wants to observe. Steps
 * inside a test build on each other: document identities, file times and reported conflicts carry
 * over from earlier lines.
 */
#include "vorn/editor/core/document/manager.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
using stage::NodeOf;


// A scene without nodes: loading it reports 0 nodes, and the tests also use it as valid
// replacement text.
constexpr std::string_view kRootOnly = "scene version=1 {\n}\n";
constexpr std::string_view kPrefab = "prefab version=1 {\n  node \"77777777777777777777777777777777\" name=\"Door\" {}\n}\n";

class ManagerTest : public docs_fixture::Project {
 protected:
  void SetUp() override {
    // The base set-up creates the folder and sets root_, which the put calls and make below depend
    // on.
    Project::SetUp();
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
    put("scenes/empty.vnscene", std::string(kRootOnly));
    put("prefabs/door.vnprefab", std::string(kPrefab));
    m_ = make();
  }
  void TearDown() override {
    // The manager goes first, while its project folder still exists; the base tear-down then
    // deletes the folder.
    m_.reset();
    Project::TearDown();
  }
  // Moves the file's modification time, so a rewrite within one clock tick is seen.
  void touch(const std::string& rel, int seconds) {
    // The two entries are access and modification time. Each later call on a file needs another
    // number of seconds: 1 gives 1000001 and 2 gives 1000002, so a rewrite of equal size still
    // shows a new time.
    struct timeval tv[2] = {{1000000 + seconds, 0}, {1000000 + seconds, 0}};
    ASSERT_EQ(::utimes((root_ / rel).c_str(), tv), 0);
  }
  // Returns the kinds collected since the last call and empties events_, so a second call in a row
  // gives an empty list. Tests that need an event's paths must read events_ before calling this.
  std::vector<EventKind> kinds() {
    std::vector<EventKind> k;
    for (const auto& e : events_) k.push_back(e.Kind);
    events_.clear();
    return k;
  }
  // A failed open is recorded as a test failure and gives null, and the test carries on; callers
  // use the pointer without checking it.
  SceneDocument* open(std::string_view p) {
    auto d = m_->Open(p);
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  // Renames node 1 through the document's history. The name carries the cursor from before the
  // rename, so the first edit of a fresh document gives "Edited0", the text other tests look for
  // on disk.
  void edit(SceneDocument* d) {
    const NodeID n[] = {NodeOf('1')};
    ASSERT_TRUE(d->Props->Rename(nullptr, n[0], "Edited" + std::to_string(d->History.Cursor())));
  }

  std::unique_ptr<Manager> m_;
};

TEST_F(ManagerTest, OpenAgainActivatesTheSameDocument) {
  SceneDocument* a = open("scenes/main.vnscene");
  EXPECT_EQ(a->ID, 1u);
  EXPECT_EQ(a->Load.Nodes, 5);
  EXPECT_FALSE(a->Dirty());
  EXPECT_TRUE(a->OnDisk);
  EXPECT_EQ(a->View.Camera.Zoom, 64.0f);
  EXPECT_EQ(kinds(), (std::vector<EventKind>{EventOpened, EventActivated}));
  // The path is cleaned before the lookup, so this spelling finds the open document instead of
  // loading a second one.
  EXPECT_EQ(open("scenes//./main.vnscene"), a);
  EXPECT_TRUE(kinds().empty());  // already active: nothing
  SceneDocument* e = open("scenes/empty.vnscene");
  EXPECT_EQ(e->Load.Nodes, 0);
  kinds();
  EXPECT_EQ(open("scenes/main.vnscene"), a);
  EXPECT_EQ(kinds(), std::vector<EventKind>{EventActivated});
  // Identities are never reused.
  ASSERT_TRUE(m_->Close(a->ID, false));
  // The main scene had 1 and the empty scene 2; reopening the closed main scene gives 3, not 1
  // again.
  EXPECT_EQ(open("scenes/main.vnscene")->ID, 3u);
  auto missing = m_->Open("scenes/none.vnscene");
  ASSERT_FALSE(missing);
  EXPECT_EQ(edit_fixture::MsgOf(missing.error()), "cannot read the scene");
  // The failed open added nothing: the empty scene and the reopened main scene remain.
  EXPECT_EQ(m_->Docs().size(), 2u);
}

TEST_F(ManagerTest, PathsOutsideTheProjectAreRefused) {
  // The file really exists beside the project folder, so the refusals below come from the path
  // check and not from a missing file. It lies outside root_, which is why the test removes it
  // itself at the end.
  put("../outside.vnscene", std::string(kRootOnly));
  const char* bad[] = {"/etc/passwd", "../outside.vnscene", "scenes/../../outside.vnscene", "..", ""};
  auto s = std::make_shared<scene::Scene*>(nullptr);
  for (const char* p : bad) {
    auto o = m_->Open(p);
    ASSERT_FALSE(o) << p;
    EXPECT_EQ(edit_fixture::MsgOf(o.error()), "path must stay inside the project") << p;
    EXPECT_FALSE(m_->OpenData(p, kRootOnly, true)) << p;
    EXPECT_FALSE(m_->New(p, stage::Shared().NewScene())) << p;
  }
  SceneDocument* d = open("scenes/main.vnscene");
  // The third name becomes "." once its spaces are trimmed, so trimming has to come before the
  // path check.
  for (const char* p : {"../boss", "..boss.vnscene", " . ", "/tmp/boss"}) {
    auto r = m_->SaveAs(d->ID, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(edit_fixture::MsgOf(r.error()), "path must stay inside the project") << p;
  }
  EXPECT_EQ(d->Path, "scenes/main.vnscene");
  EXPECT_TRUE(m_->Docs().size() == 1);
  fs::remove(root_.parent_path() / "outside.vnscene");
}

TEST_F(ManagerTest, SaveWritesAtomicallyAndMarksSaved) {
  SceneDocument* d = open("scenes/main.vnscene");
  edit(d);
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(m_->Dirty());
  EXPECT_EQ(d->Caption(), "main.vnscene \u2022");
  kinds();
  ASSERT_TRUE(m_->Save(d->ID));
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(kinds(), std::vector<EventKind>{EventSaved});
  EXPECT_NE(slurp("scenes/main.vnscene").find("Edited0"), std::string::npos);
  EXPECT_EQ(edit_fixture::MsgOf(m_->Save(99).error()), "no such document");

  // Save as: extension added, spaces trimmed, the head of a prefab becomes "scene".
  ASSERT_TRUE(m_->SaveAs(d->ID, "  levels/boss  "));
  EXPECT_EQ(d->Path, "levels/boss.vnscene");
  EXPECT_TRUE(fs::exists(root_ / "levels/boss.vnscene"));
  SceneDocument* door = open("prefabs/door.vnprefab");
  ASSERT_TRUE(m_->SaveAs(door->ID, "door.vnprefab"));
  // The scene extension is appended to the prefab's, not swapped for it, and the document stops
  // being a prefab from then on.
  EXPECT_EQ(door->Path, "door.vnprefab.vnscene");
  EXPECT_FALSE(door->IsPrefab());
  EXPECT_TRUE(slurp("door.vnprefab.vnscene").starts_with("scene"));
  auto clash = m_->SaveAs(door->ID, "levels/boss");
  EXPECT_EQ(edit_fixture::MsgOf(clash.error()), "another open scene uses this path");

  // A failed write leaves the document dirty under its old path.
  edit(d);
  // A directory already holds the name the save would write, which makes the write itself fail
  // after the path has passed its checks.
  fs::create_directories(root_ / "blocked.vnscene");
  EXPECT_EQ(edit_fixture::MsgOf(m_->SaveAs(d->ID, "blocked").error()), "cannot save the scene");
  EXPECT_EQ(d->Path, "levels/boss.vnscene");
  EXPECT_TRUE(d->Dirty());
}

TEST_F(ManagerTest, SaveGoesThroughTheSourceWriteAndTheGuard) {
  Options o;
  int writes = 0;
  // The wrapper has to run fn and hand back its status, because fn does the actual write and Save
  // depends on the result.
  o.SourceWrite = [&](const std::function<errs::Status()>& fn) {
    writes++;
    return fn();
  };
  auto owned = make(std::move(o));
  Manager& m = *owned;
  std::vector<std::string> trail;
  // The guard runs before the write and returns the function to run after it; the trail proves
  // both calls and their order.
  m.SetSaveGuard([&](SceneDocument&) -> std::function<void()> {
    trail.push_back("before");
    return [&] { trail.push_back("after"); };
  });
  auto d = m.Open("scenes/main.vnscene");
  ASSERT_TRUE(d);
  ASSERT_TRUE(m.Save((*d)->ID));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(trail, (std::vector<std::string>{"before", "after"}));
}

TEST_F(ManagerTest, NamesLabelsAndUniquePaths) {
  SceneDocument* d = open("scenes/main.vnscene");
  EXPECT_EQ(d->Name(), "main");
  EXPECT_EQ(d->Label(), "main.vnscene");
  SceneDocument* door = open("prefabs/door.vnprefab");
  EXPECT_EQ(door->Name(), "door.vnprefab");
  EXPECT_EQ(door->Label(), "door (Prefab)");
  EXPECT_EQ(m_->UniquePath("scenes/level.vnscene"), "scenes/level.vnscene");
  put("scenes/level.vnscene", "x");
  // The number goes before the extension, starts at 2 and rises to the first free name: with level
  // and level-2 taken, the answer is level-3.
  EXPECT_EQ(m_->UniquePath("scenes/level.vnscene"), "scenes/level-2.vnscene");
  put("scenes/level-2.vnscene", "x");
  EXPECT_EQ(m_->UniquePath("scenes/level.vnscene"), "scenes/level-3.vnscene");
  EXPECT_EQ(m_->UniquePath("scenes/other"), "scenes/other");
  put("scenes/other", "x");
  // A free path comes back as given, even without an extension; once it is taken, the numbered
  // name gains ".vnscene".
  EXPECT_EQ(m_->UniquePath("scenes/other"), "scenes/other-2.vnscene");
  EXPECT_EQ(m_->UniquePath("scenes/main.vnscene"), "scenes/main-2.vnscene");
}

TEST_F(ManagerTest, PrefabChainAndBack) {
  SceneDocument* scene = open("scenes/main.vnscene");
  SceneDocument* other = open("scenes/empty.vnscene");
  // Opened while "empty" is active: back leads there.
  SceneDocument* door = open("prefabs/door.vnprefab");
  EXPECT_EQ(m_->BackTarget(door->ID), (std::pair<DocID, bool>{other->ID, true}));
  EXPECT_FALSE(m_->PlaySource(door->ID).second);  // opened directly: no origin
  // Opened from the main scene: the origin wins over the active document.
  ASSERT_TRUE(m_->OpenFrom("prefabs/door.vnprefab", scene->ID));
  EXPECT_EQ(m_->BackTarget(door->ID), (std::pair<DocID, bool>{scene->ID, true}));
  EXPECT_EQ(m_->PlaySource(door->ID).first, scene);
  auto chain = m_->Chain(door->ID);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], scene);
  door->MarkDirty();
  // The unsaved prefab is listed for the scene it was opened from, because its changes are not on
  // disk yet.
  EXPECT_EQ(m_->Pending(scene->ID), std::vector<SceneDocument*>{door});
  ASSERT_TRUE(m_->Close(door->ID, true));
  // Closing the active prefab follows its back target to the main scene.
  EXPECT_EQ(m_->Active(), scene);
  // No back target: the last document; the only one: none.
  ASSERT_TRUE(m_->Close(scene->ID, false));
  EXPECT_EQ(m_->Active(), other);
  ASSERT_TRUE(m_->Close(other->ID, false));
  EXPECT_EQ(m_->Active(), nullptr);
}

TEST_F(ManagerTest, CloseRefusesUnsavedChangesUnlessForced) {
  SceneDocument* d = open("scenes/main.vnscene");
  edit(d);
  auto s = m_->Close(d->ID, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(edit_fixture::MsgOf(s.error()), "scene has unsaved changes");
  EXPECT_EQ(m_->Docs().size(), 1u);
  auto [n, err] = m_->WriteRecovery();
  EXPECT_EQ(n, 1);
  // The copy's name is derived from the document path, so the test can work it out without asking
  // for a listing.
  const std::string copy = m_->RecoveryStore().SceneFile(d->Path);
  EXPECT_TRUE(fs::exists(copy));
  kinds();
  ASSERT_TRUE(m_->Close(d->ID, true));
  EXPECT_FALSE(fs::exists(copy));
  // With no document left to activate, the close sends a single event. The earlier kinds() call
  // dropped those from opening and editing.
  EXPECT_EQ(kinds(), std::vector<EventKind>{EventClosed});
}

TEST_F(ManagerTest, PlayCopyStandsForTheDocument) {
  SceneDocument* d = open("scenes/main.vnscene");
  // A second scene is loaded from the same text, so renaming a node in the running copy cannot
  // touch the edited document.
  std::shared_ptr<scene::Scene> running(stage::LoadKept(edit_fixture::kScene).Scene.release());
  m_->SetPlay(d->PlayCopy(running), nullptr);
  EXPECT_TRUE(m_->InPlay());
  EXPECT_EQ(m_->Active(), m_->PlayDoc());
  EXPECT_EQ(m_->Edit(), d);
  EXPECT_EQ(m_->ActiveScene(), running.get());
  const NodeID n[] = {NodeOf('2')};
  ASSERT_TRUE(m_->PlayDoc()->Props->Rename(nullptr, n[0], "Live"));
  EXPECT_FALSE(m_->Dirty());
  edit(d);
  // While playing, the active document is the play copy, yet saving under its identity writes the
  // edited one: the file gains "Edited0" and not "Live".
  ASSERT_TRUE(m_->Save(m_->Active()->ID));  // writes the edited document
  EXPECT_NE(slurp("scenes/main.vnscene").find("Edited0"), std::string::npos);
  EXPECT_EQ(slurp("scenes/main.vnscene").find("Live"), std::string::npos);
  EXPECT_TRUE(m_->ClearPlay());
  EXPECT_EQ(m_->Active(), d);
}

TEST_F(ManagerTest, OutsideChanges) {
  SceneDocument* d = open("scenes/main.vnscene");
  SceneDocument* e = open("scenes/empty.vnscene");
  auto made = m_->New("scenes/new.vnscene", stage::Shared().NewScene());
  ASSERT_TRUE(made);
  EXPECT_TRUE((*made)->Dirty());

  // Same size and time: not noticed.
  const int64_t at = d->DiskAt;
  std::string text = slurp("scenes/main.vnscene");
  put("scenes/main.vnscene", text);
  // DiskAt counts nanoseconds, so it is split into whole seconds and the remainder. The touch
  // helper would not do here: it sets whole seconds and could not restore the exact time.
  struct timespec ts[2] = {{at / 1000000000, at % 1000000000}, {at / 1000000000, at % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "scenes/main.vnscene").c_str(), ts, 0), 0);
  auto none = m_->CheckExternal();
  EXPECT_TRUE(none.first.empty());
  EXPECT_TRUE(none.second.empty());

  // Clean and changed: reloaded with an empty history.
  edit(d);
  // Undo makes the document clean again but leaves a step to redo. That the redo is gone after the
  // check shows that the history was really replaced.
  ASSERT_TRUE(d->History.Undo());
  put("scenes/main.vnscene", text + "\n");
  touch("scenes/main.vnscene", 1);
  auto r = m_->CheckExternal();
  EXPECT_EQ(r.first, std::vector<DocID>{d->ID});
  EXPECT_FALSE(d->History.CanRedo());

  // Dirty and changed: one conflict, reported once.
  edit(d);
  // The time alone changes here, which is enough to count as an outside change.
  touch("scenes/main.vnscene", 2);
  auto c = m_->CheckExternal();
  ASSERT_EQ(c.second.size(), 1u);
  EXPECT_FALSE(c.second[0].Removed);
  EXPECT_TRUE(m_->CheckExternal().second.empty());
  EXPECT_NE(d->Scene()->Name(d->Scene()->Handle(NodeOf('1'))), "Player");  // untouched

  // A transaction open over several frames counts as dirty: no reload under a drag.
  auto tx = e->History.Begin("Drag");
  touch("scenes/empty.vnscene", 3);
  auto dragging = m_->CheckExternal();
  EXPECT_TRUE(dragging.first.empty());
  ASSERT_EQ(dragging.second.size(), 1u);
  EXPECT_EQ(dragging.second[0].Doc, e->ID);
  tx->Abort();

  // Unparsable while clean: logged and retried, no conflict.
  ASSERT_TRUE(m_->Reload(e->ID));
  put("scenes/empty.vnscene", "scene {");
  touch("scenes/empty.vnscene", 4);
  EXPECT_TRUE(m_->CheckExternal().second.empty());
  put("scenes/empty.vnscene", std::string(kRootOnly));
  touch("scenes/empty.vnscene", 5);
  EXPECT_EQ(m_->CheckExternal().first, std::vector<DocID>{e->ID});

  // Removed: one conflict until the next save, also across a return and a reload.
  fs::remove(root_ / "scenes/empty.vnscene");
  auto gone = m_->CheckExternal();
  ASSERT_EQ(gone.second.size(), 1u);
  EXPECT_TRUE(gone.second[0].Removed);
  EXPECT_TRUE(m_->CheckExternal().second.empty());
  put("scenes/empty.vnscene", std::string(kRootOnly));
  touch("scenes/empty.vnscene", 6);
  EXPECT_EQ(m_->CheckExternal().first, std::vector<DocID>{e->ID});
  fs::remove(root_ / "scenes/empty.vnscene");
  // The removal was already reported once. The file's return and reload did not reset that, so a
  // second removal stays silent.
  EXPECT_TRUE(m_->CheckExternal().second.empty());
  // Saving writes the file again and ends the reported state; the next removal is a new conflict.
  ASSERT_TRUE(m_->Save(e->ID));
  fs::remove(root_ / "scenes/empty.vnscene");
  EXPECT_EQ(m_->CheckExternal().second.size(), 1u);

  // KeepMine keeps the edits as unsaved.
  ASSERT_TRUE(m_->Reload(d->ID));
  EXPECT_FALSE(d->Dirty());
  m_->KeepMine(d->ID);
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(edit_fixture::MsgOf(m_->Reload(77).error()), "no such document");
}

TEST_F(ManagerTest, SubscribersInOrderAndUnsubscribeOutlivesTheManager) {
  std::vector<int> seen;
  auto first = m_->Subscribe([&](const Event&) { seen.push_back(1); });
  auto second = m_->Subscribe([&](const Event&) { seen.push_back(2); });
  open("scenes/main.vnscene");
  // Opening sends two events, opened and activated, and each goes through both subscribers in turn
  // before the next one is sent.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 2}));
  first();
  // Calling the same unsubscribe function twice is allowed and must not remove the other
  // subscriber.
  first();
  seen.clear();
  open("scenes/empty.vnscene");
  EXPECT_EQ(seen, (std::vector<int>{2, 2}));
  m_.reset();
  second();  // the manager is gone: nothing happens
}

TEST_F(ManagerTest, RenamedMovesFoldersOnly) {
  put("scenes2/b.vnscene", std::string(kRootOnly));
  SceneDocument* a = open("scenes/main.vnscene");
  SceneDocument* b = open("scenes2/b.vnscene");
  kinds();
  // Nothing is moved on disk; the call only tells the manager about a rename. "scenes2" begins
  // with the same letters, so the match has to end at a folder boundary.
  m_->Renamed("scenes", "levels");
  EXPECT_EQ(a->Path, "levels/main.vnscene");
  EXPECT_EQ(b->Path, "scenes2/b.vnscene");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Kind, EventRenamed);
  EXPECT_EQ(events_[0].Path, "levels");
  EXPECT_EQ(events_[0].OldPath, "scenes");
  kinds();
  m_->Renamed("nothing/here", "else");
  // The event is sent even when no open document lies under the old path.
  EXPECT_EQ(kinds(), std::vector<EventKind>{EventRenamed});
}

TEST_F(ManagerTest, RecoveryCopiesSurviveACrash) {
  SceneDocument* d = open("scenes/main.vnscene");
  edit(d);
  auto [n, err] = m_->WriteRecovery();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(n, 1);

  // A new editor finds the copy before it reopens documents, and restores it.
  auto m2 = make();
  auto found = m2->FindRecovery();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, "scenes/main.vnscene");
  auto restored = m2->RestoreRecovery(found[0]);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_TRUE((*restored)->Dirty());
  EXPECT_EQ(m2->Active(), *restored);
  EXPECT_EQ((*restored)->Scene()->Name((*restored)->Scene()->Handle(NodeOf('1'))), "Edited0");
  // Restored from its own place, the copy is owned: saving clears it.
  ASSERT_TRUE(m2->Save((*restored)->ID));
  EXPECT_TRUE(m2->FindRecovery().empty());
}

TEST_F(ManagerTest, AForeignCopyBlocksWritingUntilDiscarded) {
  // The first editor crashed with a copy of the main scene.
  {
    auto first = make();
    auto d = first->Open("scenes/main.vnscene");
    edit(*d);
    // Leaving the block destroys the manager without closing the document, and the copy remains.
    ASSERT_EQ(first->WriteRecovery().Value, 1);
  }
  SceneDocument* d = open("scenes/main.vnscene");
  edit(d);
  auto [n, err] = m_->WriteRecovery();
  // This manager did not write the existing copy, so it must not replace it: nothing is written
  // and the error is returned beside the count of 0.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(edit_fixture::MsgOf(err), "cannot write the recovery file");
  // The blocking copy is listed although its document is open, and can be discarded.
  auto found = m_->FindRecovery();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].Open);
  m_->DiscardRecovery(found[0]);
  // With the foreign copy gone the path is free, and the new copy belongs to this manager, which
  // is why it can then discard it.
  EXPECT_EQ(m_->WriteRecovery().Value, 1);
  ASSERT_TRUE(m_->DiscardOpenRecovery());
  EXPECT_TRUE(m_->FindRecovery().empty());
}

}  // namespace
}  // namespace vorn::editor::core::document
