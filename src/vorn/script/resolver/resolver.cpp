/*
 * Builds the name tables for a set of script packages in three passes, collecting diagnostics
 * instead of stopping at the first error. The first pass declares top-level names, the second
 * gives each file a scope with its imports, and the third walks the imports to find the dependency
 * order. They must run in that sequence: an import is matched against the packages already
 * declared, and the walk reads the dependencies the imports recorded. Packages and files are
 * visited in sorted path order, so the order of the hash map does not affect the output.
 */
#include "vorn/script/resolver/resolver.hpp"

#include <algorithm>
#include <utility>

#include "vorn/script/abi/abi.hpp"

namespace vorn::script::resolver {

namespace strs = vorn::core::strs;

// ---- Object and Scope ------------------------------------------------------------------

bool Object::Exported() const { return abi::Exported(Name); }

// Prefers the identifier so that a report marks the name and not the whole declaration. Imports
// have no Ident and use Decl; universe objects have neither and give the zero span.
source::Span Object::Span() const {
  if (Ident) return Ident->Span();
  if (Decl) return Decl->Span();
  return {};
}

// The map holds a raw pointer and order holds the owner, so both must be filled together. When the
// name is taken, obj is not stored and lives on just as long as the caller keeps it.
Object* Scope::Insert(std::shared_ptr<Object> obj) {
  auto [it, added] = objs.try_emplace(obj->Name, obj.get());
  if (!added) return it->second;
  order.push_back(std::move(obj));
  return nullptr;
}

Object* Scope::LookupLocal(std::string_view name) const {
  auto it = objs.find(name);
  return it == objs.end() ? nullptr : it->second;
}

// The nearest scope wins, so an import hides a package declaration, which in turn hides a
// predeclared name.
Object* Scope::Lookup(std::string_view name) const {
  for (const Scope* s = this; s; s = s->Parent.get())
    if (Object* o = s->LookupLocal(name)) return o;
  return nullptr;
}

ScopePtr NewScope(ScopePtr parent) { return std::make_shared<Scope>(std::move(parent)); }

ScopePtr Universe() {
  auto u = NewScope(nullptr);
  auto add = [&](ObjKind kind, std::string name, types::Type* t) {
    auto o = std::make_shared<Object>();
    o->Kind = kind;
    o->Name = std::move(name);
    o->Type = t;
    u->Insert(std::move(o));
  };
  const std::pair<const char*, types::Type*> predeclared[] = {
      {"bool", types::Bool},       {"int", types::Int},
      {"float", types::Float},     {"string", types::String},
      {"Vec2", types::Vec2},       {"Vec3", types::Vec3},
      {"Color", types::Color},     {"Quat", types::Quat},
      {"Rect", types::Rect},       {"Transform2D", types::Transform2D},
      {"Transform3D", types::Transform3D}, {"NodeRef", types::NodeRef},
      {"Coroutine", types::Coroutine}, {"Connection", types::Connection},
  };
  for (auto [name, t] : predeclared) add(ObjType, name, t);
  // These have no type of their own, hence the null Type; code that reads Type must look at Kind
  // first.
  for (const char* name : {"AssetRef", "TableRef", "ComponentRef", "ScriptRef"}) add(ObjGeneric, name, nullptr);
  for (const char* name : {"len", "append"}) add(ObjBuiltin, name, nullptr);
  return u;
}

// ---- Resolve --------------------------------------------------------------------------------

namespace {

class Resolver {
 public:
  Resolver(const source::Manager& m, const abi::Surface* surface) : m_(m), surface_(surface) {}

  Result Run(PackageFiles& packages) {
    // Needed before the first package is declared, since package scopes take it as their parent.
    res_.Table.Universe = Universe();
    std::vector<std::string> paths;
    paths.reserve(packages.size());
    for (const auto& [path, files] : packages) paths.push_back(path);
    std::sort(paths.begin(), paths.end());

    for (auto& [path, files] : packages) sortFiles(files);
    for (const auto& path : paths) {
      Package& pkg = declarePackage(path, packages.at(path));
      // The clash is reported but the script package stays in the table, and imports of that path
      // resolve to it because resolveImports looks there first.
      if (surface_ && surface_->Module(path))
        report(diag::Errorf("VNS4010", pkgSpan(pkg),
                            "%s is both a script directory under scripts/ and an engine or native "
                            "module; rename the script directory",
                            path));
    }
    // Waits until the loop above has declared the whole set, so a package can import one that
    // sorts after it.
    for (const auto& path : paths) resolveImports(*res_.Table.Packages.at(path));
    order(paths);
    // Moves the result out, so a Resolver is good for one Run.
    return std::move(res_);
  }

 private:
  void report(diag::Diagnostic d) { res_.Diags.push_back(std::move(d)); }

  void sortFiles(std::vector<std::shared_ptr<ast::File>>& files) const {
    // The path of each file once, not once per comparison: Path takes the manager's lock.
    std::vector<std::pair<std::string, std::shared_ptr<ast::File>>> keyed;
    keyed.reserve(files.size());
    // An absent file gets an empty key and sorts to the front. It keeps its place in the caller's
    // list and is dropped later, in declarePackage.
    for (auto& f : files) keyed.emplace_back(f ? m_.Path(f->ID) : std::string(), std::move(f));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].second);
  }

