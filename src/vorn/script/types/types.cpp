#include "vorn/script/types/types.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vorn::script::types {

namespace {

// The predeclared records. The exported pointers are address constants, so they are
// valid before this object's constructor has filled the records in.
struct Predeclared {
  Type invalid, void_, bool_, int_, float_, string_, nodeRef, nil, untypedInt, untypedFloat,
      coroutine, connection, curve, vec2, vec3, color, quat, rect, transform2D, transform3D;

  static void basic(Type& t, Kind k, const char* name, int slots) {
    t.Kind = k;
    t.Name = name;
    t.Local = name;
    t.slots = slots;
  }

  // A vector of float lanes in one slot.
  void vector(Type& t, Kind k, const char* name, std::initializer_list<const char*> lanes) {
    basic(t, k, name, 1);
    int lane = 0;
    for (const char* l : lanes) t.Fields.push_back(Field{l, &float_, 0, lane++});
  }

  void transform(Type& t, Kind k, const char* name, Type* pos, Type* rot, Type* scale) {
    basic(t, k, name, 3);
    t.Fields = {{"Position", pos, 0, -1}, {"Rotation", rot, 1, -1}, {"Scale", scale, 2, -1}};
  }

  Predeclared() {
    basic(invalid, Kind::Invalid, "invalid", 1);
    basic(void_, Kind::Void, "void", 0);
    basic(bool_, Kind::Bool, "bool", 1);
    basic(int_, Kind::Int, "int", 1);
    basic(float_, Kind::Float, "float", 1);
    basic(string_, Kind::String, "string", 1);
    basic(nodeRef, Kind::NodeRef, "NodeRef", 1);
    basic(nil, Kind::Nil, "nil", 1);
    basic(untypedInt, Kind::UntypedInt, "untyped int", 1);
    basic(untypedFloat, Kind::UntypedFloat, "untyped float", 1);
    basic(coroutine, Kind::Coroutine, "Coroutine", 1);
    basic(connection, Kind::Connection, "Connection", 1);
    basic(curve, Kind::Curve, "Curve", 1);
    vector(vec2, Kind::Vec2, "Vec2", {"X", "Y"});
    vector(vec3, Kind::Vec3, "Vec3", {"X", "Y", "Z"});
    vector(color, Kind::Color, "Color", {"R", "G", "B", "A"});
    vector(quat, Kind::Quat, "Quat", {"X", "Y", "Z", "W"});
    vector(rect, Kind::Rect, "Rect", {"X", "Y", "W", "H"});
    transform(transform2D, Kind::Transform2D, "Transform2D", &vec2, &float_, &vec2);
    transform(transform3D, Kind::Transform3D, "Transform3D", &vec3, &quat, &vec3);
  }
};

Predeclared pre;

// Script type names of engine assets and their asset kind texts (distinct both ways).
constexpr std::pair<std::string_view, std::string_view> kAssetTypes[] = {
    {"Texture", "texture"}, {"Scene", "scene"}, {"Prefab", "prefab"},       {"Mesh", "mesh"},
    {"Clip", "audio"},      {"AnimClip", "anim"}, {"AnimController", "animctrl"},
};

std::unique_ptr<Type> named(Kind k, std::string_view pkg, std::string_view name) {
  auto t = std::make_unique<Type>();
  t->Kind = k;
  t->Name = shortPkg(pkg) + "." + std::string(name);
  t->Local = name;
  t->Pkg = pkg;
  return t;
}

}  // namespace

Type* const Invalid = &pre.invalid;
Type* const Void = &pre.void_;
Type* const Bool = &pre.bool_;
Type* const Int = &pre.int_;
Type* const Float = &pre.float_;
Type* const String = &pre.string_;
Type* const NodeRef = &pre.nodeRef;
Type* const Nil = &pre.nil;
Type* const UntypedInt = &pre.untypedInt;
Type* const UntypedFloat = &pre.untypedFloat;
Type* const Coroutine = &pre.coroutine;
Type* const Connection = &pre.connection;
Type* const Curve = &pre.curve;
Type* const Vec2 = &pre.vec2;
Type* const Vec3 = &pre.vec3;
Type* const Color = &pre.color;
Type* const Quat = &pre.quat;
Type* const Rect = &pre.rect;
Type* const Transform2D = &pre.transform2D;
Type* const Transform3D = &pre.transform3D;

// ---- Type ---------------------------------------------------------------------------

