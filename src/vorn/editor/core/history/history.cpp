/*
 * Runs commands inside transactions and turns an outermost commit that holds commands into one
 * undo entry. An edit goes from Exec through Begin and Transaction::Exec to Commit, which closes
 * the transaction, pushes the entry, tells subscribers and the change callback, and then runs
 * deferred functions. Undo and Redo share step and move entries between two stacks whose next
 * entry is at the back. State numbers tie the stacks to the saved mark, so code that drops entries
 * must also keep base_ or savedLost_ right.
 */
#include "vorn/editor/core/history/history.hpp"

#include <algorithm>

#include "vorn/core/check/check.hpp"

namespace vorn::editor::core::history {

namespace errs = vorn::core::errs;

namespace {
errs::Error historyError(std::string msg) { return errs::New("editor.history", std::move(msg)); }
}  // namespace

History::History(Target* target, int limit, Mode mode)
    : target_(target), limit_(limit), mode_(mode) {}

History::~History() {
  // A handle can outlive the history and holds only a plain pointer to it. Once done_ is set, its
  // Exec fails and its Commit and Abort return before that pointer is used.
  if (tx_) tx_->done_ = true;
}

// ---- notification and publication ----------------------------------------------------

void History::notify() {
  ++ver_;
  subs_.Notify();
}

std::function<void()> History::Subscribe(std::function<void()> fn) { return subs_.Subscribe(std::move(fn)); }

void History::publish(const std::vector<std::unique_ptr<Command>>& cmds, bool undo) {
  if (!changed_ || target_ == nullptr) return;
  cs_.Reset(target_->Scene());
  // Commands that do not implement Recorder are passed over, and when nothing was recorded the
  // callback is not called.
  for (const auto& c : cmds)
    if (auto* r = dynamic_cast<Recorder*>(c.get())) r->Record(&cs_, undo);
  if (!cs_.Empty()) changed_(&cs_);
}

// ---- transactions --------------------------------------------------------------------

std::shared_ptr<Transaction> History::Begin(std::string label) {
  if (tx_) {
    tx_->marks_.push_back(tx_->cmds_.size());
    ++tx_->depth_;
    return tx_;
  }
  // Only a transaction that no caller still holds is reused. Otherwise resetting done_ would turn
  // an old, closed handle into the new transaction.
  if (spare_ && spare_.use_count() == 1) {
    tx_ = std::move(spare_);
    tx_->label_ = std::move(label);
    tx_->cmds_.clear();
    tx_->marks_.clear();
    tx_->depth_ = 1;
    tx_->done_ = false;
  } else {
    tx_ = std::shared_ptr<Transaction>(new Transaction(this, std::move(label)));
  }
  return tx_;
}

void History::closeTx() { spare_ = std::move(tx_); }

void History::Defer(std::function<void()> fn) {
  if (!fn) return;
  if (!tx_) {
    fn();
    return;
  }
  deferred_.push_back(std::move(fn));
}

void History::runDeferred() {
  // A function may open a transaction of its own: the rest wait for that one to close.
  while (!tx_ && !deferred_.empty()) {
    // Taken off the queue before it runs: if fn opens and commits a transaction, that Commit
    // enters runDeferred again and must not find fn still at the front.
    std::function<void()> fn = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    fn();
  }
}

errs::Status History::Exec(std::unique_ptr<Command> cmd) {
  // Read before cmd is moved and before the filter can swap it, so the entry keeps the text of the
  // command passed in.
  std::string label = cmd->Label();
  std::shared_ptr<Transaction> tx = Begin(std::move(label));
  if (auto s = tx->Exec(std::move(cmd)); !s) {
    tx->Abort();
    return s;
  }
  tx->Commit();
  return {};
}

errs::Status Transaction::Exec(std::unique_ptr<Command> cmd) {
  if (done_) return std::unexpected(historyError("transaction is already closed"));
  History& h = *h_;
  if (!h.locked_.empty()) return std::unexpected(historyError(h.locked_));
  if (h.filter_) {
    Filtered f = h.filter_(*cmd);
    if (f.Handled) {
      if (!f.Cmd) return {};
      cmd = std::move(f.Cmd);
    }
  }
  h.before();
  errs::Status s = cmd->Do(h.target_);
  h.after();
  if (!s) return s;
  // Merging looks back only as far as the innermost savepoint. With a last mark of 1 and one
  // command recorded, 1 > 1 is false, so command 0 is not asked to absorb the new one.
  const size_t floor = marks_.empty() ? 0 : marks_.back();
  if (cmds_.size() > floor && cmds_.back()->Merge(*cmd)) return {};
  cmds_.push_back(std::move(cmd));
  return {};
}

void Transaction::Commit() {
  if (done_) return;
  if (--depth_ > 0) {
    marks_.pop_back();  // the inner level's commands now belong to the level around it
    return;
  }
  done_ = true;
  History& h = *h_;
  // Closed before push, because subscribers run inside push and Undo and Redo refuse while tx_ is
  // set.
  h.closeTx();
  if (!cmds_.empty()) h.push(std::move(label_), std::move(cmds_));
  cmds_.clear();
  h.runDeferred();
}

void Transaction::Abort() {
  if (done_) return;
  History& h = *h_;
  const bool inner = depth_ > 1;
  // An inner abort stops at its mark: with three commands and a mark of 1, indices 2 and 1 are
  // undone and index 0 stays.
  const size_t keep = inner ? marks_.back() : 0;
  h.before();
  for (size_t i = cmds_.size(); i-- > keep;) (void)cmds_[i]->Undo(h.target_);
  h.after();
  cmds_.erase(cmds_.begin() + ptrdiff_t(keep), cmds_.end());
  if (inner) {
    marks_.pop_back();
    --depth_;
    return;
  }
  done_ = true;
  h.closeTx();
  h.runDeferred();
}

void History::push(std::string label, std::vector<std::unique_ptr<Command>> cmds) {
  const uint64_t seq = ++seq_;
  // A new edit drops the redo branch. If the saved state lay there, no undo or redo can reach it
  // again.
  for (const entry& e : redo_)
    if (e.seq == saved_) savedLost_ = true;
  redo_.clear();
  undo_.push_back(entry{std::move(label), std::move(cmds), seq});
  if (undo_.size() > size_t(limit_)) {
    // The oldest entries go, and base_ takes the seq of the last one dropped, which is now the
    // state below the stack. With limit 3 and seqs 1 to 4, entry 1 goes and base_ becomes 1. With
    // limit 0 the new entry itself is dropped.
    const size_t drop = undo_.size() - size_t(std::max(limit_, 0));
    base_ = undo_[drop - 1].seq;
    undo_.erase(undo_.begin(), undo_.begin() + ptrdiff_t(drop));
  }
  VORN_VALIDATE(Validate());
  notify();
  // A subscriber may have moved the entry during notify, or the limit may have dropped it, so it
  // is published only if it is still on top.
  if (!undo_.empty() && undo_.back().seq == seq) publish(undo_.back().cmds, false);
}

// ---- moving through the history ------------------------------------------------------

errs::Status History::step(entry& e, bool undo) {
  errs::Status first;
  size_t done = 0;
  const size_t n = e.cmds.size();
  before();
  // Undo runs the commands last to first, redo first to last; on a failure the ones
  // already moved are moved back in the opposite order.
  for (; done < n; ++done) {
    Command& c = *e.cmds[undo ? n - 1 - done : done];
    errs::Status s = undo ? c.Undo(target_) : c.Do(target_);
    if (!s) {
      first = s;
      break;
    }
  }
  bool broken = false;
  if (!first) {
    // done counts the commands that succeeded, without the failed one. If undoing three commands
    // fails at index 0, done is 2, and k = 1, 0 redoes index 1 and then index 2.
    for (size_t k = done; k-- > 0;) {
      Command& c = *e.cmds[undo ? n - 1 - k : k];
      errs::Status s = undo ? c.Do(target_) : c.Undo(target_);
      if (!s) broken = true;
    }
  }
  after();
  if (broken) {
    // The document is in a state no entry describes: forget the history, keep it dirty.
    Clear();
    savedLost_ = true;
    return std::unexpected(errs::Wrap("editor.history", "the undo history was cleared: an edit could not be put back",
                                      first.error()));
  }
  return first;
}

errs::Status History::Undo() {
  if (!locked_.empty()) return std::unexpected(historyError(locked_));
  if (tx_) return std::unexpected(historyError("cannot undo inside an open transaction"));
  if (undo_.empty()) return {};
  // On failure the entry is not moved, and step may have cleared both stacks, so undo_.back() must
  // not be used after that.
  if (auto s = step(undo_.back(), true); !s) return s;
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  VORN_VALIDATE(Validate());
  publish(redo_.back().cmds, true);
  notify();
  return {};
}

errs::Status History::Redo() {
  if (!locked_.empty()) return std::unexpected(historyError(locked_));
  if (tx_) return std::unexpected(historyError("cannot redo inside an open transaction"));
  if (redo_.empty()) return {};
  if (auto s = step(redo_.back(), false); !s) return s;
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  VORN_VALIDATE(Validate());
  publish(undo_.back().cmds, false);
  notify();
  return {};
}

errs::Status History::Seek(int position) {
  if (!locked_.empty()) return std::unexpected(historyError(locked_));
  if (tx_) return std::unexpected(historyError("cannot move through the history inside an open transaction"));
  const size_t want = size_t(std::clamp<int64_t>(position, 0, int64_t(undo_.size() + redo_.size())));
  // Callbacks run inside each step and can change the stacks, so both loops read the sizes again
  // on every pass.
  while (undo_.size() > want)
    if (auto s = Undo(); !s) return s;
  while (undo_.size() < want && !redo_.empty())
    if (auto s = Redo(); !s) return s;
  return {};
}

// ---- reading -------------------------------------------------------------------------

std::pair<std::vector<std::string>, std::vector<std::string>> History::Labels(int n) const {
  const std::string prefix = mode_ == ModePlay ? "[Play] " : "";
  std::vector<std::string> u, r;
  // Both loops start at the back, where the next entry to undo or redo sits. An n of 0 or less
  // gives empty lists.
  for (size_t i = undo_.size(); i-- > 0 && int(u.size()) < n;) u.push_back(prefix + undo_[i].label);
  for (size_t i = redo_.size(); i-- > 0 && int(r.size()) < n;) r.push_back(prefix + redo_[i].label);
  return {std::move(u), std::move(r)};
}

void History::Steps(std::vector<std::string>& out) const {
  for (const entry& e : undo_) out.push_back(e.label);
  for (size_t i = redo_.size(); i-- > 0;) out.push_back(redo_[i].label);
}

std::pair<std::string, int> History::Top() const {
  if (undo_.empty()) return {"", 0};
  return {undo_.back().label, int(undo_.size())};
}

void History::Walk(const std::function<void(Command&)>& fn) const {
  for (const entry& e : undo_)
    for (const auto& c : e.cmds) fn(*c);
}

// ---- saved state, lock, mode ---------------------------------------------------------

void History::SetMode(Mode m) {
  mode_ = m;
  notify();
}

void History::MarkSaved() {
  if (mode_ == ModePlay) return;
  saved_ = current();
  savedLost_ = false;
  notify();
}

bool History::Dirty() const {
  if (mode_ == ModePlay) return false;
  if (tx_ || savedLost_) return true;
  return current() != saved_;
}

void History::SetLocked(std::string reason) {
  locked_ = std::move(reason);
  notify();
}

void History::Clear() {
  undo_.clear();
  redo_.clear();
  // seq_ is not reset, so numbers are not handed out twice. Making the three equal lets the
  // present state count as saved.
  base_ = saved_ = seq_;
  savedLost_ = false;
  notify();
}

int64_t History::entryBytes(const entry& e) {
  int64_t n = 0;
  // Commands without ByteCommand count as 0, and a negative report is raised to 0 so that it
  // cannot lower the total.
  for (const auto& c : e.cmds)
    if (auto* b = dynamic_cast<const ByteCommand*>(c.get())) n += std::max<int64_t>(b->HistoryBytes(), 0);
  return n;
}

void History::TrimBytes(int64_t max) {
  if (tx_ || max <= 0) return;
  int64_t total = 0;
  for (const entry& e : undo_) total += entryBytes(e);
  for (const entry& e : redo_) total += entryBytes(e);
  size_t dropUndo = 0;
  // Redo is trimmed only once all undo entries are gone. With two entries of 100 bytes on each
  // stack and max 150, both undo entries go, then one redo entry, leaving 100.
  while (total > max && dropUndo < undo_.size()) {
    total -= entryBytes(undo_[dropUndo]);
    base_ = undo_[dropUndo].seq;
    ++dropUndo;
  }
  size_t dropRedo = 0;  // from the one redone last, at the bottom of the redo stack
  while (total > max && dropRedo < redo_.size()) {
    total -= entryBytes(redo_[dropRedo]);
    if (redo_[dropRedo].seq == saved_) savedLost_ = true;
    ++dropRedo;
  }
  if (dropUndo == 0 && dropRedo == 0) return;
  // Fresh storage, so the dropped entries are released.
  std::vector<entry> keptUndo(std::make_move_iterator(undo_.begin() + ptrdiff_t(dropUndo)),
                              std::make_move_iterator(undo_.end()));
  std::vector<entry> keptRedo(std::make_move_iterator(redo_.begin() + ptrdiff_t(dropRedo)),
                              std::make_move_iterator(redo_.end()));
  undo_ = std::move(keptUndo);
  redo_ = std::move(keptRedo);
  VORN_VALIDATE(Validate());
  notify();
}

errs::Status History::Validate() const {
  // Starting from base_ forces the oldest undo entry above it. last then runs on from the top undo
  // entry into redo_, which is read back to front.
  uint64_t last = base_;
  for (const entry& e : undo_) {
    if (e.seq <= last) return std::unexpected(errs::Plain("undo history: undo entries out of order"));
    last = e.seq;
  }
  for (size_t i = redo_.size(); i-- > 0;) {
    if (redo_[i].seq <= last) return std::unexpected(errs::Plain("undo history: redo entries out of order"));
    last = redo_[i].seq;
  }
  if (last > seq_) return std::unexpected(errs::Plain("undo history: entry beyond the last number given"));
  for (const entry& e : undo_)
    if (e.cmds.empty()) return std::unexpected(errs::Plain("undo history: empty entry"));
  return {};
}

}  // namespace vorn::editor::core::history
