#include "vorn/format/vntext/parser.hpp"

#include <forward_list>
#include <vector>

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

// Drops the items of a scratch stack from n on.
template <class V>
void truncate(V& v, size_t n) {
  v.erase(v.begin() + std::ptrdiff_t(n), v.end());
}

bool isPunct(const Token& t, char c) { return t.Kind == TokenKind::Punct && t.Text[0] == c; }

// Recursive descent with one token of lookahead. Fields, items and children are first
// gathered on scratch stacks, and when their container closes they are moved into lists
// of their exact size in the document's arena. A pending field or child keeps its name,
// head and label as views of the source: each becomes a string once, in its final place.
// A skimming parser reads the same tokens in the same order, so it fails with the same
// diagnostics, and builds nothing.
template <bool Skim>
class Parser {
 public:
  Parser(std::string_view src, std::string_view name, ObjectSink* sink = nullptr)
      : lex_(src, name), arena_(Arena::New(sink ? kChildArena : src.size())), sink_(sink) {}
  ~Parser() { arena_->Unref(); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The document is complete: it may now travel to other threads.
  void seal() { arena_->Seal(); }

  bool advance() {
    if (!lex_.Next(cur_)) return lexFailed();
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

  // Reads an object. The top-level one (depth 1) is filled into root; any other is left
  // on the stack of pending children, its lists complete.
  bool readObject(int depth, Node* root) {
    if (cur_.Kind != TokenKind::Ident) return fail("expected object name, got " + describe(cur_));
    if (depth > kMaxDepth) return failDepth();
    std::string_view head = cur_.Text;  // identifiers view the source
    vntext::Pos pos = cur_.Pos;
    std::string_view label;
    if (!advance()) return false;
    if (cur_.Kind == TokenKind::String) {
      if constexpr (!Skim) label = kept(cur_.Text);
      if (!advance()) return false;
    }
    size_t base = fields_.size();
    while (cur_.Kind == TokenKind::Ident) {
      if (!readField(depth)) return false;
    }
    size_t attrsEnd = fields_.size();
    if (root) {
      root->Head.assign(head);
      root->Label.assign(label);
      root->Pos = pos;
      makeFields(base, attrsEnd, root->Attrs);
      truncate(fields_, base);
      attrsEnd = base;
      if (sink_ && !handOver(sink_->Head(*root))) return false;
    }
    if (!expect('{')) return false;
    size_t blockBase = nodes_.size();
    for (;;) {
      switch (cur_.Kind) {
        case TokenKind::Punct:
          if (cur_.Text[0] == '}') {
            if (root) {
              makeFields(base, fields_.size(), root->Fields);
              makeNodes(blockBase, root->Blocks);
            } else if constexpr (!Skim) {
              // The three lists side by side in the arena, as they are freed together.
              PendingNode n(head, label, pos);
              makeFields(base, attrsEnd, n.attrs);
              makeFields(attrsEnd, fields_.size(), n.fields);
              makeNodes(blockBase, n.blocks);
              nodes_.push_back(std::move(n));
            }
            truncate(fields_, base);
            return advance();
          }
          break;
        case TokenKind::Eof:
          return fail("unexpected end of file, expected '}'");
        case TokenKind::Ident:
          if (lex_.Take('=')) {
            std::string_view name = cur_.Text;
            vntext::Pos at = cur_.Pos;
            if (!advance() || !readFieldValue(name, at, depth)) return false;
          } else {
            if (depth + 1 > kMaxDepth) {
              // A fault in the token after the head is found before the depth.
              Token next;
              if (!lex_.Next(next)) return lexFailed();
              return failDepth();
            }
            if (!readObject(depth + 1, nullptr)) return false;
            if (sink_ && depth == 1 && !handChild()) return false;
          }
          continue;
        default:
          break;
      }
      return fail("expected field or block, got " + describe(cur_));
    }
  }

  // name = value, pushed on the field stack; the current token is the name.
  bool readField(int depth) {
    std::string_view name = cur_.Text;
    vntext::Pos at = cur_.Pos;
    if (lex_.Take('=')) {
      if (!advance()) return false;
    } else if (!advance() || !expect('=')) {
      return false;
    }
    return readFieldValue(name, at, depth);
  }

  // The value of a field whose name (an identifier, so a view of the source) and '='
  // were read.
  bool readFieldValue(std::string_view name, vntext::Pos pos, int depth) {
    // The top-level object's own fields wait for its end while its children are handed
    // over, and the source before them may be given up: they keep their names.
    if constexpr (Skim) return readValue({Slot::Direct, 0, nullptr}, depth);
    if (sink_ && depth == 1) name = rootNames_.emplace_front(name);
    size_t at = fields_.size();
    fields_.emplace_back(name, pos);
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
      case Slot::InFields: return fields_[s.at].value;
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
            putText(place(slot), KindIdent, t);
          }
        }
        return advance();
      }
      case TokenKind::String:
        if constexpr (!Skim) putText(place(slot), KindString, cur_.Text);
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
    if constexpr (!Skim) putText(place(slot), kind, cur_.Text);
    return advance() && expect(')');
  }

  bool readList(Slot slot, int depth) {
    if (depth > kMaxDepth) return failDepth();
    if (!advance()) return false;
    ValueList items;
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
      if constexpr (!Skim) {
        {
          Arena::Lend lend(arena_);
          items.reserve(values_.size() - base);
        }
        for (size_t i = base; i < values_.size(); ++i) ValueOps::relocate(items.emplace_back(), values_[i]);
        truncate(values_, base);
      }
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
    if constexpr (!Skim) {
      FieldList fields;
      makeFields(base, fields_.size(), fields);
      truncate(fields_, base);
      ValueOps::putObj(place(slot), std::move(fields));
    }
    return advance();
  }

 private:
  // The first block of an arena that holds one child of a document read by ParseEach.
  static constexpr size_t kChildArena = 4096;

  struct PendingField {
    PendingField(std::string_view n, vntext::Pos p) : name(n), pos(p) {}
    std::string_view name;
    vntext::Pos pos;
    Value value;
  };
  struct PendingNode {
    PendingNode(std::string_view h, std::string_view l, vntext::Pos p) : head(h), label(l), pos(p) {}
    std::string_view head;
    std::string_view label;
    vntext::Pos pos;
    FieldList attrs;
    FieldList fields;
    NodeList blocks;
  };

  // A text of the current token that must outlive the token after next: the source
  // keeps views of itself alive, a decoded string is copied.
  std::string_view kept(std::string_view text) {
    if (lex_.InSource(text)) return text;
    return keep_.emplace_front(text);
  }

  void putText(Value& v, ValueKind kind, std::string_view s) {
    if (lex_.InSource(s) && size_t(lex_.SourceEnd() - s.data()) >= 32) {
      ValueOps::putTextWide(v, kind, s);
    } else {
      ValueOps::putText(v, kind, s);
    }
  }

  // Moves the pending fields [from, to) into dst, sized exactly in the arena. The caller
  // drops them from the stack.
  void makeFields(size_t from, size_t to, FieldList& dst) {
    if (from == to) return;
    {
      Arena::Lend lend(arena_);
      dst.reserve(to - from);
    }
    for (size_t i = from; i < to; ++i) {
      PendingField& p = fields_[i];
      Field& f = dst.emplace_back();
      f.Name.assign(p.name);
      ValueOps::relocate(f.Value, p.value);
      f.Pos = p.pos;
    }
  }

  // Moves the pending children from on into dst and drops them from the stack.
  void makeNodes(size_t from, NodeList& dst) {
    if (from == nodes_.size()) return;
    {
      Arena::Lend lend(arena_);
      dst.reserve(nodes_.size() - from);
    }
    for (size_t i = from; i < nodes_.size(); ++i) fill(dst.emplace_back(), nodes_[i]);
    truncate(nodes_, from);
  }

  static void fill(Node& n, PendingNode& p) {
    if (!p.head.empty()) n.Head.assign(p.head);
    if (!p.label.empty()) n.Label.assign(p.label);
    n.Attrs = std::move(p.attrs);
    n.Fields = std::move(p.fields);
    n.Blocks = std::move(p.blocks);
    n.Pos = p.pos;
  }

  bool handOver(core::errs::Status st) {
    if (st) return true;
    err_ = std::move(st.error());
    return false;
  }

  // Gives the child just read, a child of the top-level object, to the sink. Its lists
  // are complete, so its arena is sealed as a parsed document's is. Then the child is
  // emptied for the next one, keeping its texts' room. When the sink kept no list of it,
  // its arena is rewound for the next child; otherwise the next child starts a new arena,
  // and the old one goes with the child's last list.
  bool handChild() {
    Node& child = handed_;
    PendingNode& p = nodes_.back();
    child.Head.assign(p.head);
    child.Label.assign(p.label);
    child.Attrs = std::move(p.attrs);
    child.Fields = std::move(p.fields);
    child.Blocks = std::move(p.blocks);
    child.Pos = p.pos;
    nodes_.pop_back();
    keep_.clear();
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
    // The parser's pointer is the one reference left when nothing of the child was kept.
    if (arena_->Rewind(1)) return true;
    arena_->Unref();
    arena_ = Arena::New(kChildArena);
    return true;
  }

  bool lexFailed() {
    err_ = lex_.Failure();
    return false;
  }

  Lexer lex_;
  Token cur_;
  errs::Error err_;
  Arena* arena_;
  ObjectSink* sink_;
  // The child of the top-level object being read for the sink, reused from one to the next.
  Node handed_;
  // Scratch stacks, on the heap.
  std::vector<PendingField> fields_;
  std::vector<Value> values_;
  std::vector<PendingNode> nodes_;
  // Decoded labels of pending children, and names of the top-level object's fields while
  // ParseEach hands over its children: texts that stay put, allocated only when needed.
  std::forward_list<std::string> keep_;
  std::forward_list<std::string> rootNames_;
};

}  // namespace

namespace {

// One object and the end of the input.
template <bool Skim>
errs::Result<Node> parseTopObject(Parser<Skim>& p) {
  Node root;
  if (!p.advance() || !p.readObject(1, &root)) return std::unexpected(p.error());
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
