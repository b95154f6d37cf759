// The component type table and the registry of bound-property providers.
#include "vorn/scene/types.hpp"

#include <unordered_map>

#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace errs = core::errs;

// Defined here because the header only declares it and holds it by pointer, which keeps the hash
// maps out of the header.
struct typesMaps {
  std::unordered_map<schema::TypeID, uint32_t> byID;  // component index of each type
  std::unordered_map<schema::TypeID, BoundPropertyResolver> properties;
};

Types::Types(std::shared_ptr<schema::Registry> reg) : schema_(std::move(reg)), maps_(std::make_unique<typesMaps>()) {}
// Defaulted here, where typesMaps is complete; the unique_ptr member could not delete it from the
// header.
Types::~Types() = default;

std::shared_ptr<Types> NewTypes(std::shared_ptr<schema::Registry> reg) { return std::make_shared<Types>(std::move(reg)); }

bool Types::Has(schema::TypeID id) const { return maps_->byID.contains(id); }

// A result of 0 means the type is absent, so real component indices have to start at 1.
uint32_t Types::IndexOf(schema::TypeID id) const {
  auto it = maps_->byID.find(id);
  return it == maps_->byID.end() ? 0 : it->second;
}

errs::Result<storeFactory> Types::factoryFor(schema::TypeID id) const {
  // The index needs no bounds check, since enter writes the map entry and the matching slot
  // together.
  if (auto it = maps_->byID.find(id); it != maps_->byID.end()) return byIndex_[it->second];
  // The error names the type as fully as it can: the schema's full name if the id is known there,
  // "unknown" otherwise.
  std::string name = "unknown";
  if (schema_) {
    if (auto d = schema_->ByID(id)) name = d->FullName;
  }
  return std::unexpected(errs::New("scene.unknown_component",
                                   "component type is registered in the schema but not as a scene component",
                                   errs::F("type", name)));
}

// Call it once per type, since each call appends to ordered_ and Each would visit a repeated type
// twice.
void Types::enter(const schema::TypeDescriptor* d, uint32_t index, storeMake make) {
  maps_->byID[d->ID] = index;
  // Indices may arrive with gaps. Entering index 3 into an empty table makes four slots; 0 to 2
  // keep a null make, which factoryAt reports as null. Widening before the + 1 keeps the largest
  // index from wrapping to 0.
  if (index >= byIndex_.size()) byIndex_.resize(size_t(index) + 1, storeFactory{});
  byIndex_[index] = storeFactory{d, index, make};
  ordered_.push_back(d->ID);
}

// ---- bound properties ---------------------------------------------------------------------

bool BoundProperty::Valid(Scene& s, NodeHandle h) const {
  if (!Access) return false;
  return !Access->Valid || Access->Valid(*this, s, h);
}
bool BoundProperty::Get(Scene& s, NodeHandle h, schema::Value& out) const {
  return Access && Access->Get && Access->Get(*this, s, h, out);
}
bool BoundProperty::Set(Scene& s, NodeHandle h, const schema::Value& v) const {
  return Access && Access->Set && Access->Set(*this, s, h, v);
}

namespace {
// The cast is unchecked: Resource must hold a PropertyBinding, which is so for properties made by
// RegisterProperties. Pair bindingAccess with no other kind of resource.
const PropertyBinding& bindingOfProperty(const BoundProperty& b) { return *static_cast<const PropertyBinding*>(b.Resource.get()); }
}  // namespace

// The address of this table also serves as a mark: ResolveProperty compares against it to
// recognise closure bindings.
const PropertyAccess bindingAccess{
    [](const BoundProperty& b, Scene& s, NodeHandle h) {
      const PropertyBinding& p = bindingOfProperty(b);
      return !p.Valid || p.Valid(s, h);
    },
    [](const BoundProperty& b, Scene& s, NodeHandle h, schema::Value& out) {
      const PropertyBinding& p = bindingOfProperty(b);
      return p.Get && p.Get(s, h, out);
    },
    [](const BoundProperty& b, Scene& s, NodeHandle h, const schema::Value& v) {
      const PropertyBinding& p = bindingOfProperty(b);
      return p.Set && p.Set(s, h, v);
    },
};

errs::Status Types::RegisterBoundProperties(std::string_view typeName, BoundPropertyResolver r) {
  // Frozen is tested first, so a late registration gets that error even if its name is wrong too.
  // With no schema at all, the lookup gives null and the provider is refused as invalid.
  if (schema_ && schema_->Frozen()) return std::unexpected(errs::Plain("property registration after schema freeze"));
  const schema::TypeDescriptor* d = schema_ ? schema_->ByName(typeName) : nullptr;
  if (!d || d->Kind != schema::TypeKind::Component || !r)
    return std::unexpected(errs::Plain("invalid property provider for " + std::string(typeName)));
  // A second provider is refused and the first one stays in place.
  if (maps_->properties.contains(d->ID))
    return std::unexpected(errs::Plain("duplicate property provider for " + std::string(typeName)));
  maps_->properties.emplace(d->ID, std::move(r));
  return {};
}

errs::Status Types::RegisterProperties(std::string_view typeName, PropertyResolver r) {
  // Checked before wrapping, because the lambda below is never empty and would pass the check in
  // RegisterBoundProperties.
  if (!r) return std::unexpected(errs::Plain("invalid property provider for " + std::string(typeName)));
  return RegisterBoundProperties(
      typeName, [r = std::move(r)](Scene& s, NodeHandle h, std::string_view key) -> errs::Result<BoundProperty> {
        // The resolver has three outcomes: an error is passed on, a null binding becomes an empty
        // property, and a real one is shared as Resource under bindingAccess.
        auto p = r(s, h, key);
        if (!p) return std::unexpected(p.error());
        if (!*p) return BoundProperty{};
        const PropertyBinding& b = **p;
        return BoundProperty{b.Key, b.Kind, std::shared_ptr<void>(*p), 0, &bindingAccess};
      });
}

errs::Result<BoundProperty> Types::BindProperty(Scene& s, NodeHandle h, schema::TypeID type,
                                                std::string_view key) const {
  auto it = maps_->properties.find(type);
  if (it == maps_->properties.end()) return BoundProperty{};
  return it->second(s, h, key);
}

// A null pointer in a successful result means there is no such property, so callers must check the
// result and then the pointer.
errs::Result<std::shared_ptr<PropertyBinding>> Types::ResolveProperty(Scene& s, NodeHandle h, schema::TypeID type,
                                                                      std::string_view key) const {
  auto b = BindProperty(s, h, type, key);
  if (!b) return std::unexpected(b.error());
  if (!b->Access) return nullptr;
  // The Resource already is a PropertyBinding, so it is returned itself instead of being wrapped
  // in a second layer of closures.
  if (b->Access == &bindingAccess) return std::static_pointer_cast<PropertyBinding>(b->Resource);
  auto p = std::make_shared<PropertyBinding>();
  p->Key = b->Key;
  p->Kind = b->Kind;
  // Each closure holds its own copy of the bound property, and with it a share of Resource, so the
  // provider's data lives as long as the binding does.
  p->Valid = [c = *b](Scene& sc, NodeHandle n) { return c.Valid(sc, n); };
  p->Get = [c = *b](Scene& sc, NodeHandle n, schema::Value& out) { return c.Get(sc, n, out); };
  p->Set = [c = *b](Scene& sc, NodeHandle n, const schema::Value& v) { return c.Set(sc, n, v); };
  return p;
}

}  // namespace vorn::scene
