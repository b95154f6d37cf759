// The proposals and questions: a write becomes a proposal from its dry run, waits for the
// user's decision on its request task and is applied on the main thread only when the
// document still shows what the user saw; questions wait for the user's answer the same
// way; a card's Undo works while its change is the latest step.
#include "vorn/app/edit/agentbridge/proposals.hpp"

#include <algorithm>

#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/app/edit/agentbridge/internal.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;

namespace {

// Bounds the card history; the list can grow past it only while every proposal left in it is
// pending.
constexpr size_t kKeptProposals = 200;

// A card that will not be applied lets go of the art edit it prepared, and its bytes.
void dropArt(Proposal& p) {
  if (p.Preview) p.Preview->Art.reset();
}

}  // namespace

bool CardStore::PlanOnly() const {
  // sceneRun reads this switch on its request task, outside the main thread, which is why it has a
  // lock when auto_ has none.
  std::lock_guard lk(planMu_);
  return planOnly_;
}

void CardStore::SetPlanOnly(bool on) {
  std::lock_guard lk(planMu_);
  planOnly_ = on;
}

// ---- proposals -------------------------------------------------------------------------------

errs::Error problemsErr(const Output& o) {
  std::string msg;
  for (const auto& p : o.Problems) {
    // Problems that are not errors stay out of the message; the errors are joined with "; " in
    // their order.
    if (!p.Error) continue;
    if (!msg.empty()) msg += "; ";
    msg += p.Message;
  }
  return errs::Plain("the change has errors, nothing was applied: " + msg);
}

bool destroysData(const std::vector<scene::mutate::Change>& changes) {
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    // An operation whose name starts with "remove" counts as destructive at once, with no search
    // for a later change that puts the data back.
    if (c.Op.starts_with("remove")) return true;
    if (!c.Op.ends_with("-remove")) continue;
    // A removal that the same change puts back (a table import rewriting its rows) loses
    // nothing; one that stays removed does.
    const std::string family = c.Op.substr(0, c.Op.size() - 7);
    // The 7 cut off above is the length of "-remove", so "row-remove" gives the family "row". Only
    // later changes to the same node count: a following "row-add" or "row-restore" clears it, an
    // earlier one does not.
    const bool back = std::any_of(changes.begin() + int64_t(i) + 1, changes.end(), [&](const scene::mutate::Change& n) {
      return n.Node == c.Node && (n.Op == family + "-restore" || n.Op == family + "-add");
    });
    if (!back) return true;
  }
  return false;
}