std::string Type::Qualified() const { return Pkg.empty() ? Local : Pkg + "." + Local; }

bool Type::Layout() {
  if (slots == -2) return false;
  if (slots != -1) return true;
  // An explicit stack of structs under layout: nesting comes from script sources.
  struct Frame {
    Type* t;
    size_t i;
    int total;
  };
  std::vector<Frame> stack{{this, 0, 0}};
  slots = -2;
  bool cycle = false;
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (cycle) {  // every struct on the walk contains itself by value
      fr.t->slots = 1;
      stack.pop_back();
      continue;
    }
    if (fr.i == fr.t->Fields.size()) {
      // A struct without fields still takes one (always zero) slot: only void is
      // slot-less, and the machine's layouts (slice element widths, instance fields,
      // signal arguments, host structs) all give every value at least one slot.
      fr.t->slots = std::max(fr.total, 1);
      stack.pop_back();
      continue;  // the parent now sees a laid-out field type
    }
    types::Field& f = fr.t->Fields[fr.i];
    if (f.Type->Kind == types::Kind::Struct) {
      if (f.Type->slots == -2) {
        cycle = true;
        continue;
      }
      if (f.Type->slots == -1) {
        f.Type->slots = -2;
        stack.push_back(Frame{f.Type, 0, 0});
        continue;
      }
    }
    f.Slot = fr.total;
    f.Lane = -1;
    fr.total = AddSlots(fr.total, f.Type->Slots());
    ++fr.i;
  }
  return !cycle;
}

types::Field* Type::Field(std::string_view name) {
  for (auto& f : Fields)
    if (f.Name == name) return &f;
  return nullptr;
}

const types::Field* Type::Field(std::string_view name) const {
  return const_cast<Type*>(this)->Field(name);
}

std::optional<int64_t> Type::Member(std::string_view name) const {
  for (size_t i = 0; i < Members.size() && i < Values.size(); ++i)
    if (Members[i] == name) return Values[i];
  return std::nullopt;
}

bool Type::IsUntyped() const { return Kind == types::Kind::UntypedInt || Kind == types::Kind::UntypedFloat; }

bool Type::IsNumeric() const {
  return Kind == types::Kind::Int || Kind == types::Kind::Float || IsUntyped();
}

bool Type::IsInteger() const { return Kind == types::Kind::Int || Kind == types::Kind::UntypedInt; }

bool Type::IsVector() const {
  switch (Kind) {
    case types::Kind::Vec2:
    case types::Kind::Vec3:
    case types::Kind::Color:
    case types::Kind::Quat:
    case types::Kind::Rect:
      return true;
    default:
      return false;
  }
}

bool Type::IsRef() const {
  switch (Kind) {
    case types::Kind::NodeRef:
    case types::Kind::AssetRef:
    case types::Kind::ComponentRef:
    case types::Kind::Coroutine:
    case types::Kind::Connection:
    case types::Kind::ScriptRef:
    case types::Kind::Handle:
      return true;
    default:
      return false;
  }
}

bool Type::IsHeap() const { return Kind == types::Kind::String || Kind == types::Kind::Slice; }

bool Type::Ordered() const { return IsNumeric() || Kind == types::Kind::String; }

bool Type::Comparable() const {
  auto own = [](const Type* t) {
    switch (t->Kind) {
      case types::Kind::Invalid:
      case types::Kind::Void:
      case types::Kind::Quat:
      case types::Kind::Transform2D:
      case types::Kind::Transform3D:
      case types::Kind::Slice:
      case types::Kind::Curve:
        return false;
      default:
        return true;
    }
  };
  // A struct is comparable when every struct reachable through its fields has only
  // comparable field types. Walked with a stack and a visited set, so that nesting depth
  // does not matter and a struct that contains itself (already an error) ends the walk.
  if (Kind != types::Kind::Struct) return own(this);
  std::vector<const Type*> stack{this};
  std::unordered_set<const Type*> seen{this};
  while (!stack.empty()) {
    const Type* t = stack.back();
    stack.pop_back();
    for (const auto& f : t->Fields) {
      if (!own(f.Type)) return false;
      if (f.Type->Kind == types::Kind::Struct && seen.insert(f.Type).second) stack.push_back(f.Type);
    }
  }
  return true;
}

