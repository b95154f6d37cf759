// Forward declarations of the type registry, for the many headers that only name its
// types (a type identity, a descriptor pointer, the registry) and need none of its
// templates. Include the real header where a definition is used.
#pragma once

#include <cstdint>

namespace vorn::schema {

// Identity of a registered type: FNV-1a 64 of its full name.
using TypeID = uint64_t;
// Identity of a field: derived from its type's identity and its file name.
using FieldID = uint64_t;

enum class Kind : uint8_t;      // value.hpp
enum class TypeKind : uint8_t;  // registry.hpp
enum class SpaceKind : uint8_t;

struct Value;
struct Object;
struct FieldDescriptor;
struct TypeDescriptor;
struct NativeType;
class Registry;
struct PropertyBag;
class Plan;
struct PlanField;
class RecordView;
class FieldView;
class ListView;
template <class T>
class FieldList;

}  // namespace vorn::schema
