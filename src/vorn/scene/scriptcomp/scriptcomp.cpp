#include "vorn/scene/scriptcomp/scriptcomp.hpp"

#include <algorithm>

namespace vorn::scene::scriptcomp {

Attachment Attachment::Clone() const { return Attachment{TypeName, Enabled, Props.Clone()}; }

bool Attachment::Is(const schema::TypeDescriptor& d) const {
  return TypeName == d.FullName || std::ranges::find(d.Former, TypeName) != d.Former.end();
}

}  // namespace vorn::scene::scriptcomp
