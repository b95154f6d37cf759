// Finding the registered data type that a data document or table names.
#pragma once

#include <string_view>

#include "vorn/schema/registry.hpp"

namespace vorn::data {

// The data type of that full name, looked up among the native types and then the
// script-declared ones; null when there is none or the type is not a data type.
const schema::TypeDescriptor* FindDataType(const schema::Registry& reg, std::string_view name);

}  // namespace vorn::data
