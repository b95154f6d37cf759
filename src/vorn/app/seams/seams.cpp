/*
 * Keeps one process-wide record of providers, which Install replaces and Get reads, and supplies
 * the texts for metadata problems. Code, Message and Action each switch on the same Kind, so a new
 * kind needs a case in all three or it falls to the default texts.
 */
#include "vorn/app/seams/seams.hpp"

#include <algorithm>
#include <mutex>

namespace vorn::app::seams {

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

std::string MetaIssue::Code() const {
  switch (Kind) {
    case Missing: return "META001";
    case Orphan: return "META002";
    case Duplicate: return "META003";
    default: return "META004";
  }
}

std::string MetaIssue::Message() const {
  switch (Kind) {
    case Missing: return Path + " has no .meta file; its asset id exists only in memory";
    case Orphan: return Path + " has no asset next to it";
    case Duplicate:
      return Path + " uses the same asset id as " + Other + ", it was probably copied together with its .meta";
    default:
      return "the asset index lists an asset for " + Path + " whose source or identity could not be matched";
  }
}

// Path is the asset for Missing but the .meta file itself for Orphan: "a.png" yields "create
// a.png.meta", while "a.png.meta" yields "delete a.png.meta".
std::string MetaIssue::Action() const {
  switch (Kind) {
    case Missing: return "create " + Path + ".meta";
    case Orphan: return "delete " + Path;
    case Duplicate: return "give " + Path + " a new asset id";
    default: return "drop the indexed asset ID for " + Path;
  }
}

namespace seamsdetail {
// Built on the first call, so it is ready even for callers that run during static initialization.
Providers& providers() {
  static Providers p;
  return p;
}
}  // namespace seamsdetail

core::errs::Status ImporterRegistry::Register(std::any) {
  return std::unexpected(Unavailable("registering importers"));
}

const Providers& Get() { return seamsdetail::providers(); }

// Assigns into the existing record, so references obtained from Get() earlier see the new
// providers.
void Install(Providers p) { seamsdetail::providers() = std::move(p); }

}  // namespace vorn::app::seams
