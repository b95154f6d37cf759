// The language service's own pieces, shared by its files and its tests: declaration
// texts, completion producers, position lookup, stubs and the native source check.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/script/abi/abi.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/ast/ast.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/script/resolver/resolver.hpp"
#include "vorn/script/token/token.hpp"
#include "vorn/script/types/types.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::script::langsvc {

using SnapRef = const workspace::Snapshot&;

// ---- text helpers ----
// Unicode simple case folding of one character.
char32_t foldRune(char32_t r);
// Whether a begins with prefix under simple case folding.
bool hasPrefixFold(std::string_view a, std::string_view prefix);
bool equalFold(std::string_view a, std::string_view b);
// The part after the last sep (the whole text when there is none).
std::string_view afterLast(std::string_view s, char sep);
// The script text of a file of the snapshot; empty for a file it does not hold.
std::string_view fileText(SnapRef s, source::FileID file);
// The parsed tree of a file of the snapshot; null when it did not parse the file.
ast::File* fileTree(SnapRef s, source::FileID file);
// The object an identifier refers to (uses first, then definitions).
resolver::Object* objectOf(const checker::Analysis& a, const ast::Ident* id);

// ---- declaration texts and documentation ----
std::string typeName(const types::Type* t);
std::string funcSig(const checker::Func& f);
std::string typeDecl(const types::Type& t);
std::string scriptField(const checker::ScriptField& f);
std::string describe(const resolver::Object& o);
std::string constValue(const abi::Const& c);
std::string abiType(const abi::TypeRef& t);
std::string hostSig(std::string_view prefix, const abi::Signature& sig, const std::vector<std::string>& names);
std::string hostDoc(std::string_view doc, std::string_view example);
// The keyword page of a key; empty when the snapshot has none.
std::string docKey(SnapRef s, std::string_view key);
std::string objectDoc(SnapRef s, const resolver::Object& o);
std::string objectRef(SnapRef s, const resolver::Object& o);
std::optional<Hover> keywordHover(SnapRef s, source::FileID file, uint32_t off);
// The declaration line of a built-in type; empty for the names the table lacks.
std::string_view builtinTypeDoc(std::string_view name);
// "(" + name type, ... + ")".
std::string paramsText(const checker::ScriptSignal& sig);
// Whether a name is exported (its first character an upper-case letter).
bool exported(std::string_view name);

// ---- completion ----
struct collector {
  std::string prefix;
  int64_t rank = 0;
  std::set<std::string, std::less<>> seen;
  std::vector<Item> items;

  void add(Item it);
  std::vector<Item> sorted() const;
};

struct enclosingDecl {
  ast::FuncDecl* fn = nullptr;
  ast::ScriptDecl* script = nullptr;
};

ast::Expr* exprEndingAt(ast::File* f, uint32_t off);
enclosingDecl enclosing(ast::File* f, uint32_t off);
void locals(ast::List<ast::Stmt> stmts, uint32_t off, std::vector<ast::Ident*>& out);
Item objectItem(SnapRef s, const resolver::Object& o);
bool exportArgs(const std::vector<token::Token>& ctx);
struct compMethod {
  std::shared_ptr<const abi::Component> comp;
  abi::Signature sig;
};
std::optional<compMethod> uniqueCompMethod(SnapRef s, std::string_view name);
// The script type whose declaration is d; null when there is none.
checker::ScriptType* scriptOfDecl(const checker::Analysis& a, const ast::ScriptDecl* d);
// The script signal an expression denotes: an identifier naming one, or a selector the
// checker resolved to one.
checker::ScriptSignal* signalOf(const checker::Analysis& a, const ast::Expr* e);

// before: the identifier right before the dot, if any.
void members(collector& c, SnapRef s, ast::File* f, uint32_t dot, const std::string& pkg, std::string_view before);
void typeMembers(collector& c, SnapRef s, const types::Type* t, const std::string& pkg);
void packageMembers(collector& c, SnapRef s, const resolver::Object& o);
void typeArgs(collector& c, SnapRef s, std::string_view name);
void scope(collector& c, SnapRef s, ast::File* f, uint32_t off);

void startItems(collector& c, SnapRef s, ast::File* f, uint32_t off);
void yieldItems(collector& c, SnapRef s);
void signalMembers(collector& c, SnapRef s, const checker::ScriptSignal& sig);
void scriptRefMembers(collector& c, SnapRef s, const types::Type& ref, const std::string& pkg);
void handlerItems(collector& c, SnapRef s, ast::File* f, std::string_view text, uint32_t dot, uint32_t off);
// An ordinary method of a script (not a life-cycle method, event handler or coroutine).
bool ordinaryMethod(const checker::ScriptType& st, const checker::Func& f);
const checker::Func* scriptMethodNamed(const checker::Analysis& a, std::string_view pkg, std::string_view name);
Signature signalSignature(SnapRef s, const checker::ScriptSignal& sig, std::string_view method);
std::optional<Hover> asyncCallHover(SnapRef s, const checker::Call& call);

// ---- signature help ----
struct sigBuilder {
  std::string b;
  std::vector<std::pair<int, int>> params;

  void param(std::string_view text);
};
std::optional<Signature> resolveCallee(SnapRef s, source::FileID file, std::string_view qual, std::string_view name);
Signature funcSignature(SnapRef s, const checker::Func& f);
Signature hostSignature(std::string_view head, const abi::Signature& sig, const std::vector<std::string>& names,
                        std::string_view doc, std::string_view example);
std::optional<Signature> builtinSignature(SnapRef s, std::string_view name);

// ---- stubs ----
std::string structDecl(const abi::StructDef& d);
Stub moduleStub(SnapRef s, std::string_view module);
Stub builtinStub(SnapRef s);
Stub componentStub(SnapRef s);

// ---- semantic tokens ----
TokenKind objToken(const resolver::Object& o);
std::vector<Token> semanticTokens(SnapRef s, source::FileID file);

// ---- position lookup ----
struct identHit {
  ast::Ident* id = nullptr;
  std::vector<ast::Node*> chain;  // from the file node down to the identifier's parent
};
identHit identAt(ast::File* f, uint32_t off);
std::optional<Hover> hoverMember(SnapRef s, const identHit& hit);
// A struct field: the struct type that owns it and its name. Selections hold copies of
// the checker's field records, so a field is known by its owner.
struct fieldKey {
  const types::Type* owner = nullptr;
  std::string name;
};
// The field of a struct selection (not a vector lane), or none.
std::optional<fieldKey> selectedField(const checker::Analysis& a, const ast::SelectorExpr* sel);
ast::Field* fieldDecl(const checker::Analysis& a, const fieldKey& k);
std::optional<fieldKey> structField(const checker::Analysis& a, const resolver::Object& o);

// ---- definitions ----
Location loc(SnapRef s, source::Span sp);
// By path, then by start offset.
void sortLocations(std::vector<Location>& v);
std::vector<Location> fieldRefs(SnapRef s, const fieldKey& k);
std::optional<NativeSource> projectImpl(std::string_view recorded, std::string_view nativeDir);

// ---- symbols ----
std::vector<Symbol> symbolsOf(SnapRef s, ast::File* f);
ast::Ident* scriptIdent(SnapRef s, std::string_view script, std::string_view field);

}  // namespace vorn::script::langsvc
