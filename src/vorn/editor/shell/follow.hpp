// Following the coding agent in the editor: the presence model, the agent's own selection
// and the follow service, made once at start-up; the shell's follow navigation, which takes
// the editor to each place the service names (scene, node, component, script line, data
// file, console, problems); the user-activity rule that pauses following; and the views of
// the presence model that the hierarchy, the scene view, the inspector and the script
// editor read every frame. Main thread only.
#pragma once

#include <memory>
#include <string_view>

namespace vorn::platform {
struct Event;
}
namespace vorn::editor::core::presence {
class Model;
}
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::follow {
class Service;
class Nav;
}  // namespace vorn::editor::core::follow
namespace vorn::editor::panels::hierarchy {
class Presence;
}
namespace vorn::editor::panels::sceneview {
class Presence;
class AgentSelection;
}  // namespace vorn::editor::panels::sceneview
namespace vorn::editor::panels::inspector {
class Presence;
}
namespace vorn::editor::panels::scripteditor {
class Presence;
}

namespace vorn::editor::shell {

class App;

class AgentFollow {
 public:
  // Following starts as the preferences say, resuming after resume seconds of idleness.
  AgentFollow(App& app, bool on, double resume);
  ~AgentFollow();
  AgentFollow(const AgentFollow&) = delete;
  AgentFollow& operator=(const AgentFollow&) = delete;

  core::presence::Model& Presence();
  core::selection::Service& Selection();
  core::follow::Service& Service();
  core::follow::Nav& Nav();

  // Once a frame before the panels draw: the service's tick (resuming, pruning) and the
  // panels' views of the model brought up to date. Allocates nothing once warm.
  void Tick(double now);
  // The user-activity rule: typing and clicking pause following, except typing while the
  // agent panel has the focus and clicking or scrolling over it.
  void UserEvent(const platform::Event& ev, double now);
  // The user works in a panel (the inspector's stop-following request).
  void UserActive(double now);

  panels::hierarchy::Presence* ForHierarchy();
  panels::sceneview::Presence* ForSceneView();
  panels::sceneview::AgentSelection* ForSceneSelection();
  panels::inspector::Presence* ForInspector();
  panels::scripteditor::Presence* ForScripts();

  struct impl;

 private:
  std::unique_ptr<impl> p_;
};

}  // namespace vorn::editor::shell