  // Where package-level reports go: the first file's package clause, else the first
  // file, else nowhere.
  static source::Span pkgSpan(const Package& pkg) {
    if (pkg.Files.empty()) return {};
    const ast::File& first = *pkg.Files.front();
    return first.Package ? first.Package->Span() : first.Span();
  }

  // The returned reference stays valid because the table's shared pointer owns the package. Errors
  // found here do not stop the declarations from being entered.
  Package& declarePackage(const std::string& path, const std::vector<std::shared_ptr<ast::File>>& files) {
    auto pkg = std::make_shared<Package>();
    pkg->Path = path;
    for (const auto& f : files)
      if (f) pkg->Files.push_back(f);  // an absent file has nothing to declare
    pkg->Scope = NewScope(res_.Table.Universe);
    Package& p = *pkg;
    res_.Table.Packages.emplace(path, std::move(pkg));

    for (size_t i = 0; i < p.Files.size(); ++i) {
      ast::File* file = p.Files[i].get();
      // Reported once, at the first file. The slash matters: vorn/ui is reserved, vornish is not.
      if (i == 0 && (path == "vorn" || strs::HasPrefix(path, "vorn/")))
        report(diag::Errorf("VNS4009", file->Span(), "package path %s is reserved for the engine", path));
      if (file->Package) {
        std::string_view name = file->Package->Name;
        // The first file in path order that has a package clause sets the name, and later files
        // are measured against it.
        if (p.Name.empty()) {
          p.Name = name;
        } else if (name != p.Name) {
          report(diag::Errorf("VNS4001", file->Package->Span(), "package %s, expected %s like the other files in %s",
                              name, p.Name, path));
        }
      }
      for (ast::Decl* d : file->Decls) declare(p, file, d);
    }
    // The name must equal the last path element, so game/ui has to be called ui. Imports rely on
    // this, as they derive their local name from the path alone.
    std::string last = strs::Base(path);
    if (!p.Name.empty() && p.Name != last)
      report(diag::Errorf("VNS4001", pkgSpan(p), "package %s must be named %s after its directory", p.Name, last));
    return p;
  }

  // Finds the name and kind first, then builds one Object for whichever declaration it was. Just
  // structures and enumerations get a type here; for other kinds Type stays null.
  void declare(Package& pkg, ast::File* file, ast::Decl* d) {
    ast::Ident* name = nullptr;
    ObjKind kind = ObjConst;
    std::unique_ptr<types::Type> type;
    if (auto* c = ast::As<ast::ConstDecl>(d)) {
      name = c->Name;
    } else if (auto* s = ast::As<ast::StructDecl>(d)) {
      name = s->Name;
      kind = ObjType;
      if (name) type = types::NewStruct(pkg.Path, name->Name);
    } else if (auto* e = ast::As<ast::EnumDecl>(d)) {
      name = e->Name;
      kind = ObjType;
      std::vector<std::string> members;
      strs::StringSet seen;
      for (ast::Ident* m : e->Members) {
        // A repeated member is skipped, so the rest stay dense: A, B, A, C gives A, B, C.
        if (!seen.emplace(m->Name).second) {
          report(diag::Errorf("VNS4006", m->Span(), "enum member %s is declared twice", m->Name));
          continue;
        }
        members.emplace_back(m->Name);
      }
      if (name) type = types::NewEnum(pkg.Path, name->Name, std::move(members));
    } else if (auto* f = ast::As<ast::FuncDecl>(d)) {
      name = f->Name;
      kind = ObjFunc;
    } else if (auto* sc = ast::As<ast::ScriptDecl>(d)) {
      name = sc->Name;
      kind = ObjScript;
    }
    // Bad declarations, and any the parser left without a name, declare nothing.
    if (!name || name->Name == "_") return;

    auto obj = std::make_shared<Object>();
    obj->Kind = kind;
    obj->Name = name->Name;
    obj->Pkg = pkg.Path;
    obj->Ident = name;
    obj->Decl = d;
    obj->File = file;
    // The table takes ownership even if the name turns out to be a duplicate. The raw pointer
    // survives growth of the vector, because the type itself sits on the heap.
    if (type) {
      obj->Type = type.get();
      res_.Table.ScriptTypes.push_back(std::move(type));
    }
    // The first declaration in file order keeps the name. A copy of the shared pointer is passed,
    // and a rejected object is dropped when this function returns.
    if (Object* prev = pkg.Scope->Insert(obj)) {
      report(diag::Errorf("VNS4006", name->Span(), "%s redeclared in package %s", name->Name, pkg.Path)
                 .WithNote(prev->Span(), "previous declaration"));
    }
  }

