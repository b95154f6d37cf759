// The undo history of one editor document. Every edit is a Command executed inside a
// Transaction; a committed transaction becomes one undo entry with one label. The history
// keeps the undo and redo stacks, a limit on entries, an optional byte budget, a saved
// mark (from which the dirty flag follows), a lock with a reason, a mode (edit or play),
// subscribers told of every change of the stacks, and a change callback through which
// component change hooks learn which fields an edit touched.
//
// Rules:
// 1. Main thread only; subscribers, the guard and the change callback run synchronously
//    inside the operation that caused them.
// 2. The history owns the commands of its entries from the moment they are recorded.
// 3. State numbers: every pushed entry gets the next seq; undo and redo move entries
//    between the stacks with their seq, so along the timeline (undo oldest first, then
//    redo next-to-redo first) the seqs strictly rise and the current state is the seq of
//    the top undo entry, or base.
// 4. An undo or redo step is all or nothing: when one command fails, the commands of the
//    entry already moved are moved back and the entry stays where it was; when moving them
//    back fails too, the history cannot tell what the document shows any more and is
//    cleared with the document left dirty. So a later redo never applies an edit twice.
// 5. Each nesting level of a transaction is a savepoint: aborting an inner level undoes
//    only the commands run since that level began and leaves the outer levels open, so a
//    failing edit nested into a drag (an agent's change, a panel's own step) never
//    discards what the user dragged. A command never merges across a savepoint.
// 6. Deferred functions run only while no transaction is open: at once when none is,
//    else after the outermost level commits or aborts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/notify/notify.hpp"
#include "vorn/engine/module/changes.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::editor::core::history {

// What commands act on; a scene document is a target.
class Target {
 public:
  virtual ~Target() = default;
  virtual scene::Scene* Scene() = 0;
};

// An undoable edit.
class Command {
 public:
  virtual ~Command() = default;
  // Applies the change; called again for redo after an undo.
  virtual vorn::core::errs::Status Do(Target* t) = 0;
  // The entry text when the command runs on its own.
  virtual std::string Label() const = 0;
  // Asked of the last command of an open transaction with the next, already done, one;
  // true when this command absorbed it (it is then not recorded).
  virtual bool Merge(Command& next) { return (void)next, false; }
  // Reverts what the last Do did.
  virtual vorn::core::errs::Status Undo(Target* t) = 0;
};

// A command that reports the memory it holds, for the byte budget.
class ByteCommand {
 public:
  virtual ~ByteCommand() = default;
  virtual int64_t HistoryBytes() const = 0;
};

// A command that names the component fields it changed.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void Record(engine::module::ChangeSet* cs, bool undo) = 0;
};

// Called around every batch of Do or Undo calls.
class Guard {
 public:
  virtual ~Guard() = default;
  virtual void After() = 0;
  virtual void Before() = 0;
};

// May replace or swallow a command before it runs: Handled with a command runs that one
// instead, Handled without one swallows the edit, not Handled runs the command given.
struct Filtered {
  std::unique_ptr<Command> Cmd;
  bool Handled = false;
};
using Filter = std::function<Filtered(Command& cmd)>;

enum Mode : uint8_t { ModeEdit = 0, ModePlay = 1 };

class History;

class Transaction {
 public:
  const std::string& Label() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }
  int64_t Len() const { return int64_t(cmds_.size()); }
  // The nesting levels still open; 0 once closed.
  int Depth() const { return done_ ? 0 : depth_; }
  vorn::core::errs::Status Exec(std::unique_ptr<Command> cmd);
  // Closes the innermost level; the outermost one records the entry.
  void Commit();
  // Undoes the innermost level's commands and closes that level (see rule 5).
  void Abort();

 private:
  friend class History;
  Transaction(History* h, std::string label) : h_(h), label_(std::move(label)) {}

  History* h_;
  std::string label_;
  std::vector<std::unique_ptr<Command>> cmds_;
  // The number of commands when each inner level began, innermost last.
  std::vector<size_t> marks_;
  int depth_ = 1;
  bool done_ = false;
};

