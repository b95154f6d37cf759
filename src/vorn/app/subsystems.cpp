#include "vorn/app/subsystems.hpp"

#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::app {

namespace errs = vorn::core::errs;

errs::Error Unavailable(std::string_view what) {
  return errs::New("app.unavailable", std::string(what) + " is not part of this build");
}

std::vector<std::shared_ptr<const script::bytecode::Module>> Program::Ordered() const {
  std::vector<std::shared_ptr<const script::bytecode::Module>> out;
  out.reserve(Modules.size());
  for (const auto& [name, m] : Modules) out.push_back(m);  // the map is ordered by name
  return out;
}

// The pipeline's own issue gives the texts, so the two never drift apart.
namespace metaissue_detail {
asset::pipeline::MetaIssue pipelineIssue(const MetaIssue& m) {
  return asset::pipeline::MetaIssue{.Kind = asset::pipeline::MetaIssueKind(m.Kind < 3 ? m.Kind : 3),
                                    .Path = m.Path, .Other = m.Other, .ID = m.ID};
}
}  // namespace metaissue_detail
using metaissue_detail::pipelineIssue;

std::string MetaIssue::Code() const { return pipelineIssue(*this).Code(); }
std::string MetaIssue::Message() const { return pipelineIssue(*this).Message(); }
std::string MetaIssue::Action() const { return pipelineIssue(*this).Action(); }

const Subsystems& NoSubsystems() {
  static const Subsystems none;
  return none;
}

}  // namespace vorn::app
