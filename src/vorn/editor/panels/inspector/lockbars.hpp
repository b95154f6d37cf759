// The inspector's lock and the agent's view: which document and nodes the panel shows (the
// nodes it was locked to while their document is open, else the agent's selection while
// the editor follows the agent, else the selection), and the two bars above the cards that
// say so (the lock bar with its button; "Following the agent" with Show My Selection).
// Owns the lock and the agent's nodes of this frame. Used by its Panel, on the editor's
// main thread.
//
// lockbars.cpp implements all of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::inspector {

class Panel;

class LockBars {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  using NodeID = vorn::core::ids::NodeID;
  using Rect = vorn::core::mathx::Rect;
  // The panel whose services and UI the bars use.
  explicit LockBars(Panel& host) : p_(host) {}

  bool Locked() const { return locked_; }
  // Locks to the active document's selection (a notice when nothing is selected), or
  // unlocks.
  void Toggle();
  // The document to inspect: the locked one while it is open (else the lock lets go),
  // otherwise the active one.
  SceneDocument* Target();
  // The nodes to inspect in the target: the locked ones, else the agent's selection in
  // it while the editor follows the agent, else the selection.
  std::span<const NodeID> Source(SceneDocument* sd);
  // Lets the lock go (none of its nodes is alive any more).
  void Release();
  // Whether this frame shows the agent's selection.
  bool Following() const { return agentView_; }
  // The bars; each gives the area left below it.
  Rect LockBar(SceneDocument* sd, Rect r);
  Rect AgentBar(Rect r);

 private:
  Panel& p_;
  bool locked_ = false;
  uint32_t lockDoc_ = 0;  // the locked document's id
  std::vector<NodeID> lockNodes_;
  bool agentView_ = false;
  std::vector<NodeID> agentNodes_;
};

}  // namespace vorn::editor::panels::inspector
