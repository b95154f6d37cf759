// The checks modules contribute: component checks run over the nodes of a scene, and
// asset checks run over the compiled assets of an asset store. Both give coded problem
// reports, completed here with the owning module and the subject.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::schema {
class Registry;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::scene {
class Scene;
}

namespace vorn::engine::module {

class Hooks;

// One compiled asset handed to the validators of its kind; valid for the call.
struct AssetCheck {
  core::ids::AssetID ID{};
  std::string Path;  // the source path the index records
  std::string Kind;  // the asset's kind word
  vfs::Bytes Source;  // the asset's first artifact of its own kind; empty when none is readable
  const schema::Registry* Schema = nullptr;
  std::shared_ptr<asset::DataSource> Data;  // the compiled data of other data assets
  std::function<bool(const core::ids::AssetID&)> Exists;
  bool Partial = false;  // the check runs without all of the project's own modules
  // The hook table with the data types' own checks; null when the caller has none.
  const Hooks* TypeChecks = nullptr;
};

// Runs the check of every component type that has one over every node of the scene
// (the root excepted, destroyed nodes skipped) and appends the problems found.
// The checks are those of the hook table (the manifest's or the registry's).
std::vector<problems::Diagnostic> ValidateScene(const Hooks& h, scene::Scene& s,
                                                std::vector<problems::Diagnostic> list);
// The problems of one node's component of the type.
std::vector<problems::Diagnostic> ValidateComponent(const Hooks& h, scene::Scene& s, scene::NodeHandle n,
                                                    const schema::TypeDescriptor& t);
// Appends the problems of one node's component of the type: nothing when the type has
// no check or the node no such component. Each problem is completed with the type's
// owner and the component as subject where the check left them empty.
std::vector<problems::Diagnostic> appendComponentDiagnostics(const Hooks& h, scene::Scene& s, scene::NodeHandle n,
                                                             const schema::TypeDescriptor& t,
                                                             std::vector<problems::Diagnostic> list);

}  // namespace vorn::engine::module
