// Transactions on clip and controller documents: loaded from disk first (a file that does
// not load fails before an editor is asked), then handed to the attached editor as one
// undo step, or applied and written back.
#include "vorn/app/agent/textdoc.hpp"

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;

// The special members are defined here because session.hpp only forward-declares AnimDocument and
// CtrlDocument, and a unique_ptr needs the complete type wherever it may delete its object.
TextDoc::TextDoc() = default;
TextDoc::~TextDoc() = default;
TextDoc::TextDoc(TextDoc&&) noexcept = default;

namespace {

// On success exactly one of Ctrl and Anim is set, chosen by controller; textTx later tests Ctrl to
// tell them apart. Bytes keeps the text as read, so that a save can pass it as the state before
// the edit.
errs::Result<TextDoc> textDocLoad(Session& s, const Args& a, bool controller) {
  TextDoc d;
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  d.Rel = *r;
  auto bytes = s.read(d.Rel);
  if (!bytes) return std::unexpected(bytes.error());
  d.Bytes = std::move(*bytes);
  if (controller) {
    auto doc = mutate::CtrlDocument::Load(d.Bytes, d.Rel);
    if (!doc) return std::unexpected(doc.error());
    d.Ctrl = std::move(*doc);
  } else {
    auto doc = mutate::AnimDocument::Load(d.Bytes, d.Rel);
    if (!doc) return std::unexpected(doc.error());
    d.Anim = std::move(*doc);
  }
  return d;
}

}  // namespace

errs::Result<TextDoc> Session::animDoc(const Args& a) { return textDocLoad(*this, a, false); }
errs::Result<TextDoc> Session::ctrlDoc(const Args& a) { return textDocLoad(*this, a, true); }

RunResult Session::textTx(const Args& a, std::string_view label, bool controller,
                                        const std::vector<mutate::Op>& ops) {
  auto d = textDocLoad(*this, a, controller);
  if (!d) return std::unexpected(d.error());
  const bool dry = a.Bool("dry-run");
  auto out = std::make_shared<Output>();
  // A dry run stays on the local document even with an editor attached, so it reports on the
  // file's text on disk. In the editor's branch the loaded document serves only as a check and for
  // its path.
  if (host && !dry) {
    mutate::Tx tx{.Label = std::string(label), .Ops = ops};
    auto r = host->ApplyFile(d->Rel, controller, label, tx);
    if (!r) return std::unexpected(r.error());
    out->Changes = r->Changes;
    out->Problems = r->Problems;
    out->Notes.push_back("applied to " + d->Rel + " in the editor as one Undo step");
    return out;
  }
  // This starts as an error only to have a value; one of the two branches below always replaces
  // it.
  errs::Result<mutate::Result> r = std::unexpected(errs::Error());
  if (d->Ctrl)
    r = dry ? d->Ctrl->DryRun(label, ops) : d->Ctrl->Apply(label, ops);
  else
    r = dry ? d->Anim->DryRun(label, ops) : d->Anim->Apply(label, ops);
  if (!r) return std::unexpected(r.error());
  out->DryRun = r->DryRun;
  out->Changes = r->Changes;
  out->Problems = r->Problems;
  // Leaving before the error check lets a dry run return its problems as a normal output instead
  // of a failure.
  if (r->DryRun) return out;
  // A clip or controller left with an error would not load in the game: nothing is
  // written, and the output shows why.
  if (out->Errors()) return std::unexpected(Failure(errs::Plain("the result has errors, nothing was written"), out));
  // The paths are kept even when werr is set, so the outcome can name the files already written
  // when the re-import fails.
  auto [files, werr] = save(d->Rel, d->Bytes, d->Ctrl ? d->Ctrl->Bytes() : d->Anim->Bytes());
  out->Files = std::move(files);
  return Outcome(std::move(out), werr);
}

// The default of 0 sends an absent argument into the same error as a given 0. For example "3"
// gives 2, while "1.5" returns the error of Int itself.
errs::Result<int64_t> number(const Args& a, const std::string& name) {
  auto n = a.Int(name, 0);
  if (!n) return n;
  if (*n > 0) return *n - 1;
  return std::unexpected(errs::Plain(name + " counts from 1"));
}

// Two layers keep the cases apart: the outer error means malformed text such as "[1,", the inner
// empty optional means no value was given.
errs::Result<std::optional<format::vntext::Value>> optValue(const Args& a, const std::string& name) {
  if (!a.Has(name)) return std::optional<format::vntext::Value>();
  auto v = mutate::ParseValue(a.Str(name));
  if (!v) return std::unexpected(v.error());
  return std::optional<format::vntext::Value>(std::move(*v));
}

std::map<std::string, std::string> values(const format::vntext::FieldList& fields) {
  std::map<std::string, std::string> m;
  for (const auto& f : fields) m[std::string(f.Name)] = mutate::FormatValue(f.Value);
  return m;
}

}  // namespace vorn::app::agent
