// The volatile byte state of a code document and its recovery journal. Every check of
// encoding, validation and replay fails with the one journal message; a cancelled context
// ends the work with its own error.
#include <algorithm>
#include <cstring>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/code/internal.hpp"

namespace vorn::editor::core::code {

namespace errs = vorn::core::errs;
using namespace codedetail;

namespace {

constexpr int64_t kVolatileMax = 4194304;
constexpr int64_t kVolatileBudget = 67108864;
constexpr int64_t kTextMax = 16777216;
constexpr int64_t kLineFeedsMax = 65535;
constexpr size_t kGroupsMax = 1000;
constexpr int64_t kRecordsMax = 8192;
constexpr int64_t kEstimateMax = 67108864;
// 32 bytes less than kEstimateMax, which leaves room for the SHA-256 digest appended after the
// body.
constexpr size_t kJournalBodyMax = 67108832;
constexpr int64_t kReplayBudget = 268435456;
constexpr int64_t kVisitBudget = 67108864;
constexpr size_t kChunk = 65536;
constexpr uint64_t kRevMax = (uint64_t(1) << 63) - 1;

errs::Error journalBad() { return errs::Plain("invalid or oversized volatile recovery journal"); }
errs::Error changedDuring() { return errs::Plain("document changed during volatile state validation"); }

// An absent value and an empty one read alike, so the two compare equal and are written alike. The
// view points into v and lasts only as long as v does.
std::string_view volBytes(const VolatileBytes& v) { return v ? std::string_view(*v) : std::string_view(); }
int64_t volLen(const VolatileBytes& v) { return v ? int64_t(v->size()) : 0; }

errs::Status ctxCheck(const Context* ctx) {
  if (errs::Error e = ctx->Err()) return std::unexpected(e);
  return {};
}

using Group = Doc::group;
using Groups = std::vector<const Group*>;

// Reverts (reverse) or re-applies one record on a copy of the text, within the work budget.
errs::Result<std::string> replayVolatileRecord(const Context* ctx, std::string_view text, bool reverse, int64_t& budget,
                                               int64_t off, std::string_view removed, std::string_view inserted) {
  if (auto s = ctxCheck(ctx); !s) return std::unexpected(s.error());
  // Undoing looks for the inserted bytes and puts the removed ones back, redoing the other way
  // round. With removed b and inserted X at offset 1, undoing turns aXc into abc.
  const std::string_view expected = reverse ? inserted : removed;
  const std::string_view repl = reverse ? removed : inserted;
  const int64_t len = int64_t(text.size());
  // off is known to lie inside the text before len - off is taken, so the difference can't be
  // negative and the substr calls below can't throw.
  if (off < 0 || off > len || int64_t(expected.size()) > len - off) return std::unexpected(journalBad());
  const int64_t newLen = len - int64_t(expected.size()) + int64_t(repl.size());
  if (newLen > kTextMax) return std::unexpected(journalBad());
  // The cost grows with the whole text, not with the change: a record on 1000000 bytes that keeps
  // the length costs 6000000, so kReplayBudget lasts for 44 of them.
  const int64_t cost = 3 * (len + newLen);
  if (cost > budget) return std::unexpected(journalBad());
  if (text.substr(size_t(off), expected.size()) != expected) return std::unexpected(journalBad());
  // Counts the line feeds of the result without building it. This works only after the comparison
  // above, which proves that expected is part of text. The bound is the same as kLineFeedsMax,
  // 65535 at most.
  if (lineFeeds(text) - lineFeeds(expected) + lineFeeds(repl) >= 65536) return std::unexpected(journalBad());
  budget -= cost;
  std::string out;
  out.reserve(size_t(newLen));
  out.append(text.substr(0, size_t(off)));
  out.append(repl);
  out.append(text.substr(size_t(off) + expected.size()));
  return out;
}

bool selWithin(const Selection& s, std::string_view text) {
  const int64_t n = int64_t(text.size());
  return s.Anchor >= 0 && s.Anchor <= n && s.Head >= 0 && s.Head <= n;
}

// Walks from the current state back through the undo groups (newest first) and, again
// from the current state, forward through the redo groups (the next to redo first),
// handing every state reached to onState.
template <class F>
errs::Status walkVolatileStates(const Context* ctx, std::string_view text, const VolatileBytes& vol, const Groups& undo,
                                const Groups& redo, bool checkSel, int64_t& budget, F&& onState) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool back = pass == 0;
    const Groups& list = back ? undo : redo;
    std::string cur(text);
    VolatileBytes v = vol;
    for (size_t i = list.size(); i-- > 0;) {
      const Group& g = *list[i];
      if (auto s = ctxCheck(ctx); !s) return s;
      // Going back, the group's after selection belongs to the text before the step and its before
      // selection to the text reached; going forward they swap. A selection is therefore checked
      // only against the text it was made for.
      if (checkSel && !selWithin(back ? g.after : g.before, cur)) return std::unexpected(journalBad());
      if (g.isVolatile) {
        const VolatileBytes& from = back ? g.volatileAfter : g.volatileBefore;
        const VolatileBytes& to = back ? g.volatileBefore : g.volatileAfter;
        // The group has to start from the value the walk holds, so a gap between two volatile
        // steps fails here. The budget is tested first, so the bytes are compared only when they
        // can be paid for.
        if (budget < volLen(v) + volLen(from) || volBytes(v) != volBytes(from)) return std::unexpected(journalBad());
        budget -= volLen(v) + volLen(from);
        v = to;
      } else if (back) {
        // Record offsets count in the text left by the records before them, so undoing has to run
        // from the last record to the first.
        for (size_t k = g.recs.size(); k-- > 0;) {
          auto r = replayVolatileRecord(ctx, cur, true, budget, g.recs[k].off, g.recs[k].removed, g.recs[k].inserted);
          if (!r) return std::unexpected(r.error());
          cur = std::move(*r);
        }
      } else {
        for (const auto& rec : g.recs) {
          auto r = replayVolatileRecord(ctx, cur, false, budget, rec.off, rec.removed, rec.inserted);
          if (!r) return std::unexpected(r.error());
          cur = std::move(*r);
        }
      }
      if (checkSel && !selWithin(back ? g.before : g.after, cur)) return std::unexpected(journalBad());
      if (auto s = onState(std::string_view(cur), v); !s) return s;
    }
  }
  return {};
}

