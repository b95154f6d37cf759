// Value types in the reference: the structures that script libraries declare, and the
// structure types that component fields hold (followed to any depth, each once), with
// the displayed type of every component field that holds one.
#include <string>
#include <unordered_set>
#include <vector>

#include "vorn/engine/docs/internal.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"

namespace vorn::engine::docs {

namespace mf = vorn::script::bind::manifest;
using schema::FieldDescriptor;
using schema::TypeDescriptor;

// Adds a type entry for each script structure and below it one entry per field. Identifiers grow
// by dots: module m, structure S and field F give m, m.S and m.S.F, and each Parent is the
// identifier one step shorter.
void valueTypes(State& st, const mf::Manifest& m, const std::map<std::string, std::string, std::less<>>& owners) {
  for (const auto& s : m.Structs) {
    const std::string id = s.Module + "." + s.Name;
    const std::string owner = ownerOf(st, s.Module, owners);
    Entry e;
    e.ID = id;
    e.Parent = s.Module;
    e.Kind = Kind::Type;
    e.ValueType = true;
    e.Owner = owner;
    e.Title = s.Name;
    e.Signature = "struct " + s.Name;
    e.Body = s.Doc;
    e.Location.Stub = "stub:" + s.Module + ".vns";
    e.Location.Symbol = "struct:" + s.Name;
    // The entry is moved away here, so the fields below use the separate copies of id and owner.
    add(st, std::move(e));
    for (const auto& f : s.Fields) {
      Entry fe;
      fe.ID = id + "." + f.Name;
      fe.Parent = id;
      fe.Kind = Kind::Field;
      fe.Owner = owner;
      fe.Title = f.Name;
      fe.Signature = "field " + f.Name + " " + publicType(typeText(f.Type));
      add(st, std::move(fe));
    }
  }
}

namespace {
// True for a structure or a list of structures, the two shapes whose Struct identifier leads to
// another type.
bool vtHoldsStruct(const FieldDescriptor& f) {
  return f.Kind == schema::Kind::Struct || (f.Kind == schema::Kind::List && f.Elem == schema::Kind::Struct);
}
}  // namespace

// Gives the type text shown for a field: a list of the structure a.B reads "[]a.B". If the
// registry does not know the structure, the switch below falls back to the plain name of the kind.
std::string schemaFieldType(const schema::Registry& types, const FieldDescriptor& f) {
  using schema::Kind;
  if (vtHoldsStruct(f))
    if (const TypeDescriptor* s = types.ByID(f.Struct)) return (f.Kind == Kind::List ? "[]" : "") + s->FullName;
  switch (f.Kind) {
    case Kind::Enum: return f.EnumName.empty() ? "enum" : f.EnumName;
    case Kind::AssetRef: return f.AssetKind.empty() ? "AssetRef" : "AssetRef<" + f.AssetKind + ">";
    case Kind::NodeRef: return f.Component.empty() ? "NodeRef" : "ComponentRef<" + f.Component + ">";
    case Kind::List: return "[]" + std::string(schema::String(f.Elem));
    default: return std::string(schema::String(f.Kind));
  }
}

// Walks from each component through its structure fields with an explicit stack. It adds the
// missing type pages and rewrites the displayed type of fields already listed.
void componentValueTypes(State& st, const schema::Registry& types) {
  // One visit per type, depth first as the type graph runs: a frame is a type and the
  // next of its fields to look at.
  struct frame {
    const TypeDescriptor* t;
    std::string owner;
    size_t field;
  };
  // Shared by all components, so a structure used by several is walked once.
  std::unordered_set<schema::TypeID> visited;
  std::vector<frame> stack;
  // A documented owner takes precedence over the one the type itself declares.
  auto enter = [&](const TypeDescriptor* t) {
    // Also ends cycles: if A holds B and B holds A, the second entry into A stops here.
    if (!visited.insert(t->ID).second) return;
    std::string owner = t->Owner;
    if (const Entry* e = st.find(t->FullName); e != nullptr && !e->Owner.empty()) owner = e->Owner;
    stack.push_back(frame{t, std::move(owner), 0});
  };
  for (const TypeDescriptor* comp : types.Components()) {
    enter(comp);
    while (!stack.empty()) {
      frame& fr = stack.back();
      if (fr.field >= fr.t->Fields.size()) {
        stack.pop_back();
        continue;
      }
      // Advances before the field is handled, so that after a nested type is finished this frame
      // resumes at the next field.
      const FieldDescriptor& f = fr.t->Fields[fr.field++];
      if (!vtHoldsStruct(f)) continue;
      const TypeDescriptor* s = types.ByID(f.Struct);
      if (s == nullptr) continue;
      // Applies to entries that already exist and carry field data; the others keep their
      // signature.
      if (Entry* fe = st.find(fr.t->FullName + "." + exportName(f.Name)); fe != nullptr && fe->Field)
        fe->Field->Type = schemaFieldType(types, f);
      // A structure already listed is not added twice, but it is still entered below so that the
      // types it holds are reached.
      if (st.find(s->FullName) == nullptr) {
        // Without an owner of its own, the structure takes that of the type holding it, and
        // failing that "engine".
        std::string owner = !s->Owner.empty() ? s->Owner : !fr.owner.empty() ? fr.owner : "engine";
        Entry e;
        e.ID = s->FullName;
        e.Parent = modulePage(st, owner);
        e.Kind = Kind::Type;
        e.ValueType = true;
        e.Owner = owner;
        e.Title = !s->DisplayName.empty() ? s->DisplayName : std::string(schema::ShortName(s->FullName));
        e.Signature = "struct " + s->FullName;
        e.Body = s->Doc;
        add(st, std::move(e));
        for (const FieldDescriptor& g : s->Fields) {
          const std::string n = exportName(g.Name);
          Entry ge;
          ge.ID = s->FullName + "." + n;
          ge.Parent = s->FullName;
          ge.Kind = Kind::Field;
          ge.Owner = owner;
          ge.Title = n;
          ge.Signature = "field " + n + " " + schemaFieldType(types, g);
          ge.Body = g.Doc;
          add(st, std::move(ge));
        }
      }
      enter(s);  // fr may move: nothing of it is used after this
    }
  }
}

}  // namespace vorn::engine::docs