void Type::HeapSlots(int base, const std::function<void(int)>& visit) const {
  // Depth-first in field order with an explicit stack; a struct already on the walk (a
  // struct that contains itself, already an error) is not entered again.
  struct Frame {
    const Type* t;
    int base;
    size_t i;
  };
  std::vector<Frame> stack;
  std::unordered_set<const Type*> onWalk;
  auto enter = [&](const Type* t, int b) {
    switch (t->Kind) {
      case types::Kind::String:
      case types::Kind::Slice:
        visit(b);
        break;
      case types::Kind::Struct:
      case types::Kind::Transform2D:
      case types::Kind::Transform3D:
        if (onWalk.insert(t).second) stack.push_back(Frame{t, b, 0});
        break;
      default:
        break;
    }
  };
  enter(this, base);
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (fr.i == fr.t->Fields.size()) {
      onWalk.erase(fr.t);
      stack.pop_back();
      continue;
    }
    const types::Field& f = fr.t->Fields[fr.i++];
    enter(f.Type, fr.base + f.Slot);  // may grow the stack; fr is not used after this
  }
}

// ---- free functions -----------------------------------------------------------------------

std::string shortPkg(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::unique_ptr<Type> NewEnum(std::string_view pkg, std::string_view name, std::vector<std::string> members) {
  auto t = named(Kind::Enum, pkg, name);
  t->Values.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) t->Values.push_back(static_cast<int64_t>(i));
  t->Members = std::move(members);
  return t;
}

std::unique_ptr<Type> NewStruct(std::string_view pkg, std::string_view name) {
  auto t = named(Kind::Struct, pkg, name);
  t->slots = -1;
  return t;
}

Type* Default(Type* t) {
  if (t->Kind == Kind::UntypedInt) return Int;
  if (t->Kind == Kind::UntypedFloat) return Float;
  return t;
}

std::optional<std::string> AssetKind(std::string_view typeName) {
  for (auto [name, kind] : kAssetTypes)
    if (name == typeName) return std::string(kind);
  return std::nullopt;
}

std::optional<std::string> AssetTypeName(std::string_view kind) {
  for (auto [name, k] : kAssetTypes)
    if (k == kind) return std::string(name);
  return std::nullopt;
}

// ---- Interner -----------------------------------------------------------------------------

Type* Interner::Handle(std::string_view name, bool await) {
  if (auto it = handles.find(name); it != handles.end()) return it->second.get();
  size_t dot = name.rfind('.');
  std::string_view pkg = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
  std::string_view local = dot == std::string_view::npos ? name : name.substr(dot + 1);
  auto t = named(Kind::Handle, pkg, local);
  t->Handle = name;
  t->Await = await;
  t->Host = true;
  return handles.emplace(std::string(name), std::move(t)).first->second.get();
}

Type* Interner::ScriptRef(std::string_view name) {
  if (auto it = scripts.find(name); it != scripts.end()) return it->second.get();
  size_t dot = name.rfind('.');
  auto t = std::make_unique<Type>();
  t->Kind = Kind::ScriptRef;
  t->Name = "ScriptRef<" + std::string(dot == std::string_view::npos ? name : name.substr(dot + 1)) + ">";
  t->Local = "ScriptRef";
  t->Script = name;
  return scripts.emplace(std::string(name), std::move(t)).first->second.get();
}

Type* Interner::SliceOf(Type* elem) {
  if (auto it = slices.find(elem); it != slices.end()) return it->second.get();
  auto t = std::make_unique<Type>();
  t->Kind = Kind::Slice;
  t->Name = "[]" + elem->Name;
  t->Local = t->Name;
  t->Elem = elem;
  return slices.emplace(elem, std::move(t)).first->second.get();
}

Type* Interner::AssetRef(std::string_view kind) {
  if (auto it = assets.find(kind); it != assets.end()) return it->second.get();
  auto t = std::make_unique<Type>();
  t->Kind = Kind::AssetRef;
  t->Asset = kind;
  if (core::strs::HasPrefix(kind, "data:")) {
    t->Name = "AssetRef<" + std::string(kind.substr(5)) + ">";
    t->Local = "AssetRef";
  } else if (core::strs::HasPrefix(kind, "table:")) {
    t->Name = "TableRef<" + std::string(kind.substr(6)) + ">";
    t->Local = "TableRef";
  } else {
    t->Name = "AssetRef<" + AssetTypeName(kind).value_or(std::string(kind)) + ">";
    t->Local = "AssetRef";
  }
  return assets.emplace(std::string(kind), std::move(t)).first->second.get();
}

