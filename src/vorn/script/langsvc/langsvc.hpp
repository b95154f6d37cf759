// The script language service: what the editor knows about a project's scripts while the
// user types. It answers from analysed workspace snapshots: ordered completion, hover,
// signature help and inlay hints, library stubs of the engine's bindings, definitions,
// references and native implementations, outlines and workspace symbols, selection
// ranges, the usages of script types, semantic tokens, and the export of documented
// script symbols.
//
// Rules:
//  1. Positions are a file id of the workspace and a byte offset into the text the
//     snapshot analysed; spans end exclusively. The editor maps them over its own edits.
//  2. A plain query (Hover, Symbols) reads Latest and never analyses; its "In" form takes
//     the snapshot to use. Without a snapshot, or for a file the snapshot did not parse,
//     every query answers empty: misses are not errors.
//  3. Work asked for by the editor carries the request generation it was asked under; its
//     answer reaches the main thread only while that generation is still current, and is
//     dropped silently otherwise (Invalidate raises it).
//  4. Background work runs on Jobs' workers; callbacks run on the main thread. The service
//     guards its latest snapshot with one lock and its stub cache and native folder with
//     another, never both at once. Snapshots and stubs are immutable and shared.
//  5. Library stubs are addressed as StubScheme + path + ".vns" with anchors inside them
//     ("func:Name"); native sources (the project's C++ native modules) open as
//     NativeScheme + their path, and only files beneath the native folder qualify.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::script::workspace {
class Workspace;
struct Snapshot;
}  // namespace vorn::script::workspace
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::script::abi {
class Table;
}

