/*
 * Brings a parsed document from one format version to a later one by editing its tree in place.
 * `Migrate` looks up one step at a time by the version it starts from, runs it, and stamps the
 * final version on the root once all steps are done.
 */
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
using errs::F;

namespace migrate_detail {

using Migration = errs::Status (*)(vntext::Node& root);

// Version 0 named the 2D position `pos`; every `transform` object takes it as
// `position`. Objects are visited before their children, children in order.
errs::Status migrateV0ToV1(vntext::Node& root) {
  std::vector<vntext::Node*> stack{&root};
  while (!stack.empty()) {
    vntext::Node* n = stack.back();
    stack.pop_back();
    if (n->Head == "transform") {
      if (const vntext::Value* pos = n->Field("pos")) {
        // `pos` points into the node's own fields, so the value must be taken before the field is
        // removed.
        vntext::Value taken = *pos;
        n->RemoveField("pos");
        n->SetField("position", std::move(taken));
      }
    }
    // Pushed last to first, so the first child is popped first. The pointers hold because only
    // fields change, not `Blocks`.
    for (size_t i = n->Blocks.size(); i-- > 0;) stack.push_back(&n->Blocks[i]);
  }
  return {};
}

// Keyed by the version a step starts from; each step moves up by exactly one.
const std::unordered_map<int64_t, Migration>& table() {
  static const std::unordered_map<int64_t, Migration> t{{0, &migrateV0ToV1}};
  return t;
}

}  // namespace migrate_detail

// A failure can leave the tree half migrated: from 0 to 2, step 0 runs, then the lookup of 1
// fails, with the `version` attribute still untouched.
errs::Status Migrate(vntext::Node& root, int64_t from, int64_t to) {
  if (to < from)
    return std::unexpected(errs::New("sceneio.migrate", "cannot migrate backwards", F("from", from), F("to", to)));
  while (from < to) {
    auto it = migrate_detail::table().find(from);
    if (it == migrate_detail::table().end())
      return std::unexpected(
          errs::New("sceneio.migrate", "no migration for this version", F("from", from), F("to", from + 1)));
    if (auto st = it->second(root); !st) return st;
    from++;
  }
  // Reached also when `from` equals `to`, so a root without a version gains one.
  if (vntext::Value* v = root.Attr("version")) {
    *v = vntext::Int(to);
  } else {
    root.Attrs.push_back({"version", vntext::Int(to), {}});
  }
  return {};
}

}  // namespace vorn::scene::sceneio