Type* Interner::ComponentRef(std::shared_ptr<const abi::Component> c) {
  if (auto it = comps.find(c.get()); it != comps.end()) return it->second.get();
  auto t = std::make_unique<Type>();
  t->Kind = Kind::ComponentRef;
  t->Name = "ComponentRef<" + c->Short + ">";
  t->Local = "ComponentRef";
  const abi::Component* key = c.get();
  t->Component = std::move(c);  // keeps the record, and so the key, alive
  return comps.emplace(key, std::move(t)).first->second.get();
}

Type* Interner::HostEnum(const abi::EnumDef& e) {
  std::string key = e.Qualified();
  if (auto it = enums.find(key); it != enums.end()) return it->second.get();
  auto t = named(Kind::Enum, e.Module, e.Name);
  t->Host = true;
  for (const auto& m : e.Members) {
    t->Members.push_back(m.Name);
    t->Values.push_back(m.Value);
  }
  return enums.emplace(std::move(key), std::move(t)).first->second.get();
}

Type* Interner::HostStruct(const abi::StructDef& s, const abi::Surface* surface) {
  if (auto it = structs.find(s.Qualified()); it != structs.end()) return it->second.get();
  // Host structs nest by value, and a table rebuilt from a manifest may chain them
  // arbitrarily deep, so the conversion keeps its own stack of structs under way. A
  // field whose struct is not converted yet opens that struct first; once the struct is
  // done the field is looked at again and finds it in the cache. Records are entered
  // into the cache before their fields are converted, so a field that leads back to a
  // struct under way finds it. Layout waits until every struct met has all its fields:
  // laying out B (which holds A) as soon as B is done, while A (which holds B) is still
  // under way, would lay A out with no fields at all, and both would end with zero slots
  // and no cycle seen. Structs are laid out in the order they were finished, so without
  // a cycle every struct finds the structs it holds already laid out.
  struct Frame {
    Type* t;
    const abi::StructDef* def;
    std::shared_ptr<const abi::StructDef> keep;  // holds def for structs found on the way
    size_t next;                                 // the next field to convert
  };
  std::vector<Frame> stack;
  std::vector<Type*> finished;
  auto open = [&](const abi::StructDef& d, std::shared_ptr<const abi::StructDef> keep) {
    Type* t = structs.emplace(d.Qualified(), named(Kind::Struct, d.Module, d.Name)).first->second.get();
    t->Host = true;
    t->slots = -1;
    t->Fields.reserve(d.Fields.size());
    stack.push_back(Frame{t, &d, std::move(keep), 0});
    return t;
  };
  // The definition of the struct at the bottom of a field's slices when it still has to
  // be converted; null otherwise.
  auto unconverted = [&](const abi::TypeRef& ref) -> std::shared_ptr<const abi::StructDef> {
    const abi::TypeRef* r = &ref;
    while (r->Kind == abi::Kind::Slice && r->Elem) r = r->Elem.get();
    if (r->Kind != abi::Kind::Struct || !surface) return nullptr;
    size_t dot = r->Name.rfind('.');
    if (dot == std::string::npos || dot == 0) return nullptr;
    auto d = surface->Struct(std::string_view(r->Name).substr(0, dot), std::string_view(r->Name).substr(dot + 1));
    if (!d || structs.contains(d->Qualified())) return nullptr;
    return d;
  };

  Type* root = open(s, nullptr);
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (fr.next == fr.def->Fields.size()) {
      finished.push_back(fr.t);
      stack.pop_back();
      continue;
    }
    const abi::StructField& f = fr.def->Fields[fr.next];
    if (auto d = unconverted(f.Type)) {
      const abi::StructDef& def = *d;
      open(def, std::move(d));  // fr is not used after this
      continue;
    }
    fr.t->Fields.push_back(types::Field{f.Name, FromABI(f.Type, surface), 0, -1});
    ++fr.next;
  }
  for (Type* t : finished) t->Layout();
  return root;
}

Type* Interner::FromABI(const abi::TypeRef& t, const abi::Surface* surface) {
  // Slices are peeled in a loop: host references are read from manifests.
  size_t depth = 0;
  const abi::TypeRef* r = &t;
  while (r->Kind == abi::Kind::Slice && r->Elem) {
    ++depth;
    r = r->Elem.get();
  }
  Type* out = r->Kind == abi::Kind::Slice ? Invalid : fromBase(*r, surface);
  for (; depth > 0; --depth) out = SliceOf(out);
  return out;
}

