/*
 * Checks the history through fakes that write their calls into one shared log, so the order of
 * calls can be compared as text. FakeCommand adds its delta to FakeTarget::value in Do and
 * subtracts it in Undo, so that number shows which edits are in force. The fixture's own
 * subscriber logs each notification too, and take empties the log between steps. Failures, merging
 * and byte counts are switched on per command through public fields.
 */
#include "vorn/editor/core/history/history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::editor::core::history {
namespace {

namespace errs = vorn::core::errs;

// Every outside call lands in one log, in order.
struct CallLog {
  std::string text;
  void add(std::string_view s) {
    if (!text.empty()) text += ' ';
    text += s;
  }
  std::string take() { return std::exchange(text, {}); }
};

struct FakeTarget final : Target {
  scene::Scene* Scene() override { return nullptr; }
  int value = 0;  // the document: commands add to it
};

struct FakeCommand final : Command, ByteCommand, Recorder {
  FakeCommand(CallLog* log, std::string name, int delta = 1) : log(log), name(std::move(name)), delta(delta) {}
  errs::Status Do(Target* t) override {
    log->add("do:" + name);
    // Fails before touching value, so a failed Do leaves nothing to revert.
    if (failDo) return std::unexpected(errs::New("test.fail", "do " + name));
    static_cast<FakeTarget*>(t)->value += delta;
    return {};
  }
  std::string Label() const override {
    log->add("label:" + name);
    return name;
  }
  bool Merge(Command& next) override {
    log->add("merge:" + name);
    if (!merges) return false;
    // The sum is what a later Undo subtracts: 1 absorbing 3 gives 4, which takes back both edits.
    delta += static_cast<FakeCommand&>(next).delta;
    return true;
  }
  errs::Status Undo(Target* t) override {
    log->add("undo:" + name);
    if (failUndo) return std::unexpected(errs::New("test.fail", "undo " + name));
    static_cast<FakeTarget*>(t)->value -= delta;
    return {};
  }
  int64_t HistoryBytes() const override { return bytes; }
  void Record(engine::module::ChangeSet* cs, bool undo) override {
    log->add(std::string(undo ? "record-undo:" : "record:") + name);
    // Marking a field makes the set non-empty; with an empty set the change callback would not
    // run.
    cs->MarkField(vorn::core::ids::NodeID{1, 2}, 7, 3);
  }

  CallLog* log;
  std::string name;
  int delta;
  bool failDo = false, failUndo = false, merges = false;
  int64_t bytes = 0;
};

struct LogGuard final : Guard {
  explicit LogGuard(CallLog* log) : log(log) {}
  void After() override { log->add("after"); }
  void Before() override { log->add("before"); }
  CallLog* log;
};

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : h(&target, 1000) {
    unsub = h.Subscribe([this] { log.add("notify"); });
  }
  std::unique_ptr<FakeCommand> cmd(std::string name, int delta = 1) {
    return std::make_unique<FakeCommand>(&log, std::move(name), delta);
  }
  std::unique_ptr<FakeCommand> failing(std::string name) {
    auto c = cmd(std::move(name));
    c->failDo = true;
    return c;
  }

  // log and target come before h so that they outlive it: h keeps a pointer to target, and its
  // commands point to log.
  CallLog log;
  FakeTarget target;
  History h;
  std::function<void()> unsub;
};

// A commit notifies before it publishes, while Undo and Redo publish before they notify. The
// expected strings pin both orders.
TEST_F(HistoryTest, CallOrderOfExecUndoAndRedo) {
  LogGuard guard(&log);
  h.SetGuard(&guard);
  int published = 0;
  h.OnChange([&](engine::module::ChangeSet* cs) {
    log.add("changed");
    published += int(cs->Changes().size());
  });
  ASSERT_TRUE(h.Exec(cmd("a")).has_value());
  EXPECT_EQ(log.take(), "label:a before do:a after notify record:a changed");
  ASSERT_TRUE(h.Undo().has_value());
  EXPECT_EQ(log.take(), "before undo:a after record-undo:a changed notify");
  ASSERT_TRUE(h.Redo().has_value());
  EXPECT_EQ(log.take(), "before do:a after record:a changed notify");
  EXPECT_EQ(published, 3);
  EXPECT_EQ(target.value, 1);
}

