// The open pixel-art documents for the agent: read in pages and captured as the editor
// holds them, unsaved strokes included, and changed only by operation batches prepared at
// an exact document revision. A prepared batch waits as a card and lands as one step of
// the document's own undo history; the card's Undo works while that step is the latest.
// Main thread only.
#include <algorithm>
#include <cctype>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/art/art.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace artedit = vorn::editor::core::artedit;
using agent::RunResult;

namespace {

// Limit in bytes for one capture, 16 MiB, measured on the encoded PNG and not on its pixels.
constexpr int64_t kArtCaptureBudget = int64_t(16) << 20;
// Limit in bytes, 64 MiB, for all waiting art batches together, including the one being prepared.
constexpr int64_t kArtPendingBudget = int64_t(64) << 20;
// Returned both when a batch is prepared and when it is committed, because the user can turn the
// mode on while a card waits.
constexpr std::string_view kArtPlanOnly =
    "the user turned on Plan only: describe the changes and their order instead of making them";
constexpr std::string_view kArtReplaced = "art: document was closed or replaced while awaiting approval";

// The art editing document of a project source and the asset document it is bound to.
struct artTarget {
  // This pair serves a single call. A waiting batch keeps a weak pointer and the asset ID instead,
  // and checks the binding again at commit.
  std::shared_ptr<artedit::Document> doc;
  editor::core::document::AssetDocument* asset = nullptr;
};

errs::Error artErr(std::string text) { return errs::Plain(std::move(text)); }

// Escapes quotes and backslashes only, so a"b becomes "a\"b"; other characters pass through as
// they are.
std::string artQuoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Whether the document is still bound to the asset document open for its asset.
bool artStillBound(editor::core::document::Manager* docs, const std::shared_ptr<artedit::Document>& owner,
                   core::ids::AssetID asset) {
  // The null test has to come before Closed(), since a weak pointer that has expired arrives here
  // as a null owner.
  if (docs == nullptr || !owner || owner->Closed()) return false;
  auto* a = docs->AssetDoc(asset);
  // The link must hold in both directions: the document now open under the ID is the one the owner
  // points to, and its binding leads back to this owner. A document opened again under the same ID
  // with another binding therefore fails.
  return a != nullptr && a == owner->Asset && artedit::FromBinding(*a) == owner;
}

}  // namespace

// A batch prepared on an art document, waiting in a card until it is committed once.
struct preparedArt final : public agent::ArtProposal {
  // Not owned; the bridge must outlive every card that can still call Commit.
  Bridge* bridge = nullptr;
  // Weak, so a waiting card does not keep a closed document alive; commitArt finds it expired and
  // refuses.
  std::weak_ptr<artedit::Document> owner;
  core::ids::AssetID asset{};
  std::string file;  // the asset's project path
  artedit::Proposal proposal;
  std::string label;
  // Set by the first commit attempt, whether or not that attempt succeeds.
  bool used = false;

  RunResult Commit() override { return bridge->commitArt(*this); }
  // PrepareArt adds this up over the waiting cards to enforce kArtPendingBudget.
  int64_t RetainedBytes() const override { return proposal.Bytes(); }
};

namespace {

errs::Result<artTarget> artDocumentOf(editor::core::context::Editor* ctx, std::string_view file) {
  auto rel = agent::RelIn(ctx->Project->Root, file);
  if (!rel) return std::unexpected(rel.error());
  const size_t slash = rel->rfind('/');
  const size_t dot = rel->rfind('.');
  // A dot before the last slash belongs to a folder name, so "art.v2/hero" has no extension, while
  // "art/Hero.VNART" gives ".vnart" once lowered.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : rel->substr(dot);
  ext = vorn::core::strs::LowerASCII(ext);
  if (ext != ".vnart") return std::unexpected(artErr("art: an .vnart source is required"));
  if (ctx->Docs == nullptr || ctx->Pipeline == nullptr)
    return std::unexpected(artErr("art: project documents are unavailable"));
  auto [id, found] = ctx->Pipeline->Lookup(*rel);
  if (!found) return std::unexpected(artErr("art: " + *rel + " is not in the project asset index"));
  auto asset = ctx->DocumentForAsset(id);
  if (!asset) return std::unexpected(asset.error());
  auto bound = artedit::Bind(ctx->Docs, *asset);
  if (!bound) return std::unexpected(bound.error());
  return artTarget{*bound, *asset};
}

std::shared_ptr<agent::Output> artOutput(Json value) {
  auto out = std::make_shared<agent::Output>();
  out->Value = std::move(value);
  return out;
}

Json artResults(const std::vector<art::ID>& ids) {
  Json r = Json::array();
  for (const auto& id : ids) r.push_back(id);
  return r;
}

}  // namespace

