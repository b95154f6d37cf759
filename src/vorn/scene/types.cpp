#include "vorn/scene/types.hpp"

namespace vorn::scene {

core::errs::Result<storeFactory> Types::factoryFor(schema::TypeID id) const {
  if (auto it = byID.find(id); it != byID.end()) return it->second;
  std::string name = "unknown";
  if (schema) {
    if (auto d = schema->ByID(id)) name = d->FullName;
  }
  return std::unexpected(core::errs::New("scene.unknown_component",
                                         "component type is registered in the schema but not as a scene component",
                                         core::errs::F("type", name)));
}

void Types::enter(schema::TypeID id, const schema::NativeType* t, storeFactory f) {
  byID[id] = f;
  byGo[t] = std::move(f);
  ordered.push_back(id);
}

std::shared_ptr<Types> NewTypes(std::shared_ptr<schema::Registry> reg) { return std::make_shared<Types>(std::move(reg)); }

}  // namespace vorn::scene
