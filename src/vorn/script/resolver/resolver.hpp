// Turns the parsed files of a set of script packages into named objects and scopes
// before type checking: the universe of predeclared names, one scope per package with
// its top-level declarations, one scope per file with its imports, the resolution of
// each import to a script package of the set or an engine module of the host interface,
// and the dependency order of the packages with import cycles reported. Function bodies
// and the types of declarations are left to the checker, which adds its own objects and
// fills the object fields left empty here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/typed/typed.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/ast/ast.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/types/types.hpp"

namespace vorn::script::resolver {

// What an object names. 0 is never used.
enum ObjKind : uint8_t {
  ObjConst = 1,    // a package constant
  ObjType = 2,     // a type name
  ObjFunc = 3,     // a function (script methods are added by the checker)
  ObjScript = 4,   // a script
  ObjImport = 5,   // an imported package name
  ObjVar = 6,      // a local variable (checker)
  ObjParam = 7,    // a function parameter (checker)
  ObjField = 8,    // a field of a structure or a script (checker)
  ObjBuiltin = 9,  // "len" and "append"
  ObjNode = 10,    // the implicit "node" value of a script (checker)
  ObjGeneric = 11, // a reference type that takes a type argument
  ObjSignal = 12,  // a script signal (checker)
};

// One named thing.
struct Object {
  ObjKind Kind = ObjConst;
  std::string Name;  // the name under which it is found
  std::string Pkg;   // path of the declaring package; empty in the universe
  ast::Ident* Ident = nullptr;  // the declaring identifier; none for universe objects and imports
  ast::Node* Decl = nullptr;    // the declaration, or the Import of an import
  ast::File* File = nullptr;    // the file that declares it
  types::Type* Type = nullptr;  // set here for type names, by the checker for the rest
  types::ConstPtr Const;        // a constant's value (checker)
  std::string Target;           // an import's path when it was found
  bool Host = false;            // an import of an engine or native module
  int Index = 0;                // a position the checker assigns
  bool Used = false;            // an import was used (or must not be reported as unused)
  core::typed::Ptr Data;        // the checker's own record for the object (it owns it)

  // Whether Name begins with an upper-case letter.
  bool Exported() const;
  // The span of Ident, else of Decl, else the zero span.
  source::Span Span() const;
};

class Scope;
using ScopePtr = std::shared_ptr<Scope>;

// Names of one level of lookup. A scope keeps its parent alive.
class Scope {
 public:
  explicit Scope(ScopePtr parent) : Parent(std::move(parent)) {}

  ScopePtr Parent;  // none for the universe

  // Stores obj under its name unless the name is taken; returns the object already
  // there (nothing changes) or nullptr.
  Object* Insert(std::shared_ptr<Object> obj);
  // The object of that name in this scope alone.
  Object* LookupLocal(std::string_view name) const;
  // This scope, then each parent in turn.
  Object* Lookup(std::string_view name) const;
  // In insertion order.
  const std::vector<std::shared_ptr<Object>>& Objects() const { return order; }

 private:
  core::strs::StringMap<Object*> objs;
  std::vector<std::shared_ptr<Object>> order;
};

// A new universe: the predeclared type names, the generic reference types and the
// built-in functions. Every call builds a new one.
ScopePtr Universe();
ScopePtr NewScope(ScopePtr parent);

// One script package.
struct Package {
  std::string Path;  // as the caller names it
  std::string Name;  // the name of its package clauses
  std::vector<std::shared_ptr<ast::File>> Files;  // sorted by source path
  ScopePtr Scope;    // the top-level declarations; parent: the universe
  std::unordered_map<const ast::File*, ScopePtr> FileScopes;  // imports; parent: Scope
  std::vector<std::string> Deps;  // imported script package paths, sorted, each once
  bool Cyclic = false;            // lies on an import cycle
  // The span of the first import of each script package path (places cycle reports).
  core::strs::StringMap<source::Span> importAt;
};

struct Table {
  ScopePtr Universe;
  core::strs::StringMap<std::shared_ptr<resolver::Package>> Packages;
  // Every package after the packages it imports, apart from edges that close cycles.
  std::vector<std::string> Order;
  // The types of the script structures and enumerations declared by the packages; the
  // objects' Type pointers point into these.
  std::vector<std::unique_ptr<types::Type>> ScriptTypes;
};

// Package path to its parsed files.
using PackageFiles = std::unordered_map<std::string, std::vector<std::shared_ptr<ast::File>>>;

struct Result {
  resolver::Table Table;
  // In the order found, all of error severity; not sorted.
  std::vector<diag::Diagnostic> Diags;
};

// Resolves the packages against the host interface seen through surface (may be null).
// Never fails. Sorts each file list of packages in place by source path.
Result Resolve(const source::Manager& m, PackageFiles& packages, const abi::Surface* surface);

}  // namespace vorn::script::resolver
