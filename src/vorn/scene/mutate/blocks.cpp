// Splices of a text document's root blocks, and the per-operation guard of clip and
// controller documents.
#include "vorn/scene/mutate/blocks.hpp"

#include <charconv>

#include "vorn/format/vntext/writer.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

// The count travels as decimal text in Field. Values is set even when there are no blocks, so a
// splice that only deletes has an empty list.
Op SpliceOp(std::string_view kind, int64_t start, int64_t count, std::span<const vt::Node> blocks) {
  Op o;
  o.Kind = kind;
  o.Index = start;
  o.HasIndex = true;
  o.Field = std::to_string(count);
  o.Values.emplace();
  o.Values->Head = "values";
  o.Values->Blocks.assign(blocks.begin(), blocks.end());
  return o;
}

std::string TextDocument::Bytes() const { return vt::Write(root_); }

errs::Result<Step> TextDocument::Do(Result&, const Op& op) {
  // Raised before the tree is decoded, so that a clip kept from that decode belongs to the new
  // generation.
  ++gen_;
  // The tree before this operation: the run's mark for its first one.
  const bool first = markDue_;
  vt::Node copy;
  if (first) {
    mark_ = root_;
    markDue_ = false;
  } else {
    copy = root_;
  }
  // A failing operation may already have changed part of the tree, so its error and a failed
  // decode take the same way back.
  auto st = apply(op);
  errs::Error err;
  if (!st) {
    err = st.error();
  } else if (auto ok = decodes(); !ok) {
    err = ok.error();
  }
  if (err) {
    // The mark is copied and not moved, because PutBack may still need it for the run.
    if (first)
      root_ = mark_;
    else
      root_ = std::move(copy);
    // The rejected tree's generation must not pass for that of the restored one.
    ++gen_;
    return std::unexpected(err);
  }
  return st;
}

// Replacing 2 blocks at 3 by 1 gives an inverse that replaces 1 block at 3 by the 2 removed.
errs::Result<Step> TextDocument::replace(int64_t start, int64_t count, std::span<const vt::Node> blocks, Change c) {
  const int64_t n = int64_t(root_.Blocks.size());
  // Comparing with n - start avoids the overflow that start + count could have.
  if (start < 0 || count < 0 || start > n || count > n - start)
    return std::unexpected(errs::New("editor.command", "block range is outside the file"));
  // Copied before the erase, since blocks may refer to root_ itself.
  std::vector<vt::Node> removed(root_.Blocks.begin() + start, root_.Blocks.begin() + start + count);
  std::vector<vt::Node> added(blocks.begin(), blocks.end());
  root_.Blocks.erase(root_.Blocks.begin() + start, root_.Blocks.begin() + start + count);
  root_.Blocks.insert(root_.Blocks.begin() + start, added.begin(), added.end());
  Step st;
  st.inv = SpliceOp(splice_, start, int64_t(added.size()), removed);
  st.redo = SpliceOp(splice_, start, count, added);
  st.change = std::move(c);
  return st;
}

errs::Result<Step> TextDocument::applySplice(const Op& op) {
  int64_t count = 0;
  auto [end, ec] = std::from_chars(op.Field.data(), op.Field.data() + op.Field.size(), count);
  if (!op.HasIndex || op.Field.empty() || ec != std::errc() || end != op.Field.data() + op.Field.size())
    return std::unexpected(errs::New("editor.command", op.Kind.Text() + " needs an index and a count"));
  Change c;
  c.Op = op.Kind;
  if (!op.Values) return replace(op.Index, count, {}, std::move(c));
  return replace(op.Index, count, std::span<const vt::Node>(op.Values->Blocks.data(), op.Values->Blocks.size()),
                 std::move(c));
}

int64_t TextDocument::first(std::string_view head) const {
  for (size_t i = 0; i < root_.Blocks.size(); ++i)
    if (root_.Blocks[i].Head == head) return int64_t(i);
  return int64_t(root_.Blocks.size());
}

// n drops only on a matching head: for track, event, event and n=1 the result is 2.
int64_t TextDocument::nth(std::string_view head, int64_t n) const {
  if (n < 0) return -1;
  for (size_t i = 0; i < root_.Blocks.size(); ++i)
    if (root_.Blocks[i].Head == head && n-- == 0) return int64_t(i);
  return -1;
}

}  // namespace vorn::scene::mutate
