/*
 * Implements copying and lookup for the scripts attached to a node. Overlay::Bag ties them to the
 * scene: it fetches the node's script component, finds the attachment of the wanted type and hands
 * out its property bag.
 */
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

#include <algorithm>

#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::scriptcomp {

void ScriptComponent::vorn_fields(schema::FieldList<ScriptComponent>& f) { VORN_FIELD(Attachments, "-"); }

Attachment Attachment::Clone() const {
  Attachment c{TypeName, Enabled, Props.Clone(), std::nullopt};
  // An empty list is still created in the copy, so absent and empty stay apart.
  if (Unknown) {
    c.Unknown.emplace();
    c.Unknown->reserve(Unknown->size());
    for (const format::vntext::Field& f : *Unknown) c.Unknown->push_back({f.Name, f.Value.Clone(), f.Pos});
  }
  return c;
}

bool Attachment::Is(const schema::TypeDescriptor& d) const {
  return TypeName == d.FullName || std::ranges::find(d.Former, TypeName) != d.Former.end();
}

int64_t ScriptComponent::Index(std::string_view name) const {
  if (!Attachments) return -1;
  for (size_t i = 0; i < Attachments->size(); i++)
    if ((*Attachments)[i].TypeName == name) return int64_t(i);
  return -1;
}

Attachment* ScriptComponent::Find(const schema::TypeDescriptor& d) {
  if (!Attachments) return nullptr;
  for (Attachment& a : *Attachments)
    if (a.Is(d)) return &a;
  return nullptr;
}

void cloneScripts(ScriptComponent& dst, const ScriptComponent& src) {
  if (!src.Attachments) {
    dst.Attachments.reset();
    return;
  }
  // The copies are completed aside, so dst keeps its old list until all of them exist.
  std::vector<Attachment> list;
  list.reserve(src.Attachments->size());
  for (const Attachment& a : *src.Attachments) list.push_back(a.Clone());
  dst.Attachments = std::move(list);
}

// The pointer leads into the attachment list itself, so adding or removing attachments may
// invalidate it.
void* Overlay::Bag(Scene& s, NodeHandle h, const schema::TypeDescriptor& d) {
  auto* sc = static_cast<ScriptComponent*>(s.GetByType(h, ScriptTypeID));
  if (!sc) return nullptr;
  Attachment* a = sc->Find(d);
  return a ? &a->Props : nullptr;
}

}  // namespace vorn::scene::scriptcomp
