// The structural queries: a file's outline, the workspace's symbols, the ranges around a
// selection, the declarations of scripts and fields by name with their usages, and the
// export of documented script symbols for the documentation site.
#include <algorithm>

#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace langsvcsym {

// The lookup goes by the address of the identifier node, not by its text, so two declarations with
// the same name keep separate details. An identifier the analysis has no object for gives an empty
// detail instead of an error.
std::string detailOf(const checker::Analysis& a, const ast::Ident* name) {
  auto it = a.Defs.find(name);
  return it != a.Defs.end() && it->second != nullptr ? describe(*it->second) : std::string();
}

// A declaration without a name node yields nothing, so callers must test the result before using
// it. The symbol carries two spans: the whole declaration, and the name alone, which later code
// uses as the position to report.
std::optional<Symbol> symbolOf(const checker::Analysis& a, const ast::Node* n, ast::Ident* name, SymbolKind k) {
  if (n == nullptr || name == nullptr) return std::nullopt;
  return Symbol{std::string(name->Name), k, detailOf(a, name), n->Span(), name->Sp, {}};
}

// A nameless child is dropped silently and its siblings are still added.
void addChild(Symbol& parent, const checker::Analysis& a, const ast::Node* n, ast::Ident* name, SymbolKind k) {
  if (auto s = symbolOf(a, n, name, k)) parent.Children.push_back(std::move(*s));
}

// Emits a symbol before its children, so a parent precedes its members until the caller sorts. The
// container passed down is just the direct parent's name, unlike the dotted path that ScriptDocs
// builds. The position is where the name starts, not where the declaration starts.
void flatten(SnapRef s, const Symbol& sym, const std::string& container, source::FileID file, const std::string& path,
             std::vector<SymbolRef>& out) {
  auto [line, col] = s.Sources->LineCol(file, sym.Selection.Start);
  out.push_back(SymbolRef{sym.Name, container, sym.Detail, sym.Kind, path, line, col});
  for (const Symbol& c : sym.Children) flatten(s, c, sym.Name, file, path, out);
}

// Former names count as matches, so a lookup by an old name still reaches the declaration that now
// carries another one.
bool named(const std::string& name, const std::vector<std::string>& former, std::string_view want) {
  return name == want || std::find(former.begin(), former.end(), want) != former.end();
}

}  // namespace langsvcsym

// Top-level symbols keep the order of the declarations in the file. A missing tree or analysis
// gives an empty outline, and a declaration without a name is left out together with its members.
std::vector<Symbol> symbolsOf(SnapRef s, ast::File* f) {
  using langsvcsym::addChild;
  std::vector<Symbol> out;
  if (f == nullptr || !s.Analysis) return out;
  const checker::Analysis& a = *s.Analysis;
  for (ast::Decl* d : f->Decls) {
    switch (d->Tag()) {
      case ast::NodeTag::StructDecl: {
        auto* sd = static_cast<ast::StructDecl*>(d);
        auto sym = langsvcsym::symbolOf(a, sd, sd->Name, SymStruct);
        if (!sym) break;
        for (ast::Field* fl : sd->Fields) addChild(*sym, a, fl, fl->Name, SymField);
        out.push_back(std::move(*sym));
        break;
      }
      case ast::NodeTag::EnumDecl: {
        auto* ed = static_cast<ast::EnumDecl*>(d);
        auto sym = langsvcsym::symbolOf(a, ed, ed->Name, SymEnum);
        if (!sym) break;
        // Members are bare identifiers with no declaration node around them, so both spans are the
        // identifier's own and the detail stays empty.
        for (ast::Ident* m : ed->Members)
          if (m != nullptr) sym->Children.push_back(Symbol{std::string(m->Name), SymMember, {}, m->Sp, m->Sp, {}});
        out.push_back(std::move(*sym));
        break;
      }
      case ast::NodeTag::ConstDecl: {
        auto* cd = static_cast<ast::ConstDecl*>(d);
        if (auto sym = langsvcsym::symbolOf(a, cd, cd->Name, SymConst)) out.push_back(std::move(*sym));
        break;
      }
      case ast::NodeTag::FuncDecl: {
        auto* fd = static_cast<ast::FuncDecl*>(d);
        if (auto sym = langsvcsym::symbolOf(a, fd, fd->Name, SymFunc)) out.push_back(std::move(*sym));
        break;
      }
      case ast::NodeTag::ScriptDecl: {
        auto* sd = static_cast<ast::ScriptDecl*>(d);
        auto sym = langsvcsym::symbolOf(a, sd, sd->Name, SymScript);
        if (!sym) break;
        // Children are grouped by kind, signals first, then variables, then functions, whatever
        // their order in the source. A consumer that needs source order has to sort by span.
        for (ast::SignalDecl* g : sd->Signals) addChild(*sym, a, g, g->Name, SymSignal);
        for (ast::ScriptVar* v : sd->Vars) addChild(*sym, a, v, v->Name, SymField);
        for (ast::FuncDecl* fn : sd->Funcs) addChild(*sym, a, fn, fn->Name, SymMethod);
        out.push_back(std::move(*sym));
        break;
      }
      default: break;
    }
  }
  return out;
}

