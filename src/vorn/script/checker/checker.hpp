// The script type checker: turns the parsed files of a set of script packages into one
// Analysis, the complete typed result that the compiler and the language service read.
//
// Reading an Analysis (rules for its users):
//  1. Everything hangs off the Analysis that Check returns: records are reached through
//     plain pointers that stay valid while the Analysis lives. Nothing is copied out.
//  2. The maps are keyed by syntax node identity (the address of the node in its file's
//     arena) or by record identity. The Analysis keeps the syntax trees alive through
//     the resolver table in Symbols.
//  3. An expression that failed to check has no entry in Types (TypeOf gives invalid);
//     a call or selector that failed has no entry in Calls or Selections. A clean
//     analysis (HasErrors false) has every entry the compiler needs.
//  4. The checker never changes an Analysis after Check returns. The compiler may add
//     types to Universe, so compilations that share one Analysis run one at a time.
//  5. Diagnostics are sorted by file, start offset and severity (errors first); equal
//     keys keep the order in which they were reported (resolver first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/ast/ast.hpp"
#include "vorn/script/checker/nodemap.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/resolver/resolver.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/types/types.hpp"

namespace vorn::script::checker {

namespace detail {
class Checker;
}

struct ScriptType;
struct Func;
class Analysis;

std::unique_ptr<Analysis> Check(const source::Manager& sources, resolver::PackageFiles& files,
                                const abi::Surface* host, std::string_view module);

// What a call expression resolved to; the numbers are fixed (9 is unused).
enum CallKind : uint8_t {
  CallFunc = 0,             // a package-level script function: Func
  CallSelf = 1,             // a method of the enclosing script by its bare name: Func
  CallHost = 2,             // a function of an engine module: Module, Name, Sig
  CallHostMethod = 3,       // a host method on a built-in value, a handle or a data reference:
                            // Name, Sig, Recv (data accessors: Name is "Row<vorn/data.Enemy>")
  CallLen = 4,              // len of a slice or of a non-constant string
  CallAppend = 5,           // append: Type (the slice type)
  CallConvert = 6,          // a conversion T(x): Type (the target)
  CallGetComponent = 7,     // Get<C>() on a NodeRef: Component, Recv
  CallHasComponent = 8,     // Has<C>() on a NodeRef: Component, Recv
  CallEmit = 10,            // Emit on a signal of the enclosing script: Signal
  CallConnect = 11,         // Connect to a script signal: Signal, Recv, Handler, HandlerRecv
  CallDisconnect = 12,      // Disconnect() on a Connection: Recv
  CallConnected = 13,       // Connected() on a Connection: Recv
  CallStop = 14,            // Stop() on a Coroutine: Recv
  CallRunning = 15,         // Running() on a Coroutine: Recv
  CallGetScript = 16,       // GetScript<T>() on a NodeRef: Target (full script name), Recv
  CallScriptMethod = 17,    // a method of another script through a ScriptRef: Func, Recv
  CallComponentMethod = 18, // a host method of a component through a ComponentRef:
                            // Component, Name, Sig, Recv
  CallHostConnect = 19,     // Connect to an engine signal: Host, Recv, Handler, HandlerRecv
};

// What a selector expression resolved to.
enum SelKind : uint8_t {
  SelField = 0,         // a field of a struct value or a part of a transform: Field (Lane < 0)
  SelLane = 1,          // a lane of a vector value: Field (Lane 0 to 3)
  SelPackage = 2,       // a member of an imported script package: Object
  SelEnum = 3,          // a member of an enum type: Value
  SelComponent = 4,     // a field of a component through a ComponentRef: Comp
  SelHostConst = 5,     // a constant of an engine module: Object (the import)
  SelScriptSignal = 6,  // a signal of another script through a ScriptRef: Script, Signal
  SelScriptField = 7,   // a field of another script through a ScriptRef: Script, ScriptField
  SelData = 8,          // a field of a data-asset record: Field, Data (the record type)
};

// The arguments of @export.
struct Hints {
  double Min = 0;
  double Max = 0;
  double Step = 0;  // no presence flag: 0 when not given
  bool HasMin = false;
  bool HasMax = false;
  std::string Unit;
  std::string Display;
  std::string Tip;
  std::string Category;
  std::string Gizmo;
  std::string Space;
};

struct ScriptField {
  std::string Name;
  std::vector<std::string> Former;  // earlier names from @former
  types::Type* Type = types::Invalid;
  bool Export = false;
  bool Persist = false;
  checker::Hints Hints;
  types::ConstPtr Default;  // the constant initial value; null when there is none
  int Index = 0;            // position among the script's fields
  int Slot = 0;             // first value slot: the slots of the fields before it
  ast::ScriptVar* Decl = nullptr;
};

struct ScriptSignal {
  std::string Name;
  std::vector<types::Type*> Params;
  std::vector<std::string> Names;  // parameter names, parallel to Params
  int Index = 0;                   // position in the owning script's Signals
  ScriptType* Script = nullptr;
  ast::SignalDecl* Decl = nullptr;
};

// An engine signal of a component or of a host handle type, made when a script names
// one.
struct HostSignal {
  std::string Name;
  int Index = 0;  // position in the component's signals, or the handle signal's index
  std::vector<types::Type*> Params;
  std::shared_ptr<const abi::Component> Comp;  // component signals only
  std::string Handle;                          // handle signals only: the handle type's name
};

// A package function or a script method.
struct Func {
  std::string Name;
  std::string Pkg;
  ast::FuncDecl* Decl = nullptr;
  std::vector<resolver::Object*> Params;  // one ObjParam per parameter, in order
  types::Type* Result = types::Void;      // void when none is declared
  ScriptType* Script = nullptr;           // the owning script; null for package functions
  // The parameters first, then every local variable the body declares, in declaration
  // order; an object's Index is its position here.
  std::vector<resolver::Object*> Locals;

