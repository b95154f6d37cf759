#include "vorn/data/datatype.hpp"

namespace vorn::data {

schema::TypeRef FindDataType(const schema::Registry& reg, std::string_view name) {
  schema::TypeRef t = reg.ByName(name);
  // Values of a data type are made with its New: a type without one has no instances.
  if (!t || t->Kind != schema::TypeKind::Data || !t->New) return nullptr;
  return t;
}

}  // namespace vorn::data