TEST_F(HistoryTest, FailedExecLeavesNothingBehind) {
  LogGuard guard(&log);
  h.SetGuard(&guard);
  auto e = h.Exec(failing("x"));
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(errs::Has(e.error(), "test.fail"));
  EXPECT_EQ(log.take(), "label:x before do:x after before after");  // the failed Do, then the abort
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_FALSE(h.InTransaction());

  // A command that fails inside someone else's transaction (an agent's change during a
  // drag) rolls back only its own level: the drag's commands stay and it stays open.
  auto tx = h.Begin("group");
  ASSERT_TRUE(tx->Exec(cmd("a")).has_value());
  ASSERT_TRUE(tx->Exec(cmd("b")).has_value());
  log.take();
  // h.Exec nests here. Its level begins at mark 2, so the abort keeps a and b, and the log shows
  // the guard calls but no undo.
  ASSERT_FALSE(h.Exec(failing("c")).has_value());
  EXPECT_EQ(log.take(), "label:c before do:c after before after");
  EXPECT_EQ(target.value, 2);
  EXPECT_TRUE(h.InTransaction());
  EXPECT_EQ(tx->Depth(), 1);
  tx->Commit();
  EXPECT_EQ(h.Top(), (std::pair<std::string, int>{"group", 1}));
  EXPECT_EQ(tx->Exec(cmd("d")).error().Text(), "editor.history: transaction is already closed");
}

// value goes to 1 with a, 6 with b and 13 with c, then back to 1 when the inner level is aborted
// in reverse order.
TEST_F(HistoryTest, NestedAbortIsASavepoint) {
  auto drag = h.Begin("Move");
  auto first = cmd("a");
  first->merges = true;
  ASSERT_TRUE(drag->Exec(std::move(first)).has_value());
  auto inner = h.Begin("agent");
  ASSERT_EQ(inner->Depth(), 2);
  ASSERT_TRUE(inner->Exec(cmd("b", 5)).has_value());
  EXPECT_EQ(drag->Len(), 2) << "no merge across the savepoint, or the abort could not take it back";
  ASSERT_TRUE(inner->Exec(cmd("c", 7)).has_value());
  log.take();
  inner->Abort();
  EXPECT_EQ(log.take(), "undo:c undo:b");
  EXPECT_EQ(target.value, 1);
  EXPECT_TRUE(h.InTransaction());
  EXPECT_EQ(drag->Depth(), 1);
  // With the inner mark gone, a may merge again and absorbs d. Its delta becomes 1 + 3 = 4, so one
  // undo takes value from 4 to 0.
  ASSERT_TRUE(drag->Exec(cmd("d", 3)).has_value());
  drag->Commit();
  EXPECT_EQ(h.Top(), (std::pair<std::string, int>{"Move", 1}));
  ASSERT_TRUE(h.Undo().has_value());
  EXPECT_EQ(target.value, 0);

  // The outermost abort still undoes everything, inner committed levels included.
  auto outer = h.Begin("all");
  ASSERT_TRUE(outer->Exec(cmd("e")).has_value());
  auto nested = h.Begin("x");
  ASSERT_TRUE(nested->Exec(cmd("f")).has_value());
  // The inner commit removes only its mark, so f now belongs to the outer level and the outer
  // abort reverts it too.
  nested->Commit();
  outer->Abort();
  EXPECT_EQ(target.value, 0);
  EXPECT_FALSE(h.InTransaction());
  EXPECT_EQ(h.Cursor(), 0);
}

