#include "vorn/format/vntext/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "vorn/core/strs/strs.hpp"

namespace vorn::format::vntext {

namespace strs = core::strs;

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Bytes a quoted string writes escaped: " \ and everything below 32.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// The output: a string grown ahead of the text and cut to length at the end, so that
// the many small pieces of a document are copied without a size check each.
class Out {
 public:
  explicit Out(std::string& s) : s_(s), start_(s.size()), n_(s.size()) {}
  ~Out() { s_.resize(n_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Room for k more bytes; the pointer is valid until the next call.
  [[gnu::always_inline]] char* room(size_t k) {
    if (s_.size() - n_ < k) [[unlikely]]
      grow(k);
    return s_.data() + n_;
  }
  void put(char c) {
    *room(1) = c;
    ++n_;
  }
  void put(std::string_view t) {
    std::memcpy(room(t.size()), t.data(), t.size());
    n_ += t.size();
  }
  void spaces(size_t k) {
    std::memset(room(k), ' ', k);
    n_ += k;
  }
  void advance(size_t k) { n_ += k; }
  // The text written since the output was made or last dropped.
  std::string_view written() const { return std::string_view(s_).substr(start_, n_ - start_); }
  // Drops the text written, keeping the room.
  void drop() { n_ = start_; }

 private:
  [[gnu::noinline]] void grow(size_t k) {
    size_t want = std::max({s_.size() * 2, n_ + k, size_t(256)});
    // A plain resize: resize_and_overwrite may not leave unwritten bytes inside the new
    // size, and clearing the tail costs one pass over memory that is written anyway.
    s_.resize(want);
  }

  std::string& s_;
  size_t start_;  // the string's length when the output was made
  size_t n_;
};

// Whether any of the eight bytes in w is below 32, a double quote or a backslash.
constexpr bool anyEscaped(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zeroByte = [](uint64_t x) { return (x - ones) & ~x & highs; };
  uint64_t below32 = (w - ones * 0x20) & ~w & highs;
  return (below32 | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'))) != 0;
}

void writeString(Out& out, std::string_view s) {
  out.put('"');
  size_t run = 0;
  size_t i = 0;
  // Plain text, the common case, is passed over eight bytes at a time.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (anyEscaped(w)) break;
  }
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!kEscaped[c]) continue;
    out.put(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\t': out.put("\\t"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.put(std::string_view(esc, 6));
      }
    }
  }
  out.put(s.substr(run));
  out.put('"');
}

void writeInt(Out& out, int64_t v) {
  char* p = out.room(20);
  auto r = std::to_chars(p, p + 20, v);
  out.advance(size_t(r.ptr - p));
}

void writeColor(Out& out, uint32_t c) {
  char* p = out.room(9);
  p[0] = '#';
  for (int i = 0; i < 8; ++i) p[1 + i] = kHexDigits[(c >> (28 - 4 * i)) & 0xF];
  out.advance(9);
}

