/*
 * Turns a binding registry into a manifest, a plain description of everything scripts can use, and
 * looks up single entries in a manifest for their documentation. The builder freezes the
 * registries, then walks the frozen table's lists and joins each entry with the documentation kept
 * beside it under an owner and a name. Members of kinds, components and handles use an owner
 * starting with "#", while module members use the module path. The lookups accept a null manifest
 * and then find nothing.
 */
#include <algorithm>

#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::bind::manifest {

namespace errs = core::errs;

namespace manifestBuild {

// Copies the documentation that functions and the three sorts of methods have in common; it is a
// template because those are separate types with equally named members.
template <class F>
void document(F& f, const bind::Info& in) {
  f.Params = in.Params;
  f.Example = in.Example;
  f.Doc = in.Doc;
  f.Loc = in.Loc;
}

// Forms the owner key for documentation of things that belong to a type and not to a module:
// "Vec2" gives "#Vec2".
std::string hashOwner(std::string_view name) { return "#" + std::string(name); }

// The owner and name of a handle type's documentation: its module path and short name.
std::pair<std::string_view, std::string_view> handleDocKey(std::string_view full) {
  // Splits at the last dot, so "a/b.c.D" gives "a/b.c" and "D"; a name without a dot has an empty
  // owner. Both views point into the argument and must not outlive it.
  size_t dot = full.rfind('.');
  if (dot == std::string_view::npos) return {{}, full};
  return {full.substr(0, dot), full.substr(dot + 1)};
}

// Gives a copy of the first match, so the caller may keep it after the manifest is gone.
template <class List, class Pred>
auto firstOf(const List& l, Pred&& p) -> std::optional<typename List::value_type> {
  auto it = std::find_if(l.begin(), l.end(), p);
  if (it == l.end()) return std::nullopt;
  return *it;
}

}  // namespace manifestBuild

// The order matters: the schema types are frozen first, the component bindings are then added from
// them, and only after that is the binding registry frozen and its table read. Null types are
// allowed and leave out the component bindings and the schema's documentation. A failed freeze is
// returned as the error.
errs::Result<Manifest> FromRegistry(bind::Registry& b, schema::Registry* types, const ComponentBinding& comps) {
  using namespace manifestBuild;
  if (types != nullptr && !types->Frozen())
    if (auto st = types->Freeze(); !st) return std::unexpected(st.error());
  // A registry that arrives frozen is taken as it is, without calling comps.Bind on it.
  if (!b.Frozen()) {
    if (types != nullptr && comps.Bind) comps.Bind(b, *types);
    if (auto st = b.Freeze(); !st) return std::unexpected(st.error());
  }
  const abi::Table& t = b.Table();
  Manifest m;
  // The table's hash travels with the manifest, so that Manifest::Table can compare the table it
  // rebuilds against this one.
  m.ABIHash = t.Hash();

  const auto funcs = t.FuncList();
  const auto consts = t.ConstList();
  // Functions and constants come as flat lists for the whole table and are filtered here by module
  // path. A module with neither still gets its entry.
  for (const auto& path : t.ModuleList()) {
    Module mod;
    mod.Path = path;
    for (const auto& f : funcs) {
      if (f.Module != path) continue;
      Func out{f.Name, f.Sig, {}, {}, {}, {}};
      document(out, b.Info(path, f.Name));
      mod.Funcs.push_back(std::move(out));
    }
    for (const auto& k : consts)
      if (k.Module == path) mod.Consts.push_back({k.Name, k.Val, b.Info(path, k.Name).Doc});
    m.Modules.push_back(std::move(mod));
  }
  for (const auto& e : t.EnumList()) m.Enums.push_back({e->Module, e->Name, b.Info(e->Module, e->Name).Doc, e->Members});
  for (const auto& s : t.StructList())
    m.Structs.push_back({s->Module, s->Name, b.Info(s->Module, s->Name).Doc, s->Slots, s->Fields});
  // Handles carry their full name in the table, whereas their documentation is filed under module
  // path and short name, so the name is split for the lookup.
  for (const auto& h : t.HandleList()) {
    auto [owner, name] = handleDocKey(h.Name);
    m.Handles.push_back({h.Name, h.Await, b.Info(owner, name).Doc});
  }
  for (const auto& e : t.EventList()) {
    // Events have no module; their documentation is kept under the fixed owner "#event".
    bind::Info in = b.Info("#event", e.Name);
    m.Events.push_back({e.Name, in.Doc, e.Params, in.Params});
  }
  // The three method loops differ only in the owner: a kind, a component name or a handle name,
  // each turned into a "#" key.
  for (const auto& f : t.MethodList()) {
    Method out{f.Recv, f.Name, f.Sig, {}, {}, {}, {}};
    document(out, b.Info(hashOwner(abi::String(f.Recv)), f.Name));
    m.Methods.push_back(std::move(out));
  }
  for (const auto& f : t.ComponentMethodList()) {
    CompMethod out{f.Comp, f.Name, f.Sig, {}, {}, {}, {}};
    document(out, b.Info(hashOwner(f.Comp), f.Name));
    m.CompMethods.push_back(std::move(out));
  }
  for (const auto& f : t.HandleMethodList()) {
    HandleMethod out{f.Handle, f.Name, f.Sig, {}, {}, {}, {}};
    document(out, b.Info(hashOwner(f.Handle), f.Name));
    m.HandleMethods.push_back(std::move(out));
  }

  for (const auto& c : t.AllComponents()) {
    Component out;
    out.Name = c->Name;
    out.Short = c->Short;
    out.Builtin = c->Builtin;
    // The category is the part before the first dot, so "a.b.C" gives "a". Without a dot, find
    // returns npos and substr keeps the whole name.
    out.Category = c->Name.substr(0, c->Name.find('.'));
    // A component the schema doesn't know, or a call without types, keeps its fields and signals
    // but has no documentation for them.
    const schema::TypeDescriptor* d = types != nullptr ? types->ByName(c->Name) : nullptr;
    std::vector<const schema::FieldDescriptor*> scripted;
    if (d != nullptr) {
      out.Doc = d->Doc;
      if (comps.Fields) scripted = comps.Fields(*d);
    }
    // Documentation is paired with fields by position, so comps.Fields must list its descriptors
    // in the order of the component's fields. A shorter list leaves the remaining fields with
    // empty text.
    for (size_t i = 0; i < c->Fields.size(); ++i) {
      const abi::Field& f = c->Fields[i];
      out.Fields.push_back({f.Name, f.Type, f.ReadOnly, i < scripted.size() ? scripted[i]->Doc : std::string()});
    }
    // Signals are paired by position too. They go into one flat list with the component's name as
    // owner, and Manifest::Table sorts them back to their components by that name.
    for (size_t i = 0; i < c->Signals.size(); ++i) {
      CompSignal s{c->Name, c->Signals[i].Name, c->Signals[i].Params, {}, {}};
      if (d != nullptr && i < d->Signals.size()) {
        s.Names = d->Signals[i].Names;
        s.Doc = d->Signals[i].Doc;
      }
      m.CompSignals.push_back(std::move(s));
    }
    m.Components.push_back(std::move(out));
  }
  for (const auto& s : t.HandleSignalList()) {
    bind::Info in = b.Info(hashOwner(s.Handle), s.Def.Name);
    m.HandleSignals.push_back({s.Handle, s.Def.Name, s.Def.Params, in.Params, in.Doc});
  }
  return m;
}

