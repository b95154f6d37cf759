// Coded problem reports about nodes, components, assets, settings and files, and the
// sources that produce them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/ids/ids.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::engine::problems {

// 0 informational, 1 warning, 2 error; only an error can block play.
using Severity = uint8_t;

// What a diagnostic is about: 0 none, 1 a node of a scene, 2 a component of a node
// (Field holds the component type's full name), 3 an asset, 4 a setting, 5 a file.
using SubjectKind = uint8_t;

struct Subject {
  SubjectKind Kind = 0;
  scene::Scene* Scene = nullptr;  // the live scene the node belongs to, if any; not owned
  core::ids::NodeID Node{};
  std::string Field;  // component or field path on the node
  core::ids::AssetID Asset{};
  std::string Setting;  // the setting's dotted path
  std::string File;     // project-relative path
  int64_t Line = 0;     // 0 = none
  int64_t Col = 0;      // 0 = none
};

struct Diagnostic {
  std::string Owner{};  // the producing module or area
  std::string Code{};   // stable code such as "TAG001"
  problems::Severity Severity = 0;
  std::string Message{};
  std::string Help{};
  problems::Subject Subject{};
  bool BlocksPlay = false;
};

// A producer of diagnostics. Revision must change whenever what Append would add
// changes; a source without it counts as changing all the time. Append adds the
// source's current diagnostics to the list it is given and returns the list; it must not
// keep it. A source without Append contributes nothing.
struct Source {
  std::function<uint64_t()> Revision;
  std::function<std::vector<Diagnostic>(std::vector<Diagnostic>)> Append;
};

// The problems service of one opened project: made by the host, handed to the modules
// at initialisation.
class Service {};

// A new, empty service.
std::shared_ptr<Service> New();

}  // namespace vorn::engine::problems