class History {
 public:
  History(Target* target = nullptr, int limit = 1000, Mode mode = ModeEdit);
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  void SetGuard(Guard* g) { guard_ = g; }
  void SetFilter(Filter f) { filter_ = std::move(f); }
  void SetLimit(int limit) {
    if (limit >= 1) limit_ = limit;
  }
  Target* GetTarget() const { return target_; }
  int Cursor() const { return int(undo_.size()); }
  void SetMode(Mode m);
  Mode GetMode() const { return mode_; }
  void MarkSaved();
  // Whether the document differs from its saved state; a document with an open
  // transaction (a drag over several frames) counts as changed.
  bool Dirty() const;
  void SetLocked(std::string reason);
  std::pair<std::string, bool> Locked() const { return {locked_, !locked_.empty()}; }
  bool CanUndo() const { return !tx_ && locked_.empty() && !undo_.empty(); }
  bool CanRedo() const { return !tx_ && locked_.empty() && !redo_.empty(); }
  bool InTransaction() const { return tx_ != nullptr; }

  // Opens a transaction, or nests into the open one (the label is then ignored).
  std::shared_ptr<Transaction> Begin(std::string label);
  // One command as its own step, or as part of the open transaction.
  vorn::core::errs::Status Exec(std::unique_ptr<Command> cmd);
  vorn::core::errs::Status Undo();
  vorn::core::errs::Status Redo();
  vorn::core::errs::Status Seek(int position);
  // Runs fn now when no transaction is open, else once the open one closes (rule 6).
  void Defer(std::function<void()> fn);

  // At most n labels each: undo top first, redo next-to-redo first ("[Play] " in play mode).
  std::pair<std::vector<std::string>, std::vector<std::string>> Labels(int n) const;
  // Appends the whole timeline's labels: undo oldest first, then redo next-to-redo first.
  void Steps(std::vector<std::string>& out) const;
  std::pair<std::string, int> Top() const;
  // Every command of every undo entry, oldest entry first.
  void Walk(const std::function<void(Command&)>& fn) const;
  void Clear();
  // Adds a subscriber; the result removes it (a second call does nothing).
  std::function<void()> Subscribe(std::function<void()> fn);
  void OnChange(std::function<void(engine::module::ChangeSet*)> fn) { changed_ = std::move(fn); }
  uint64_t Version() const { return ver_; }
  void TrimBytes(int64_t max);

  // The invariants of rule 3 and the limit.
  vorn::core::errs::Status Validate() const;

 private:
  friend class Transaction;
  struct entry {
    std::string label;
    std::vector<std::unique_ptr<Command>> cmds;
    uint64_t seq = 0;
  };

  uint64_t current() const { return undo_.empty() ? base_ : undo_.back().seq; }
  void notify();
  void publish(const std::vector<std::unique_ptr<Command>>& cmds, bool undo);
  void push(std::string label, std::vector<std::unique_ptr<Command>> cmds);
  void closeTx();
  void runDeferred();
  void before() {
    if (guard_) guard_->Before();
  }
  void after() {
    if (guard_) guard_->After();
  }
  // Undoes (or redoes) an entry's commands all or nothing; see rule 4.
  vorn::core::errs::Status step(entry& e, bool undo);
  static int64_t entryBytes(const entry& e);

  Target* target_;
  std::vector<entry> undo_;
  std::vector<entry> redo_;
  uint64_t seq_ = 0;
  uint64_t base_ = 0;
  uint64_t saved_ = 0;
  bool savedLost_ = false;
  int limit_;
  std::shared_ptr<Transaction> tx_;
  // The last closed transaction, reused by the next Begin when nobody else holds it.
  std::shared_ptr<Transaction> spare_;
  notify::Subscribers subs_;
  std::string locked_;
  Mode mode_;
  std::function<void(engine::module::ChangeSet*)> changed_;
  engine::module::ChangeSet cs_;
  uint64_t ver_ = 0;
  Guard* guard_ = nullptr;
  Filter filter_;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace vorn::editor::core::history
