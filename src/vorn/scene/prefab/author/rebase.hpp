// Carrying an instance's override set onto a changed prefab.
#pragma once

#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab::author {

// A field the instance overrides whose prefab value changed between the two versions.
struct Conflict {
  prefab::Key Node;
  PropKey Prop;
  schema::Value Before;  // the old prefab's value
  schema::Value After;   // the new prefab's value
  schema::Value Mine;    // the instance's override
};

struct Rebased {
  std::vector<Conflict> Conflicts;
  Overrides Set;
  core::errs::Error Err;  // an expansion error; Set may still hold the rebased set
};

// Applies set to the after tree, diffs against after expanded plain, keeps what can no
// longer apply as orphans and, when before is given and is another tree, reports the
// overridden fields whose prefab value changed. Expansion errors are returned in Err.
Rebased Rebase(Library* lib, const Node* before, const Node& after, const Overrides& set);

}  // namespace vorn::scene::prefab::author
