// The inspector's transform card: position, rotation and scale of the inspected nodes,
// in 2D (rotation in degrees) or 3D (Euler angles over the stored rotation), with the
// card's reset; nodes that live in different spaces get a card that says so. Owns the
// value a 2D drag shows until it ends and the Euler angles the 3D rows keep between
// frames. Drawn by its Panel, on the editor's main thread.
//
// transformcard.cpp implements all of it.
#pragma once

#include <memory>
#include <optional>

#include "vorn/scene/transform.hpp"

namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::props {
class EulerCache;
}

namespace vorn::editor::panels::inspector {

class Panel;

class TransformCard {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  // The panel whose inspected nodes, card frame and edit steps the card uses.
  explicit TransformCard(Panel& host);
  ~TransformCard();

  void Draw(SceneDocument* sd);
  // Resets position, rotation and scale, through the panel's confirmation.
  void Reset(SceneDocument* sd);

 private:
  void draw2D(SceneDocument* sd);
  void draw3D(SceneDocument* sd);

  Panel& p_;
  std::optional<vorn::scene::Transform2D> liveT_;
  std::unique_ptr<editor::core::props::EulerCache> euler_;
};

}  // namespace vorn::editor::panels::inspector
