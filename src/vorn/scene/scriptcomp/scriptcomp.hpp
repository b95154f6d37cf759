// The script component: the scripts attached to a node, each naming a script type with
// the values of that script's properties, and the overlay through which the scene's
// property access treats each script type as a component of its own. The scripting
// module registers the component as "engine.Script" with FullClone(cloneScripts) and
// installs the overlay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/bag.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}  // namespace vorn::schema

namespace vorn::scene::scriptcomp {

struct Attachment {
  std::string TypeName;  // full name of the attached script type
  bool Enabled;          // whether the script runs
  schema::PropertyBag Props;
  // The fields of the attachment's file block, as read; absent and empty differ.
  std::optional<std::vector<format::vntext::Field>> Unknown;

  // A copy that shares nothing with this attachment.
  Attachment Clone() const;
  // Whether the attachment names the type by its full name or a former one.
  bool Is(const schema::TypeDescriptor& d) const;
};

struct ScriptComponent {
  // The node's scripts in attachment order; absent and empty differ. Not described in
  // the schema: field access and hashing see nothing of it.
  std::optional<std::vector<Attachment>> Attachments;

  static void vorn_fields(schema::FieldList<ScriptComponent>& f);
  // The position of the first attachment whose TypeName is exactly name, or -1.
  int64_t Index(std::string_view name) const;
  // The first attachment of the type (by full or former name), or null.
  Attachment* Find(const schema::TypeDescriptor& d);
};

// Deep copy for keyframes: the registration's full clone.
void cloneScripts(ScriptComponent& dst, const ScriptComponent& src);

// FNV-1a 64 of "engine.Script": the component's type identity.
inline constexpr schema::TypeID ScriptTypeID = [] {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : std::string_view("engine.Script")) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}();

// The scene overlay of script types: a node's values of a script type are the property
// bag of its attachment of that type.
class Overlay final : public scene::Overlay {
 public:
  void* Bag(Scene& s, NodeHandle h, const schema::TypeDescriptor& d) override;
};

}  // namespace vorn::scene::scriptcomp