  // The owning script's FullName + "." + Name, or the package path + "." + Name.
  std::string FullName() const;
};

// One script declaration.
struct ScriptType {
  std::string Name;
  std::string Pkg;
  // The package path with every "/" turned into ".", then ".", then Name: the identity of
  // a script across packages and modules (game/enemies + Boss: "game.enemies.Boss").
  std::string FullName;
  std::vector<std::string> Former;  // earlier full names from @former
  bool Hidden = false;              // @hide
  uint8_t Pause = 0;                // 0 normal, 1 always, 2 whenPaused
  std::vector<ScriptField*> Fields;     // all fields in declaration order
  std::vector<ScriptSignal*> Signals;   // in declaration order, redeclared names left out
  std::vector<Func*> Funcs;             // all methods, redeclared names included
  core::strs::StringMap<Func*> Methods; // by name; the first declaration of a name wins
  Func* Ready = nullptr;
  Func* FixedUpdate = nullptr;
  Func* Update = nullptr;
  Func* Reloaded = nullptr;
  std::vector<Func*> Events;  // handlers of engine events, in declaration order
  int Slots = 0;              // the value slots of all fields together
  ast::ScriptDecl* Decl = nullptr;

  // The first field or signal of that name; null when there is none.
  ScriptField* Field(std::string_view name) const;
  ScriptSignal* Signal(std::string_view name) const;
  // f is one of Events (by identity).
  bool IsEvent(const Func* f) const;
  // f is Ready, FixedUpdate, Update, Reloaded or an event handler; false for null.
  bool IsLifecycle(const Func* f) const;

