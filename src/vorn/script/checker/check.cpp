// The checking driver: Check, the body pass, unused imports and the queries of the
// analysis records.
#include <algorithm>

#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker {

// ---- records --------------------------------------------------------------------------

std::string ScriptFullName(std::string_view pkg, std::string_view name) {
  std::string out(pkg);
  std::replace(out.begin(), out.end(), '/', '.');
  out += '.';
  out += name;
  return out;
}

std::string Func::FullName() const {
  // The two forms differ in their separators: a method Hit of Boss in game/enemies is
  // "game.enemies.Boss.Hit", while a package function Hit there is "game/enemies.Hit", with the
  // slash kept.
  return (Script != nullptr ? Script->FullName : Pkg) + "." + Name;
}

ScriptField* ScriptType::Field(std::string_view name) const {
  for (ScriptField* f : Fields)
    if (f->Name == name) return f;
  return nullptr;
}

ScriptSignal* ScriptType::Signal(std::string_view name) const {
  for (ScriptSignal* s : Signals)
    if (s->Name == name) return s;
  return nullptr;
}

bool ScriptType::IsEvent(const Func* f) const {
  return std::find(Events.begin(), Events.end(), f) != Events.end();
}

bool ScriptType::IsLifecycle(const Func* f) const {
  // Needed because an undeclared lifecycle method is a null pointer: without this test, null would
  // compare equal to an unset Ready or Update and count as a lifecycle method.
  if (f == nullptr) return false;
  return f == Ready || f == FixedUpdate || f == Update || f == Reloaded || IsEvent(f);
}

bool Analysis::HasErrors() const { return diag::HasErrors(Diagnostics); }

types::Type* Analysis::TypeOf(const ast::Expr* e) const {
  auto it = Types.find(e);
  return it == Types.end() ? types::Invalid : it->second.Type;
}

ScriptType* Analysis::ScriptByName(std::string_view fullName) const {
  auto it = scripts_.find(fullName);
  return it == scripts_.end() ? nullptr : it->second;
}

// ---- Check ----------------------------------------------------------------------------

std::unique_ptr<Analysis> Check(const source::Manager& sources, resolver::PackageFiles& files,
                                const abi::Surface* host, std::string_view /*module*/) {
  // The order matters. Symbols and Universe must be in place before the Checker is built, since it
  // binds references to both, and reserveMaps walks the packages in Symbols. Sorting comes last so
  // that it covers the diagnostics of the resolver and of the checker together.
  auto a = std::make_unique<Analysis>();
  if (host == nullptr) {
    // The analysis owns the empty table because Surface keeps pointing at it after this function
    // returns.
    a->emptyHost_ = abi::NewTable();
    host = a->emptyHost_.get();
  }
  auto res = resolver::Resolve(sources, files, host);
  a->Universe = types::NewInterner();
  a->Symbols = std::move(res.Table);
  a->Order = a->Symbols.Order;
  a->Surface = host;
  a->Diagnostics = std::move(res.Diags);
  detail::reserveMaps(*a);
  detail::Checker(*a, host).run();
  diag::Sort(a->Diagnostics);
  return a;
}

}  // namespace vorn::script::checker