// Limits and shapes come first because they are cheap and keep the sums small. The walk then
// replays the whole history with an empty visitor to prove that every record and selection fits
// its text.
errs::Status validateVolatileJournal(const Context* ctx, std::string_view text, const VolatileBytes& vol, Selection sel,
                                     const Groups& undo, const Groups& redo) {
  if (int64_t(text.size()) > kTextMax || volLen(vol) > kVolatileMax || text.find('\r') != std::string_view::npos ||
      lineFeeds(text) > kLineFeedsMax)
    return std::unexpected(journalBad());
  if (!selWithin(sel, text) || undo.size() + redo.size() > kGroupsMax) return std::unexpected(journalBad());
  // An upper bound for the journal's size: 256 covers the 73 bytes of fixed fields and the 32-byte
  // digest, and 64 per group covers the at most 26 bytes written around its contents.
  int64_t estimate = int64_t(text.size()) + volLen(vol) + 256;
  int64_t volTotal = volLen(vol);
  int64_t records = 0;
  for (const Groups* list : {&undo, &redo}) {
    for (const Group* g : *list) {
      if (auto s = ctxCheck(ctx); !s) return s;
      if (g->kind > GroupDeleting) return std::unexpected(journalBad());
      if (g->isVolatile) {
        const int64_t b = volLen(g->volatileBefore), a = volLen(g->volatileAfter);
        // A group holds either one volatile change or text records, never both. The change has to
        // be a real one, in line with ReplaceVolatile, which makes no group for equal bytes.
        if (g->kind != GroupPlain || !g->recs.empty() || b > kVolatileMax || a > kVolatileMax ||
            volBytes(g->volatileBefore) == volBytes(g->volatileAfter))
          return std::unexpected(journalBad());
        volTotal += a + b;
        estimate += a + b + 64;
        if (volTotal > kVolatileBudget || estimate > kEstimateMax) return std::unexpected(journalBad());
        continue;
      }
      if (g->recs.empty() || records + int64_t(g->recs.size()) > kRecordsMax || volLen(g->volatileBefore) > 0 ||
          volLen(g->volatileAfter) > 0)
        return std::unexpected(journalBad());
      estimate += 64;
      for (const auto& r : g->recs) {
        if (auto s = ctxCheck(ctx); !s) return s;
        // 12 is the offset and the two lengths the writer puts out for a record, four bytes each.
        estimate += int64_t(r.removed.size() + r.inserted.size()) + 12;
        if (estimate > kEstimateMax || r.off < 0 || r.off > kTextMax || int64_t(r.removed.size()) > kTextMax ||
            int64_t(r.inserted.size()) > kTextMax || r.removed.find('\r') != std::string::npos ||
            r.inserted.find('\r') != std::string::npos)
          return std::unexpected(journalBad());
      }
      records += int64_t(g->recs.size());
    }
  }
  int64_t budget = kReplayBudget;
  return walkVolatileStates(ctx, text, vol, undo, redo, true, budget,
                            [](std::string_view, const VolatileBytes&) -> errs::Status { return {}; });
}

