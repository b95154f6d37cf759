// Forward declarations of the scene's types, for headers that only name them. The
// schema types the scene's declarations use are forward-declared here too, so that
// including a scene header never pulls in the type registry.
#pragma once

#include <cstdint>

#include "vorn/scene/node_handle.hpp"

namespace vorn::schema {
class Registry;
struct TypeDescriptor;
struct FieldDescriptor;
struct NativeType;
struct Value;
using TypeID = uint64_t;
using FieldID = uint64_t;
enum class Kind : uint8_t;
enum class SpaceKind : uint8_t;
}  // namespace vorn::schema

namespace vorn::asset {
class Resolver;
}  // namespace vorn::asset

namespace vorn::scene {

class Scene;
class Types;
class anyStore;
template <class T>
class ComponentStore;
class Events;
struct Event;
enum class EventKind : uint8_t;
enum class Space : uint8_t;
struct Transform2D;
struct Transform3D;
struct Pose;
struct NodeRef;
struct Tags;
struct Stats;
struct BoundProperty;
struct PropertyBinding;
struct PropertyAccess;
class Overlay;

}  // namespace vorn::scene
