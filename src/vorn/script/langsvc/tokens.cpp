// Semantic tokens: one meaning class for every identifier of a file, from what the
// analysis resolved it to; the editor lays them over its lexical colours.
#include <algorithm>
#include <unordered_map>

#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

// Gives the class that follows from the object alone, used when the syntax around an identifier
// has not already decided it. Kinds not listed fall back to a plain variable.
TokenKind objToken(const resolver::Object& o) {
  switch (o.Kind) {
    case resolver::ObjConst: return TokConst;
    case resolver::ObjType:
      // Only enums and structs have classes of their own; other types, and a type object whose
      // type is null, end up as the general type class.
      if (o.Type != nullptr && o.Type->Kind == types::Kind::Enum) return TokEnum;
      if (o.Type != nullptr && o.Type->Kind == types::Kind::Struct) return TokStruct;
      return TokType;
    case resolver::ObjFunc: {
      const auto* f = o.Data.As<const checker::Func>();
      // Without function data, or without an owning script, it counts as a free function. The
      // coroutine class is therefore given only to functions that belong to a script.
      if (f == nullptr || f->Script == nullptr) return TokFunction;
      return f->Decl != nullptr && f->Decl->Coroutine ? TokCoroutine : TokMethod;
    }
    case resolver::ObjScript: return TokScript;
    case resolver::ObjImport: return TokNamespace;
    case resolver::ObjParam: return TokParam;
    case resolver::ObjField: return TokField;
    case resolver::ObjBuiltin: return TokBuiltin;
    case resolver::ObjGeneric: return TokType;
    case resolver::ObjSignal: return TokSignal;
    default: return TokVariable;
  }
}

namespace langsvctok {

// An empty result means the selection kind says nothing special, and the name is then classed by
// the object it resolves to.
std::optional<TokenKind> selectionToken(checker::SelKind k) {
  switch (k) {
    case checker::SelEnum: return TokEnumMember;
    case checker::SelComponent: return TokProperty;
    case checker::SelHostConst: return TokConst;
    case checker::SelScriptSignal: return TokSignal;
    case checker::SelField:
    case checker::SelLane:
    case checker::SelScriptField: return TokField;
    default: return std::nullopt;
  }
}

// Classes the name after the dot in a call. Built-in operations are written like method calls, so
// the call kind recorded by the checker is what tells them apart from real methods.
std::optional<TokenKind> calleeToken(checker::CallKind k) {
  switch (k) {
    case checker::CallHost: return TokFunction;
    case checker::CallHostMethod:
    case checker::CallComponentMethod:
    case checker::CallScriptMethod: return TokMethod;
    case checker::CallGetComponent:
    case checker::CallHasComponent:
    case checker::CallEmit:
    case checker::CallConnect:
    case checker::CallHostConnect:
    case checker::CallDisconnect:
    case checker::CallConnected:
    case checker::CallStop:
    case checker::CallRunning:
    case checker::CallGetScript: return TokBuiltin;
    default: return std::nullopt;
  }
}

}  // namespace langsvctok

// Works in two passes. The first records identifiers whose class follows from their place in the
// tree, the second visits each identifier and emits a token, preferring the recorded class. The
// map has to be complete before anything is emitted, so the result does not depend on whether a
// parent or its identifier is visited first.
std::vector<Token> semanticTokens(SnapRef s, source::FileID file) {
  std::vector<Token> out;
  ast::File* f = fileTree(s, file);
  if (f == nullptr || !s.Analysis) return out;
  const checker::Analysis& a = *s.Analysis;
  std::unordered_map<const ast::Ident*, TokenKind> over;
  // Accepts null because optional parts, such as a package qualifier, may be absent. A later call
  // for the same identifier replaces the earlier class.
  auto set = [&](const ast::Ident* id, TokenKind k) {
    if (id != nullptr) over[id] = k;
  };
  ast::Inspect(f, [&](ast::Node* n) {
    switch (n->Tag()) {
      case ast::NodeTag::Attr: set(static_cast<ast::Attr*>(n)->Name, TokAttribute); break;
      case ast::NodeTag::SelectorExpr: {
        auto* sel = static_cast<ast::SelectorExpr*>(n);
        if (auto it = a.Selections.find(sel); it != a.Selections.end())
          if (auto k = langsvctok::selectionToken(it->second.Kind)) set(sel->Sel, *k);
        break;
      }
      case ast::NodeTag::AttrArg: set(static_cast<ast::AttrArg*>(n)->Key, TokParam); break;
      case ast::NodeTag::CallExpr: {
        auto* call = static_cast<ast::CallExpr*>(n);
        auto it = a.Calls.find(call);
        auto* fun = ast::As<ast::SelectorExpr>(call->Fun);
        // A call through a plain name has no selector to mark, so that name is left to the object
        // lookup in the second pass.
        if (it == a.Calls.end() || fun == nullptr) break;
        const checker::CallKind k = it->second.Kind;
        if (auto tk = langsvctok::calleeToken(k)) set(fun->Sel, *tk);
        // These calls name their target as a type argument, so the argument is coloured by what
        // the call looks for: a script for CallGetScript, otherwise a component type. A qualifier
        // in front of it is marked as a namespace.
        if (k == checker::CallGetComponent || k == checker::CallHasComponent || k == checker::CallGetScript)
          for (ast::TypeExpr* te : call->TypeArgs)
            if (auto* nt = ast::As<ast::NamedType>(te)) {
              set(nt->Name, k == checker::CallGetScript ? TokScript : TokType);
              set(nt->Pkg, TokNamespace);
            }
        break;
      }
      case ast::NodeTag::File: set(static_cast<ast::File*>(n)->Package, TokNamespace); break;
      case ast::NodeTag::EnumDecl:
        for (ast::Ident* m : static_cast<ast::EnumDecl*>(n)->Members) set(m, TokEnumMember);
        break;
      case ast::NodeTag::Element: set(static_cast<ast::Element*>(n)->Key, TokField); break;
      default: break;
    }
    return true;
  });
  ast::Inspect(f, [&](ast::Node* n) {
    auto* id = ast::As<ast::Ident>(n);
    if (id == nullptr) return true;
    // An identifier with an empty span covers no text, so there is nothing to colour.
    if (id->Sp.Start >= id->Sp.End) return true;
    if (auto it = over.find(id); it != over.end()) {
      // An identifier with neither a recorded class nor an object gets no token and keeps its
      // lexical colour.
      out.push_back(Token{id->Sp, it->second});
    } else if (const resolver::Object* o = objectOf(a, id)) {
      out.push_back(Token{id->Sp, objToken(*o)});
    }
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const Token& x, const Token& y) { return x.Span.Start < y.Span.Start; });
  // Keeps one token per start offset. The sort is stable, so where two identifiers share a start,
  // the one visited first wins.
  out.erase(std::unique(out.begin(), out.end(), [](const Token& x, const Token& y) { return x.Span.Start == y.Span.Start; }),
            out.end());
  return out;
}

std::vector<Token> Service::SemanticTokens(source::FileID file) const {
  Snap s = Latest();
  if (!s) return {};
  return semanticTokens(*s, file);
}

}  // namespace vorn::script::langsvc
