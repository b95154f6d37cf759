/*
 * Implements the small non-inline parts of the subsystem records: module ordering, metadata issue
 * texts delegated to the asset library, and the shared empty record.
 */
#include "vorn/app/subsystems.hpp"

#include <algorithm>

#include "vorn/asset/meta.hpp"

namespace vorn::app {

namespace errs = vorn::core::errs;

errs::Error Unavailable(std::string_view what) {
  return errs::New("app.unavailable", std::string(what) + " is not part of this build");
}

// The result shares ownership of the modules, so they outlive the Program if the caller keeps it.
std::vector<std::shared_ptr<const script::bytecode::Module>> Program::Ordered() const {
  std::vector<std::shared_ptr<const script::bytecode::Module>> out;
  out.reserve(Modules.size());
  for (const auto& [name, m] : Modules) out.push_back(m);  // the map is ordered by name
  return out;
}

// The pipeline's texts, so the two never drift apart.
std::string MetaIssue::Code() const { return asset::MetaIssueCode(Kind); }
std::string MetaIssue::Message() const { return asset::MetaIssueMessage(Kind, Path, Other); }
std::string MetaIssue::Action() const { return asset::MetaIssueAction(Kind, Path); }

// Every call returns the same immutable object, so SubsystemsOf can hand out a reference for null.
const Subsystems& NoSubsystems() {
  static const Subsystems none;
  return none;
}

}  // namespace vorn::app
