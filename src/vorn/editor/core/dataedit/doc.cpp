/*
 * Edits of a data asset become operations on the parsed document, are recorded as reversible
 * steps, and are followed by a full recomposition of the record over its base. Set, Revert and
 * SetBase go through apply, which calls record (Apply on the document, then Steps::Push) and then
 * load; Undo and Redo replay stored operations through Steps and call load as well. The document
 * is the source of truth, while ptr_, origin_ and issues_ are results of the last successful load.
 * Dirtiness compares serialised bytes and does not depend on the step list.
 */
#include "vorn/editor/core/dataedit/doc.hpp"

#include "vorn/core/check/check.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::dataedit {

// A merged step keeps its first inverse and takes the newest redo, so one undo jumps back over the
// whole run. With hp at 40, pushes for 41 and then 42 under the key "hp" leave one entry: undo
// gives 40, redo gives 42. This holds only while pushes under one key replace the same value
// outright.
void Steps::Push(std::string_view key, bool newStep, mutate::Result r) {
  if (!newStep && !key.empty() && key == open_ && !undo_.empty()) {
    undo_.back().redo = std::move(r.Redo);
  } else {
    undo_.push_back(Entry{std::string(key), std::move(r.Inverse), std::move(r.Redo)});
    if (undo_.size() > kMaxSteps) undo_.pop_front();
  }
  redo_.clear();
  // An empty key ends the merge run, since the test above refuses to merge under it.
  open_ = std::string(key);
  VORN_VALIDATE(Validate());
}

// Empty when the lists keep their bounds: at most kMaxSteps to undo, and an open merge
// key only over a step it can merge into.
std::string_view Steps::Validate() const {
  if (undo_.size() > kMaxSteps) return "more steps to undo than kept";
  if (!open_.empty() && (undo_.empty() || undo_.back().key != open_)) return "open merge key without its step";
  return {};
}

errs::Status Steps::Back(mutate::DataDocument& d) {
  if (undo_.empty()) return {};
  const Entry& e = undo_.back();
  // Applied before the entry moves: on failure both lists stay as they were, and e refers into
  // undo_.
  if (auto r = d.Apply(e.inv.Label, e.inv.Ops); !r) return std::unexpected(r.error());
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  // Otherwise the next edit of the same field could merge into an older step.
  open_.clear();
  return {};
}

errs::Status Steps::Forward(mutate::DataDocument& d) {
  if (redo_.empty()) return {};
  const Entry& e = redo_.back();
  if (auto r = d.Apply(e.redo.Label, e.redo.Ops); !r) return std::unexpected(r.error());
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  open_.clear();
  return {};
}

// Defined here because the header only forward-declares DataDocument, and unique_ptr needs the
// complete type to delete it.
Edited::Edited() = default;
Edited::~Edited() = default;

errs::Status Edited::record(std::string_view key, bool newStep, std::span<const mutate::Op> ops) {
  auto r = dd_->Apply("", ops);
  if (!r) return std::unexpected(r.error());
  steps_.Push(key, newStep, std::move(*r));
  return {};
}

std::string Edited::Bytes() const { return dd_->Bytes(); }
bool Edited::Dirty() const { return Bytes() != saved_; }
void Edited::MarkSaved() { saved_ = Bytes(); }

errs::Result<std::unique_ptr<Doc>> Doc::New(const mutate::Env& env, data::Library* lib, AssetID id,
                                            std::string path, std::string_view bytes) {
  if (lib == nullptr) return std::unexpected(errs::New("asset.not_mounted", "data assets need a mounted asset loader"));
  auto dd = mutate::DataDocument::Load(bytes, path, env);
  if (!dd) return std::unexpected(dd.error());
  if ((*dd)->Table()) return std::unexpected(errs::New("editor.document", path + " is a table, open it in the table editor"));
  std::unique_ptr<Doc> d(new Doc());
  d->ID = id;
  d->Path = std::move(path);
  d->Type = (*dd)->Type;
  d->reg_ = env.Types ? env.Types->Schema() : &lib->Schema();
  d->lib_ = lib;
  d->dd_ = std::move(*dd);
  // The baseline is the serialised form rather than the input bytes, so a file that is merely laid
  // out differently does not open as dirty.
  d->saved_ = d->dd_->Bytes();
  if (auto s = d->load(); !s) return std::unexpected(s.error());
  return d;
}

