/*
 * Checks how Resolve turns a map of package paths to syntax trees into scopes, import edges, a
 * dependency order and diagnostics. Most tests describe files through a builder that grows a
 * source text and a list of tree-building steps in parallel; building registers the text, runs the
 * steps and yields the tree. The fixture gathers these trees per package path, resolves them once
 * and renders diagnostics as short strings for comparison. Files must be added before resolving,
 * because the result is a snapshot of that call. The last test goes through the real parser
 * instead and compares the full printed report.
 */
#include "vorn/script/resolver/resolver.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vorn/script/ast/arena.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::resolver {
namespace {

// Builds a syntax tree line by line together with a source text of the same shape, so
// that every node has a real span: tests locate diagnostics by path and line.
class FileBuilder {
 public:
  FileBuilder(source::Manager& m, std::string path) : m_(m), path_(std::move(path)) {}
  // The recorded steps refer to this builder: it must not move.
  FileBuilder(const FileBuilder&) = delete;
  FileBuilder& operator=(const FileBuilder&) = delete;

  // A file built without this call never has its Package field set by the builder, which is how
  // the tests model a missing clause.
  FileBuilder& Package(std::string name) {
    ident("package ", name, [](ast::File& f, ast::Ident* id) { f.Package = id; });
    return *this;
  }
  FileBuilder& Import(std::string path) {
    size_t start = text_.size();
    text_ += "import \"" + path + "\"\n";
    // The end offset leaves out the newline. Import("b") as the first line gives the text import
    // "b" with span 0 to 10, while the text itself is 11 characters long.
    size_t end = text_.size() - 1;
    // Only offsets are recorded here. The node is made in Build, because its span needs the file
    // ID that the source manager hands out there.
    steps_.push_back([this, path, start, end](ast::File&) {
      auto* imp = arena_->New<ast::Import>();
      imp->Sp = span(start, end);
      imp->Path = arena_->Str(path);
      imports_.push_back(imp);
    });
    return *this;
  }
  FileBuilder& Const(std::string name) { return decl<ast::ConstDecl>("const ", name, " = 1"); }
  FileBuilder& Struct(std::string name) { return decl<ast::StructDecl>("struct ", name, " {}"); }
  FileBuilder& Func(std::string name) { return decl<ast::FuncDecl>("func ", name, "() {}"); }
  FileBuilder& Script(std::string name) { return decl<ast::ScriptDecl>("script ", name, " {}"); }
  // A declaration without a name, standing for text the parser could not read; its span covers
  // just the three characters.
  FileBuilder& Bad() {
    size_t start = text_.size();
    text_ += "@@@\n";
    steps_.push_back([this, start](ast::File&) {
      auto* d = arena_->New<ast::BadDecl>();
      d->Sp = span(start, start + 3);
      decls_.push_back(d);
    });
    return *this;
  }
  // An enumeration with one member per line.
  FileBuilder& Enum(std::string name, std::vector<std::string> members) {
    size_t start = text_.size();
    text_ += "enum ";
    size_t nameAt = text_.size();
    text_ += name + " {\n";
    std::vector<size_t> at;
    for (const auto& mem : members) {
      text_ += "  ";
      at.push_back(text_.size());
      text_ += mem + "\n";
    }
    text_ += "}\n";
    size_t end = text_.size() - 1;
    // The name, members and offsets are captured by value since the step runs after this method
    // has returned.
    steps_.push_back([=, this](ast::File&) {
      auto* e = arena_->New<ast::EnumDecl>();
      e->Sp = span(start, end);
      e->Name = newIdent(name, nameAt);
      std::vector<ast::Ident*> ms;
      for (size_t i = 0; i < members.size(); ++i) ms.push_back(newIdent(members[i], at[i]));
      e->Members = arena_->List<ast::Ident>(std::span<ast::Ident* const>(ms));
      decls_.push_back(e);
    });
    return *this;
  }

  // Call it once per builder: a second call would replay the steps and append the same imports and
  // declarations to the lists again.
  std::shared_ptr<ast::File> Build() {
    // Must come before the steps run, as span() stamps id_ into each node.
    id_ = m_.Add(path_, text_);
    auto file = arena_->New<ast::File>();
    file->ID = id_;
    file->Sp = span(0, text_.size());
    for (auto& s : steps_) s(*file);
    // Imports and declarations go into separate lists in call order; how the two were interleaved
    // survives only in the spans.
    file->Imports = arena_->List<ast::Import>(std::span<ast::Import* const>(imports_));
    file->Decls = arena_->List<ast::Decl>(std::span<ast::Decl* const>(decls_));
    return std::shared_ptr<ast::File>(arena_, file);  // the file keeps its arena alive
  }