// The search goes on after a module whose path matches but lacks the function, so a second entry
// with the same path would be searched as well.
std::optional<Func> FuncDoc(const Manifest* m, std::string_view module, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  for (const auto& mod : m->Modules)
    if (mod.Path == module)
      if (auto f = manifestBuild::firstOf(mod.Funcs, [&](const Func& f) { return f.Name == name; })) return f;
  return std::nullopt;
}

std::optional<Const> ConstDoc(const Manifest* m, std::string_view module, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  for (const auto& mod : m->Modules)
    if (mod.Path == module)
      if (auto k = manifestBuild::firstOf(mod.Consts, [&](const Const& k) { return k.Name == name; })) return k;
  return std::nullopt;
}

std::optional<Method> MethodDoc(const Manifest* m, abi::Kind recv, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  return manifestBuild::firstOf(m->Methods, [&](const Method& f) { return f.Recv == recv && f.Name == name; });
}

std::optional<CompMethod> CompMethodDoc(const Manifest* m, std::string_view comp, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  return manifestBuild::firstOf(m->CompMethods, [&](const CompMethod& f) { return f.Comp == comp && f.Name == name; });
}

std::optional<HandleMethod> HandleMethodDoc(const Manifest* m, std::string_view handle, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  return manifestBuild::firstOf(m->HandleMethods,
                                [&](const HandleMethod& f) { return f.Handle == handle && f.Name == name; });
}

std::optional<Struct> StructDoc(const Manifest* m, std::string_view module, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  return manifestBuild::firstOf(m->Structs, [&](const Struct& s) { return s.Module == module && s.Name == name; });
}

std::optional<Event> EventDoc(const Manifest* m, std::string_view name) {
  if (m == nullptr) return std::nullopt;
  return manifestBuild::firstOf(m->Events, [&](const Event& e) { return e.Name == name; });
}

// Unlike the other lookups this gives a pointer into the manifest, valid only while the manifest
// lives and its component list is unchanged.
const Component* FindComponent(const Manifest* m, std::string_view name) {
  if (m == nullptr) return nullptr;
  for (const auto& c : m->Components)
    if (c.Name == name) return &c;
  return nullptr;
}

// An unknown word and a word with empty text give the same empty result.
std::string Keyword(const Manifest* m, std::string_view word) {
  if (m == nullptr) return {};
  auto it = m->Keywords.find(word);
  return it == m->Keywords.end() ? std::string() : it->second;
}

}  // namespace vorn::script::bind::manifest
