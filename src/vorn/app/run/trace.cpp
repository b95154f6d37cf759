#include <sstream>

#include "vorn/app/run/run.hpp"
#include "vorn/core/trace/trace.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
using errs::F;

errs::Status WriteTrace(const std::string& path, const core::trace::Tracer* t) {
  std::ostringstream out;
  auto frames = core::trace::Snapshot(t, core::trace::Frames(t));
  if (auto ok = core::trace::WriteChrome(out, t, frames); !ok) return ok;
  // Through a temporary file renamed into place: a process killed while writing leaves
  // the previous trace whole instead of an empty or cut one.
  if (auto ok = project::WriteAtomic(path, out.str()); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the trace file", ok.error(), F("path", path)));
  return {};
}

}  // namespace vorn::app::run