errs::Result<std::shared_ptr<Output>> CardStore::Propose(const agent::Command& c, const Args& a, std::string via,
                                                         bool now, uint64_t generation) {
  std::shared_ptr<Proposal> p;
  errs::Error failed;
  // These are copies taken during the hop, because the proposal belongs to the main thread and the
  // request task must not read its state directly.
  State state = StatePending;
  std::shared_ptr<Output> result;
  std::string errText;
  auto ok = b_.main([&] {
    if (b_.cancelled(generation)) {
      failed = errs::Plain(std::string(kCancelled));
      return;
    }
    // Preview may already have applied the change, so the state read after it can be applied or
    // failed; only a proposal that is still pending goes on to await.
    auto made = Preview(c, a, via, now);
    if (!made) {
      failed = made.error();
      return;
    }
    p = *made;
    p->generation = generation;
    state = p->State;
    result = p->Result;
    errText = p->Err;
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  if (state == StateApplied) return result;
  if (state == StateFailed) return std::unexpected(errs::Plain(errText));
  auto decision = await(p);
  // Checked before the decision so that a bridge that has closed is reported as closed, not as a
  // rejection by the user.
  if (b_.Closed()) return std::unexpected(errs::Plain(std::string(kClosed)));
  if (!decision) return std::unexpected(decision.error());
  if (!*decision) return std::unexpected(errs::Plain(std::string(kRejected)));
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  if (auto hop = b_.main([&] {
        // The conversation can be cancelled between the user's yes and this hop, so approval alone
        // is not enough to apply.
        if (b_.cancelled(generation)) {
          p->State = StateRejected;
          p->Err = std::string(kCancelled);
          out = std::unexpected(errs::Plain(std::string(kCancelled)));
          return;
        }
        out = Apply(*p);
      });
      !hop) {
    // The application never ran and never will (a late hop does not): the card must not
    // read "applying…" for ever, so it fails with the answer the agent got.
    cfg_.OnMain([p, why = hop.error().Text()] {
      // By the time this runs the card may have been settled another way, for example by
      // RejectAll; only one still marked approved is turned into a failure.
      if (p->State != StateApproved) return;
      p->State = StateFailed;
      p->Err = why + "; nothing was applied";
      dropArt(*p);
    });
    return std::unexpected(hop.error());
  }
  return out;
}

errs::Result<std::shared_ptr<Output>> CardStore::dryRun(std::string_view name, const Args& a, const std::string& via) {
  Args dry = a;
  // Set on a copy of the arguments, so the proposal keeps the caller's own and Apply can later run
  // them for real.
  dry.Set("dry-run", true);
  const std::string saved = b_.Host().Via(via);
  // Dry mode covers just this one run. It is switched off, the copies dropped and the former via
  // name put back before any result is judged, so an error return leaves the host as it was.
  b_.Host().SetDry(true);
  auto [out, err] = agent::Run(*b_.Kit(), name, dry);
  b_.Host().SetDry(false);
  b_.Host().DropCopies();
  b_.Host().Via(saved);
  if (err) return std::unexpected(err);
  if (!out) return std::unexpected(errs::Plain("the command gave no preview"));
  if (out->Errors()) return std::unexpected(problemsErr(*out));
  return out;
}

namespace {

// Whether a repeated dry run makes the changes the user saw. A node the command adds takes
// a fresh identity in every run, so the ones the new run made stand for those the preview
// made, in the order both made them.
bool sameChanges(const Output& again, const Output& seen) {
  const size_t made = std::min(again.Created.size(), seen.Created.size());
  auto same = [&](const std::string& a, const std::string& b) {
    // With no created nodes, or an empty value, there is nothing to translate and the strings are
    // compared as they are.
    if (made == 0 || a.empty()) return a == b;
    std::string t = a;
    // If the preview created "n1" and the new run "n7", an After of "parent=n7" is read as
    // "parent=n1" and so matches what the user saw.
    for (size_t i = 0; i < made; ++i) t = core::strs::ReplaceAll(t, again.Created[i], seen.Created[i]);
    return t == b;
  };
  // Both the number of created nodes and the number and order of changes must agree; one extra or
  // swapped change makes the runs differ.
  return again.Created.size() == seen.Created.size() &&
         std::equal(again.Changes.begin(), again.Changes.end(), seen.Changes.begin(), seen.Changes.end(),
                    [&](const auto& x, const auto& y) {
                      return x.Op == y.Op && same(x.Node, y.Node) && x.Path == y.Path && same(x.Before, y.Before) &&
                             same(x.After, y.After) && x.Type == y.Type && x.Field == y.Field;
                    });
}

}  // namespace

errs::Result<std::shared_ptr<Proposal>> CardStore::Preview(const agent::Command& c, const Args& a, const std::string& via,
                                                        bool now) {
  auto out = dryRun(c.Name, a, via);
  if (!out) return std::unexpected(out.error());
  auto p = std::make_shared<Proposal>();
  p->ID = ++next_;
  p->Command = c.Name;
  p->Args = a;
  p->Preview = *out;
  p->Destructive = c.Destroys || destroysData((*out)->Changes);
  p->Via = via;
  // Remembers the document's stamp as previewed. Without a file argument, or when the path does
  // not resolve, the stamp stays unset here, and Apply skips its check when it is empty.
  if (const std::string file = a.Str("file"); !file.empty())
    if (auto rel = b_.Rel(file)) p->stamp = b_.Host().StampOf(*rel);
  proposals_.push_back(p);
  trim();
  VORN_VALIDATE(validate());
  // Auto-apply never takes a destructive change; only now does that without asking. Apply's result
  // is dropped because the proposal's State, Result and Err carry it back to Propose.
  if (now || (auto_ && !p->Destructive)) {
    (void)Apply(*p);
  } else if (cfg_.OnProposal) {
    cfg_.OnProposal(*p);
  }
  return p;
}

void CardStore::trim() {
  // Walks from the oldest and erases settled cards until the list fits. With 201 cards, the first
  // pending and the second applied, the second goes. Pending ones are skipped because the user
  // still has to decide on them.
  for (auto it = proposals_.begin(); proposals_.size() > kKeptProposals && it != proposals_.end();) {
    if ((*it)->State == StatePending) {
      ++it;
      continue;
    }
    it = proposals_.erase(it);
  }
}

std::string CardStore::validate() const {
  auto rising = [&](const auto& list) {
    // Ids start at 1 because next_ is raised before use. Proposals and questions draw from the
    // same sequence, so gaps within one list are normal and only a repeat or a step back is wrong.
    int64_t last = 0;
    for (const auto& x : list) {
      if (x->ID <= last || x->ID > next_) return false;
      last = x->ID;
    }
    return true;
  };
  if (!rising(proposals_)) return "proposal ids out of order or past the sequence";
  if (!rising(questions_)) return "question ids out of order or past the sequence";
  if (proposals_.size() > kKeptProposals &&
      !std::all_of(proposals_.begin(), proposals_.end(), [](const auto& p) { return p->State == StatePending; }))
    return "the proposals were not trimmed";
  return {};
}

errs::Result<std::shared_ptr<Output>> CardStore::Apply(Proposal& p) {
  // Clears the undo left by an earlier change, so that LastUndo below cannot tie this card to a
  // step it did not make.
  b_.Host().ResetUndo();
  const std::string saved = b_.Host().Via(p.Via);
  // Puts the former via name back on every way out, after the steps below have run under the
  // proposal's own name.
  struct restore {
    KitHost* h;
    std::string v;
    ~restore() { h->Via(std::move(v)); }
  } back{&b_.Host(), saved};
  // An error value that holds no error stands for "nothing refused yet"; the check before run
  // tells it apart from a real refusal.
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  if (p.Preview && p.Preview->Art) {
    // A prepared art edit is committed once; its document revision stands for the stamp.
    auto art = std::move(p.Preview->Art);
    out = art->Commit();
  } else if (p.Preview && p.Preview->Drawing) {
    out = b_.Host().ApplyDrawing(p);
  } else {
    // The change must still be the one the user saw. When the document moved since the
    // preview (another card applied, an edit undone), the command is dry-run again: the
    // same changes apply; different ones (a value another change set meanwhile, a node
    // gone or renamed) would do what nobody approved and are refused.
    if (const std::string file = p.Args.Str("file"); !p.stamp.empty() && !file.empty()) {
      // An unchanged stamp means the preview still holds, so the second dry run is made only when
      // the document has moved.
      if (auto rel = b_.Rel(file); rel && b_.Host().StampOf(*rel) != p.stamp) {
        auto again = dryRun(p.Command, p.Args, p.Via);
        if (!again || !p.Preview || !sameChanges(**again, *p.Preview))
          out = std::unexpected(errs::Plain("document changed while awaiting approval; inspect it and ask again"));
      }
    }
    if (out || !out.error()) out = b_.run(p.Command, p.Args);
  }
  p.undo = b_.Host().LastUndo();
  // The state is set here for both outcomes, so callers can ignore the returned value and read the
  // card instead.
  if (!out) {
    p.State = StateFailed;
    p.Err = out.error().Text();
  } else {
    p.State = StateApplied;
    p.Result = *out;
  }
  return out;
}

errs::Result<bool> CardStore::await(const std::shared_ptr<Proposal>& p) {
  wait::Scope* call = mcp::CallScope();
  // Waits on the request task until the decision arrives, the call is cancelled or the wait limit
  // passes; only the first gives a value.
  auto decision = p->decide.Take(call, b_.WaitLimit());
  if (decision) return *decision;
  const bool byClient = call != nullptr && call->Cancelled();
  bool expired = false;
  std::optional<bool> late;
  auto ok = b_.main([&] {
    // The user may decide just as the wait ends. Since decisions are made on the main thread,
    // looking at the state there settles it: a card still pending is closed, and one already
    // decided has its answer taken from the queue and honoured.
    if (p->State == StatePending) {
      if (byClient) {
        // The agent gave up on the call: the card goes, nothing is applied.
        p->State = StateRejected;
        p->Err = "the agent cancelled the request; nothing was applied";
      } else {
        p->State = StateExpired;
        expired = true;
      }
      dropArt(*p);
      return;
    }
    late = p->decide.TryTake();
  });
  if (!ok) return std::unexpected(ok.error());
  if (expired) return std::unexpected(errs::Plain(std::string(kExpired)));
  if (late) return *late;
  return std::unexpected(errs::Plain(byClient ? "the agent cancelled the request; nothing was applied" : std::string(kExpired)));
}

std::vector<std::shared_ptr<Proposal>> CardStore::Pending() const {
  std::vector<std::shared_ptr<Proposal>> out;
  for (const auto& p : proposals_)
    if (p->State == StatePending) out.push_back(p);
  return out;
}

bool CardStore::Decide(int64_t id, bool applyIt) {
  for (auto& p : proposals_) {
    if (p->ID != id) continue;
    // A card that is already settled or expired refuses a second decision, which keeps the queue
    // to a single write.
    if (p->State != StatePending) return false;
    p->State = applyIt ? StateApproved : StateRejected;
    if (!applyIt) dropArt(*p);
    p->decide.Put(applyIt);
    return true;
  }
  return false;
}

void CardStore::RejectAll() {
  for (auto& p : proposals_) {
    if (p->State == StatePending) {
      p->State = StateRejected;
      dropArt(*p);
      p->decide.Put(false);
    } else if (p->State == StateApproved && p->generation != 0) {
      p->State = StateRejected;
      p->Err = std::string(kCancelled);
      dropArt(*p);
    }
  }
  for (auto& q : questions_)
    if (q->State == StatePending) {
      q->State = StateRejected;
      q->answer.Put(std::string());
    }
}

// ---- questions -----------------------------------------------------------------------------------

std::pair<std::string, bool> CardStore::Ask(const Args& a) {
  const uint64_t gen = b_.Generation();
  auto q = std::make_shared<Question>();
  const Json& raw = a.Raw();
  if (auto it = raw.find("question"); it != raw.end() && it->is_string()) q->Text = it->get<std::string>();
  if (auto it = raw.find("multiple"); it != raw.end() && it->is_boolean()) q->Multiple = it->get<bool>();
  if (auto it = raw.find("other"); it != raw.end() && it->is_boolean()) q->Other = it->get<bool>();
  // Malformed options and those without a label are dropped one by one; the question fails only if
  // none is left.
  if (auto it = raw.find("options"); it != raw.end() && it->is_array())
    for (const auto& o : *it) {
      if (!o.is_object()) continue;
      Option opt;
      if (auto l = o.find("label"); l != o.end() && l->is_string()) opt.Label = l->get<std::string>();
      if (auto d = o.find("detail"); d != o.end() && d->is_string()) opt.Detail = d->get<std::string>();
      if (!opt.Label.empty()) q->Options.push_back(std::move(opt));
    }
  const bool blank = q->Text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank || q->Options.empty()) return {"ask_user needs a question and at least one option", true};
  // Stays false when the conversation was cancelled before the hop ran, in which case no card is
  // added and there is nothing to wait for.
  bool filed = false;
  if (auto ok = b_.main([&] {
        if (b_.cancelled(gen)) return;
        q->ID = ++next_;
        questions_.push_back(q);
        VORN_VALIDATE(validate());
        filed = true;
      });
      !ok)
    return {ok.error().Text(), true};
  if (!filed) return {std::string(kCancelled), true};
  wait::Scope* call = mcp::CallScope();
  if (auto answer = q->answer.Take(call, b_.WaitLimit())) {
    // An empty answer means no answer was given: Answer puts one when neither a valid choice nor
    // text came, and RejectAll puts one for each waiting question.
    if (!answer->empty()) return {*answer, false};
    if (b_.Closed()) return {std::string(kClosed), true};
    return {"the user dismissed the question; ask in your answer instead", true};
  }
  const bool byClient = call != nullptr && call->Cancelled();
  (void)b_.main([&] {
    if (q->State == StatePending) q->State = byClient ? StateRejected : StateExpired;
  });
  if (byClient) return {"the agent cancelled the question", true};
  return {std::string(kExpired), true};
}

errs::Status CardStore::Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text) {
  for (auto& q : questions_) {
    if (q->ID != id) continue;
    if (q->State != StatePending) return std::unexpected(errs::Plain("the question is no longer waiting"));
    std::string labels;
    for (int64_t i : picked) {
      // Indexes outside the options are skipped. With options Red and Blue, picks 0, 5, 1 and the
      // text "soon" give "The user chose: Red; Blue. They added: soon".
      if (i < 0 || i >= int64_t(q->Options.size())) continue;
      if (!labels.empty()) labels += "; ";
      labels += q->Options[size_t(i)].Label;
    }
    std::string answer;
    if (!labels.empty()) {
      answer = "The user chose: " + labels;
      if (!text.empty()) answer += ". They added: " + std::string(text);
    } else if (!text.empty()) {
      answer = "The user answered: " + std::string(text);
    }
    q->State = answer.empty() ? StateRejected : StateApplied;
    q->Answer = answer;
    q->answer.Put(answer);
    return {};
  }
  return std::unexpected(errs::Plain("no question " + std::to_string(id)));
}

// ---- undo from a card --------------------------------------------------------------------------

bool CardStore::CanUndo(int64_t id) {
  for (const auto& p : proposals_) {
    if (p->ID != id) continue;
    // Needs both an applied card and a recorded undo; an undone, failed or rejected card fails the
    // first test.
    if (p->State != StateApplied || !p->undo) return false;
    return b_.Host().CanUndo(*p->undo);
  }
  return false;
}

errs::Status CardStore::Undo(int64_t id) {
  if (!CanUndo(id)) return std::unexpected(errs::Plain("this change is no longer the last step; undo it with Edit \u2192 Undo"));
  for (auto& p : proposals_) {
    if (p->ID != id) continue;
    // A failed undo leaves the card applied, so it can be tried again.
    if (auto ok = b_.Host().Undo(*p->undo); !ok) return ok;
    p->State = StateUndone;
    return {};
  }
  return {};
}

}  // namespace vorn::app::edit::agentbridge
