// Documents edited as text trees: animation clips and controllers. Nearly every change is
// a splice of the root's child blocks, whose inverse and redo are splices too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::anim {
struct Clip;
}

namespace vorn::scene::mutate {

// The splice operation that replaces count root blocks at start by copies of blocks.
Op SpliceOp(std::string_view kind, int64_t start, int64_t count, std::span<const format::vntext::Node> blocks);

// A document kept as a text tree, edited one splice at a time.
class TextDocument : public Doer {
 public:
  std::string Name;

  const format::vntext::Node& Root() const { return root_; }
  // Writable access counts as a change (it ends what was decoded of the tree).
  format::vntext::Node& Root() {
    ++gen_;
    return root_;
  }
  std::string Bytes() const;

  // Doer: every operation runs on the tree and is undone when the result no longer
  // decodes.
  core::errs::Result<Step> Do(Result& r, const Op& op) override;
  // The mark is taken by the run's first operation, which needs that copy anyway to put
  // itself back: a run of one operation copies the tree once.
  void Mark() override { markDue_ = true; }
  bool PutBack() override {
    if (markDue_) return true;  // nothing ran since the mark
    root_ = mark_;
    ++gen_;
    return true;
  }

  // Replaces count root blocks at start by copies of blocks.
  core::errs::Result<Step> replace(int64_t start, int64_t count, std::span<const format::vntext::Node> blocks,
                                   Change c);
  core::errs::Result<Step> applySplice(const Op& op);
  // The position of the first root block of this head, or the number of root blocks.
  int64_t first(std::string_view head) const;
  // The position of the n-th root block of this head, or -1.
  int64_t nth(std::string_view head, int64_t n) const;

 protected:
  TextDocument(std::string name, format::vntext::Node root, std::string splice)
      : Name(std::move(name)), root_(std::move(root)), splice_(std::move(splice)) {}
  virtual core::errs::Result<Step> apply(const Op& op) = 0;
  virtual core::errs::Status decodes() const = 0;

  format::vntext::Node root_;
  format::vntext::Node mark_;
  std::string splice_;
  uint64_t gen_ = 0;  // raised by every change of root_
  bool markDue_ = false;
};

// An animation clip (head "anim") open for editing.
class AnimDocument final : public TextDocument {
 public:
  static core::errs::Result<std::unique_ptr<AnimDocument>> Load(std::string_view bytes, std::string name);
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);
  // Apply for a caller that undoes the edit by other means (the file's bytes): the result
  // holds no inverse or redo operations, and a run of key sets edits the keys in place
  // instead of copying their tracks. RevertEdit takes the last successful Edit back off
  // (a failed one has put the document back itself).
  core::errs::Result<mutate::Result> Edit(std::string_view label, std::span<const Op> ops);
  void RevertEdit();
  std::vector<Problem> Problems() const;
  // The clip decoded after the last operation, while the tree has not changed since;
  // null otherwise. Saves decoding the text again right after an edit.
  std::shared_ptr<const anim::Clip> Decoded() const { return lastGen_ == gen_ ? last_ : nullptr; }

 private:
  using TextDocument::TextDocument;
  core::errs::Result<Step> apply(const Op& op) override;
  core::errs::Status decodes() const override;
  // A run checks the problems of the clip its last operation decoded, instead of
  // decoding the whole clip once more.
  core::errs::Result<mutate::Result> checked(std::string_view label, std::span<const Op> ops, bool dry);
  static std::vector<Problem> problemsOf(const anim::Clip& c);
  core::errs::Result<int64_t> trackOf(std::string_view target, std::string_view prop) const;
  core::errs::Status framesOwn(std::string_view target, std::string_view prop) const;
  // Where a key set goes: the track's root position (-1: a new track), the time, the value.
  struct keyPlace {
    int64_t track = -1;
    float t = 0;
    format::vntext::Value v;
  };
  core::errs::Result<keyPlace> keyTarget(const Op& op, Change& c) const;
  core::errs::Result<Step> keySet(const Op& op);
  core::errs::Result<Change> keySetInPlace(const Op& op);
  // Takes the in-place key sets back off down to the first downTo.
  void takeBackPuts(size_t downTo);
  core::errs::Result<Step> keyRemove(const Op& op);
  core::errs::Result<Step> keyMove(const Op& op);
  core::errs::Result<Step> eventAdd(const Op& op);
  core::errs::Result<Step> eventEdit(const Op& op);
  core::errs::Result<Step> clipSet(const Op& op);
  core::errs::Result<Step> framesExpand(const Op& op);

  // The clip the last successful decode gave, and the tree generation it belongs to.
  mutable std::shared_ptr<const anim::Clip> last_;
  mutable uint64_t lastGen_ = ~uint64_t(0);
  // What the in-place key sets of the last Edit replaced, in order: the track's root
  // position and the key's position in it (-1: the track was new), and the key block
  // replaced (empty head: the key was new).
  struct put {
    size_t track = 0;
    int64_t key = -1;
    format::vntext::Node old;
  };
  std::vector<put> puts_;
  bool inPlace_ = false;
};

// An animation controller (head "controller") open for editing.
class CtrlDocument final : public TextDocument {
 public:
  static core::errs::Result<std::unique_ptr<CtrlDocument>> Load(std::string_view bytes, std::string name);
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);
  std::vector<Problem> Problems() const;
  // Names the decoder cannot resolve (a missing entry state, a condition on a parameter
  // that is gone) are reported as warnings rather than errors, for an editor that shows
  // the controller with them until they are mended. Off: they are errors.
  void WarnUnresolved(bool on) { warnUnresolved_ = on; }

  // The root block an operation addresses: its position, or -1 when there is none.
  core::errs::Result<int64_t> locate(const Op& op) const;
  // How a block is named in changes and problems.
  std::string display(const format::vntext::Node& b) const;

 private:
  using TextDocument::TextDocument;
  core::errs::Result<Step> apply(const Op& op) override;
  core::errs::Status decodes() const override;
  core::errs::Result<Step> put(const Op& op);
  core::errs::Result<Step> attr(const Op& op);
  core::errs::Result<Step> rootSet(const Op& op);
  core::errs::Result<Step> move(const Op& op);

  bool warnUnresolved_ = false;
};

// ctrl-put of a whole block: kind, name and the block's content.
Op CtrlPut(std::string kind, std::string name, const format::vntext::Node& block);

}  // namespace vorn::scene::mutate