// Feeding the hash piece by piece gives the same digest as one call over all the data and lets a
// cancelled context end the work between pieces.
errs::Result<vorn::core::digest::Sum256> volatileJournalDigest(const Context* ctx, std::string_view data) {
  vorn::core::digest::Sha256 h;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    if (auto s = ctxCheck(ctx); !s) return std::unexpected(s.error());
    h.Write(data.substr(at, kChunk));
  }
  return h.Sum();
}

// The first error sticks and turns later writes into no-ops, so a caller can write a run of fields
// and look at err once. After an error, out may end in the middle of a field and must not be used.
struct volatileJournalWriter {
  const Context* ctx;
  std::string out;
  errs::Error err;

  void raw(std::string_view b) {
    if (err) return;
    if (out.size() + b.size() > kJournalBodyMax) {
      err = journalBad();
      return;
    }
    for (size_t at = 0; at < b.size(); at += kChunk) {
      if (errs::Error e = ctx->Err()) {
        err = e;
        return;
      }
      out.append(b.substr(at, kChunk));
    }
  }
  void u8(uint8_t v) { raw(std::string_view(reinterpret_cast<const char*>(&v), 1)); }
  void u32(uint64_t v) {
    // High byte first, so 258 becomes 0, 0, 1, 2. Bits above the low 32 are dropped silently,
    // which is why offsets, lengths and selections are validated before anything is written.
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    raw(std::string_view(b, 4));
  }
  void u64(uint64_t v) {
    u32(v >> 32);
    u32(v & 0xffffffffu);
  }
  void blob(std::string_view b) {
    u32(b.size());
    raw(b);
  }
  void selection(Selection s) {
    u32(uint64_t(s.Anchor));
    u32(uint64_t(s.Head));
  }
  void group(const Group& g) {
    u8(uint8_t(g.kind));
    u8(g.isVolatile ? 1 : 0);
    selection(g.before);
    selection(g.after);
    if (g.isVolatile) {
      blob(volBytes(g.volatileBefore));
      blob(volBytes(g.volatileAfter));
      return;
    }
    u32(g.recs.size());
    for (const auto& r : g.recs) {
      u32(uint64_t(r.off));
      blob(r.removed);
      blob(r.inserted);
    }
  }
};

Groups groupPointers(const auto& list) {
  Groups out;
  out.reserve(list.size());
  // The pointers aim into list, so the result is good only until list changes.
  for (const auto& g : list) out.push_back(&g);
  return out;
}

}  // namespace

errs::Error CancelContext::Err() const { return cancelled_ ? errs::Plain("context canceled") : errs::Error(); }

errs::Status Doc::AttachVolatile() {
  if (volatile_) return std::unexpected(errs::Plain("volatile document state is already attached or unavailable"));
  volatile_ = std::make_unique<volatileState>();
  volatile_->budget = kVolatileBudget;
  return {};
}

std::pair<VolatileBytes, bool> Doc::Volatile() const {
  if (!volatile_) return {std::nullopt, false};
  return {volatile_->current, true};
}

