// The component type table shared by the scenes of one type registry: which schema types
// are scene components, how a scene makes the store of one on first use, the overlay
// through which script types read like components, and the providers of bound
// properties.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/fwd.hpp"

namespace vorn::scene {

// Makes a scene's store of one component type and enters it in the scene.
using storeMake = anyStore* (*)(Scene& s, const schema::TypeDescriptor* d, uint32_t index);

// The store maker of one registered component type.
struct storeFactory {
  const schema::TypeDescriptor* desc;
  uint32_t index;  // the type's component index
  storeMake make;
};

// Gives the records that hold a node's values of a script type.
class Overlay {
 public:
  virtual ~Overlay() = default;
  // The record holding the node's values of that script type, or null.
  virtual void* Bag(Scene& s, NodeHandle h, const schema::TypeDescriptor& d) = 0;
};

// ---- bound properties ---------------------------------------------------------------------

// A property bound in closure form, one object per binding. An absent Valid counts as
// always valid; an absent Get or Set answers false.
struct PropertyBinding {
  std::string Key;
  schema::Kind Kind;
  std::function<bool(Scene& s, NodeHandle h)> Valid;
  std::function<bool(Scene& s, NodeHandle h, schema::Value& out)> Get;
  std::function<bool(Scene& s, NodeHandle h, const schema::Value& v)> Set;
};

// The operations shared by the bound properties of one provider. An absent Valid counts
// as valid.
struct PropertyAccess {
  bool (*Valid)(const BoundProperty& b, Scene& s, NodeHandle h);
  bool (*Get)(const BoundProperty& b, Scene& s, NodeHandle h, schema::Value& out);
  bool (*Set)(const BoundProperty& b, Scene& s, NodeHandle h, const schema::Value& v);
};

// A bound property in table form: a plain value holding the shared operations and the
// provider's own data. Without Access it names no property and every operation answers
// false.
struct BoundProperty {
  std::string Key;  // binding again with it gives an equivalent property
  schema::Kind Kind;
  std::shared_ptr<void> Resource;  // the provider's data for this binding
  uint64_t Generation;             // the provider's stamp, for its own Valid
  const PropertyAccess* Access;

  bool Valid(Scene& s, NodeHandle h) const;
  bool Get(Scene& s, NodeHandle h, schema::Value& out) const;
  bool Set(Scene& s, NodeHandle h, const schema::Value& v) const;
};

using BoundPropertyResolver =
    std::function<core::errs::Result<BoundProperty>(Scene& s, NodeHandle h, std::string_view key)>;
using PropertyResolver =
    std::function<core::errs::Result<std::shared_ptr<PropertyBinding>>(Scene& s, NodeHandle h, std::string_view key)>;

struct typesMaps;

class Types {
 public:
  explicit Types(std::shared_ptr<schema::Registry> reg);
  ~Types();
  Types(const Types&) = delete;
  Types& operator=(const Types&) = delete;

  schema::Registry* Schema() const { return schema_.get(); }
  // Calls fn for every registered component type in registration order.
  template <class Fn>
  void Each(Fn&& fn) const {
    for (schema::TypeID id : ordered_) fn(id);
  }
  bool Has(schema::TypeID id) const;
  // The component index of a type; 0 when it is not a component of this table.
  uint32_t IndexOf(schema::TypeID id) const;
  // The type's store maker, or "scene.unknown_component".
  core::errs::Result<storeFactory> factoryFor(schema::TypeID id) const;
  // The store maker of a component index, or null.
  const storeFactory* factoryAt(uint32_t index) const {
    return index < byIndex_.size() && byIndex_[index].make ? &byIndex_[index] : nullptr;
  }
  // Installs (replaces) the overlay of script types.
  void SetOverlay(std::shared_ptr<scene::Overlay> o) { overlay_ = std::move(o); }
  scene::Overlay* overlay() const { return overlay_.get(); }

  // Registers the provider of a component type's bound properties (before the schema is
  // frozen, one per type).
  core::errs::Status RegisterBoundProperties(std::string_view typeName, BoundPropertyResolver r);
  core::errs::Status RegisterProperties(std::string_view typeName, PropertyResolver r);
  // The property the type's provider binds for the key; an empty one (no Access) and no
  // error when the type has no provider.
  core::errs::Result<BoundProperty> BindProperty(Scene& s, NodeHandle h, schema::TypeID type,
                                                 std::string_view key) const;
  // BindProperty in closure form: the provider's own binding for closure providers.
  core::errs::Result<std::shared_ptr<PropertyBinding>> ResolveProperty(Scene& s, NodeHandle h, schema::TypeID type,
                                                                       std::string_view key) const;

  // Records the store maker of a component type just registered in the schema.
  void enter(const schema::TypeDescriptor* d, uint32_t index, storeMake make);

 private:
  std::shared_ptr<schema::Registry> schema_;
  std::unique_ptr<typesMaps> maps_;
  std::vector<schema::TypeID> ordered_;
  std::vector<storeFactory> byIndex_;  // by component index
  std::shared_ptr<scene::Overlay> overlay_;
};

// A type table over a registry.
std::shared_ptr<Types> NewTypes(std::shared_ptr<schema::Registry> reg);

// The operations of bound properties registered in closure form: they forward to the
// PropertyBinding held as Resource.
extern const PropertyAccess bindingAccess;

}  // namespace vorn::scene