 private:
  // Offsets are half-open, with the end one past the last character, and are narrowed to 32 bits.
  source::Span span(size_t start, size_t end) const {
    return source::Span{id_, static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
  }
  ast::Ident* newIdent(const std::string& name, size_t at) {
    auto* id = arena_->New<ast::Ident>();
    id->Name = arena_->Str(name);
    id->Sp = span(at, at + name.size());
    return id;
  }
  // Writes the line now and defers the node: put receives the finished identifier at build time
  // and decides where in the file it is stored.
  void ident(const std::string& lead, const std::string& name, std::function<void(ast::File&, ast::Ident*)> put) {
    text_ += lead;
    size_t at = text_.size();
    text_ += name + "\n";
    steps_.push_back([=, this](ast::File& f) { put(f, newIdent(name, at)); });
  }
  // Shared by the one-line declarations; D needs a Name and a Sp. After Package("game"), which
  // takes 13 characters, Const("Speed") has its span at 13 to 28 and its name at 19 to 24.
  template <class D>
  FileBuilder& decl(const std::string& lead, const std::string& name, const std::string& tail) {
    size_t start = text_.size();
    text_ += lead;
    size_t at = text_.size();
    text_ += name + tail + "\n";
    size_t end = text_.size() - 1;
    steps_.push_back([=, this](ast::File&) {
      auto* d = arena_->New<D>();
      d->Sp = span(start, end);
      d->Name = newIdent(name, at);
      decls_.push_back(d);
    });
    return *this;
  }

  // Held by reference, so the manager must outlive the builder.
  source::Manager& m_;
  std::string path_;
  std::string text_;
  // Holds a real ID only once Build has added the text.
  source::FileID id_ = 0;
  // Shared with the file that Build returns, so the nodes outlive the builder, which is often a
  // temporary.
  std::shared_ptr<ast::Arena> arena_ = std::make_shared<ast::Arena>();
  std::vector<std::function<void(ast::File&)>> steps_;
  std::vector<ast::Import*> imports_;
  std::vector<ast::Decl*> decls_;
};

// GoogleTest makes a new fixture object for each test, so source files and packages do not leak
// from one test to the next.
struct Fixture : ::testing::Test {
  source::Manager m;
  PackageFiles pkgs;
  Result res;

  // The builder can be neither copied nor moved; returning it this way works because the temporary
  // is constructed directly in the caller's place.
  FileBuilder file(std::string path) { return FileBuilder(m, std::move(path)); }
  // Chained calls end in an lvalue reference to a temporary that lives until the end of the full
  // expression, long enough for Build to run here.
  void add(const std::string& pkg, FileBuilder& b) { pkgs[pkg].push_back(b.Build()); }
  // Takes a builder straight from file() with no chained call, as for a file with no content.
  void add(const std::string& pkg, FileBuilder&& b) { add(pkg, b); }
  void resolve(const abi::Surface* s = nullptr) { res = Resolve(m, pkgs, s); }