bool Doc::VolatileDirty() const { return volatile_ && volLen(volatile_->current) > 0; }

// Stays true after the bytes are cleared as long as an undo or redo step still carries them.
bool Doc::HasVolatileHistory() const {
  if (!volatile_) return false;
  if (VolatileDirty()) return true;
  auto anyVolatile = [](const auto& list) {
    return std::any_of(list.begin(), list.end(), [](const group& g) { return g.isVolatile; });
  };
  return anyVolatile(undo_) || anyVolatile(redo_);
}

// Every check runs before the first change, so a failed call leaves the document as it was. Equal
// bytes give false, with no new revision and no undo step.
errs::Result<bool> Doc::ReplaceVolatile(uint64_t rev, const VolatileBytes& data) {
  if (!volatile_) return std::unexpected(errs::Plain("volatile document state is not attached"));
  if (rev != rev_) return std::unexpected(errs::Plain("document changed before volatile edit"));
  if (volLen(data) > kVolatileMax) return std::unexpected(errs::Plain("volatile document state exceeds its size budget"));
  if (volBytes(data) == volBytes(volatile_->current)) return false;
  if (rev_ == UINT64_MAX) return std::unexpected(errs::Plain("document revision exhausted"));
  const errs::Error overBudget = errs::Plain("volatile document history exceeds its memory budget");
  // Redo steps aren't counted, since a successful edit clears them below.
  int64_t total = volLen(volatile_->current);
  for (const group& g : undo_) {
    if (!g.isVolatile) continue;
    total += volLen(g.volatileBefore) + volLen(g.volatileAfter);
    if (total > volatile_->budget) return std::unexpected(overBudget);
  }
  // While the edit is under way, the old bytes exist as the current value and in the new group,
  // the new ones in the group and as the value to come. Replacing 10 bytes by 20 with no volatile
  // undo steps needs 10 + 10 + 40 = 60.
  if (total + volLen(volatile_->current) + 2 * volLen(data) > volatile_->budget) return std::unexpected(overBudget);
  redo_.clear();
  seal();
  group g;
  g.kind = GroupPlain;
  g.sealed = true;
  g.isVolatile = true;
  g.before = g.after = Sel;
  g.at = Now();
  g.volatileBefore = volatile_->current;
  g.volatileAfter = data;
  undo_.push_back(std::move(g));
  trimUndo();
  volatile_->current = data;
  ++rev_;
  logEdit(0, 0, 0);
  return true;
}

errs::Result<std::string> Doc::EncodeVolatileJournal(const Context* ctx, std::string_view saved) const {
  if (ctx == nullptr || !volatile_ || batch_ || int64_t(saved.size()) > kTextMax || Len() > kTextMax || rev_ >= kRevMax)
    return std::unexpected(journalBad());
  if (auto s = ctxCheck(ctx); !s) return std::unexpected(s.error());
  // Only the comparison with saved_ uses the normalized text; the checkpoint digest below is taken
  // over saved exactly as given.
  const std::string norm = Normalize(saved);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t at = 0; at < norm.size(); at += kChunk) {
    if (auto s = ctxCheck(ctx); !s) return std::unexpected(s.error());
    h = Fnv64(std::string_view(norm).substr(at, kChunk), h);
  }
  if (h != saved_) return std::unexpected(errs::Plain("saved text does not match the journal checkpoint"));
  const std::string text = Bytes();
  const Groups undo = groupPointers(undo_), redo = groupPointers(redo_);
  if (auto s = validateVolatileJournal(ctx, text, volatile_->current, Sel, undo, redo); !s)
    return std::unexpected(s.error());
  auto checkpoint = volatileJournalDigest(ctx, saved);
  if (!checkpoint) return std::unexpected(checkpoint.error());

  volatileJournalWriter w{ctx, {}, {}};
  // The explicit length keeps the zero byte at the end, which a view made from the bare literal
  // would lose.
  w.raw(std::string_view("VNVJNL1\0", 8));
  w.u8(GLSL ? 1 : 0);
  w.u64(rev_);
  w.raw(std::string_view(reinterpret_cast<const char*>(checkpoint->data()), checkpoint->size()));
  w.blob(text);
  w.blob(volBytes(volatile_->current));
  w.selection(Sel);
  w.u32(undo.size());
  w.u32(redo.size());
  for (const Groups* list : {&undo, &redo}) {
    for (const group* g : *list) {
      if (w.err) break;
      if (errs::Error e = ctx->Err()) {
        w.err = e;
        break;
      }
      w.group(*g);
    }
  }
  if (w.err) return std::unexpected(w.err);
  // The digest covers the body alone and is appended without going through raw, whose size limit
  // applies to the body.
  auto digest = volatileJournalDigest(ctx, w.out);
  if (!digest) return std::unexpected(digest.error());
  w.out.append(reinterpret_cast<const char*>(digest->data()), digest->size());
  if (auto s = ctxCheck(ctx); !s) return std::unexpected(s.error());
  // A member of a local isn't moved from implicitly, so without std::move the whole journal would
  // be copied.
  return std::move(w.out);
}