namespace vorn::script::langsvc {

using Snap = std::shared_ptr<const workspace::Snapshot>;
using Action = std::move_only_function<void()>;

// How the editor addresses read-only documents the service makes or points at.
inline constexpr std::string_view StubScheme = "stub:";
inline constexpr std::string_view NativeScheme = "native:";
// The extensions of native module sources an implementation may name: the native
// toolchain's C++ sources and headers.
inline constexpr std::array<std::string_view, 3> NativeSourceExts = {".cpp", ".hpp", ".h"};

// Where background work runs and where its results are posted.
class Jobs {
 public:
  virtual ~Jobs() = default;
  // Runs the action on the main thread at the start of the next frame, in queue order.
  virtual void OnMain(Action fn) = 0;
  // Runs the action on some worker.
  virtual void Submit(Action fn) = 0;
};

// The keyword pages of the documentation: a key ("func", "@export", "yield wait") to its
// text. The documentation registry implements it; WithKeywords hands the pages to the
// workspace's documentation manifest, which snapshots carry.
class KeywordPages {
 public:
  virtual ~KeywordPages() = default;
  virtual std::map<std::string, std::string> Keywords() const = 0;
};
// A copy of docs (an empty manifest when null) whose Keywords are the pages'.
std::shared_ptr<const bind::manifest::Manifest> WithKeywords(std::shared_ptr<const bind::manifest::Manifest> docs,
                                                             const KeywordPages& pages);

// ---- results ------------------------------------------------------------------------

enum ItemKind : uint8_t {
  ItemKeyword = 0,
  ItemVariable = 1,
  ItemParam = 2,
  ItemField = 3,
  ItemProperty = 4,
  ItemMethod = 5,
  ItemFunc = 6,
  ItemConst = 7,
  ItemType = 8,
  ItemEnum = 9,
  ItemEnumMember = 10,
  ItemPackage = 11,
  ItemComponent = 12,
  ItemScript = 13,
  ItemAttribute = 14,
  ItemSnippet = 15,
  ItemSignal = 16,
};

// One completion candidate.
struct Item {
  std::string Label;   // unique within one completion
  std::string Detail;  // a one-line declaration; may be empty
  std::string Doc;     // documentation; may be empty
  ItemKind Kind = ItemKeyword;
  std::string Insert;  // replaces the prefix; may hold tab stops ("${1:seconds}", "$0")
  int64_t rank = 0;    // the tier it came from; lower sorts first
};

struct Completion {
  source::Span Prefix;  // the word being completed; End is the request offset
  std::vector<Item> Items;
};

struct Hover {
  std::string Signature;  // the declaration line
  std::string Doc;
  std::string Ref;  // documentation reference ("key:func"); empty when there is no page
  source::Span Span;
};

// Signature help: the callee's declaration line with the byte range of each parameter.
struct Signature {
  std::string Label;
  std::vector<std::pair<int, int>> Params;
  int Active = -1;  // -1 when the callee has no parameters
  std::string Doc;
};

// A parameter-name label drawn before an argument.
struct Hint {
  uint32_t Off = 0;
  std::string Label;  // the parameter name and ":"
};

// A generated read-only library stub.
struct Stub {
  std::string Path;  // as asked for
  std::string Text;
  std::map<std::string, int> Lines;         // anchor to 0-based line
  std::map<std::string, std::string> Locs;  // anchor to "path:line" of the native binding
};

enum TokenKind : uint8_t {
  TokNamespace = 0,
  TokType = 1,
  TokStruct = 2,
  TokEnum = 3,
  TokEnumMember = 4,
  TokFunction = 5,
  TokMethod = 6,
  TokParam = 7,
  TokVariable = 8,
  TokField = 9,
  TokProperty = 10,
  TokConst = 11,
  TokBuiltin = 12,
  TokScript = 13,
  TokAttribute = 14,
  TokSignal = 15,
  TokCoroutine = 16,
};

struct Token {
  source::Span Span;
  TokenKind Kind = TokVariable;
};

enum SymbolKind : uint8_t {
  SymConst = 0,
  SymStruct = 1,
  SymField = 2,
  SymEnum = 3,
  SymMember = 4,
  SymFunc = 5,
  SymScript = 6,
  SymMethod = 7,
  SymSignal = 8,
};
// "const", "struct", "field", "enum", "member", "func", "script", "method", "signal";
// "method" for any other value.
std::string_view String(SymbolKind k);

struct Symbol {
  std::string Name;
  SymbolKind Kind = SymConst;
  std::string Detail;
  source::Span Span;       // the whole declaration
  source::Span Selection;  // the declared name
  std::vector<Symbol> Children;
};

struct SymbolRef {
  std::string Name;
  std::string Container;
  std::string Detail;
  SymbolKind Kind = SymConst;
  std::string Path;
  int64_t Line = 0;  // 1-based
  int64_t Col = 0;   // 1-based, in characters
};

// A place in a project script, or an anchor inside a library stub (Native).
struct Location {
  source::FileID File = 0;
  std::string Path;
  source::Span Span;
  bool Native = false;
  std::string Stub;    // the stub path
  std::string Symbol;  // the anchor; empty: the stub's package line
};

// A line of a native module source.
struct NativeSource {
  std::string Path;
  int64_t Line = 0;
};

// One documented script symbol for the documentation site.
struct DocSymbol {
  std::string Package;
  std::string Container;
  std::string Name;
  std::string Kind;
  std::string Signature;
  std::string Doc;
  std::string Path;
  int64_t Line = 0;
};

// ---- the service ------------------------------------------------------------------------

class Service : public std::enable_shared_from_this<Service> {
 public:
  using AnalyzeFn = std::move_only_function<void(Snap, std::vector<diag::Diagnostic>, std::vector<Token>)>;
  using DiagnosticsFn = std::move_only_function<void(std::vector<diag::Diagnostic>)>;
  using CompleteFn = std::move_only_function<void(Completion)>;

  // jobs may be null: background requests then run on the caller's thread.
  static std::shared_ptr<Service> New(std::shared_ptr<workspace::Workspace> ws, Jobs* jobs);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::shared_ptr<workspace::Workspace>& Workspace() const { return ws_; }