// Takes the snapshot as an argument so that a caller making several queries, as ScriptDocs does,
// gets every answer from the same state.
std::vector<Symbol> Service::SymbolsIn(const Snap& sp, source::FileID file) const {
  if (!sp) return {};
  return symbolsOf(*sp, fileTree(*sp, file));
}

std::vector<Symbol> Service::Symbols(source::FileID file) const { return SymbolsIn(Latest(), file); }

std::vector<SymbolRef> Service::WorkspaceSymbols() const {
  std::vector<SymbolRef> out;
  // Held for the whole call, since the trees and the source table read below belong to this
  // snapshot.
  Snap s = Latest();
  if (!s) return out;
  for (const auto& [id, tree] : s->Files) {
    const std::string path = s->Sources->Path(id);
    for (const Symbol& sym : symbolsOf(*s, tree.get())) langsvcsym::flatten(*s, sym, "", id, path, out);
  }
  // Sorts by name, then path, then line. Columns are not compared, so two symbols of one name on
  // the same line stay in the order the walk produced them.
  std::stable_sort(out.begin(), out.end(), [](const SymbolRef& a, const SymbolRef& b) {
    if (a.Name != b.Name) return a.Name < b.Name;
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Line < b.Line;
  });
  return out;
}

// Collects the nodes that enclose the selection, smallest first, which lets an editor widen a
// selection step by step. For a selection of 10 to 12, a node spanning 5 to 20 qualifies and one
// spanning 11 to 20 does not.
std::vector<source::Span> Service::RangesIn(const Snap& sp, source::FileID file, uint32_t start, uint32_t end) const {
  std::vector<source::Span> out;
  if (!sp) return out;
  ast::Inspect(fileTree(*sp, file), [&](ast::Node* n) {
    const source::Span s = n->Span();
    // Returning false prunes the subtree, on the premise that children lie within their parent's
    // span.
    if (start < s.Start || end > s.End) return false;
    // An empty span is no use as a selection, but the walk still goes on below such a node.
    if (s.Start < s.End) out.push_back(s);
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const source::Span& a, const source::Span& b) { return a.Len() < b.Len(); });
  // std::unique removes only neighbouring duplicates, so the sort by length has to come first to
  // bring equal spans together. Duplicates arise when a node covers exactly the same text as its
  // child.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const source::Span& a, const source::Span& b) { return a.Start == b.Start && a.End == b.End; }),
            out.end());
  return out;
}

