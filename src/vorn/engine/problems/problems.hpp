// Coded problem reports about nodes, components, assets, settings and files, and the
// sources that produce them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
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

inline constexpr Severity Info = 0, Warning = 1, Error = 2;
inline constexpr SubjectKind SubjectNone = 0, SubjectNode = 1, SubjectComponent = 2, SubjectAsset = 3,
                             SubjectSetting = 4, SubjectFile = 5;

struct Subject {
  SubjectKind Kind = 0;
  scene::Scene* Scene = nullptr;  // the live scene the node belongs to, if any; not owned
  core::ids::NodeID Node{};
  std::string Field{};  // component or field path on the node
  core::ids::AssetID Asset{};
  std::string Setting{};  // the setting's dotted path
  std::string File{};     // project-relative path
  int64_t Line = 0;       // 0 = none
  int64_t Col = 0;        // 0 = none
};

struct Diagnostic {
  std::string Owner{};  // the producing module or area
  std::string Code{};   // stable code such as "TAG001"
  problems::Severity Severity = 0;
  std::string Message{};
  std::string Help{};
  problems::Subject Subject{};
  bool BlocksPlay = false;

  // The identity of the diagnostic: owner, code and every subject field but the scene.
  // Two diagnostics with the same key are the same problem, whatever their texts.
  std::string Key() const;
};

// A producer of diagnostics. Revision must change whenever what Append would add
// changes; a source without it counts as changing all the time. Append adds the
// source's current diagnostics to the list it is given and returns the list; it must not
// keep it. A source without Append contributes nothing.
struct Source {
  std::function<uint64_t()> Revision;
  std::function<std::vector<Diagnostic>(std::vector<Diagnostic>)> Append;
};

// What Collect hands back: the combined list (the service's own storage, valid until the
// next Collect) and its revision.
struct Collected {
  std::span<const Diagnostic> List;
  uint64_t Revision = 0;
};

// The problems service of one opened project: made by the host, handed to the modules
// at initialisation. It asks each source again only when the source's revision moved,
// merges the answers in registration order and drops repeated keys. Main thread only.
class Service {
 public:
  Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Registers a source; the returned function removes it again (a second call, or a call
  // after the service has gone, does nothing).
  std::function<void()> Add(Source src);
  // The combined list. When no source changed, it costs one Revision call per source and
  // allocates nothing.
  Collected Collect();
  // A copy of the first diagnostic that blocks play (an error with BlocksPlay), and how
  // many there are.
  std::pair<Diagnostic, int64_t> Blocking();

 private:
  struct entry {
    uint64_t id = 0;
    Source src;
    uint64_t cur = 0;
    uint64_t rev = 0;
    std::vector<Diagnostic> cached{};
    bool ok = false;
  };

  std::vector<entry> entries_;
  uint64_t next_ = 0;
  uint64_t gen_ = 0;
  uint64_t rev_ = 0;
  bool valid_ = false;
  std::vector<Diagnostic> list_;
  std::unordered_set<std::string> seen_;
  std::shared_ptr<bool> alive_;  // removal functions check that the service still lives
};

// A new, empty service.
std::shared_ptr<Service> New();
// Collect of a service that may be absent: an empty list and 0 without one.
Collected Collect(Service* s);

}  // namespace vorn::engine::problems