TEST_F(HistoryTest, DeferredFunctionsWaitForTheOpenTransaction) {
  std::vector<std::string> ran;
  h.Defer([&] { ran.push_back("now"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  for (bool commit : {true, false}) {
    ran.clear();
    auto tx = h.Begin("drag");
    h.Defer([&] { ran.push_back("later"); });
    auto inner = h.Begin("inner");
    inner->Commit();
    EXPECT_TRUE(ran.empty()) << "closing an inner level leaves the transaction open";
    if (commit)
      tx->Commit();
    else
      tx->Abort();
    EXPECT_EQ(ran, (std::vector<std::string>{"later"}));
  }
  // A deferred function that opens a transaction holds back the ones after it.
  ran.clear();
  auto tx = h.Begin("drag");
  std::shared_ptr<Transaction> opened;
  h.Defer([&] {
    ran.push_back("opens");
    // Begin leaves the history in a transaction after this function returns, so runDeferred stops
    // with the second function still queued. opened is the handle that closes it later.
    opened = h.Begin("own");
  });
  h.Defer([&] { ran.push_back("after"); });
  tx->Commit();
  EXPECT_EQ(ran, (std::vector<std::string>{"opens"}));
  opened->Commit();
  EXPECT_EQ(ran, (std::vector<std::string>{"opens", "after"}));
}

TEST_F(HistoryTest, FiltersMergesAndNesting) {
  h.SetFilter([this](Command& c) -> Filtered {
    auto& f = static_cast<FakeCommand&>(c);
    if (f.name == "swallow") return {nullptr, true};
    if (f.name == "swap") return {cmd("replacement", 10), true};
    return {};
  });
  // The swallowed command leaves its transaction empty, and an empty commit records no entry.
  ASSERT_TRUE(h.Exec(cmd("swallow")).has_value());
  EXPECT_EQ(h.Cursor(), 0);
  ASSERT_TRUE(h.Exec(cmd("swap")).has_value());
  EXPECT_EQ(target.value, 10);
  EXPECT_EQ(h.Top(), (std::pair<std::string, int>{"swap", 1}));  // the label of the command given
  h.SetFilter(nullptr);

  auto outer = h.Begin("drag");
  auto first = cmd("m");
  first->merges = true;
  ASSERT_TRUE(outer->Exec(std::move(first)).has_value());
  auto inner = h.Begin("ignored");
  // Nesting hands back the same object, so both names share one depth and one command list.
  EXPECT_EQ(inner, outer);
  ASSERT_TRUE(inner->Exec(cmd("n", 2)).has_value());
  inner->Commit();
  EXPECT_TRUE(h.InTransaction());
  EXPECT_TRUE(h.Dirty());  // an open transaction counts as a change
  EXPECT_EQ(outer->Len(), 2) << "no merge across the inner level's savepoint";
  outer->Commit();
  EXPECT_EQ(h.Top(), (std::pair<std::string, int>{"drag", 2}));
  ASSERT_TRUE(h.Undo().has_value());
  EXPECT_EQ(target.value, 10);  // the merged command undoes both
}

TEST_F(HistoryTest, SavedMarkLimitAndClear) {
  h.SetLimit(3);
  h.MarkSaved();
  ASSERT_TRUE(h.Exec(cmd("a")).has_value());
  EXPECT_TRUE(h.Dirty());
  // The fourth entry exceeds the limit of 3: a, with seq 1, goes and base_ becomes 1, while the
  // saved mark is still 0.
  for (const char* n : {"b", "c", "d"}) ASSERT_TRUE(h.Exec(cmd(n)).has_value());
  EXPECT_EQ(h.Cursor(), 3);  // "a" dropped
  // Positions outside the timeline are clamped: -3 becomes 0 here, and 99 becomes 3 below.
  ASSERT_TRUE(h.Seek(-3).has_value());
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_TRUE(h.Dirty());  // saved before "a", which is no longer in the history
  ASSERT_TRUE(h.Seek(99).has_value());
  EXPECT_EQ(h.Cursor(), 3);

  h.MarkSaved();
  // Moves d, the saved state with seq 4, to the redo stack. Pushing e as seq 5 then discards it,
  // and the mark is lost.
  ASSERT_TRUE(h.Undo().has_value());
  ASSERT_TRUE(h.Exec(cmd("e")).has_value());  // the saved state was on the redo stack
  EXPECT_TRUE(h.Dirty());
  std::vector<std::string> steps;
  h.Steps(steps);
  EXPECT_EQ(steps, (std::vector<std::string>{"b", "c", "e"}));
  h.Clear();
  EXPECT_FALSE(h.Dirty());
  EXPECT_EQ(h.Cursor(), 0);
}

TEST_F(HistoryTest, EmptyUndoLockAndPlayMode) {
  ASSERT_TRUE(h.Undo().has_value());
  EXPECT_EQ(log.take(), "");  // nobody told
  ASSERT_TRUE(h.Exec(cmd("a")).has_value());
  h.SetLocked("agent is editing");
  EXPECT_FALSE(h.CanUndo());
  EXPECT_EQ(h.Undo().error().Text(), "editor.history: agent is editing");
  // The lock is checked in Transaction::Exec, after h.Exec has begun a transaction. The failure
  // aborts it, so none stays open.
  EXPECT_EQ(h.Exec(cmd("b")).error().Text(), "editor.history: agent is editing");
  h.SetLocked("");
  auto tx = h.Begin("t");
  EXPECT_EQ(h.Undo().error().Text(), "editor.history: cannot undo inside an open transaction");
  EXPECT_EQ(h.Seek(0).error().Text(), "editor.history: cannot move through the history inside an open transaction");
  tx->Abort();

  History play(&target, 10, ModePlay);
  ASSERT_TRUE(play.Exec(cmd("move")).has_value());
  // Has no effect in play mode, where Dirty is false whatever the stacks hold.
  play.MarkSaved();
  EXPECT_FALSE(play.Dirty());
  EXPECT_EQ(play.Labels(5).first, (std::vector<std::string>{"[Play] move"}));
}

TEST_F(HistoryTest, TrimBytesDropsOldestUndoThenLastRedo) {
  for (const char* n : {"a", "b", "c", "d"}) {
    auto c = cmd(n);
    c->bytes = 100;
    ASSERT_TRUE(h.Exec(std::move(c)).has_value());
  }
  ASSERT_TRUE(h.Exec(cmd("free")).has_value());  // reports no bytes
  ASSERT_TRUE(h.Seek(2).has_value());  // undo: a b; redo: c (next), d, free
  // Neither call drops an entry: 0 means no budget, and 1000 is above the 400 bytes held.
  h.TrimBytes(0);
  h.TrimBytes(1000);
  std::vector<std::string> steps;
  h.Steps(steps);
  EXPECT_EQ(steps.size(), 5u);
  // The total falls from 400 to 200 with a and b, stays at 200 with free, and reaches 100 with d,
  // which fits in 150.
  h.TrimBytes(150);
  steps.clear();
  h.Steps(steps);
  // Both undo entries go first, then redo entries from the one redone last ("free", though
  // it holds nothing, then "d").
  EXPECT_EQ(steps, (std::vector<std::string>{"c"}));
  EXPECT_EQ(h.Cursor(), 0);
}

TEST_F(HistoryTest, AFailingStepIsPutBackAndNeverAppliedTwice) {
  auto tx = h.Begin("pair");
  ASSERT_TRUE(tx->Exec(cmd("a", 1)).has_value());
  auto bad = cmd("b", 10);
  // The history owns the command once it is recorded, so this pointer is good only while the entry
  // exists.
  FakeCommand* badPtr = bad.get();
  ASSERT_TRUE(tx->Exec(std::move(bad)).has_value());
  tx->Commit();
  ASSERT_EQ(target.value, 11);

  // Undo runs b then a; a fails: b is redone, the entry stays on the undo stack.
  auto* first = static_cast<FakeCommand*>(nullptr);
  // Walk visits an entry's commands in the order they were recorded, so the first one seen is a.
  h.Walk([&](Command& c) {
    if (!first) first = static_cast<FakeCommand*>(&c);
  });
  first->failUndo = true;
  log.take();
  // Undoing b takes value from 11 to 1, a refuses, and redoing b returns it to 11.
  ASSERT_FALSE(h.Undo().has_value());
  EXPECT_EQ(log.take(), "undo:b undo:a do:b");
  EXPECT_EQ(target.value, 11);
  EXPECT_EQ(h.Cursor(), 1);
  EXPECT_FALSE(h.CanRedo());

  // When putting back fails too, the history is cleared and the document stays dirty.
  badPtr->failDo = true;
  auto broken = h.Undo();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(errs::Has(broken.error(), "editor.history"));
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_FALSE(h.CanRedo());
  EXPECT_TRUE(h.Dirty());
}

TEST_F(HistoryTest, UnsubscribeOnceEvenDuringDispatch) {
  int calls = 0;
  std::function<void()> self;
  self = h.Subscribe([&] {
    ++calls;
    self();  // removes itself while being told
  });
  auto other = h.Subscribe([&] { ++calls; });
  ASSERT_TRUE(h.Exec(cmd("a")).has_value());
  // The first edit reaches both counting subscribers; the second reaches only other, which makes
  // 3.
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(h.Exec(cmd("b")).has_value());
  EXPECT_EQ(calls, 3);
  other();
  other();
  unsub();
  log.take();
  ASSERT_TRUE(h.Exec(cmd("c")).has_value());
  EXPECT_EQ(calls, 3);
  // No notify appears, because unsub removed the fixture's subscriber.
  EXPECT_EQ(log.take(), "label:c do:c");
}

}  // namespace
}  // namespace vorn::editor::core::history