RunResult Bridge::ReadArt(std::string_view file, std::string_view section, int64_t offset, int64_t limit) {
  auto t = artDocumentOf(ctx_, file);
  if (!t) return std::unexpected(t.error());
  // One snapshot supplies both the header and the page, so the revision and counts describe the
  // same state as the items.
  const art::SessionInfo info = t->doc->Session->GetInfo();
  const art::Info& d = info.Document;
  // The revision is 64 bits wide and travels as a string, since a JSON reader that stores numbers
  // as doubles would round values above 2^53.
  Json v = {{"file", t->asset->Path},
            {"documentID", d.Id},
            {"revision", std::to_string(d.Revision)},
            {"canvas", {{"width", d.Canvas.Width}, {"height", d.Canvas.Height}, {"mode", d.Canvas.Mode}, {"profile", d.Canvas.Profile}}},
            {"dirty", info.Dirty},
            {"gesture", info.Gesture},
            {"activeLayer", info.Layer},
            {"activeFrame", info.Frame},
            {"activeChannel", info.Channel},
            {"undo", info.Undo},
            {"redo", info.Redo},
            {"counts",
             {{"layers", d.Layers.size()},
              {"frames", d.Frames.size()},
              {"cels", d.Cels.size()},
              {"palette", d.Palette.size()},
              {"tags", d.Tags.size()},
              {"slices", d.Slices.size()}}}};
  // The page is checked before the section, so even a summary request needs a valid offset and
  // limit.
  if (offset < 0 || limit < 1 || limit > 1024) return std::unexpected(artErr("art: invalid page"));
  if (section.empty() || section == "summary") return artOutput(std::move(v));
  static constexpr std::string_view kSections[] = {"layers", "frames", "cels", "palette", "tags", "slices"};
  if (std::find(std::begin(kSections), std::end(kSections), section) == std::end(kSections))
    return std::unexpected(artErr("art: unknown section " + artQuoted(section)));
  // The records in the art model's own JSON form.
  const Json all = Json::parse(art::InfoJSON(d));
  // Indexing a const object cannot add a missing key, so each name in kSections must be one that
  // InfoJSON writes.
  const Json& list = all[std::string(section)];
  const int64_t total = int64_t(list.size());
  // An offset past the end gives an empty page, not an error. With 10 records and a limit of 4,
  // offset 4 returns records 4 to 7 and nextOffset 8; offset 8 returns the last two and -1.
  // Clamping first also keeps start + limit from overflowing.
  const int64_t start = std::min(offset, total);
  const int64_t end = std::min(total, start + limit);
  Json items = Json::array();
  for (int64_t i = start; i < end; ++i) items.push_back(list[size_t(i)]);
  v["section"] = std::string(section);
  v["items"] = std::move(items);
  v["total"] = total;
  v["nextOffset"] = end < total ? end : int64_t(-1);
  return artOutput(std::move(v));
}

RunResult Bridge::CaptureArt(std::string_view file, std::string_view frame, std::string_view channel) {
  auto t = artDocumentOf(ctx_, file);
  if (!t) return std::unexpected(t.error());
  const art::Session& s = *t->doc->Session;
  // An empty frame or channel argument means the one currently active in the session.
  const art::ID f = frame.empty() ? s.Frame : art::ID(frame);
  const std::string ch = channel.empty() ? s.Channel : std::string(channel);
  auto shot = t->doc->TakeCapture(f, ch);
  if (!shot) return std::unexpected(shot.error());
  auto png = art::EncodePNG(shot->Image);
  if (!png) return std::unexpected(png.error());
  if (int64_t(png->size()) > kArtCaptureBudget) return std::unexpected(artErr("art: PNG exceeds agent capture budget"));
  // The revision is taken from the capture itself, so it names the state the picture shows. The
  // channel is reported as "albedo" when both the argument and the session's channel are empty.
  auto out = artOutput({{"file", t->asset->Path},
                        {"documentID", s.Document->GetInfo().Id},
                        {"revision", std::to_string(shot->Revision)},
                        {"frame", f},
                        {"channel", ch.empty() ? std::string("albedo") : ch},
                        {"width", shot->Image.Width},
                        {"height", shot->Image.Height},
                        {"dirty", s.Dirty()}});
  out->Images.push_back(agent::Image{"image/png", std::string(png->begin(), png->end())});
  return out;
}

