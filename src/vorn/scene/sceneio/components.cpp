/*
 * Registers the Unknown and PrefabInstance components with the scene's types and supplies the deep
 * copies their registrations need. A single RegisterUnknown call registers both, since it goes on
 * to RegisterPrefab. The copies clone the held text trees, so a copied component does not share
 * them with its source.
 */
#include "vorn/scene/sceneio/components.hpp"

#include "vorn/scene/register.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::scene::sceneio {

namespace vntext = format::vntext;

void Unknown::vorn_fields(schema::FieldList<Unknown>& f) { VORN_FIELD(Components, "-"); }

void PrefabInstance::vorn_fields(schema::FieldList<PrefabInstance>& f) {
  VORN_FIELD(Prefab, "-");
  VORN_FIELD(Owner, "-");
  VORN_FIELD(Nested, "-");
  VORN_FIELD(Missing, "-");
  VORN_FIELD(Keys, "-");
  VORN_FIELD(Orphans, "-");
  VORN_FIELD(Extra, "-");
  VORN_FIELD(Block, "-");
}

// Fields are rebuilt one by one because values are copied through Clone; the source position goes
// along with them.
vntext::FieldList cloneFields(const vntext::FieldList& fs) {
  vntext::FieldList out;
  out.reserve(fs.size());
  for (const vntext::Field& f : fs) out.push_back({f.Name, f.Value.Clone(), f.Pos});
  return out;
}

vntext::NodeList cloneNodes(const vntext::NodeList& ns) {
  vntext::NodeList out;
  out.reserve(ns.size());
  for (const vntext::Node& n : ns) out.push_back(n.Clone());
  return out;
}

// An absent list stays absent and an empty one stays present but empty. The new list is complete
// before dst is changed.
void cloneUnknown(Unknown& dst, const Unknown& src) {
  if (!src.Components) {
    dst.Components.reset();
    return;
  }
  std::vector<UnknownComponent> list;
  list.reserve(src.Components->size());
  for (const UnknownComponent& c : *src.Components)
    list.push_back({c.TypeName, c.Version, cloneFields(c.Fields), cloneNodes(c.Blocks)});
  dst.Components = std::move(list);
}

// Each pointer gets a newly allocated object, and null stays null. Copying the pointers alone
// would leave both components sharing one object.
void clonePrefab(PrefabInstance& dst, const PrefabInstance& src) {
  dst.Prefab = src.Prefab;
  dst.Owner = src.Owner;
  dst.Nested = src.Nested;
  dst.Missing = src.Missing;
  dst.Keys = src.Keys ? std::make_shared<const KeyMap>(*src.Keys) : nullptr;
  dst.Orphans = src.Orphans ? std::make_shared<const prefab::Overrides>(src.Orphans->Clone()) : nullptr;
  dst.Extra = src.Extra ? std::make_shared<const vntext::NodeList>(cloneNodes(*src.Extra)) : nullptr;
  dst.Block = src.Block ? std::make_shared<const vntext::Node>(src.Block->Clone()) : nullptr;
}

// If the first registration fails, its error is returned and PrefabInstance is not registered.
core::errs::Status RegisterUnknown(Types& types) {
  auto st = RegisterComponent<Unknown>(
      types, {schema::Name("engine.Unknown"),
              schema::Doc("Holds components whose type is not registered in this build."),
              schema::Clone<Unknown>([](Unknown& d, const Unknown& s) { cloneUnknown(d, s); })});
  if (!st) return st;
  return RegisterPrefab(types);
}

core::errs::Status RegisterPrefab(Types& types) {
  auto st = RegisterComponent<PrefabInstance>(
      types, {schema::Name("engine.PrefabInstance"), schema::Doc("Links a node to the prefab it was created from."),
              schema::FullClone<PrefabInstance>([](PrefabInstance& d, const PrefabInstance& s) { clonePrefab(d, s); })});
  if (!st) return st;
  // The descriptor is looked up after registration, which creates it. If none is found, these
  // settings are skipped and the call still succeeds.
  if (schema::TypeDescriptor* d = types.Schema()->ByNativeType(schema::NativeOf<PrefabInstance>())) {
    d->Hidden = true;
    d->DisplayName = "Prefab Instance";
  }
  return {};
}

}  // namespace vorn::scene::sceneio