errs::Status Doc::ValidateVolatileStates(const Context* ctx, Visit visit, void* user) const {
  if (ctx == nullptr || visit == nullptr || !volatile_ || batch_ || rev_ >= kRevMax || Len() > kTextMax ||
      volLen(volatile_->current) > kVolatileMax || undo_.size() + redo_.size() > kGroupsMax)
    return std::unexpected(journalBad());
  if (auto s = ctxCheck(ctx); !s) return s;
  const uint64_t rev = rev_, saved = saved_;
  const Selection sel = Sel;
  const bool glsl = GLSL;
  const volatileState* vs = volatile_.get();
  auto unchanged = [&] {
    return rev_ == rev && saved_ == saved && Sel == sel && GLSL == glsl && volatile_.get() == vs && !batch_;
  };
  const std::string text = Bytes();
  const VolatileBytes vol = volatile_->current;
  // Bounds the history before it is copied, and checks the selections, which the walk at the end
  // then skips.
  if (auto s = validateVolatileJournal(ctx, text, vol, Sel, groupPointers(undo_), groupPointers(redo_)); !s) return s;
  // Deep copies: the visitor may change the document, so the walk must not read its lists.
  std::vector<group> undoCopy, redoCopy;
  auto cloneVolatileGroups = [&](const auto& from, std::vector<group>& to) -> errs::Status {
    for (const group& g : from) {
      if (auto s = ctxCheck(ctx); !s) return s;
      group c = g;
      c.recs.clear();
      for (const record& r : g.recs) {
        if (auto s = ctxCheck(ctx); !s) return s;
        c.recs.push_back(r);
      }
      to.push_back(std::move(c));
    }
    return {};
  };
  if (auto s = cloneVolatileGroups(undo_, undoCopy); !s) return s;
  if (auto s = cloneVolatileGroups(redo_, redoCopy); !s) return s;
  if (!unchanged()) return std::unexpected(changedDuring());
  // Replay work and the bytes handed to the visitor are paid from separate budgets, and the
  // validation above had a replay budget of its own.
  int64_t work = kReplayBudget, visitBudget = kVisitBudget;
  auto onState = [&](std::string_view t, const VolatileBytes& v) -> errs::Status {
    if (auto s = ctxCheck(ctx); !s) return s;
    if (!unchanged()) return std::unexpected(changedDuring());
    if (visitBudget < int64_t(t.size()) + volLen(v)) return std::unexpected(journalBad());
    visitBudget -= int64_t(t.size()) + volLen(v);
    const std::string textCopy(t);
    const VolatileBytes volCopy = v;
    auto r = visit(user, textCopy, volCopy);
    // A changed document is reported before a cancelled context, and both before the visitor's own
    // error.
    if (!unchanged()) return std::unexpected(changedDuring());
    if (auto s = ctxCheck(ctx); !s) return s;
    if (!r) return std::unexpected(errs::Plain("volatile state validation: " + r.error().Text(), r.error()));
    return {};
  };
  // The walk reports only the states it steps to, so the current one is visited here. Two undo
  // groups and one redo group make four visits.
  if (auto s = onState(text, vol); !s) return s;
  return walkVolatileStates(ctx, text, vol, groupPointers(undoCopy), groupPointers(redoCopy), false, work, onState);
}

}  // namespace vorn::editor::core::code
