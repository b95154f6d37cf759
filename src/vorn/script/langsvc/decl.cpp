// Declaration texts: every script-visible thing as one line of script syntax, with its
// documentation; the keyword pages and the keyword hover. Hover, completion, outlines,
// signature help and the stubs all print through these, so one thing reads the same
// everywhere.
#include "vorn/core/strs/strs.hpp"
#include "vorn/script/langsvc/internal.hpp"
#include "vorn/script/lexer/lexer.hpp"

namespace vorn::script::langsvc {

namespace strs = vorn::core::strs;
namespace manifest = vorn::script::bind::manifest;

// ---- text helpers ----

char32_t foldRune(char32_t r) { return strs::ToLower(strs::ToUpper(r)); }

bool hasPrefixFold(std::string_view a, std::string_view prefix) {
  while (!prefix.empty()) {
    if (a.empty()) return false;
    strs::Rune x = strs::DecodeRune(a), y = strs::DecodeRune(prefix);
    // Invalid bytes compare as themselves.
    const bool bad = (x.r == strs::kRuneError && x.size == 1) || (y.r == strs::kRuneError && y.size == 1);
    if (bad ? (x.size != y.size || a[0] != prefix[0]) : (x.r != y.r && foldRune(x.r) != foldRune(y.r))) return false;
    a.remove_prefix(size_t(x.size));
    prefix.remove_prefix(size_t(y.size));
  }
  return true;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (!hasPrefixFold(a, b)) return false;
  // The same characters were consumed from both; what is left of a must be empty.
  return strs::RuneCount(a) == strs::RuneCount(b);
}

std::string_view afterLast(std::string_view s, char sep) {
  size_t at = s.rfind(sep);
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

std::string_view fileText(SnapRef s, source::FileID file) {
  if (!s.Sources) return {};
  source::Text t = s.Sources->Source(file);
  return t ? std::string_view(*t) : std::string_view();
}

ast::File* fileTree(SnapRef s, source::FileID file) {
  auto it = s.Files.find(file);
  return it == s.Files.end() ? nullptr : it->second.get();
}

resolver::Object* objectOf(const checker::Analysis& a, const ast::Ident* id) {
  if (id == nullptr) return nullptr;
  if (auto it = a.Uses.find(id); it != a.Uses.end()) return it->second;
  if (auto it = a.Defs.find(id); it != a.Defs.end()) return it->second;
  return nullptr;
}

bool exported(std::string_view name) { return abi::Exported(name); }

// ---- declaration lines ----

std::string typeName(const types::Type* t) { return t == nullptr ? std::string("invalid") : t->Name; }

std::string funcSig(const checker::Func& f) {
  std::string out = "func ";
  if (f.Script != nullptr) out += "(" + f.Script->Name + ") ";
  out += f.Name + "(";
  for (size_t i = 0; i < f.Params.size(); ++i) {
    if (i > 0) out += ", ";
    out += f.Params[i]->Name + " " + typeName(f.Params[i]->Type);
  }
  out += ")";
  if (f.Result != nullptr && f.Result != types::Void) out += " " + typeName(f.Result);
  if (f.Decl != nullptr && f.Decl->Coroutine) out += " coroutine";
  return out;
}

std::string typeDecl(const types::Type& t) {
  if (t.Kind == types::Kind::Enum) {
    std::string out = "enum " + t.Local + " { ";
    for (size_t i = 0; i < t.Members.size(); ++i) out += (i > 0 ? ", " : "") + t.Members[i];
    return out + " }";
  }
  if (t.Kind == types::Kind::Struct) {
    std::string out = "type " + t.Local + " struct { ";
    for (size_t i = 0; i < t.Fields.size(); ++i)
      out += (i > 0 ? "; " : "") + t.Fields[i].Name + " " + typeName(t.Fields[i].Type);
    return out + " }";
  }
  return "type " + t.Name;
}

std::string scriptField(const checker::ScriptField& f) {
  std::string out = f.Export ? "@export var " : "var ";
  out += f.Name + " " + typeName(f.Type);
  if (f.Default) out += " = " + f.Default->String();
  return out;
}

std::string paramsText(const checker::ScriptSignal& sig) {
  std::string out = "(";
  for (size_t i = 0; i < sig.Params.size(); ++i) {
    if (i > 0) out += ", ";
    out += (i < sig.Names.size() ? sig.Names[i] : std::string("_")) + " " + typeName(sig.Params[i]);
  }
  return out + ")";
}

std::string describe(const resolver::Object& o) {
  switch (o.Kind) {
    case resolver::ObjConst: {
      std::string out = "const " + o.Name + " " + typeName(o.Type);
      if (o.Const) out += " = " + o.Const->String();
      return out;
    }
    case resolver::ObjType: return o.Type != nullptr ? typeDecl(*o.Type) : o.Name;
    case resolver::ObjFunc:
      if (const auto* f = o.Data.As<const checker::Func>()) return funcSig(*f);
      return o.Name;
    case resolver::ObjScript:
      if (const auto* st = o.Data.As<const checker::ScriptType>()) return "script " + st->FullName;
      return "script " + o.Name;
    case resolver::ObjImport: {
      std::string path = o.Target;
      if (const auto* imp = ast::As<ast::Import>(o.Decl); path.empty() && imp != nullptr) path = std::string(imp->Path);
      return "import " + strs::Quote(path);
    }
    case resolver::ObjVar: return "var " + o.Name + " " + typeName(o.Type);
    case resolver::ObjParam: return "param " + o.Name + " " + typeName(o.Type);
    case resolver::ObjField:
      if (const auto* f = o.Data.As<const checker::ScriptField>()) return scriptField(*f);
      return "field " + o.Name + " " + typeName(o.Type);
    case resolver::ObjBuiltin:
      return o.Name == "len" ? "func len(v string | []T) int" : "func append(s []T, v ...T) []T";
    case resolver::ObjNode: return "var node NodeRef";
    case resolver::ObjGeneric: return "type " + o.Name + "<T>";
    case resolver::ObjSignal:
      if (const auto* g = o.Data.As<const checker::ScriptSignal>()) return "signal " + g->Name + paramsText(*g);
      return o.Name;
  }
  return o.Name;
}

std::string constValue(const abi::Const& c) {
  switch (c.Type.Kind) {
    case abi::Kind::Bool: return c.Bool ? "true" : "false";
    case abi::Kind::Float: return strs::FormatFloat(c.Float);
    case abi::Kind::String: return strs::Quote(c.Str);
    default: return std::to_string(c.Int);
  }
}

std::string abiType(const abi::TypeRef& t) {
  switch (t.Kind) {
    case abi::Kind::AssetRef: {
      std::string name = t.Name;
      if (!name.empty()) {
        strs::Rune r = strs::DecodeRune(name);
        name = strs::EncodeRune(strs::ToUpper(r.r)) + name.substr(size_t(r.size));
      }
      return "AssetRef<" + name + ">";
    }
    case abi::Kind::ComponentRef: return "ComponentRef<" + std::string(afterLast(t.Name, '.')) + ">";
    case abi::Kind::Enum:
    case abi::Kind::Struct:
    case abi::Kind::Handle: return std::string(afterLast(t.Name, '/'));
    case abi::Kind::Slice:
      if (t.Elem) return "[]" + abiType(*t.Elem);
      return t.String();
    default: return t.String();
  }
}

std::string hostSig(std::string_view prefix, const abi::Signature& sig, const std::vector<std::string>& names) {
  std::string out(prefix);
  out += "(";
  for (size_t i = 0; i < sig.Params.size(); ++i) {
    if (i > 0) out += ", ";
    if (i < names.size() && !names[i].empty()) out += names[i] + " ";
    out += abiType(sig.Params[i]);
  }
  out += ")";
  if (sig.Result.Kind != abi::Kind::Void) out += " " + abiType(sig.Result);
  return out;
}

std::string hostDoc(std::string_view doc, std::string_view example) {
  if (example.empty()) return std::string(doc);
  std::string block = "Example:\n  ";
  for (char ch : example) {
    block += ch;
    if (ch == '\n') block += "  ";
  }
  if (doc.empty()) return block;
  return std::string(doc) + "\n\n" + block;
}

// ---- documentation ----

std::string docKey(SnapRef s, std::string_view key) { return manifest::Keyword(s.Docs.get(), key); }

namespace langsvcdecl {

std::string_view declDoc(const ast::Node* d) {
  if (d == nullptr) return {};
  switch (d->Tag()) {
    case ast::NodeTag::Field: return static_cast<const ast::Field*>(d)->Doc;
    case ast::NodeTag::StructDecl: return static_cast<const ast::StructDecl*>(d)->Doc;
    case ast::NodeTag::EnumDecl: return static_cast<const ast::EnumDecl*>(d)->Doc;
    case ast::NodeTag::ConstDecl: return static_cast<const ast::ConstDecl*>(d)->Doc;
    case ast::NodeTag::FuncDecl: return static_cast<const ast::FuncDecl*>(d)->Doc;
    case ast::NodeTag::SignalDecl: return static_cast<const ast::SignalDecl*>(d)->Doc;
    case ast::NodeTag::ScriptVar: return static_cast<const ast::ScriptVar*>(d)->Doc;
    case ast::NodeTag::ScriptDecl: return static_cast<const ast::ScriptDecl*>(d)->Doc;
    default: return {};
  }
}

// The keyword page an object falls back to: universe types, script methods (the
// life-cycle names have pages), built-in functions, node and the generic types.
std::optional<std::string> keyName(const resolver::Object& o) {
  switch (o.Kind) {
    case resolver::ObjType:
      if (o.Ident == nullptr) return o.Name;
      return std::nullopt;
    case resolver::ObjFunc:
      if (const auto* f = o.Data.As<const checker::Func>(); f != nullptr && f->Script != nullptr) return f->Name;
      return std::nullopt;
    case resolver::ObjBuiltin:
    case resolver::ObjNode:
    case resolver::ObjGeneric: return o.Name;
    default: return std::nullopt;
  }
}

}  // namespace langsvcdecl

std::string objectDoc(SnapRef s, const resolver::Object& o) {
  if (std::string_view d = langsvcdecl::declDoc(o.Decl); !d.empty()) return std::string(d);
  if (auto key = langsvcdecl::keyName(o)) return docKey(s, *key);
  return {};
}

std::string objectRef(SnapRef s, const resolver::Object& o) {
  auto key = langsvcdecl::keyName(o);
  if (!key || docKey(s, *key).empty()) return {};
  return "key:" + *key;
}

std::string_view builtinTypeDoc(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> rows[] = {
      {"Vec2", "type Vec2 struct { X, Y float }"},
      {"Vec3", "type Vec3 struct { X, Y, Z float }"},
      {"Color", "type Color struct { R, G, B, A float }"},
      {"Quat", "type Quat struct { X, Y, Z, W float }"},
      {"Rect", "type Rect struct { X, Y, W, H float }"},
      {"Transform2D", "type Transform2D struct { Position Vec2; Rotation float; Scale Vec2 }"},
      {"Transform3D", "type Transform3D struct { Position Vec3; Rotation Quat; Scale Vec3 }"},
      {"AssetRef", "type AssetRef<Texture | Scene | Prefab | Mesh>"},
      {"ComponentRef", "type ComponentRef<T>"},
      {"Coroutine", "type Coroutine"},
      {"Connection", "type Connection"},
      {"ScriptRef", "type ScriptRef<Script>"},
  };
  for (const auto& [n, line] : rows)
    if (n == name) return line;
  return {};
}

std::optional<Hover> keywordHover(SnapRef s, source::FileID file, uint32_t off) {
  auto toks = lexer::TokenizeAll(file, fileText(s, file), source::NewInterner());
  const auto& ts = toks.Tokens;
  for (size_t i = 0; i < ts.size(); ++i) {
    const token::Token& t = ts[i];
    if (t.Start > off) break;
    if (t.End < off || t.Kind == token::Kind::Eof) continue;
    std::string key;
    if (token::IsKeyword(t.Kind)) {
      key = std::string(t.Text);
    } else if (t.Kind == token::Kind::Ident && t.Text == "start" && i + 1 < ts.size() &&
               ts[i + 1].Kind == token::Kind::Ident) {
      key = "start";
    } else if (t.Kind == token::Kind::Ident && i > 0 && ts[i - 1].Kind == token::Kind::Yield) {
      key = "yield " + std::string(t.Text);
    }
    if (key.empty()) continue;
    std::string text = docKey(s, key);
    if (text.empty()) continue;
    return Hover{key, std::move(text), "key:" + key, source::Span{file, t.Start, t.End}};
  }
  return std::nullopt;
}

}  // namespace vorn::script::langsvc