// An empty field asks for the script's own name. With a field given, a script that matches but
// lacks that field does not end the search; the next matching script is tried. The result points
// into the snapshot's tree, so the caller must keep the snapshot while using it.
ast::Ident* scriptIdent(SnapRef s, std::string_view script, std::string_view field) {
  if (!s.Analysis) return nullptr;
  for (const checker::ScriptType* st : s.Analysis->Scripts) {
    if (!langsvcsym::named(st->FullName, st->Former, script)) continue;
    if (field.empty()) return st->Decl != nullptr ? st->Decl->Name : nullptr;
    for (const checker::ScriptField* f : st->Fields)
      if (langsvcsym::named(f->Name, f->Former, field)) return f->Decl != nullptr ? f->Decl->Name : nullptr;
  }
  return nullptr;
}

std::optional<Location> Service::ScriptDeclaration(std::string_view script, std::string_view field) const {
  Snap s = Latest();
  if (!s) return std::nullopt;
  ast::Ident* id = scriptIdent(*s, script, field);
  if (id == nullptr) return std::nullopt;
  return loc(*s, id->Sp);
}

// Returns the snapshot along with the locations, so the caller can go on working with the state
// they were computed from. It is null just when there was no snapshot at all.
std::pair<std::vector<Location>, Snap> Service::ScriptUsages(std::string_view script, std::string_view field) const {
  Snap s = Latest();
  std::vector<Location> out;
  if (!s) return {out, nullptr};
  ast::Ident* id = scriptIdent(*s, script, field);
  auto d = id != nullptr ? s->Analysis->Defs.find(id) : s->Analysis->Defs.end();
  if (d == s->Analysis->Defs.end() || d->second == nullptr) return {out, s};
  // Compares resolved objects rather than names, so a field of the same name in another script is
  // not counted.
  for (const checker::Reference& r : s->Analysis->References)
    if (r.Object == d->second && r.Ident != nullptr) out.push_back(loc(*s, r.Ident->Sp));
  sortLocations(out);
  return {out, s};
}

// Files go out in path order and symbols in outline order, which keeps the export independent of
// how the snapshot orders its files.
std::vector<DocSymbol> Service::ScriptDocs(const Snap& sp) const {
  std::vector<DocSymbol> out;
  if (!sp) return out;
  SnapRef s = *sp;
  std::vector<std::pair<std::string, source::FileID>> files;
  for (const auto& [id, tree] : s.Files) files.emplace_back(s.Sources->Path(id), id);
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, id] : files) {
    if (path.ends_with("_test.vns")) continue;
    auto pkg = s.Packages.find(id);
    const std::string package = pkg != s.Packages.end() ? pkg->second : std::string();
    // Depth first, parents before children, with an explicit stack of (symbol, container).
    const std::vector<Symbol> top = SymbolsIn(sp, id);
    std::vector<std::pair<const Symbol*, std::string>> stack;
    // Pushed in reverse because the last entry is popped first; the symbols then come out in
    // outline order.
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(&*it, std::string());
    while (!stack.empty()) {
      // This copies the pair, which is needed because pop_back destroys the original.
      auto [sym, container] = stack.back();
      stack.pop_back();
      // Children are pushed only further down, so skipping an unexported symbol hides its members
      // too, even exported ones.
      if (!exported(sym->Name)) continue;
      DocSymbol d{package, container, sym->Name, std::string(String(sym->Kind)), {}, {}, path, 0};
      d.Line = s.Sources->LineCol(id, sym->Selection.Start).first;
      // Hovering over the start of the name supplies the signature and documentation; without a
      // hover both stay empty and the symbol is still exported.
      if (auto h = HoverIn(sp, id, sym->Selection.Start)) {
        d.Signature = h->Signature;
        d.Doc = h->Doc;
      }
      out.push_back(std::move(d));
      // A member Open of a top-level Door gets the container "Door"; anything nested inside Open
      // would get "Door.Open".
      const std::string inner = container.empty() ? sym->Name : container + "." + sym->Name;
      for (auto it = sym->Children.rbegin(); it != sym->Children.rend(); ++it) stack.emplace_back(&*it, inner);
    }
  }
  return out;
}

}  // namespace vorn::script::langsvc