  // "path:line" of a span.
  std::string at(source::Span sp) const {
    // A package without files has nothing to point at, so its report carries an invalid span.
    if (!sp.Valid()) return "-";
    return m.Path(sp.File) + ":" + std::to_string(m.LineCol(sp.File, sp.Start).first);
  }
  // Each diagnostic as "code at: message", notes as " [at: message]".
  std::vector<std::string> diags() const {
    std::vector<std::string> out;
    for (const auto& d : res.Diags) {
      // A non-fatal check is required here, since the ASSERT forms cannot be used in a function
      // that returns a value.
      EXPECT_EQ(d.Severity, diag::Severity::Error);
      std::string s = d.Code + " " + at(d.Primary) + ": " + d.Message;
      for (const auto& n : d.Notes) s += " [" + at(n.Span) + ": " + n.Message + "]";
      out.push_back(s);
    }
    return out;
  }
  // Throws when the path is absent, so a missing package ends the test instead of reading a null
  // pointer.
  Package& pkg(const std::string& path) { return *res.Table.Packages.at(path); }
  // The index counts files in resolved order, sorted by source path, not in the order of the add
  // calls. The lookup continues into the package scope and the universe when the file scope lacks
  // the name.
  Object* inFile(const std::string& path, size_t file, std::string_view name) {
    Package& p = pkg(path);
    return p.FileScopes.at(p.Files.at(file).get())->Lookup(name);
  }
};

using Strings = std::vector<std::string>;

TEST_F(Fixture, NoPackages) {
  // An empty input still has to produce a universe scope.
  resolve();
  ASSERT_TRUE(res.Table.Universe);
  EXPECT_TRUE(res.Table.Packages.empty());
  EXPECT_TRUE(res.Table.Order.empty());
  EXPECT_TRUE(res.Diags.empty());
}

TEST_F(Fixture, UniverseContents) {
  auto u = Universe();
  const auto& objs = u->Objects();
  // The position of the entries is part of the check: indexes 0 to 13 are plain types and 14 to 19
  // are the six names listed below.
  ASSERT_EQ(objs.size(), 20u);
  Strings tail;
  for (size_t i = 14; i < objs.size(); ++i) tail.push_back(objs[i]->Name);
  EXPECT_EQ(tail, (Strings{"AssetRef", "TableRef", "ComponentRef", "ScriptRef", "len", "append"}));
  for (size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(objs[i]->Kind, ObjType);
    ASSERT_NE(objs[i]->Type, nullptr);
    EXPECT_EQ(objs[i]->Type->Name, objs[i]->Name);
    EXPECT_TRUE(objs[i]->Pkg.empty());
  }
  // Compares identity, not just the name: the scope must hold the shared type object itself.
  EXPECT_EQ(u->Lookup("int")->Type, types::Int);
  EXPECT_EQ(u->Lookup("Transform3D")->Type, types::Transform3D);
  EXPECT_EQ(u->Lookup("ScriptRef")->Kind, ObjGeneric);
  EXPECT_EQ(u->Lookup("append")->Kind, ObjBuiltin);
  EXPECT_EQ(u->Lookup("Curve"), nullptr);
  EXPECT_EQ(u->Parent, nullptr);
  EXPECT_NE(Universe(), u);  // a new one each call
}

TEST_F(Fixture, ScopesInsertAndLookup) {
  auto outer = NewScope(nullptr);
  auto inner = NewScope(outer);
  // These objects have no declaration or identifier behind them, which is why the span check at
  // the end expects an invalid one.
  auto mk = [](std::string n, ObjKind k) {
    auto o = std::make_shared<Object>();
    o->Name = std::move(n);
    o->Kind = k;
    return o;
  };
  auto a = mk("a", ObjConst);
  EXPECT_EQ(outer->Insert(a), nullptr);
  // Insert returns null on success and the object already present on a clash, leaving the scope
  // unchanged.
  EXPECT_EQ(outer->Insert(mk("a", ObjFunc)), a.get());  // the first stays
  EXPECT_EQ(outer->Objects().size(), 1u);
  EXPECT_EQ(inner->Lookup("a"), a.get());
  EXPECT_EQ(inner->LookupLocal("a"), nullptr);
  auto shadow = mk("a", ObjVar);
  // Only the scope's own names can clash, so an inner scope may reuse a name from its parent and
  // hide it.
  EXPECT_EQ(inner->Insert(shadow), nullptr);
  EXPECT_EQ(inner->Lookup("a"), shadow.get());
  // The kind is the same in both checks; the case of the first letter alone decides.
  EXPECT_TRUE(mk("Abc", ObjConst)->Exported());
  EXPECT_FALSE(mk("abc", ObjConst)->Exported());
  EXPECT_FALSE(a->Span().Valid());
}

TEST_F(Fixture, DeclaresTopLevelNamesAcrossFiles) {
  // Given out of order: files are taken by source path.
  add("game", file("scripts/main.vns").Package("game").Const("Speed").Func("helper").Bad());
  add("game", file("scripts/a.vns")
                  .Package("game")
                  .Struct("Item")
                  .Enum("Mood", {"Calm", "Angry", "Calm"})
                  .Script("Player")
                  .Const("_")
                  .Func("_"));
  resolve();
  // The single report also shows what stays silent: the unreadable declaration, and two
  // declarations named _ in the same package.
  EXPECT_EQ(diags(), (Strings{"VNS4006 scripts/a.vns:6: enum member Calm is declared twice"}));

  Package& p = pkg("game");
  EXPECT_EQ(p.Name, "game");
  ASSERT_EQ(p.Files.size(), 2u);
  EXPECT_EQ(m.Path(p.Files[0]->ID), "scripts/a.vns");
  EXPECT_EQ(m.Path(pkgs["game"][0]->ID), "scripts/a.vns");  // the caller's list is reordered
  EXPECT_EQ(p.Scope->Parent, res.Table.Universe);

  Strings names;
  for (const auto& o : p.Scope->Objects()) names.push_back(o->Name);
  // Names appear in declaration order with files sorted by path, so those of a.vns precede those
  // of main.vns although main.vns was added first.
  EXPECT_EQ(names, (Strings{"Item", "Mood", "Player", "Speed", "helper"}));

  Object* item = p.Scope->LookupLocal("Item");
  EXPECT_EQ(item->Kind, ObjType);
  EXPECT_EQ(item->Pkg, "game");
  EXPECT_EQ(item->File, p.Files[0].get());
  EXPECT_EQ(item->Ident->Name, "Item");
  EXPECT_EQ(item->Decl->Tag(), ast::NodeTag::StructDecl);
  ASSERT_NE(item->Type, nullptr);
  EXPECT_EQ(item->Type->Kind, types::Kind::Struct);
  EXPECT_EQ(item->Type->Name, "game.Item");
  EXPECT_EQ(item->Type->slots, -1);  // laid out by the checker

  Object* mood = p.Scope->LookupLocal("Mood");
  ASSERT_NE(mood->Type, nullptr);
  // The repeated Calm is dropped from the type, so the member indexes stay dense and Angry keeps
  // index 1.
  EXPECT_EQ(mood->Type->Members, (Strings{"Calm", "Angry"}));
  EXPECT_EQ(mood->Type->Member("Angry"), 1);

  EXPECT_EQ(p.Scope->LookupLocal("Player")->Kind, ObjScript);
  EXPECT_EQ(p.Scope->LookupLocal("Speed")->Kind, ObjConst);
  // A constant gets no type at this stage, unlike a struct or an enumeration, whose named type
  // exists right away.
  EXPECT_EQ(p.Scope->LookupLocal("Speed")->Type, nullptr);
  EXPECT_EQ(p.Scope->LookupLocal("helper")->Kind, ObjFunc);
  EXPECT_EQ(p.Scope->LookupLocal("_"), nullptr);
  // The file scope sees the package scope and the universe through its parents.
  EXPECT_EQ(inFile("game", 1, "Item"), item);
  // Found two levels up: file scope, package scope, then universe.
  EXPECT_EQ(inFile("game", 1, "float")->Type, types::Float);
}

TEST_F(Fixture, Redeclarations) {
  add("game", file("scripts/a.vns").Package("game").Const("Speed").Func("Speed"));
  add("game", file("scripts/b.vns").Package("game").Struct("Speed"));
  resolve();
  EXPECT_EQ(diags(), (Strings{
                         "VNS4006 scripts/a.vns:3: Speed redeclared in package game "
                         "[scripts/a.vns:2: previous declaration]",
                         "VNS4006 scripts/b.vns:2: Speed redeclared in package game "
                         "[scripts/a.vns:2: previous declaration]",
                     }));
  EXPECT_EQ(pkg("game").Scope->LookupLocal("Speed")->Kind, ObjConst);
}

TEST_F(Fixture, PackageNames) {
  add("game/enemies", file("scripts/enemies/a.vns").Package("enemies"));
  add("game/enemies", file("scripts/enemies/b.vns").Package("foes"));
  add("game/items", file("scripts/items/a.vns").Package("stuff"));
  add("game/items", file("scripts/items/b.vns"));  // no clause
  add("tools", file("scripts/tools/a.vns"));       // no clause anywhere: no name, no report
  resolve();
  // The first clause found sets the name for the package. Other files are compared with it, and it
  // is compared with the last segment of the path. A file without a clause causes no report.
  EXPECT_EQ(diags(), (Strings{
                         "VNS4001 scripts/enemies/b.vns:1: package foes, expected enemies like the "
                         "other files in game/enemies",
                         "VNS4001 scripts/items/a.vns:1: package stuff must be named items after its directory",
                     }));
  EXPECT_EQ(pkg("game/enemies").Name, "enemies");
  EXPECT_EQ(pkg("tools").Name, "");
}

// Covers the case where the file that carries the report is not the one that supplied the name.
TEST_F(Fixture, DirectoryNameReportedAtFirstFileWithoutClause) {
  add("game", file("scripts/a.vns").Const("X"));
  add("game", file("scripts/b.vns").Package("other"));
  resolve();
  // The name comes from the second file; the report sits on the first file's span.
  EXPECT_EQ(diags(), (Strings{"VNS4001 scripts/a.vns:1: package other must be named game after its directory"}));
}

TEST_F(Fixture, ReservedAndModulePaths) {
  abi::Table host;
  ASSERT_TRUE(host.AddModule("physics"));
  ASSERT_TRUE(host.AddModule("vorn/audio"));
  host.Freeze();
  add("vorn/x", file("scripts/vorn/x/a.vns").Package("x"));
  // Reservation works on whole path segments: vornish merely begins with the same letters and is
  // accepted.
  add("vornish", file("scripts/vornish/a.vns").Package("vornish"));
  add("vorn", file("scripts/vorn/a.vns").Package("vorn"));
  add("physics", file("scripts/physics/a.vns").Package("physics").Const("G"));
  add("game", file("scripts/game/a.vns")
                  .Package("game")
                  .Import("physics")
                  .Import("vorn/audio")
                  .Import("vorn/missing"));
  resolve(&host);
  // The reports on package paths come first, in path order, and the failed import comes after
  // them, although game sorts before physics.
  EXPECT_EQ(diags(), (Strings{
                         "VNS4010 scripts/physics/a.vns:1: physics is both a script directory under "
                         "scripts/ and an engine or native module; rename the script directory",
                         "VNS4009 scripts/vorn/a.vns:1: package path vorn is reserved for the engine",
                         "VNS4009 scripts/vorn/x/a.vns:1: package path vorn/x is reserved for the engine",
                         "VNS4002 scripts/game/a.vns:4: cannot find package \"vorn/missing\"",
                     }));
  // A script package wins over a module of the same path.
  Object* phys = inFile("game", 0, "physics");
  EXPECT_EQ(phys->Kind, ObjImport);
  EXPECT_EQ(phys->Target, "physics");
  EXPECT_FALSE(phys->Host);
  EXPECT_FALSE(phys->Used);
  // The builder's import has no alias, so no identifier exists for the object; its name comes from
  // the last segment of the path.
  EXPECT_EQ(phys->Ident, nullptr);
  EXPECT_EQ(phys->Decl->Tag(), ast::NodeTag::Import);
  // A host module is no dependency, since there is no script package to order; vorn/audio is
  // therefore absent.
  EXPECT_EQ(pkg("game").Deps, (Strings{"physics"}));

  Object* audio = inFile("game", 0, "audio");
  EXPECT_EQ(audio->Target, "vorn/audio");
  EXPECT_TRUE(audio->Host);
  EXPECT_FALSE(audio->Used);

  // A failed import still declares its name, with an empty target and already marked as used, so
  // later lookups of the name find something.
  Object* missing = inFile("game", 0, "missing");
  EXPECT_TRUE(missing->Target.empty());
  EXPECT_TRUE(missing->Used);
  // Packages with a reported path are kept and ordered like the rest. Here game has to wait for
  // physics, and the others follow by path.
  EXPECT_EQ(res.Table.Order, (Strings{"physics", "game", "vorn", "vorn/x", "vornish"}));
}

TEST_F(Fixture, ImportClashes) {
  add("game", file("scripts/game/a.vns")
                  .Package("game")
                  .Import("game/util")
                  .Import("tools/util")
                  .Import("menu")
                  .Import("\t\"odd\"")
                  .Const("menu"));
  add("game", file("scripts/game/b.vns").Package("game").Import("menu"));
  add("game/util", file("scripts/game/util/a.vns").Package("util"));
  add("tools/util", file("scripts/tools/util/a.vns").Package("util"));
  add("menu", file("scripts/menu/a.vns").Package("menu"));
  resolve();
  EXPECT_EQ(diags(), (Strings{
                         "VNS4003 scripts/game/a.vns:3: util is imported twice [scripts/game/a.vns:2: previous import]",
                         "VNS4007 scripts/game/a.vns:4: menu is both an import and a declaration in game "
                         "[scripts/game/a.vns:6: declared here]",
                         "VNS4002 scripts/game/a.vns:5: cannot find package \"\\t\\\"odd\\\"\"",
                         "VNS4007 scripts/game/b.vns:2: menu is both an import and a declaration in game "
                         "[scripts/game/a.vns:6: declared here]",
                     }));
  // The first import of a name stays; the second still counts as a dependency.
  EXPECT_EQ(inFile("game", 0, "util")->Target, "game/util");
  // Sorted by path and free of duplicates, even though both files import menu.
  EXPECT_EQ(pkg("game").Deps, (Strings{"game/util", "menu", "tools/util"}));
  // Inside each file the import hides the declaration.
  EXPECT_EQ(inFile("game", 0, "menu")->Kind, ObjImport);
  // The declaration is in a.vns, yet the import in b.vns hides it there too, because a file scope
  // is searched before the package scope.
  EXPECT_EQ(inFile("game", 1, "menu")->Kind, ObjImport);
  EXPECT_EQ(pkg("game").Scope->LookupLocal("menu")->Kind, ObjConst);
}

TEST_F(Fixture, SelfImport) {
  add("game", file("scripts/a.vns").Package("game").Import("game"));
  resolve();
  EXPECT_EQ(diags(), (Strings{"VNS4004 scripts/a.vns:2: package game imports itself"}));
  // The edge to itself is left out, so the package is neither cyclic nor reported a second time as
  // a cycle.
  EXPECT_TRUE(pkg("game").Deps.empty());
  EXPECT_FALSE(pkg("game").Cyclic);
  Object* self = inFile("game", 0, "game");
  EXPECT_TRUE(self->Used);
  EXPECT_TRUE(self->Target.empty());
  EXPECT_EQ(res.Table.Order, (Strings{"game"}));
}

TEST_F(Fixture, TwoPackageCycle) {
  add("a", file("scripts/a/x.vns").Package("a").Import("b"));
  add("b", file("scripts/b/x.vns").Package("b").Import("c").Import("a"));
  add("c", file("scripts/c/x.vns").Package("c"));
  resolve();
  EXPECT_EQ(diags(), (Strings{"VNS4005 scripts/b/x.vns:3: import cycle: a \u2192 b \u2192 a"}));
  EXPECT_TRUE(pkg("a").Cyclic);
  EXPECT_TRUE(pkg("b").Cyclic);
  EXPECT_FALSE(pkg("c").Cyclic);
  // The closing edge is ignored for ordering, which leaves c before b and b before a.
  EXPECT_EQ(res.Table.Order, (Strings{"c", "b", "a"}));
}

TEST_F(Fixture, OverlappingCyclesReportEachClosingEdge) {
  // a → b → c → a, and c → b.
  add("a", file("scripts/a/x.vns").Package("a").Import("b"));
  add("b", file("scripts/b/x.vns").Package("b").Import("c"));
  add("c", file("scripts/c/x.vns").Package("c").Import("b").Import("a"));
  add("d", file("scripts/d/x.vns").Package("d").Import("a"));
  resolve();
  EXPECT_EQ(diags(), (Strings{
                         "VNS4005 scripts/c/x.vns:3: import cycle: a \u2192 b \u2192 c \u2192 a",
                         "VNS4005 scripts/c/x.vns:2: import cycle: b \u2192 c \u2192 b",
                     }));
  for (const char* p : {"a", "b", "c"}) EXPECT_TRUE(pkg(p).Cyclic) << p;
  // Importing a member of a cycle does not make the importer part of it.
  EXPECT_FALSE(pkg("d").Cyclic);
  EXPECT_EQ(res.Table.Order, (Strings{"c", "b", "a", "d"}));
}

TEST_F(Fixture, OrderPutsDependenciesFirst) {
  add("app", file("scripts/app/x.vns").Package("app").Import("lib/z").Import("lib/a"));
  add("lib/a", file("scripts/lib/a/x.vns").Package("a").Import("lib/core"));
  add("lib/z", file("scripts/lib/z/x.vns").Package("z").Import("lib/core"));
  add("lib/core", file("scripts/lib/core/x.vns").Package("core"));
  add("aaa", file("scripts/aaa/x.vns").Package("aaa"));
  resolve();
  // The streamed text is evaluated only if the check fails, so indexing an empty list is not a
  // problem.
  EXPECT_TRUE(res.Diags.empty()) << diags()[0];
  EXPECT_EQ(pkg("app").Deps, (Strings{"lib/a", "lib/z"}));
  // Neither import order nor add order matters: lib/a comes before lib/z although app imports z
  // first, and lib/core is listed once, ahead of both.
  EXPECT_EQ(res.Table.Order, (Strings{"aaa", "lib/core", "lib/a", "lib/z", "app"}));
}

TEST_F(Fixture, LongImportChainDoesNotRecurse) {
  // A chain from p0 to p19999. One nested call per package would go 20000 levels deep from p0, so
  // the walk has to keep its own stack.
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    std::string path = "p" + std::to_string(i);
    auto b = file("scripts/" + path + "/x.vns");
    // The last package imports nothing, which ends the chain and makes it the first in the order.
    if (i + 1 < n) b.Import("p" + std::to_string(i + 1));
    add(path, b);
  }
  resolve();
  EXPECT_TRUE(res.Diags.empty());
  ASSERT_EQ(res.Table.Order.size(), size_t(n));
  EXPECT_EQ(res.Table.Order.front(), "p" + std::to_string(n - 1));
  EXPECT_EQ(res.Table.Order.back(), "p0");
}

TEST_F(Fixture, PackageWithoutFiles) {
  // Indexing creates the entry with an empty file list.
  pkgs["empty"];
  abi::Table host;
  ASSERT_TRUE(host.AddModule("empty"));
  resolve(&host);  // an open table is a surface too
  EXPECT_EQ(diags(), (Strings{
                         "VNS4010 -: empty is both a script directory under scripts/ and an engine or "
                         "native module; rename the script directory",
                     }));
  EXPECT_EQ(res.Table.Order, (Strings{"empty"}));
}

TEST(ResolveParsed, SourcesThroughTheParser) {
  source::Manager m;
  PackageFiles pkgs;
  // Returns nothing because ASSERT_TRUE needs a void function; a failure there leaves only this
  // lambda, not the test. The caller supplies the package path, which is not derived from the
  // source.
  auto parse = [&](const std::string& pkg, std::string path, std::string src) {
    auto r = parser::ParseSource(m, std::move(path), std::move(src));
    ASSERT_TRUE(r.Diags.empty()) << r.Diags[0].Message;
    pkgs[pkg].push_back(r.File);
  };
  parse("game", "scripts/player.vns",
        "package game\n"
        "\n"
        "import \"game/util\"\n"
        "import \"vorn/physics\"\n"
        "\n"
        "script Player {\n"
        "\tvar speed float = 2\n"
        "}\n");
  parse("game", "scripts/consts.vns",
        "package game\n"
        "import \"game/util\"\n"
        "const Player = 1\n"
        "type Pair struct { A int }\n");
  parse("game/util", "scripts/util/util.vns",
        "package util\n"
        "import \"game\"\n"
        "enum Dir {\n\tUp\n\tDown\n\tUp\n}\n");
  abi::Table host;
  ASSERT_TRUE(host.AddModule("vorn/physics"));
  host.Freeze();

  Result res = Resolve(m, pkgs, &host);
  std::string printed;
  for (const auto& d : res.Diags) printed += diag::Format(&m, d);
  // Declaration problems of both packages come before the import cycle. The constant counts as the
  // earlier Player because consts.vns sorts before player.vns, though it was parsed second. A tab
  // counts as one column, so the second Up is at column 2.
  EXPECT_EQ(printed,
            "scripts/player.vns:6:8: error VNS4006: Player redeclared in package game\n"
            "    script Player {\n"
            "           ^~~~~~\n"
            "  scripts/consts.vns:3:7: note: previous declaration\n"
            "    const Player = 1\n"
            "          ^~~~~~\n"
            "scripts/util/util.vns:6:2: error VNS4006: enum member Up is declared twice\n"
            "    \tUp\n"
            "    \t^~\n"
            "scripts/util/util.vns:2:8: error VNS4005: import cycle: game \u2192 game/util \u2192 game\n"
            "    import \"game\"\n"
            "           ^~~~~~\n");
  const Package& game = *res.Table.Packages.at("game");
  EXPECT_EQ(game.Deps, (std::vector<std::string>{"game/util"}));
  EXPECT_EQ(game.Scope->LookupLocal("Pair")->Type->Name, "game.Pair");
  // Index 1 is player.vns, the only file that imports the module.
  const Object* phys = game.FileScopes.at(game.Files[1].get())->Lookup("physics");
  ASSERT_NE(phys, nullptr);
  EXPECT_TRUE(phys->Host);
  EXPECT_EQ(res.Table.Order, (std::vector<std::string>{"game/util", "game"}));
}

}  // namespace
}  // namespace vorn::script::resolver
