#include "vorn/script/ast/ast.hpp"

#include <array>

namespace vorn::script::ast {

std::string_view TagName(NodeTag t) {
  static constexpr std::array<std::string_view, 44> names = {
      "File",       "Import",      "Attr",       "AttrArg",      "Element",    "CaseClause", "Field",
      "Param",      "ScriptVar",   "SignalDecl", "BadExpr",      "BasicLit",   "BinaryExpr", "CallExpr",
      "CompositeLit", "Ident",     "IndexExpr",  "ParenExpr",    "SelectorExpr", "StartExpr", "UnaryExpr",
      "AssignStmt", "BadStmt",     "BlockStmt",  "BranchStmt",   "ExprStmt",   "ForStmt",    "IfStmt",
      "IncDecStmt", "ReturnStmt",  "ShortVarStmt", "SwitchStmt", "VarStmt",    "YieldStmt",  "BadDecl",
      "ConstDecl",  "EnumDecl",    "FuncDecl",   "ScriptDecl",   "StructDecl", "BadType",    "NamedType",
      "SliceType",  "?"};
  auto i = size_t(t);
  return i < names.size() - 1 ? names[i] : names.back();
}

std::string_view String(YieldKind k) {
  switch (k) {
    case YieldKind::Next: return "next";
    case YieldKind::Wait: return "wait";
    case YieldKind::Frames: return "frames";
    case YieldKind::Fixed: return "fixed";
    case YieldKind::Await: return "await";
    case YieldKind::WaitUnscaled: return "waitUnscaled";
  }
  return "?";
}

AttrArg* Attr::Arg(std::string_view name) const {
  for (AttrArg* a : Args) {
    if (a->Key != nullptr && a->Key->Name == name) return a;
  }
  return nullptr;
}

namespace {

struct Emit {
  void (*fn)(void*, Node*);
  void* ctx;
  void operator()(Node* c) const {
    if (c != nullptr) fn(ctx, c);
  }
  template <class T>
  void operator()(List<T> l) const {
    for (T* c : l) (*this)(c);
  }
};

}  // namespace

void ForEachChild(Node* n, void (*fn)(void* ctx, Node* child), void* ctx) {
  if (n == nullptr) return;
  Emit e{fn, ctx};
  switch (n->Tag()) {
    case NodeTag::File: {
      auto* x = static_cast<File*>(n);
      e(x->Package), e(x->Imports), e(x->Decls);
      break;
    }
    case NodeTag::ConstDecl: {
      auto* x = static_cast<ConstDecl*>(n);
      e(x->Name), e(x->Type), e(x->Value);
      break;
    }
    case NodeTag::StructDecl: {
      auto* x = static_cast<StructDecl*>(n);
      e(x->Name), e(x->Fields);
      break;
    }
    case NodeTag::Field: {
      auto* x = static_cast<Field*>(n);
      e(x->Name), e(x->Type);
      break;
    }
    case NodeTag::EnumDecl: {
      auto* x = static_cast<EnumDecl*>(n);
      e(x->Name), e(x->Members);
      break;
    }
    case NodeTag::FuncDecl: {
      auto* x = static_cast<FuncDecl*>(n);
      e(x->Attrs), e(x->Name), e(x->Params), e(x->Result), e(x->Body);
      break;
    }
    case NodeTag::Param: {
      auto* x = static_cast<Param*>(n);
      e(x->Name), e(x->Type);
      break;
    }
    case NodeTag::ScriptDecl: {
      auto* x = static_cast<ScriptDecl*>(n);
      e(x->Attrs), e(x->Name), e(x->Signals), e(x->Vars), e(x->Funcs);
      break;
    }
    case NodeTag::ScriptVar: {
      auto* x = static_cast<ScriptVar*>(n);
      e(x->Attrs), e(x->Name), e(x->Type), e(x->Value);
      break;
    }
    case NodeTag::SignalDecl: {
      auto* x = static_cast<SignalDecl*>(n);
      e(x->Name), e(x->Params);
      break;
    }
    case NodeTag::Attr: {
      auto* x = static_cast<Attr*>(n);
      e(x->Name), e(x->Args);
      break;
    }
    case NodeTag::AttrArg: {
      auto* x = static_cast<AttrArg*>(n);
      e(x->Key), e(x->Value);
      break;
    }
    case NodeTag::BlockStmt: e(static_cast<BlockStmt*>(n)->Stmts); break;
    case NodeTag::VarStmt: {
      auto* x = static_cast<VarStmt*>(n);
      e(x->Name), e(x->Type), e(x->Value);
      break;
    }
    case NodeTag::ShortVarStmt: {
      auto* x = static_cast<ShortVarStmt*>(n);
      e(x->Name), e(x->Value);
      break;
    }
    case NodeTag::AssignStmt: {
      auto* x = static_cast<AssignStmt*>(n);
      e(x->Target), e(x->Value);
      break;
    }
    case NodeTag::IncDecStmt: e(static_cast<IncDecStmt*>(n)->X); break;
    case NodeTag::ExprStmt: e(static_cast<ExprStmt*>(n)->X); break;
    case NodeTag::ReturnStmt: e(static_cast<ReturnStmt*>(n)->Value); break;
    case NodeTag::YieldStmt: e(static_cast<YieldStmt*>(n)->Value); break;
    case NodeTag::IfStmt: {
      auto* x = static_cast<IfStmt*>(n);
      e(x->Cond), e(x->Then), e(x->Else);
      break;
    }
    case NodeTag::ForStmt: {
      auto* x = static_cast<ForStmt*>(n);
      e(x->Init), e(x->Cond), e(x->Post), e(x->Body);
      break;
    }
    case NodeTag::SwitchStmt: {
      auto* x = static_cast<SwitchStmt*>(n);
      e(x->Tag), e(x->Cases);
      break;
    }
    case NodeTag::CaseClause: {
      auto* x = static_cast<CaseClause*>(n);
      e(x->Values), e(x->Body);
      break;
    }
    case NodeTag::CompositeLit: {
      auto* x = static_cast<CompositeLit*>(n);
      e(x->Type), e(x->Elems);
      break;
    }
    case NodeTag::Element: {
      auto* x = static_cast<Element*>(n);
      e(x->Key), e(x->Value);
      break;
    }
    case NodeTag::ParenExpr: e(static_cast<ParenExpr*>(n)->X); break;
    case NodeTag::UnaryExpr: e(static_cast<UnaryExpr*>(n)->X); break;
    case NodeTag::SelectorExpr: {
      auto* x = static_cast<SelectorExpr*>(n);
      e(x->X), e(x->Sel);
      break;
    }
    case NodeTag::IndexExpr: {
      auto* x = static_cast<IndexExpr*>(n);
      e(x->X), e(x->Index);
      break;
    }
    case NodeTag::CallExpr: {
      auto* x = static_cast<CallExpr*>(n);
      e(x->Fun), e(x->TypeArgs), e(x->Args);
      break;
    }
    case NodeTag::BinaryExpr: {
      auto* x = static_cast<BinaryExpr*>(n);
      e(x->X), e(x->Y);
      break;
    }
    case NodeTag::StartExpr: {
      auto* x = static_cast<StartExpr*>(n);
      e(x->Name), e(x->Args);
      break;
    }
    case NodeTag::NamedType: {
      auto* x = static_cast<NamedType*>(n);
      e(x->Pkg), e(x->Name), e(x->Args);
      break;
    }
    case NodeTag::SliceType: e(static_cast<SliceType*>(n)->Elem); break;
    case NodeTag::Ident:
    case NodeTag::Import:
    case NodeTag::BasicLit:
    case NodeTag::BranchStmt:
    case NodeTag::BadExpr:
    case NodeTag::BadStmt:
    case NodeTag::BadDecl:
    case NodeTag::BadType:
      break;
  }
}

std::vector<Node*> Children(Node* n) {
  std::vector<Node*> out;
  ForEachChild(n, [](void* ctx, Node* c) { static_cast<std::vector<Node*>*>(ctx)->push_back(c); }, &out);
  return out;
}

}  // namespace vorn::script::ast
