// Vertex layout validation.
#include <fmt/format.h>

#include "vorn/gpu/device.hpp"

namespace vorn::gpu {

namespace errs = core::errs;

// Returns the first problem found, going through the attributes in order; an empty layout passes.
Status ValidateVertexLayout(const VertexLayout& l, const Capabilities& caps) {
  // A limit of zero or less counts as not reported and falls back to 16.
  const int64_t limit = caps.MaxVertexAttributes > 0 ? caps.MaxVertexAttributes : 16;
  const int64_t n = int64_t(l.Attrs.size());
  if (n > limit) {
    return std::unexpected(errs::Plain(fmt::format("SHD004: {} vertex attributes exceed device limit {}", n, limit)));
  }
  for (int64_t i = 0; i < n; i++) {
    const VertexAttr& a = l.Attrs[size_t(i)];
    if (int64_t(a.Location) >= limit) {
      return std::unexpected(errs::Plain(
          fmt::format("SHD004: vertex attribute location {} exceeds device limit {}", int(a.Location), limit)));
    }
    // Must come before the stride lookup below, which uses the slot as an index.
    if (a.Slot > 3) return std::unexpected(errs::Plain(fmt::format("vertex buffer slot {} is out of range", int(a.Slot))));
    if (a.Format > VertexUint32x4) {
      return std::unexpected(errs::Plain(fmt::format("unknown vertex attribute format {}", int(a.Format))));
    }
    // The attribute has to end within the stride: a VertexFloat32x3 at offset 8 ends at 20, so
    // stride 16 fails and 20 passes.
    const int64_t stride = l.Strides[a.Slot];
    if (stride == 0 || stride < int64_t(a.Offset) + Size(a.Format)) {
      return std::unexpected(errs::Plain(fmt::format("vertex attribute {} exceeds its stride", int(a.Location))));
    }
    // Comparing with earlier attributes is enough to find each pair once.
    for (int64_t j = 0; j < i; j++) {
      if (l.Attrs[size_t(j)].Location == a.Location) {
        return std::unexpected(errs::Plain(fmt::format("duplicate vertex attribute location {}", int(a.Location))));
      }
    }
  }
  return {};
}

}  // namespace vorn::gpu
