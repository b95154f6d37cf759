// Named, undoable changes of an open scene document, as far as the prefab refactorings
// need them: a list of "replace" operations run as one step, whose inverse restores what
// each replaced. This is the narrow form of the document mutation layer; its operation
// set, value formats and transactions belong to that layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::scene::sceneio {
class Library;
}

namespace vorn::project::refactor::mutate {

// The editable scene or prefab, with the prefab library its instance blocks load against.
struct Document {
  scene::Scene* Scene = nullptr;
  scene::sceneio::Library* Library = nullptr;
};

// One operation. Kind "replace" replaces the addressed node and its subtree by the node of
// the fragment document, at the same parent and child index.
struct Op {
  std::string Kind;
  std::string Node;      // a node address (see Resolve)
  std::string Fragment;  // document text
};

struct Step {
  std::string Label;
  std::vector<Op> Ops;
};

struct Result {
  Step Inverse;  // the inverse operations in reverse order: the first operation's is last
  Step Redo;
  std::vector<std::string> Changes;  // the addresses of the nodes replaced, in order
};

// The failure of one operation of a run, after the steps done before it were undone.
class OpError final : public core::errs::Node {
 public:
  OpError(int64_t index, std::string kind, core::errs::Error err)
      : Index(index), Kind(std::move(kind)), Err(std::move(err)) {}
  std::string Text() const override;
  core::errs::Error Unwrap() const override { return Err; }

  int64_t Index;
  std::string Kind;
  core::errs::Error Err;
};

// The shared error value of a pick that selects nothing; compare with ==.
const core::errs::Error& NothingMatches();

// A node address: empty, "/" or "Root" is the scene root; "#" and a 32-digit id is that
// node ("scene.dead_node"); anything else is a path of child names from the root, after
// an optional leading "/" and "Root/".
core::errs::Result<scene::NodeHandle> Resolve(const Document& doc, std::string_view address);

// Applies the operations in order as one step named label. On the first failure the steps
// already done are undone and an OpError is returned.
core::errs::Result<Result> Run(Document& doc, std::string label, const std::vector<Op>& ops);

}  // namespace vorn::project::refactor::mutate
