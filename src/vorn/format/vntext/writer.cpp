#include "vorn/format/vntext/writer.hpp"

#include <charconv>

#include "vorn/core/strs/strs.hpp"

namespace vorn::format::vntext {

namespace strs = core::strs;

namespace {

const char kHex[] = "0123456789abcdef";

// Bytes a quoted string writes escaped: " \ and everything below 32.
constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void writeString(std::string& out, std::string_view s) {
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!needsEscape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void writeInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

void writeColor(std::string& out, uint32_t c) {
  char buf[9];
  buf[0] = '#';
  for (int i = 0; i < 8; ++i) buf[1 + i] = kHex[(c >> (28 - 4 * i)) & 0xF];
  out.append(buf, 9);
}

// Writes values and documents into one buffer. Nested lists, structs and children are
// walked with explicit stacks kept across calls, so depth costs no native stack.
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
          out_ += ']';
          stack_.pop_back();
          continue;
        }
        if (f.next > 0) out_ += ", ";
        item = &items[f.next++];
      } else {
        const auto& fields = f.v->Obj();
        if (f.next == fields.size()) {
          out_ += " }";
          stack_.pop_back();
          continue;
        }
        out_ += f.next > 0 ? " " : "{ ";
        const Field& fd = fields[f.next++];
        out_ += fd.Name;
        out_ += '=';
        item = &fd.Value;
      }
      if (item->Kind() == KindList || item->Kind() == KindStruct) {
        open(*item);  // may grow the stack: f is not used after this
      } else {
        flat(*item);
      }
    }
  }

  void document(const Node& root) {
    if (!head(root, 0)) return;
    nodes_.push_back({&root, 0});
    while (!nodes_.empty()) {
      NodeFrame& f = nodes_.back();
      const auto& blocks = f.n->Blocks;
      if (f.next == blocks.size()) {
        indent(nodes_.size() - 1);
        out_ += "}\n";
        nodes_.pop_back();
        continue;
      }
      const Node& child = blocks[f.next++];
      if (head(child, nodes_.size())) nodes_.push_back({&child, 0});  // f is not used after this
    }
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

  void indent(size_t depth) { out_.append(2 * depth, ' '); }

  // Writes the head line of n and its fields; true when n has children still to write
  // and a closing brace to come.
  bool head(const Node& n, size_t depth) {
    indent(depth);
    out_ += n.Head;
    if (!n.Label.empty()) {
      out_ += ' ';
      writeString(out_, n.Label);
    }
    for (const Field& a : n.Attrs) {
      out_ += ' ';
      out_ += a.Name;
      out_ += '=';
      value(a.Value);
    }
    bool children = !n.Blocks.empty();
    if (n.Fields.empty() && !children) {
      out_ += " {}\n";
      return false;
    }
    out_ += " {\n";
    for (const Field& fd : n.Fields) {
      indent(depth + 1);
      out_ += fd.Name;
      out_ += '=';
      value(fd.Value);
      out_ += '\n';
    }
    if (children) return true;
    indent(depth);
    out_ += "}\n";
    return false;
  }

  void open(const Value& v) {
    if (v.Kind() == KindList) {
      if (v.List().empty()) {
        out_ += "[]";
        return;
      }
      out_ += '[';
    } else if (v.Obj().empty()) {
      out_ += "{}";
      return;
    }
    stack_.push_back({&v, 0});
  }

  void flat(const Value& v) {
    switch (v.Kind()) {
      case KindInt: writeInt(out_, v.Int()); break;
      case KindFloat:
        if (v.Single()) {
          strs::AppendFloat32(out_, static_cast<float>(v.Float()));
        } else {
          strs::AppendFloat(out_, v.Float());
        }
        break;
      case KindBool: out_ += v.Bool() ? "true" : "false"; break;
      case KindString: writeString(out_, v.Str()); break;
      case KindColor: writeColor(out_, v.Color()); break;
      case KindIdent: out_ += v.Ident(); break;
      case KindAssetRef:
        out_ += "asset(";
        writeString(out_, v.Str());
        out_ += ')';
        break;
      case KindNodeRef:
        out_ += "node(";
        writeString(out_, v.Str());
        out_ += ')';
        break;
      default: out_ += "false"; break;
    }
  }

  std::string& out_;
  std::vector<Frame> stack_;
  std::vector<NodeFrame> nodes_;
};

}  // namespace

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