Doc::~Doc() = default;

AssetID Doc::Base() const { return dd_->Doc()->Base; }

// Composes the document's current fields, unsaved ones included, over any given base. It leaves
// the members alone, which lets SetBase use it as a trial run.
errs::Result<std::shared_ptr<void>> Doc::composeInto(AssetID base, std::shared_ptr<const void>& origin,
                                                     std::vector<std::string>& issues) const {
  data::Doc v{Type->FullName, base, dd_->Doc()->Fields};
  auto rec = lib_->Compose(ID, v);
  if (!rec) return std::unexpected(rec.error());
  origin = (*rec)->Origin;
  issues = (*rec)->Issues;
  return (*rec)->Ptr;
}

errs::Status Doc::load() {
  ++edits_;
  std::shared_ptr<const void> origin;
  std::vector<std::string> issues;
  auto ptr = composeInto(Base(), origin, issues);
  if (!ptr) {
    if (Base().IsZero()) return std::unexpected(ptr.error());
    // A base that cannot be composed is ignored rather than hiding the asset's own fields.
    auto bare = composeInto(AssetID{}, origin, issues);
    if (!bare) return std::unexpected(bare.error());
    issues.insert(issues.begin(), "the base is ignored: " + ptr.error().Text());
    ptr = std::move(bare);
  }
  // Replaced only after composing succeeded, so a failing load leaves the previous values
  // readable.
  ptr_ = std::move(*ptr);
  origin_ = std::move(origin);
  issues_ = std::move(issues);
  return {};
}

schema::Value Doc::Value(const schema::FieldDescriptor& f) const {
  schema::Value out;
  if (ptr_) f.Get(ptr_.get(), out);
  return out;
}

bool Doc::Overridden(std::string_view field) const {
  for (const auto& fl : dd_->Doc()->Fields)
    if (fl.Name == field) return true;
  return false;
}

errs::Status Doc::apply(std::string_view key, bool newStep, std::span<const mutate::Op> ops) {
  if (auto s = record(key, newStep, ops); !s) return s;
  return load();
}

errs::Status Doc::Set(const schema::FieldDescriptor& f, bool newStep, const schema::Value& v) {
  schema::Value inherited;
  if (origin_) f.Get(origin_.get(), inherited);
  // A value equal to the inherited one is not written: the field's own entry is removed instead,
  // and later changes of the base show through again.
  if (origin_ && scene::prefab::Equal(inherited, v)) {
    if (!Overridden(f.Name)) return {};
    const mutate::Op op = mutate::DataReset("", f.Name);
    // The reset carries the same merge key as a write, so a drag over 41, 42 and back to an
    // inherited 40 remains one step.
    return apply(f.Name, newStep, std::span(&op, 1));
  }
  const mutate::Op op = mutate::DataSetValue("", f.Name, scene::sceneio::WriteValue(*reg_, f, v));
  return apply(f.Name, newStep, std::span(&op, 1));
}

errs::Status Doc::Revert(std::string_view field) {
  if (!Overridden(field)) return {};
  const mutate::Op op = mutate::DataReset("", std::string(field));
  return apply("", true, std::span(&op, 1));
}

errs::Status Doc::SetBase(AssetID base) {
  if (base == Base()) return {};
  if (base == ID) return std::unexpected(errs::New("editor.command", "a data asset cannot be its own base"));
  std::shared_ptr<const void> origin;
  std::vector<std::string> issues;
  // A trial composition whose results are dropped: a base that cannot be composed is refused
  // before the document or the step list changes.
  if (auto c = composeInto(base, origin, issues); !c) return std::unexpected(c.error());
  const mutate::Op op = mutate::DataBase(base.IsZero() ? std::string() : base.String());
  return apply("", true, std::span(&op, 1));
}

errs::Status Doc::Undo() {
  auto s = steps_.Back(*dd_);
  // The values are rebuilt even when the step failed, and the step's error is then the one
  // returned.
  auto l = load();
  return s ? l : s;
}

errs::Status Doc::Redo() {
  auto s = steps_.Forward(*dd_);
  auto l = load();
  return s ? l : s;
}


}  // namespace vorn::editor::core::dataedit
