// The script attachments of a node: each names a script type and holds the values of
// that script's properties.
#pragma once

#include <string>

#include "vorn/schema/bag.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::scriptcomp {

struct Attachment {
  std::string TypeName;  // full name of the attached script type
  bool Enabled = false;
  schema::PropertyBag Props;

  // A copy that shares nothing with this attachment.
  Attachment Clone() const;
  // Whether the attachment names the type by its full name or a former one.
  bool Is(const schema::TypeDescriptor& d) const;
};

}  // namespace vorn::scene::scriptcomp