// Returns a dry run: the result IDs and one change row for the card now, and in Art the object
// whose Commit applies the batch later. The revision is the caller's, normally the one ReadArt or
// CaptureArt reported.
RunResult Bridge::PrepareArt(std::string_view file, uint64_t revision, std::string_view label,
                             const std::vector<art::Operation>& ops) {
  if (PlanOnly()) return std::unexpected(artErr(std::string(kArtPlanOnly)));
  auto t = artDocumentOf(ctx_, file);
  if (!t) return std::unexpected(t.error());
  const std::string name = stepName(label);
  auto p = t->doc->Propose(art::Background(), revision, name, ops);
  if (!p) return std::unexpected(p.error());
  // What the waiting cards already hold, and this change on top, stay within the budget.
  int64_t held = 0;
  for (const auto& q : proposals_)
    if (q->Preview && q->Preview->Art) held += q->Preview->Art->RetainedBytes();
  // With 60 MiB held, a batch of 4 MiB still fits and one of 5 MiB is refused. Subtracting what is
  // held, instead of adding the new size to it, avoids overflow for a huge batch.
  if (kArtPendingBudget - held < p->Bytes())
    return std::unexpected(artErr("art: pending proposals exceed memory budget; resolve existing proposals first"));
  auto prepared = std::make_shared<preparedArt>();
  prepared->bridge = this;
  prepared->owner = t->doc;
  prepared->asset = t->asset->Asset;
  prepared->file = t->asset->Path;
  prepared->label = name;
  // The IDs must be copied out before the next line moves the proposal away.
  const Json results = artResults(p->Results);
  prepared->proposal = std::move(*p);
  auto out = artOutput({{"file", prepared->file},
                        {"documentID", t->doc->Session->Document->GetInfo().Id},
                        {"revision", std::to_string(revision)},
                        {"results", results}});
  out->DryRun = true;
  // A single row stands for the whole batch, for example "3 operations: Outline", with the base
  // revision as its before value.
  out->Changes.push_back(scene::mutate::Change{.Op = "art.edit",
                                               .Node = prepared->file,
                                               .Path = "pixels/layers/frames",
                                               .Before = std::to_string(revision),
                                               .After = std::to_string(ops.size()) + " operations: " + name});
  out->Art = std::move(prepared);
  return out;
}

RunResult Bridge::commitArt(preparedArt& p) {
  if (p.used) return std::unexpected(artErr("art: proposal has already been consumed"));
  // Marked before the checks below, so a batch refused by any of them is spent as well and a new
  // one has to be prepared.
  p.used = true;
  if (PlanOnly()) return std::unexpected(artErr(std::string(kArtPlanOnly)));
  // The locked pointer keeps the document alive for the rest of the commit.
  auto owner = p.owner.lock();
  if (!artStillBound(ctx_->Docs, owner, p.asset)) return std::unexpected(artErr(std::string(kArtReplaced)));
  if (auto st = owner->Accept(p.proposal); !st) return std::unexpected(st.error());
  // Read after Accept, so this is the revision the batch produced; canUndoArt compares against it.
  const uint64_t revision = owner->Session->Document->Revision();
  // A new record replaces the previous one instead of being written over it, so anyone still
  // sharing the old record keeps it unchanged.
  last_ = std::make_shared<undoRef>();
  last_->doc = owner->Asset->ID;
  last_->label = p.label;
  last_->art = artUndo{owner, p.asset, revision};
  auto out = artOutput({{"file", p.file},
                        {"documentID", owner->Session->Document->GetInfo().Id},
                        {"revision", std::to_string(revision)},
                        {"results", artResults(p.proposal.Results)},
                        {"dirty", owner->Session->Dirty()}});
  out->OK = true;
  return out;
}

bool Bridge::canUndoArt(const artUndo& u) {
  auto owner = u.owner.lock();
  // A gesture in progress blocks the undo, as does a document that was closed or bound anew.
  if (!artStillBound(ctx_->Docs, owner, u.asset) || owner->Gesture()) return false;
  // Any later edit moves the revision on: if the commit left 8 and a stroke makes it 9, the card's
  // undo is refused, because the history's latest step is no longer this batch.
  if (owner->Session->Document->Revision() != u.revision) return false;
  return owner->History != nullptr && owner->History->CanUndo();
}

errs::Status Bridge::undoArt(const artUndo& u) {
  if (!canUndoArt(u)) return std::unexpected(artErr("art: proposal is no longer the latest document edit"));
  // canUndoArt has just locked the same pointer, and on the main thread nothing releases the
  // document in between, so the lock is not null here.
  return u.owner.lock()->SessionUndo();
}

}  // namespace vorn::app::edit::agentbridge
