#include "vorn/format/vntext/parser.hpp"

#include <iterator>

#include <fmt/format.h>

#include "vorn/format/vntext/each.hpp"
#include "vorn/format/vntext/lexer.hpp"
#include "vorn/format/vntext/value_ops.hpp"

namespace vorn::format::vntext {

namespace errs = core::errs;

namespace {

std::string describe(const Token& t) {
  switch (t.Kind) {
    case TokenKind::Eof: return "end of file";
    case TokenKind::Ident: return "identifier " + std::string(t.Text);
    case TokenKind::String: return "string";
    case TokenKind::Int: case TokenKind::Float: return "number " + std::string(t.Text);
    case TokenKind::Color: return "color";
    case TokenKind::Punct: return "'" + std::string(t.Text) + "'";
  }
  return "token";
}

bool isPunct(const Token& t, char c) { return t.Kind == TokenKind::Punct && t.Text[0] == c; }

// Recursive descent with one token of lookahead. Lists of fields, items and children
// are first gathered on shared stacks and then moved into lists of their exact size in
// the document's arena. A skimming parser reads the same tokens in the same order, so
// it fails with the same diagnostics, and builds nothing.
template <bool Skim>
class Parser {
 public:
  Parser(std::string_view src, std::string_view name, ObjectSink* sink = nullptr)
      : lex_(src, name), arena_(Arena::New(sink ? kChildArena : src.size())), fieldAlloc_(arena_),
        valueAlloc_(arena_), nodeAlloc_(arena_), sink_(sink) {}
  ~Parser() { arena_->Unref(); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The document is complete: later growth of its lists goes to the heap.
  void seal() { arena_->Seal(); }

  bool advance() {
    if (hasPeek_) {
      cur_ = peek_;
      hasPeek_ = false;
      return true;
    }
    if (!lex_.Next(cur_)) return lexFailed();
    return true;
  }

  bool lookahead() {
    if (!hasPeek_) {
      if (!lex_.Next(peek_)) return lexFailed();
      hasPeek_ = true;
    }
    return true;
  }

  bool expect(char c) {
    if (isPunct(cur_, c)) return advance();
    return fail(fmt::format("expected '{}', got {}", c, describe(cur_)));
  }

  bool fail(std::string msg) {
    err_ = NewDiag(std::string(lex_.Name()), cur_.Pos, std::move(msg));
    return false;
  }

  bool failDepth() { return fail(fmt::format("nesting deeper than {} levels", kMaxDepth)); }

  errs::Error error() const { return err_; }
  const Token& cur() const { return cur_; }

  bool readObject(Node& n, int depth) {
    if (cur_.Kind != TokenKind::Ident) return fail("expected object name, got " + describe(cur_));
    if (depth > kMaxDepth) return failDepth();
    if constexpr (!Skim) {
      n.Head.assign(cur_.Text);
      n.Pos = cur_.Pos;
    }
    if (!advance()) return false;
    if (cur_.Kind == TokenKind::String) {
      if constexpr (!Skim) n.Label.assign(cur_.Text);
      if (!advance()) return false;
    }
    size_t base = fields_.size();
    while (cur_.Kind == TokenKind::Ident) {
      if (!readField(depth)) return false;
    }
    moveTail(fields_, base, n.Attrs, fieldAlloc_);
    if (sink_ && depth == 1 && !handOver(sink_->Head(n))) return false;
    if (!expect('{')) return false;
    size_t blockBase = blocks_.size();
    for (;;) {
      switch (cur_.Kind) {
        case TokenKind::Punct:
          if (cur_.Text[0] == '}') {
            moveTail(fields_, base, n.Fields, fieldAlloc_);
            moveTail(blocks_, blockBase, n.Blocks, nodeAlloc_);
            return advance();
          }
          break;
        case TokenKind::Eof:
          return fail("unexpected end of file, expected '}'");
        case TokenKind::Ident: {
          if (!lookahead()) return false;
          if (isPunct(peek_, '=')) {
            if (!readField(depth)) return false;
          } else if (Skim) {
            if (!readObject(handed_, depth + 1)) return false;
          } else if (sink_ && depth == 1) {
            if (!readObject(handed_, depth + 1) || !handChild(handed_)) return false;
          } else {
            Node child;
            if (!readObject(child, depth + 1)) return false;
            blocks_.push_back(std::move(child));
          }
          continue;
        }
        default:
          break;
      }
      return fail("expected field or block, got " + describe(cur_));
    }
  }

  // name = value, pushed on the field stack; the current token is the name.
  bool readField(int depth) {
    std::string_view name = cur_.Text;  // identifiers view the source
    vntext::Pos pos = cur_.Pos;
    if (!advance() || !expect('=')) return false;
    if constexpr (Skim) return readValue({Slot::Direct, 0, nullptr}, depth);
    size_t at = fields_.size();
    fields_.emplace_back(std::string(name), Value(), pos);
    return readValue({Slot::InFields, at, nullptr}, depth);
  }

  // Where a value being read goes: a place on one of the stacks, looked up again after
  // nested lists and structs are read (reading them grows the stacks), or a fixed value.
  struct Slot {
    enum Where : uint8_t { Direct, InFields, InValues } where;
    size_t at;
    Value* direct;
  };

  Value& place(const Slot& s) {
    switch (s.where) {
      case Slot::InFields: return fields_[s.at].Value;
      case Slot::InValues: return values_[s.at];
      default: return *s.direct;
    }
  }

  // Reads a value into the none value at slot. depth is the nesting level of the
  // container holding the value.
  bool readValue(Slot slot, int depth) {
    switch (cur_.Kind) {
      case TokenKind::Ident: {
        std::string_view t = cur_.Text;
        if (t == "node" || t == "asset") return readRef(slot, t == "node" ? KindNodeRef : KindAssetRef);
        if constexpr (!Skim) {
          if (t == "true") {
            ValueOps::putBool(place(slot), true);
          } else if (t == "false") {
            ValueOps::putBool(place(slot), false);
          } else {
            ValueOps::putText(place(slot), KindIdent, t);
          }
        }
        return advance();
      }
      case TokenKind::String:
        if constexpr (!Skim) ValueOps::putText(place(slot), KindString, cur_.Text);
        return advance();
      case TokenKind::Int:
        if constexpr (!Skim) ValueOps::putInt(place(slot), cur_.Int);
        return advance();
      case TokenKind::Float:
        if constexpr (!Skim) ValueOps::putFloat(place(slot), cur_.Float, false);
        return advance();
      case TokenKind::Color:
        if constexpr (!Skim) ValueOps::putColor(place(slot), cur_.Color);
        return advance();
      case TokenKind::Punct:
        if (cur_.Text[0] == '[') return readList(slot, depth + 1);
        if (cur_.Text[0] == '{') return readStruct(slot, depth + 1);
        break;
      default:
        break;
    }
    return fail("expected value, got " + describe(cur_));
  }

  bool readRef(Slot slot, ValueKind kind) {
    std::string_view keyword = cur_.Text;
    if (!advance() || !expect('(')) return false;
    if (cur_.Kind != TokenKind::String) return fail(std::string(keyword) + " reference needs a quoted identifier");
    if constexpr (!Skim) ValueOps::putText(place(slot), kind, cur_.Text);
    return advance() && expect(')');
  }

  bool readList(Slot slot, int depth) {
    if (depth > kMaxDepth) return failDepth();
    if (!advance()) return false;
    ValueList items(valueAlloc_);
    if (!isPunct(cur_, ']')) {
      size_t base = values_.size();
      for (;;) {
        size_t at = values_.size();
        if constexpr (!Skim) values_.emplace_back();
        if (!readValue({Slot::InValues, at, nullptr}, depth)) return false;
        if (isPunct(cur_, ',')) {
          if (!advance()) return false;
          continue;
        }
        if (isPunct(cur_, ']')) break;
        return fail("expected ',' or ']' in list, got " + describe(cur_));
      }
      moveTail(values_, base, items, valueAlloc_);
    }
    if constexpr (!Skim) ValueOps::putList(place(slot), std::move(items));
    return advance();
  }

  bool readStruct(Slot slot, int depth) {
    if (depth > kMaxDepth) return failDepth();
    if (!advance()) return false;
    size_t base = fields_.size();
    for (;;) {
      if (isPunct(cur_, '}')) break;
      if (cur_.Kind != TokenKind::Ident) return fail("expected field name in struct, got " + describe(cur_));
      if (!readField(depth)) return false;
    }
    FieldList fields(fieldAlloc_);
    moveTail(fields_, base, fields, fieldAlloc_);
    if constexpr (!Skim) ValueOps::putObj(place(slot), std::move(fields));
    return advance();
  }

 private:
  // The first block of an arena that holds one child of a document read by ParseEach.
  static constexpr size_t kChildArena = 4096;

  bool handOver(core::errs::Status st) {
    if (st) return true;
    err_ = std::move(st.error());
    return false;
  }

  // Gives a finished child of the top-level object to the sink. Its lists are complete,
  // so its arena is sealed as a parsed document's is. Then the child is emptied for the
  // next one, keeping its texts' room. When the sink kept no list of it, its arena is
  // rewound for the next child; otherwise the next child starts a new arena, and the old
  // one goes with the child's last list.
  bool handChild(Node& child) {
    arena_->Seal();
    if (!handOver(sink_->Child(child))) return false;
    child.Kind = 0;
    child.Head.clear();
    child.Label.clear();
    child.Attrs = FieldList();
    child.Fields = FieldList();
    child.Blocks = NodeList();
    // The child ended with its closing brace; the token after it was lexed last.
    sink_->Passed(lex_.TokenStart());
    // The parser's own references: its pointer and its three allocators.
    if (arena_->Rewind(4)) return true;
    arena_->Unref();
    arena_ = Arena::New(kChildArena);
    fieldAlloc_ = DocAllocator<Field>(arena_);
    valueAlloc_ = DocAllocator<Value>(arena_);
    nodeAlloc_ = DocAllocator<Node>(arena_);
    return true;
  }

  // Moves the items of stack from base on into dst, sized exactly and placed in the
  // arena, and drops them from the stack.
  template <class L>
  static void moveTail(L& stack, size_t base, L& dst, const typename L::allocator_type& alloc) {
    if (Skim || stack.size() == base) return;
    if (dst.get_allocator() != alloc) dst = L(alloc);
    auto first = stack.begin() + std::ptrdiff_t(base);
    dst.reserve(size_t(stack.end() - first));
    for (auto it = first; it != stack.end(); ++it) dst.push_back(std::move(*it));
    stack.erase(first, stack.end());
  }

  bool lexFailed() {
    err_ = lex_.Failure();
    return false;
  }

  Lexer lex_;
  Token cur_;
  Token peek_;
  bool hasPeek_ = false;
  errs::Error err_;
  Arena* arena_;
  DocAllocator<Field> fieldAlloc_;
  DocAllocator<Value> valueAlloc_;
  DocAllocator<Node> nodeAlloc_;
  ObjectSink* sink_;
  // The child of the top-level object being read for the sink, reused from one to the next.
  Node handed_;
  // Scratch stacks, on the heap.
  FieldList fields_;
  ValueList values_;
  NodeList blocks_;
};

}  // namespace

namespace {

// One object and the end of the input.
template <bool Skim>
errs::Result<Node> parseTopObject(Parser<Skim>& p) {
  Node root;
  if (!p.advance() || !p.readObject(root, 1)) return std::unexpected(p.error());
  if (p.cur().Kind != TokenKind::Eof) {
    p.fail("unexpected " + describe(p.cur()) + " after top-level object");
    return std::unexpected(p.error());
  }
  p.seal();
  return root;
}

}  // namespace

errs::Result<Node> Parse(std::string_view src, std::string_view name) {
  Parser<false> p(src, name);
  return parseTopObject(p);
}

errs::Result<Node> ParseEach(std::string_view src, std::string_view name, ObjectSink& sink) {
  Parser<false> p(src, name, &sink);
  return parseTopObject(p);
}

errs::Status CheckSyntax(std::string_view src, std::string_view name) {
  Parser<true> p(src, name);
  if (auto r = parseTopObject(p); !r) return std::unexpected(r.error());
  return {};
}

errs::Result<Value> ParseValue(std::string_view src, std::string_view name) {
  Parser<false> p(src, name);
  Value v;
  if (!p.advance() || !p.readValue({Parser<false>::Slot::Direct, 0, &v}, 0)) return std::unexpected(p.error());
  if (p.cur().Kind != TokenKind::Eof) {
    p.fail("unexpected " + describe(p.cur()) + " after the value");
    return std::unexpected(p.error());
  }
  p.seal();
  return v;
}

}  // namespace vorn::format::vntext