Type* Interner::fromBase(const abi::TypeRef& t, const abi::Surface* surface) {
  using K = abi::Kind;
  switch (t.Kind) {
    case K::Void: return Void;
    case K::Bool: return Bool;
    case K::Int: return Int;
    case K::Float: return Float;
    case K::String: return String;
    case K::Vec2: return Vec2;
    case K::Vec3: return Vec3;
    case K::Color: return Color;
    case K::Quat: return Quat;
    case K::Rect: return Rect;
    case K::Transform2D: return Transform2D;
    case K::Transform3D: return Transform3D;
    case K::NodeRef: return NodeRef;
    case K::Coroutine: return Coroutine;
    case K::Connection: return Connection;
    case K::Curve: return Curve;
    case K::AssetRef: return AssetRef(t.Name);
    case K::ScriptRef: return ScriptRef(t.Name);
    case K::ComponentRef: {
      if (!surface) return Invalid;
      auto cs = surface->Components(t.Name);
      return cs.size() == 1 ? ComponentRef(std::move(cs[0])) : Invalid;
    }
    case K::Enum:
    case K::Struct: {
      size_t dot = t.Name.rfind('.');
      if (!surface || dot == std::string::npos || dot == 0) return Invalid;
      std::string_view mod = std::string_view(t.Name).substr(0, dot);
      std::string_view name = std::string_view(t.Name).substr(dot + 1);
      if (t.Kind == K::Enum) {
        auto e = surface->Enum(mod, name);
        return e ? HostEnum(*e) : Invalid;
      }
      auto s = surface->Struct(mod, name);
      return s ? HostStruct(*s, surface) : Invalid;
    }
    case K::Handle: {
      if (!surface) return Invalid;
      const abi::HandleDef* h = surface->Handle(t.Name);
      return h ? Handle(h->Name, h->Await) : Invalid;
    }
    default:
      return Invalid;
  }
}

abi::TypeRef ToABI(const Type* t) {
  using K = abi::Kind;
  // Slices are built from the innermost element outwards, without recursion.
  size_t depth = 0;
  while (t->Kind == Kind::Slice && t->Elem) {
    ++depth;
    t = t->Elem;
  }
  abi::TypeRef out;
  switch (t->Kind) {
    case Kind::Bool: out = abi::T(K::Bool); break;
    case Kind::Int:
    case Kind::UntypedInt: out = abi::T(K::Int); break;
    case Kind::Float:
    case Kind::UntypedFloat: out = abi::T(K::Float); break;
    case Kind::String: out = abi::T(K::String); break;
    case Kind::Vec2: out = abi::T(K::Vec2); break;
    case Kind::Vec3: out = abi::T(K::Vec3); break;
    case Kind::Color: out = abi::T(K::Color); break;
    case Kind::Quat: out = abi::T(K::Quat); break;
    case Kind::Rect: out = abi::T(K::Rect); break;
    case Kind::Transform2D: out = abi::T(K::Transform2D); break;
    case Kind::Transform3D: out = abi::T(K::Transform3D); break;
    case Kind::NodeRef: out = abi::T(K::NodeRef); break;
    case Kind::Coroutine: out = abi::T(K::Coroutine); break;
    case Kind::Connection: out = abi::T(K::Connection); break;
    case Kind::Curve: out = abi::T(K::Curve); break;
    case Kind::AssetRef: out = abi::TypeRef{K::AssetRef, t->Asset, nullptr}; break;
    case Kind::ComponentRef:
      out = abi::TypeRef{K::ComponentRef, t->Component ? t->Component->Name : std::string(), nullptr};
      break;
    case Kind::Enum: out = abi::TypeRef{K::Enum, t->Qualified(), nullptr}; break;
    case Kind::Struct: out = abi::TypeRef{K::Struct, t->Qualified(), nullptr}; break;
    case Kind::Slice: out = abi::T(K::Slice); break;  // a slice without element
    case Kind::ScriptRef: out = abi::TypeRef{K::ScriptRef, t->Script, nullptr}; break;
    case Kind::Handle: out = abi::TypeRef{K::Handle, t->Handle, nullptr}; break;
    default: out = abi::T(K::Void); break;
  }
  for (; depth > 0; --depth) out = abi::SliceOf(std::move(out));
  return out;
}

}  // namespace vorn::script::types
