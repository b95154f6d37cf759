// The editor's model of one data asset (".vndata", head "data"): the parsed document that
// edits change, the record composed from it over its base, the problems found while
// composing, a bounded list of undo and redo steps whose consecutive edits of one field
// merge into one step, and the byte images that decide dirtiness and disk conflicts.
// The step list is shared with the data table document. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::data {
class Library;
}
namespace vorn::scene::mutate {
class DataDocument;
}

namespace vorn::editor::core::dataedit {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
using vorn::core::ids::AssetID;

// At most this many steps can be undone; the oldest goes first.
inline constexpr size_t kMaxSteps = 200;

// The undo and redo lists of a data document. A step merges into the newest one when it
// carries the same non-empty key and nothing (undo, redo, a keyless step) came between.
class Steps {
 public:
  struct Entry {
    std::string key;
    mutate::Tx inv;
    mutate::Tx redo;
  };
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  size_t Undoable() const { return undo_.size(); }
  // Records a step made with key; newStep forbids merging.
  void Push(std::string_view key, bool newStep, mutate::Result r);
  errs::Status Back(mutate::DataDocument& d);
  errs::Status Forward(mutate::DataDocument& d);
  std::string_view Validate() const;

 private:
  std::deque<Entry> undo_;
  std::vector<Entry> redo_;
  std::string open_;
};

// What the data record and table documents share: the edited document, its steps and
// the saved image that decides dirtiness.
class Edited {
 public:
  Edited(const Edited&) = delete;
  Edited& operator=(const Edited&) = delete;

  // Raised at every rebuild of the composed values: the document's preview revision.
  uint64_t Edits() const { return edits_; }
  bool CanUndo() const { return steps_.CanUndo(); }
  bool CanRedo() const { return steps_.CanRedo(); }
  size_t Undoable() const { return steps_.Undoable(); }
  bool Dirty() const;
  void MarkSaved();
  // The current serialisation of the document.
  std::string Bytes() const;

 protected:
  Edited();
  ~Edited();
  // Runs the operations as one step under the merge key; nothing is recorded on error.
  errs::Status record(std::string_view key, bool newStep, std::span<const mutate::Op> ops);

  uint64_t edits_ = 0;
  std::unique_ptr<mutate::DataDocument> dd_;
  Steps steps_;
  std::string saved_;
};

class Doc : public Edited {
  friend class Service;

 public:
  // lib may be null: then nothing is composed and the document is refused.
  static errs::Result<std::unique_ptr<Doc>> New(const mutate::Env& env, data::Library* lib, AssetID id,
                                                std::string path, std::string_view bytes);
  ~Doc();

  AssetID ID{};
  std::string Path;  // project-relative; refreshed by the service
  const schema::TypeDescriptor* Type = nullptr;
  std::string Disk;      // the file as last read or written (kept by the service)
  std::string Conflict;  // the disk content last reported as an outside change
  uint64_t Rev = 0;      // the asset revision of the last comparison with the file

  const void* Ptr() const { return ptr_.get(); }
  AssetID Base() const;
  const std::vector<std::string>& Issues() const { return issues_; }
  // The composed record's value of the field.
  schema::Value Value(const schema::FieldDescriptor& f) const;
  // The document's own field list sets the field.
  bool Overridden(std::string_view field) const;

  errs::Status Set(const schema::FieldDescriptor& f, bool newStep, const schema::Value& v);
  errs::Status Revert(std::string_view field);
  errs::Status SetBase(AssetID base);

  errs::Status Undo();
  errs::Status Redo();

 private:
  Doc() = default;
  errs::Result<std::shared_ptr<void>> composeInto(AssetID base, std::shared_ptr<const void>& origin,
                                                  std::vector<std::string>& issues) const;
  errs::Status load();
  errs::Status apply(std::string_view key, bool newStep, std::span<const mutate::Op> ops);

  const schema::Registry* reg_ = nullptr;
  data::Library* lib_ = nullptr;
  std::shared_ptr<void> ptr_;
  std::shared_ptr<const void> origin_;
  std::vector<std::string> issues_;
};

}  // namespace vorn::editor::core::dataedit
