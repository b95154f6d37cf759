// The bindings manifest: everything the host exposes to scripts, as plain data, so that
// tools which cannot link a project's native modules (the script workspace, the project
// loader, the documentation) still know the exact host interface. It travels as a
// vntext document with the head "manifest"; Table turns it back into a frozen host
// interface table whose hash must match the one it records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/abi/table.hpp"

namespace vorn::schema {
class Registry;
struct TypeDescriptor;
struct FieldDescriptor;
}  // namespace vorn::schema

namespace vorn::script::bind {
class Registry;
}

namespace vorn::script::bind::manifest {

// The format version every manifest this engine writes carries.
inline constexpr uint32_t kVersion = 6;

struct Func {
  std::string Name;
  abi::Signature Sig;
  std::vector<std::string> Params;  // parameter names; may be shorter than Sig.Params
  std::string Example;
  std::string Doc;
  std::string Loc;  // "file:line" of the binding, empty when not recorded
};

struct Const {
  std::string Name;
  abi::Const Val;
  std::string Doc;
};

struct Module {
  std::string Path;
  std::vector<Func> Funcs;
  std::vector<Const> Consts;
};

struct Enum {
  std::string Module;
  std::string Name;
  std::string Doc;
  std::vector<abi::EnumMember> Members;
};

struct Struct {
  std::string Module;
  std::string Name;
  std::string Doc;
  int64_t Slots = 0;
  std::vector<abi::StructField> Fields;
};

struct Event {
  std::string Name;
  std::string Doc;
  std::vector<abi::TypeRef> Params;
  std::vector<std::string> Names;
};

// A method on values of a built-in kind.
struct Method {
  abi::Kind Recv = abi::Kind::Void;
  std::string Name;
  abi::Signature Sig;
  std::vector<std::string> Params;
  std::string Example;
  std::string Doc;
  std::string Loc;
};

struct CompMethod {
  std::string Comp;  // the component's full name
  std::string Name;
  abi::Signature Sig;
  std::vector<std::string> Params;
  std::string Example;
  std::string Doc;
  std::string Loc;
};

struct HandleType {
  std::string Name;  // "module.Name"
  bool Await = false;
  std::string Doc;
};

struct HandleMethod {
  std::string Handle;  // the handle type's full name
  std::string Name;
  abi::Signature Sig;
  std::vector<std::string> Params;
  std::string Example;
  std::string Doc;
  std::string Loc;
};

struct Field {
  std::string Name;
  abi::TypeRef Type;
  bool ReadOnly = false;
  std::string Doc;
};

struct Component {
  std::string Name;  // full name, such as "engine.Script"
  std::string Short;
  std::string Category;
  std::string Doc;
  bool Builtin = false;
  std::vector<manifest::Field> Fields;

  // The first field of that name.
  std::optional<manifest::Field> Field(std::string_view name) const;
};

struct CompSignal {
  std::string Comp;
  std::string Name;
  std::vector<abi::TypeRef> Params;
  std::vector<std::string> Names;
  std::string Doc;
};

struct HandleSignal {
  std::string Handle;
  std::string Name;
  std::vector<abi::TypeRef> Params;
  std::vector<std::string> Names;
  std::string Doc;
};

struct Manifest {
  uint32_t Version = kVersion;
  abi::Digest ABIHash{};  // all zero: not recorded
  std::vector<manifest::Module> Modules;
  std::vector<manifest::Component> Components;
  std::vector<manifest::Enum> Enums;
  std::vector<manifest::Struct> Structs;
  std::vector<manifest::Event> Events;
  std::vector<manifest::Method> Methods;
  std::vector<manifest::CompMethod> CompMethods;
  std::vector<HandleType> Handles;
  std::vector<manifest::HandleMethod> HandleMethods;
  std::vector<CompSignal> CompSignals;
  std::vector<manifest::HandleSignal> HandleSignals;
  // Language keywords and their documentation, attached in memory after the
  // documentation is built; never written nor read.
  std::map<std::string, std::string, std::less<>> Keywords;

  // A new frozen host interface table with the manifest's contents; refused when a
  // recorded hash does not match them.
  core::errs::Result<std::shared_ptr<abi::Table>> Table() const;
};

// Reads and checks a document; no manifest on any error.
core::errs::Result<Manifest> Decode(std::string_view doc);
// The document of a manifest: Decode of it gives back an equal manifest.
std::string Encode(const Manifest& m);

// What the script runtime provides to the builder: how components of the type registry
// are declared to the binding registry, and which of a component type's fields scripts
// see, in the order of the table's fields. Either may be empty.
struct ComponentBinding {
  std::function<void(bind::Registry&, const schema::Registry&)> Bind;
  std::function<std::vector<const schema::FieldDescriptor*>(const schema::TypeDescriptor&)> Fields;
};

// The manifest of an assembled engine. Freezes the type registry (when given) and the
// binding registry when they are not frozen yet, declaring the components first; their
// freeze errors are returned unchanged.
core::errs::Result<Manifest> FromRegistry(bind::Registry& bindings, schema::Registry* types,
                                          const ComponentBinding& comps = {});

// ---- documentation lookups: the first record whose keys are equal; none on an absent
// manifest or without a match ----
std::optional<Func> FuncDoc(const Manifest* m, std::string_view module, std::string_view name);
std::optional<Const> ConstDoc(const Manifest* m, std::string_view module, std::string_view name);
std::optional<Method> MethodDoc(const Manifest* m, abi::Kind recv, std::string_view name);
std::optional<CompMethod> CompMethodDoc(const Manifest* m, std::string_view comp, std::string_view name);
std::optional<HandleMethod> HandleMethodDoc(const Manifest* m, std::string_view handle, std::string_view name);
std::optional<Struct> StructDoc(const Manifest* m, std::string_view module, std::string_view name);
std::optional<Event> EventDoc(const Manifest* m, std::string_view name);
// A pointer into the manifest, valid while it is not changed.
const manifest::Component* FindComponent(const Manifest* m, std::string_view name);
// The keyword's documentation; empty when there is none.
std::string Keyword(const Manifest* m, std::string_view word);

}  // namespace vorn::script::bind::manifest