 private:
  friend class detail::Checker;
  // The script scope: the implicit node, the signals, fields and methods; its parent is
  // the scope of the declaring file.
  resolver::ScopePtr scope_;
};

// One checked package.
struct Package {
  std::string Path;
  resolver::Package* Res = nullptr;  // files, scopes, dependencies, cycle flag
  // The lists leave out declarations whose name the resolver bound to an earlier one.
  std::vector<Func*> Funcs;                // package functions in declaration order
  std::vector<ScriptType*> Scripts;        // in declaration order
  std::vector<resolver::Object*> Consts;   // in the order their values were settled
  std::vector<types::Type*> Structs;       // in declaration order
  std::vector<types::Type*> Enums;         // in declaration order
  std::vector<std::string> Imports;        // the resolver package's Deps
};

struct TypeAndValue {
  types::Type* Type = types::Invalid;
  types::ConstPtr Const;  // set only for constants
  bool Addr = false;      // an assignable place
};

struct Reference {
  ast::Ident* Ident = nullptr;
  resolver::Object* Object = nullptr;
  bool Def = false;  // a definition rather than a use
};

// What a call resolved to; only the fields listed for its kind (see CallKind) are set.
struct Call {
  CallKind Kind = CallFunc;
  checker::Func* Func = nullptr;
  std::string Module;
  std::string Name;
  abi::Signature Sig;
  std::shared_ptr<const abi::Component> Component;
  types::Type* Type = nullptr;
  ast::Expr* Recv = nullptr;
  ScriptSignal* Signal = nullptr;
  HostSignal* Host = nullptr;
  checker::Func* Handler = nullptr;
  ast::Expr* HandlerRecv = nullptr;  // null for a handler of the calling script
  std::string Target;
};

// What a selector resolved to; only the fields listed for its kind (see SelKind) are set.
struct Selection {
  SelKind Kind = SelField;
  types::Field Field;
  resolver::Object* Object = nullptr;
  int64_t Value = 0;
  const abi::Field* Comp = nullptr;  // lives as long as the component (held by Universe)
  ScriptType* Script = nullptr;
  checker::ScriptField* ScriptField = nullptr;
  ScriptSignal* Signal = nullptr;
  types::Type* Data = nullptr;
};

// The complete result of one Check.
class Analysis {
 public:
  Analysis() = default;
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  core::strs::StringMap<std::unique_ptr<checker::Package>> Packages;  // by import path
  std::vector<std::string> Order;  // package paths, dependencies first (the resolver's order)
  resolver::Table Symbols;         // universe, resolver packages, syntax trees
  NodeMap<ast::Expr, TypeAndValue> Types;
  NodeMap<ast::Ident, resolver::Object*> Defs;  // declaring identifier -> object
  NodeMap<ast::Ident, resolver::Object*> Uses;  // referring identifier -> object
  NodeMap<ast::CallExpr, Call> Calls;
  NodeMap<ast::SelectorExpr, Selection> Selections;
  NodeMap<ast::CompositeLit, types::Type*> Composites;
  NodeMap<ast::FuncDecl, bool> Coroutines;  // true for every function declared as coroutine
  NodeMap<ast::StartExpr, Func*> Starts;    // the coroutine each start expression starts
  std::vector<Reference> References;        // every Defs and Uses entry, in recording order
  std::vector<diag::Diagnostic> Diagnostics;
  std::vector<ScriptType*> Scripts;  // every script of every package, in collection order
  std::unique_ptr<types::Interner> Universe;  // every derived type of the check
  const abi::Surface* Surface = nullptr;      // the host surface used (never null)

  bool HasErrors() const;
  // The recorded type, or invalid when the expression has none.
  types::Type* TypeOf(const ast::Expr* e) const;
  // The script of that full name; null when there is none.
  ScriptType* ScriptByName(std::string_view fullName) const;

 private:
  friend class detail::Checker;
  friend std::unique_ptr<Analysis> Check(const source::Manager&, resolver::PackageFiles&, const abi::Surface*,
                                         std::string_view);
  core::strs::StringMap<ScriptType*> scripts_;
  // Owners of the records the maps and lists point at.
  std::vector<std::unique_ptr<ScriptType>> scriptOwn_;
  std::vector<std::unique_ptr<Func>> funcOwn_;
  std::vector<std::unique_ptr<ScriptField>> fieldOwn_;
  std::vector<std::unique_ptr<ScriptSignal>> signalOwn_;
  std::vector<std::unique_ptr<HostSignal>> hostSignalOwn_;
  std::vector<std::shared_ptr<resolver::Object>> objectOwn_;
  std::shared_ptr<abi::Table> emptyHost_;  // the surface when Check was given none
};

// Checks the packages in files (import path -> that package's parsed files) against the
// host surface (null: an empty host table). Never fails: every problem is a diagnostic
// of the result. Sorts each package's file list by source path (two calls must not
// share one map). module, the project's script module name, is accepted and not read.
std::unique_ptr<Analysis> Check(const source::Manager& sources, resolver::PackageFiles& files,
                                const abi::Surface* host, std::string_view module = {});

// The package path with every "/" turned into "." + "." + name.
std::string ScriptFullName(std::string_view pkg, std::string_view name);

}  // namespace vorn::script::checker