// Writes values and documents. Nested lists, structs and children are walked with
// explicit stacks, so depth costs no native stack.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(const Value& v) {
    if (v.Kind() != KindList && v.Kind() != KindStruct) {
      flat(v);
      return;
    }
    size_t base = stack_.size();
    open(v);
    while (stack_.size() > base) {
      Frame& f = stack_.back();
      const Value* item = nullptr;
      if (f.v->Kind() == KindList) {
        const auto& items = f.v->List();
        if (f.next == items.size()) {
          out_.put(']');
          stack_.pop_back();
          continue;
        }
        if (f.next > 0) out_.put(", ");
        item = &items[f.next++];
      } else {
        const auto& fields = f.v->Obj();
        if (f.next == fields.size()) {
          out_.put(" }");
          stack_.pop_back();
          continue;
        }
        out_.put(f.next > 0 ? " " : "{ ");
        const Field& fd = fields[f.next++];
        out_.put(fd.Name);
        out_.put('=');
        item = &fd.Value;
      }
      if (item->Kind() == KindList || item->Kind() == KindStruct) {
        open(*item);  // may grow the stack: f is not used after this
      } else {
        flat(*item);
      }
    }
  }

  // The document for root with its head line indented depth levels.
  void document(const Node& root, size_t depth = 0) {
    if (!head(root, depth)) return;
    nodes_.push_back({&root, 0});
    while (!nodes_.empty()) {
      NodeFrame& f = nodes_.back();
      const auto& blocks = f.n->Blocks;
      if (f.next == blocks.size()) {
        out_.spaces(2 * (depth + nodes_.size() - 1));
        out_.put("}\n");
        nodes_.pop_back();
        continue;
      }
      const Node& child = blocks[f.next++];
      if (head(child, depth + nodes_.size())) nodes_.push_back({&child, 0});  // f is not used after this
    }
  }

  Out& out() { return out_; }
  const Out& out() const { return out_; }
  void floats(std::span<const float> xs) {
    if (xs.empty()) {
      out_.put("[]");
      return;
    }
    out_.put('[');
    for (size_t i = 0; i < xs.size(); ++i) {
      if (i > 0) out_.put(", ");
      num_.clear();
      strs::AppendFloat32(num_, xs[i]);
      out_.put(num_);
    }
    out_.put(']');
  }

 private:
  struct Frame {
    const Value* v;
    size_t next;
  };
  struct NodeFrame {
    const Node* n;
    size_t next;
  };

  // Writes the head line of n and its fields; true when n has children still to write
  // and a closing brace to come.
  bool head(const Node& n, size_t depth) {
    out_.spaces(2 * depth);
    out_.put(n.Head);
    if (!n.Label.empty()) {
      out_.put(' ');
      writeString(out_, n.Label);
    }
    for (const Field& a : n.Attrs) {
      out_.put(' ');
      out_.put(a.Name);
      out_.put('=');
      value(a.Value);
    }
    if (n.Fields.empty() && n.Blocks.empty()) {
      out_.put(" {}\n");
      return false;
    }
    out_.put(" {\n");
    for (const Field& fd : n.Fields) {
      out_.spaces(2 * depth + 2);
      out_.put(fd.Name);
      out_.put('=');
      value(fd.Value);
      out_.put('\n');
    }
    if (!n.Blocks.empty()) return true;
    out_.spaces(2 * depth);
    out_.put("}\n");
    return false;
  }

  void open(const Value& v) {
    if (v.Kind() == KindList) {
      if (v.List().empty()) {
        out_.put("[]");
        return;
      }
      out_.put('[');
    } else if (v.Obj().empty()) {
      out_.put("{}");
      return;
    }
    stack_.push_back({&v, 0});
  }

  void flat(const Value& v) {
    switch (v.Kind()) {
      case KindInt: writeInt(out_, v.Int()); break;
      case KindFloat:
        num_.clear();
        if (v.Single()) {
          strs::AppendFloat32(num_, static_cast<float>(v.Float()));
        } else {
          strs::AppendFloat(num_, v.Float());
        }
        out_.put(num_);
        break;
      case KindBool: out_.put(v.Bool() ? "true" : "false"); break;
      case KindString: writeString(out_, v.Str()); break;
      case KindColor: writeColor(out_, v.Color()); break;
      case KindIdent: out_.put(v.Ident()); break;
      case KindAssetRef:
        out_.put("asset(");
        writeString(out_, v.Str());
        out_.put(')');
        break;
      case KindNodeRef:
        out_.put("node(");
        writeString(out_, v.Str());
        out_.put(')');
        break;
      default: out_.put("false"); break;
    }
  }

  Out out_;
  std::string num_;
  std::vector<Frame> stack_;
  std::vector<NodeFrame> nodes_;
};

}  // namespace

struct Emitter::State {
  explicit State(std::string& s) : w(s) {}
  Writer w;
  size_t depth = 0;    // blocks open
  bool headOpen = false;  // the innermost block's head line still takes attributes

  // Ends the innermost head line as a block with a body.
  void body() {
    if (!headOpen) return;
    w.out().put(" {\n");
    headOpen = false;
  }
  void fieldName(std::string_view name) {
    body();
    w.out().spaces(2 * depth);
    w.out().put(name);
    w.out().put('=');
  }
};

Emitter::Emitter(std::string& out) : st_(std::make_unique<State>(out)) {}
Emitter::~Emitter() = default;

void Emitter::Begin(std::string_view head, std::string_view label) {
  State& s = *st_;
  s.body();
  Out& o = s.w.out();
  o.spaces(2 * s.depth);
  o.put(head);
  if (!label.empty()) {
    o.put(' ');
    writeString(o, label);
  }
  ++s.depth;
  s.headOpen = true;
}

void Emitter::Attr(std::string_view name, const Value& v) {
  Out& o = st_->w.out();
  o.put(' ');
  o.put(name);
  o.put('=');
  st_->w.value(v);
}

void Emitter::Field(std::string_view name, const Value& v) {
  st_->fieldName(name);
  st_->w.value(v);
  st_->w.out().put('\n');
}

void Emitter::FieldFloats(std::string_view name, std::span<const float> xs) {
  st_->fieldName(name);
  st_->w.floats(xs);
  st_->w.out().put('\n');
}

void Emitter::Block(const Node& n) {
  st_->body();
  st_->w.document(n, st_->depth);
}

std::string_view Emitter::Written() const { return st_->w.out().written(); }

void Emitter::Drop() { st_->w.out().drop(); }

void Emitter::End() {
  State& s = *st_;
  --s.depth;
  if (s.headOpen) {
    s.w.out().put(" {}\n");
    s.headOpen = false;
    return;
  }
  s.w.out().spaces(2 * s.depth);
  s.w.out().put("}\n");
}

void AppendDocument(std::string& out, const Node& n) { Writer(out).document(n); }

std::string Write(const Node& n) {
  std::string out;
  AppendDocument(out, n);
  return out;
}

void AppendValue(std::string& out, const Value& v) { Writer(out).value(v); }

std::string FormatValue(const Value& v) {
  std::string out;
  AppendValue(out, v);
  return out;
}

}  // namespace vorn::format::vntext
