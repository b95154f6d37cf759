// Property bags: the ordered named values that hold the properties of a script attached
// to a node. The fields of a script-declared type read and write a bag through the same
// Get and Set accessors that native fields use on their records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/schema/field.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {

struct Property {
  std::string Name;
  schema::Value Value;
};

// Names are compared byte for byte; changed only through Set, a bag holds each name
// once. Values are stored and returned as given (sharing their lists and objects) until
// the bag is cloned.
struct PropertyBag {
  std::vector<Property> Props;  // insertion order

  // The value of the first entry named name, as stored; null when there is none. The
  // pointer is good until the bag changes.
  const Value* Get(std::string_view name) const;
  // Replaces the named entry's value in place, or appends a new entry.
  void Set(std::string_view name, Value v);
  // Removes the first entry named name; later entries keep their order.
  bool Delete(std::string_view name);
  // A copy whose values are deep copies: the two bags share nothing that can change.
  PropertyBag Clone() const;
};

// Gives a script field (Name, Kind, Default and HasDefault set) the accessors that read
// and write a PropertyBag under the field's name. A missing or mistyped entry reads as
// the field's default, else the zero of its kind (the identity for a quaternion); Set
// takes exactly the field's kind.
void bagAccessors(FieldDescriptor& f);

}  // namespace vorn::schema
