// The inspector's node card: the inspected nodes' enabled box, name (a count for several),
// layers and space (read-only with the reason while something locks it), and the card's
// menu to copy and paste all components. Keeps nothing between frames. Drawn by its Panel,
// on the editor's main thread.
//
// nodecard.cpp implements all of it.
#pragma once

namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::panels::inspector {

class Panel;

class NodeCard {
 public:
  using SceneDocument = editor::core::document::SceneDocument;
  // The panel whose inspected nodes, card frame and edit steps the card uses.
  explicit NodeCard(Panel& host) : p_(host) {}

  void Draw(SceneDocument* sd);

 private:
  void menu(SceneDocument* sd);
  void spaceRow(SceneDocument* sd);

  Panel& p_;
};

}  // namespace vorn::editor::panels::inspector