namespace vorn::script::checker::detail {

// Sizes the node maps once from a count of the nodes they may hold, so that filling
// them never rehashes: rehashing node maps of this size costs as much as filling them.
void reserveMaps(Analysis& a) {
  // One walk over every syntax tree gathers all the counts. Defs gets an estimate of a quarter of
  // the identifiers, while Uses gets room for all: 400 identifiers reserve 100 and 400 entries.
  size_t exprs = 0, idents = 0, selectors = 0, calls = 0;
  for (const auto& [path, p] : a.Symbols.Packages) {
    for (const auto& f : p->Files) {
      ast::Inspect(f.get(), [&](ast::Node* n) {
        switch (n->Tag()) {
          case ast::NodeTag::Ident: ++idents; break;
          case ast::NodeTag::SelectorExpr: ++selectors; break;
          case ast::NodeTag::CallExpr: ++calls; break;
          default: break;
        }
        // Counted apart from the switch because one node can belong to both tallies; a call adds
        // to calls and to exprs.
        if (ast::IsExprTag(n->Tag())) ++exprs;
        return true;
      });
    }
  }
  a.Types.reserve(exprs);
  a.Uses.reserve(idents);
  a.Defs.reserve(idents / 4);
  a.Selections.reserve(selectors);
  a.Calls.reserve(calls);
  a.References.reserve(idents);
}

// Strips any number of nested parentheses, so ((x)) gives x. An expression without them comes back
// as it is.
ast::Expr* unparen(ast::Expr* e) {
  while (auto* p = ast::As<ast::ParenExpr>(e)) e = p->X;
  return e;
}

Checker::Checker(Analysis& a, const abi::Surface* host)
    : a_(a), host_(host), table_(a.Symbols), universe_(*a.Universe) {}

// The depth is raised before it is compared, so level kMaxDepth is still accepted and the next one
// is reported. Code that holds a guard has to test ok before it descends further.
Checker::DepthGuard::DepthGuard(Checker& ch, source::Span sp) : c(ch), ok(++ch.depth_ <= kMaxDepth) {
  if (!ok) c.errorf("VNS1109", sp, "nesting is deeper than %d levels", kMaxDepth);
}

// All packages are collected before the first body is checked, so a body can refer to declarations
// from any of them. Unused imports are judged last, when every use has been marked.
void Checker::run() {
  for (const auto& path : a_.Order) collect(path);
  for (const auto& path : a_.Order) bodies(path);
  unusedImports();
}

// A definition does not set Used, which is why a variable that is declared and never read can be
// told apart later. A missing identifier is ignored.
void Checker::def(ast::Ident* id, resolver::Object* o) {
  if (id == nullptr) return;
  a_.Defs[id] = o;
  a_.References.push_back(Reference{id, o, true});
}

// Sets the flag that the unused variable and unused import warnings read. Code that resolves a
// name without coming through here leaves it looking unused.
void Checker::use(ast::Ident* id, resolver::Object* o) {
  o->Used = true;
  a_.Uses[id] = o;
  a_.References.push_back(Reference{id, o, false});
}

// Makes path the current package in st_. The record is created on the first visit and found again
// on later ones, so what was gathered earlier is kept. The path must exist in the resolver table,
// since at throws otherwise.
void Checker::enter(const std::string& path) {
  st_.rp = table_.Packages.at(path).get();
  auto& slot = a_.Packages[path];
  if (!slot) {
    slot = std::make_unique<Package>();
    slot->Path = path;
    slot->Res = st_.rp;
    slot->Imports = st_.rp->Deps;
  }
  st_.pkg = slot.get();
}

resolver::Object* Checker::declObj(const ast::Ident* name, const ast::Decl* d) const {
  if (name == nullptr) return nullptr;
  resolver::Object* o = st_.rp->Scope->LookupLocal(name->Name);
  // When a name is declared twice, the scope holds one object, tied to one declaration. Comparing
  // Decl gives null for the other, so it is not mistaken for the object that owns the name.
  return o != nullptr && o->Decl == d ? o : nullptr;
}

// The analysis keeps the object alive, so the raw pointer can be stored in maps and records for as
// long as the analysis exists. Pkg stays empty when no package has been entered.
resolver::Object* Checker::newObject(resolver::ObjKind kind, std::string_view name, ast::Ident* ident,
                                     ast::Node* decl, types::Type* type) {
  auto o = std::make_shared<resolver::Object>();
  o->Kind = kind;
  o->Name = name;
  o->Pkg = st_.rp != nullptr ? st_.rp->Path : std::string();
  o->Ident = ident;
  o->Decl = decl;
  o->Type = type;
  resolver::Object* raw = o.get();
  a_.objectOwn_.push_back(std::move(o));
  return raw;
}

resolver::Object* Checker::insertInto(resolver::Scope& s, resolver::Object* o) {
  // The analysis owns the object; the scope holds it without owning it.
  return s.Insert(std::shared_ptr<resolver::Object>(std::shared_ptr<void>(), o));
}

void Checker::bodies(const std::string& path) {
  // Packages on an import cycle are collected, but their function bodies are not checked.
  if (table_.Packages.at(path)->Cyclic) return;
  enter(path);
  decls([&](ast::Decl* d) {
    if (auto* sd = ast::As<ast::ScriptDecl>(d)) {
      if (auto* s = dataOf<ScriptType>(declObj(sd->Name, sd))) {
        // Goes over all methods, redeclared ones included, so errors in a duplicate's body are
        // reported too. A redeclared script or package function gets null from declObj and its
        // body is skipped.
        for (Func* f : s->Funcs) body(f, s->scope_);
      }
    } else if (auto* fd = ast::As<ast::FuncDecl>(d)) {
      if (auto* f = dataOf<Func>(declObj(fd->Name, fd))) body(f, st_.scope);
    }
  });
}

// Checks one function with a fresh scope under the script or file scope. The loop and break
// counters live in the shared state and are reset so that nothing carries over from the previous
// function.
void Checker::body(Func* f, const resolver::ScopePtr& parent) {
  st_.fn = f;
  st_.scope = resolver::NewScope(parent);
  st_.loops = 0;
  st_.breaks = 0;
  for (resolver::Object* p : f->Params) {
    // A parameter named "_" is not entered in the scope, so the body cannot refer to it through
    // this scope and several may share the name.
    if (p->Name != "_") insertInto(*st_.scope, p);
  }
  if (ast::BlockStmt* b = f->Decl->Body) {
    stmts(b->Stmts);
    // A result type that failed to resolve is left out, since its own error has already made the
    // function wrong.
    if (f->Result != types::Void && f->Result != types::Invalid && !terminating(b->Stmts)) {
      source::Span sp = b->Sp;
      // Narrows the span to the last position of the block, so the error points at its end: a
      // block from 10 to 50 is reported at 49 to 50. An empty span is left alone.
      if (sp.Start < sp.End) sp.Start = sp.End - 1;
      errorf("VNS2013", sp, "missing return at the end of %s", f->Name);
    }
  }
  // Runs after the statements, when the uses are known. Locals also holds the parameters; the kind
  // test keeps them out, so an unused parameter gives no warning.
  for (resolver::Object* o : f->Locals) {
    if (o->Kind == resolver::ObjVar && !o->Used) warnf("VNS2031", o->Span(), "%s declared and not used", o->Name);
  }
  st_.fn = nullptr;
}

void Checker::unusedImports() {
  for (const auto& path : a_.Order) {
    const resolver::Package& rp = *table_.Packages.at(path);
    for (const auto& file : rp.Files) {
      auto it = rp.FileScopes.find(file.get());
      // A file for which the resolver made no scope has no import objects to look at.
      if (it == rp.FileScopes.end()) continue;
      for (const auto& o : it->second->Objects()) {
        // An import without a target is passed over, so the warning is limited to imports that
        // name a package.
        if (o->Kind == resolver::ObjImport && !o->Used && !o->Target.empty())
          warnf("VNS4008", o->Span(), "%q imported and not used", o->Target);
      }
    }
  }
}

}  // namespace vorn::script::checker::detail
