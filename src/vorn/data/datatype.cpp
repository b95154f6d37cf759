#include "vorn/data/datatype.hpp"

namespace vorn::data {

const schema::TypeDescriptor* FindDataType(const schema::Registry& reg, std::string_view name) {
  const schema::TypeDescriptor* t = reg.ByName(name);
  // Values of a data type are made with its New: a type without one has no instances.
  if (!t || t->Kind != schema::TypeKind::Data || !t->New) return nullptr;
  return t;
}

}  // namespace vorn::data