  void resolveImports(Package& pkg) {
    std::vector<std::string> deps;
    for (const auto& fp : pkg.Files) {
      ast::File* file = fp.get();
      ScopePtr fileScope = NewScope(pkg.Scope);
      pkg.FileScopes.emplace(file, fileScope);
      for (ast::Import* imp : file->Imports) {
        std::string path(imp->Path);
        auto obj = std::make_shared<Object>();
        obj->Kind = ObjImport;
        // Two paths with the same last element clash within one file: game/ui and tools/ui both
        // become ui and give VNS4003.
        obj->Name = strs::Base(path);
        obj->Pkg = pkg.Path;
        obj->Decl = imp;
        obj->File = file;
        if (path == pkg.Path) {
          report(diag::Errorf("VNS4004", imp->Span(), "package %s imports itself", path));
          // Marks the import as used so that it is not reported a second time as unused. It is
          // also left out of deps, so the walk in order sees no package depending on itself.
          obj->Used = true;
        } else if (res_.Table.Packages.contains(path)) {
          obj->Target = path;
          deps.push_back(path);
          // Keeps the span of the first import when several files import the same package;
          // reportCycle points there.
          pkg.importAt.try_emplace(path, imp->Span());
        } else if (surface_ && surface_->Module(path)) {
          obj->Target = path;
          obj->Host = true;
        } else {
          report(diag::Errorf("VNS4002", imp->Span(), "cannot find package %q", path));
          obj->Used = true;
        }
        std::string name = obj->Name;
        // Failed imports are entered as well, so later uses of the name still find an object. An
        // import that repeats a name is not compared with the package's declarations, which avoids
        // a second report.
        if (Object* prev = fileScope->Insert(obj)) {
          report(diag::Errorf("VNS4003", imp->Span(), "%s is imported twice", name)
                     .WithNote(prev->Span(), "previous import"));
        } else if (Object* decl = pkg.Scope->LookupLocal(name)) {
          report(diag::Errorf("VNS4007", imp->Span(), "%s is both an import and a declaration in %s", name, pkg.Path)
                     .WithNote(decl->Span(), "declared here"));
        }
      }
    }
    // Sorting makes the walk, and with it the order and the cycle reports, repeatable; unique
    // needs equal paths side by side.
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    pkg.Deps = std::move(deps);
  }

  // Depth-first over the imports with an explicit stack, appending each package once
  // all it imports is in Order.
  void order(const std::vector<std::string>& paths) {
    // OnWalk means the package is on the stack right now, so meeting it again closes a cycle. Done
    // means it is already in Order and can be skipped.
    enum State : uint8_t { Unvisited, OnWalk, Done };
    strs::StringMap<State> state;
    struct Frame {
      Package* pkg;
      size_t next;  // the next dependency to look at
    };
    std::vector<Frame> walk;
    auto stateOf = [&](const std::string& p) {
      auto it = state.find(p);
      return it == state.end() ? Unvisited : it->second;
    };
    auto enter = [&](const std::string& p) {
      state[p] = OnWalk;
      walk.push_back(Frame{res_.Table.Packages.at(p).get(), 0});
    };
    for (const auto& root : paths) {
      if (stateOf(root) != Unvisited) continue;
      enter(root);
      while (!walk.empty()) {
        Frame& fr = walk.back();
        // With its dependencies handled, the package is appended after them: if a imports b and b
        // imports c, the result is c, b, a.
        if (fr.next == fr.pkg->Deps.size()) {
          state[fr.pkg->Path] = Done;
          res_.Table.Order.push_back(fr.pkg->Path);
          walk.pop_back();
          continue;
        }
        // The index advances before the dependency is entered, so the walk resumes at the next
        // one. dep refers into the package, not into the frame, and stays valid when the stack
        // grows.
        const std::string& dep = fr.pkg->Deps[fr.next++];
        State s = stateOf(dep);
        if (s == OnWalk) {
          // The closing edge is reported and then ignored, so packages on a cycle still reach
          // Order. If a and b import each other, b comes first and a second.
          reportCycle(*fr.pkg, dep, walk);
        } else if (s == Unvisited) {
          enter(dep);  // fr may dangle from here on
        }
      }
    }
  }

  // A template because Frame is local to order and cannot be named here.
  template <class Frames>
  void reportCycle(Package& from, const std::string& dep, const Frames& walk) {
    // The search ends because dep is on the walk when this is called. For a walk of a, b, c with
    // dep b it stops at 1, the text is b → c → b, and a is not marked cyclic.
    size_t start = 0;
    while (walk[start].pkg->Path != dep) ++start;
    std::string text;
    for (size_t i = start; i < walk.size(); ++i) {
      text += walk[i].pkg->Path;
      text += " \u2192 ";
      walk[i].pkg->Cyclic = true;
    }
    text += dep;
    auto at = from.importAt.find(dep);
    report(diag::Errorf("VNS4005", at == from.importAt.end() ? source::Span{} : at->second, "import cycle: %s",
                        text));
  }

  const source::Manager& m_;
  // May be null; then imports resolve to script packages alone.
  const abi::Surface* surface_;
  Result res_;
};

}  // namespace

Result Resolve(const source::Manager& m, PackageFiles& packages, const abi::Surface* surface) {
  return Resolver(m, surface).Run(packages);
}

}  // namespace vorn::script::resolver