  // ---- snapshots and request generations ----
  uint64_t Current() const { return gen_.load(); }
  uint64_t Invalidate() { return gen_.fetch_add(1) + 1; }
  // A snapshot of the workspace now (analysing when it changed), kept as Latest unless
  // Latest is newer; the one taken is returned either way.
  Snap Refresh();
  Snap Latest() const;

  // ---- background requests ----
  void Analyze(uint64_t gen, source::FileID file, AnalyzeFn fn);
  void Diagnostics(uint64_t gen, DiagnosticsFn fn);
  void Complete(uint64_t gen, source::FileID file, uint32_t off, CompleteFn fn);
  Completion CompleteNow(source::FileID file, uint32_t off);

  // ---- queries ----
  std::optional<langsvc::Hover> Hover(source::FileID file, uint32_t off) const;
  std::optional<langsvc::Hover> HoverIn(const Snap& s, source::FileID file, uint32_t off) const;
  // text is the editor's current buffer, which may be newer than the snapshot.
  std::optional<langsvc::Signature> SignatureAt(const Snap& s, source::FileID file, std::string_view text,
                                                int64_t caret) const;
  std::vector<Hint> HintsIn(const Snap& s, source::FileID file) const;
  std::vector<Token> SemanticTokens(source::FileID file) const;

  // The cached stub of a path over Latest's bindings and documentation; null when there
  // is no such stub.
  std::shared_ptr<const langsvc::Stub> Stub(std::string_view path);
  std::optional<Location> Definition(source::FileID file, uint32_t off) const;
  std::optional<Location> DefinitionIn(const Snap& s, source::FileID file, uint32_t off) const;
  std::vector<Location> References(source::FileID file, uint32_t off) const;
  std::vector<Location> ReferencesIn(const Snap& s, source::FileID file, uint32_t off) const;
  void SetNativeRoot(std::string dir);
  std::optional<NativeSource> Implementation(const Location& l);
  std::optional<NativeSource> StubImplementation(std::string_view stub, std::string_view anchor);

  std::vector<Symbol> Symbols(source::FileID file) const;
  std::vector<Symbol> SymbolsIn(const Snap& s, source::FileID file) const;
  std::vector<SymbolRef> WorkspaceSymbols() const;
  std::vector<source::Span> RangesIn(const Snap& s, source::FileID file, uint32_t start, uint32_t end) const;
  std::optional<Location> ScriptDeclaration(std::string_view script, std::string_view field) const;
  std::pair<std::vector<Location>, Snap> ScriptUsages(std::string_view script, std::string_view field) const;

  std::vector<DocSymbol> ScriptDocs(const Snap& s) const;

  // The completion at a position of a snapshot (what Complete and CompleteNow run).
  Completion complete(const Snap& s, source::FileID file, uint32_t off) const;

 private:
  Service(std::shared_ptr<workspace::Workspace> ws, Jobs* jobs);
  // Posts fn to the main thread, to run only while gen is still the request generation.
  void deliver(uint64_t gen, Action fn);
  void submit(Action fn);
  std::string nativeRoot() const;

  std::shared_ptr<workspace::Workspace> ws_;
  Jobs* jobs_;
  std::atomic<uint64_t> gen_{0};
  mutable std::mutex mu_;  // guards last_
  Snap last_;
  mutable std::mutex smu_;  // guards the stub cache and native_
  const abi::Table* stubTab_ = nullptr;
  std::shared_ptr<const bind::manifest::Manifest> stubDocs_;
  std::map<std::string, std::shared_ptr<const langsvc::Stub>> stubs_;
  std::string native_;
};

// A freshly built stub for a path ("stub:vorn/builtin.vns", "vorn/input" ...), uncached;
// null when the path names no stub.
std::shared_ptr<const Stub> StubFor(const Snap& s, std::string_view path);

}  // namespace vorn::script::langsvc
