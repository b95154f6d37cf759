// The two number formatters of the string helpers that the log's field values use, for
// the web layer's probe alone: the helpers' own file needs utf8proc, which the probe does
// not link.
#include <charconv>
#include <string>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::strs {

void AppendFloat(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFloat32(std::string& out, float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace vorn::core::strs
