// Data hooks, live fields and the data source over an asset store.
#include "vorn/engine/module/datahooks.hpp"

#include <utility>
#include <vector>

#include "vorn/engine/module/registry.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
using errs::F;

void Registry::AddDataHook(DataHook h) { d->dataHooks.push_back(std::move(h)); }

// Only records the declaration, so a module may name a type that is registered later. The address
// of type is kept, so the NativeType must outlive the entry. Owner() is read now because
// FinalizeData runs after the declaring module's Register.
void Registry::Live(const schema::NativeType& type, std::vector<std::string> fields) {
  d->live.push_back(liveDecl{&type, std::move(fields), Owner()});
}

errs::Status FinalizeData(Registry& r) {
  std::vector<errs::Error> found;
  auto fail = [&](const std::string& owner, std::string msg) {
    found.push_back(errs::New("engine.module", std::move(msg), F("module", owner)));
  };

  const auto& d = *r.declared();
  for (const auto& live : d.live) {
    schema::TypeDescriptor* t = r.Schema().ByNativeType(*live.typ);
    if (!t || t->Kind != schema::TypeKind::Data) {
      fail(live.owner, "Live names " + schema::defaultName(*live.typ) + ", which is not a registered data type");
      continue;
    }
    // A bad name does not undo its neighbours: speed and armor named on a type that has only speed
    // marks speed and reports armor.
    for (const auto& name : live.fields) {
      schema::FieldDescriptor* field = nullptr;
      for (auto& f : t->Fields) {
        if (f.Name != name) continue;
        field = &f;
        break;
      }
      if (field)
        field->Flags |= schema::FlagLiveTune;
      else
        fail(live.owner, "Live names an unknown field " + name + " of " + t->FullName);
    }
  }

  // Each pass runs the hooks present when it starts; the callable is copied because a
  // hook that adds another would move the list.
  for (size_t i = 0, n = d.dataHooks.size(); i < n; ++i) {
    auto refs = d.dataHooks[i].Refs;
    if (!refs) continue;
    if (auto ok = refs(r); !ok) found.push_back(ok.error());
  }
  // The size is read again, so a hook added by a Refs call gets its Bind run here although its
  // Refs was not.
  for (size_t i = 0, n = d.dataHooks.size(); i < n; ++i) {
    auto bind = d.dataHooks[i].Bind;
    if (!bind) continue;
    if (auto ok = bind(r); !ok) found.push_back(ok.error());
  }

  // With nothing found the joined error tests false and control falls through to success.
  if (errs::Error joined = errs::Join(std::move(found))) return std::unexpected(joined);
  return {};
}

asset::Blob storeData::Data(const ids::AssetID& id) { return blob(id, "data"); }

asset::Blob storeData::Table(const ids::AssetID& id) { return blob(id, "table"); }

asset::Blob storeData::blob(const ids::AssetID& id, std::string_view kind) const {
  if (!s) return nullptr;
  const asset::Index* idx = s->Index();
  if (!idx) return nullptr;
  auto e = idx->Lookup(id);
  // The asset's own kind decides first: a table asked for as data gives null even if it carries a
  // data artifact.
  if (!e || e->Missing || e->Kind != kind) return nullptr;
  const asset::Artifact* art = e->Artifact(kind);
  if (!art) return nullptr;
  auto files = s->Artifacts();
  if (!files) return nullptr;
  auto bytes = files->ReadFile(art->Path);
  if (!bytes) return nullptr;
  // The blob owns its bytes, moved out of the read result, so it does not depend on the store
  // afterwards.
  return std::make_shared<const vfs::Bytes>(std::move(*bytes));
}

}  // namespace vorn::engine::module
