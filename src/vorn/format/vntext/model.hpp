// The in-memory form of a vntext document: Node (an object), Field (name = value) and
// Value (a tagged value). The parser builds these, the writer prints them, and every
// reader and writer of an authoring file walks or builds them directly.
//
// Everything has value semantics: copies are deep, a node owns its lists and children
// and nothing is shared. Copying, destroying and comparing walk nested lists, structs
// and children with explicit stacks, so a tree of any depth is safe to handle.
//
// The layout keeps allocations few: children are stored in their parent's list, texts of
// up to 32 bytes (identifiers, most strings, the 32 hex digits of a reference) live
// inside the Value, and the lists of a parsed document live in one arena (arena.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/arena.hpp"
#include "vorn/format/vntext/diag.hpp"

namespace vorn::format::vntext {

enum ValueKind : uint8_t {
  KindNone = 0,  // no value: the zero Value
  KindInt = 1,
  KindFloat = 2,
  KindBool = 3,
  KindString = 4,
  KindColor = 5,
  KindIdent = 6,
  KindAssetRef = 7,
  KindNodeRef = 8,
  KindList = 9,
  KindStruct = 10,
};

using NodeKind = uint8_t;

struct Field;
class Value;
struct Node;
using FieldList = std::vector<Field, DocAllocator<Field>>;
using ValueList = std::vector<Value, DocAllocator<Value>>;
using NodeList = std::vector<Node, DocAllocator<Node>>;

// A tagged value. Only the part named for its kind is meaningful; the accessors of the
// other parts answer zero, false or empty.
class Value {
 public:
  Value() noexcept = default;
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value() {
    if (heap_ || isContainer()) destroyParts();
  }

  ValueKind Kind() const { return kind_; }
  int64_t Int() const { return kind_ == KindInt ? u_.i : 0; }
  double Float() const { return kind_ == KindFloat ? u_.f : 0; }
  // The float stands for a 32-bit float and is written with 32-bit precision.
  bool Single() const { return kind_ == KindFloat && single_; }
  bool Bool() const { return kind_ == KindBool && u_.b; }
  // The text of a string, or the identifier inside an asset or node reference. The view
  // lives as long as the value is neither changed nor destroyed.
  std::string_view Str() const {
    return kind_ == KindString || kind_ == KindAssetRef || kind_ == KindNodeRef ? text() : std::string_view();
  }
  uint32_t Color() const { return kind_ == KindColor ? u_.c : 0; }
  std::string_view Ident() const { return kind_ == KindIdent ? text() : std::string_view(); }
  const ValueList& List() const;
  const FieldList& Obj() const;
  // The item and field lists of a list or struct value, to change in place. Asking a
  // value of another kind is a programming error (a Panic).
  ValueList& MutableList();
  FieldList& MutableObj();

  // The integer as a float, the float, else 0.
  double AsFloat() const;
  // The integer, the float truncated toward zero (saturating), else 0.
  int64_t AsInt() const;
  // A deep copy; the same as copying the value.
  Value Clone() const { return *this; }

  // Content equality: kinds and parts are compared; floats by their bits (so -0 differs
  // from 0) except that any NaN equals any NaN; struct fields by name and value, their
  // positions ignored.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueOps;
  static constexpr size_t kInline = 32;

  bool isText() const {
    return kind_ == KindString || kind_ == KindIdent || kind_ == KindAssetRef || kind_ == KindNodeRef;
  }
  bool isContainer() const { return kind_ == KindList || kind_ == KindStruct; }
  std::string_view text() const {
    return heap_ ? std::string_view(u_.big.p, u_.big.n) : std::string_view(u_.small, len_);
  }
  // Makes this value, of kind none, a text of kind k holding s.
  void initText(ValueKind k, std::string_view s);
  // Frees a heap text or destroys a list or struct; the value's kind is left as it is.
  void destroyParts() noexcept;
  // Destroys the active part and leaves the value of kind none.
  void reset() noexcept {
    if (heap_ || isContainer()) destroyParts();
    clearHeader();
  }
  // Makes the value none without destroying anything.
  void clearHeader() noexcept {
    kind_ = KindNone;
    single_ = false;
    heap_ = false;
    len_ = 0;
    u_.i = 0;
  }
  // Moves o's part into this value, which must be of kind none; o becomes none.
  void take(Value& o) noexcept;
  // Copies o's part into this value, which must be of kind none. Nested lists and
  // structs are copied with an explicit stack.
  void copyFrom(const Value& o);
  // Copies the scalar or text part of o (not a list or struct) into a none value.
  void copyFlat(const Value& o);
  // Copies the part of an integer, float, boolean or colour.
  void copyScalar(const Value& o);

  ValueKind kind_ = KindNone;
  bool single_ = false;
  bool heap_ = false;  // a text longer than kInline, held in u_.big
  uint8_t len_ = 0;    // the length of an inline text
  union U {
    U() : i(0) {}
    ~U() {}
    int64_t i;
    double f;
    bool b;
    uint32_t c;
    char small[kInline];
    struct Big {
      char* p;
      size_t n;
    } big;
    ValueList list;
    FieldList obj;
  } u_;
};

// One name = value pair; Pos is the position of the name (zero when made in memory).
struct Field {
  std::string Name;
  vntext::Value Value;
  vntext::Pos Pos;

  // Name and value; the position is not compared.
  friend bool operator==(const Field& a, const Field& b) { return a.Name == b.Name && a.Value == b.Value; }
};

// Constructors: a value of the kind with only its part set.
Value Int(int64_t v);
Value Float64(double v);
// A 32-bit float, stored widened with Single set.
Value Float32(float v);
Value Bool(bool v);
Value String(std::string_view s);
Value Color(uint32_t rgba);
Value Ident(std::string_view s);
// References hold the identifier's 32 lower-case hex digits.
Value AssetRef(core::ids::AssetID id);
Value NodeRef(core::ids::NodeID id);
Value List(ValueList items);
Value Struct(FieldList fields);
// A value of a text kind (string, identifier, asset or node reference) holding s as it
// is; the reader makes references this way, leaving their text to the document's reader
// to check.
Value MakeText(ValueKind kind, std::string_view s);

// One object of a document. Children are held by value in Blocks: like any vector,
// adding children may move the ones already there.
struct Node {
  NodeKind Kind = 0;
  std::string Head;
  std::string Label;  // empty when absent
  FieldList Attrs;
  FieldList Fields;
  NodeList Blocks;
  vntext::Pos Pos;

  Node() = default;
  Node(const Node& o);
  Node(Node&&) noexcept = default;
  Node& operator=(const Node& o);
  Node& operator=(Node&& o) noexcept;
  ~Node();

  // The value of the first attribute (body field) with that name, or null.
  const Value* Attr(std::string_view name) const;
  Value* Attr(std::string_view name);
  const Value* Field(std::string_view name) const;
  Value* Field(std::string_view name);
  // Replaces the value of the first body field with that name, keeping its name and
  // position; appends a new field when there is none.
  void SetField(std::string_view name, Value v);
  // Removes the first body field with that name; false when there is none.
  bool RemoveField(std::string_view name);
  // The first child with this head and, when label is not empty, this label; null when
  // none matches.
  const Node* Block(std::string_view head, std::string_view label = {}) const;
  Node* Block(std::string_view head, std::string_view label = {});
  // Calls fn with every child of this head, in order. Only the children present when the
  // call starts are visited. fn may append children to this node, after which the child
  // it was handed may have moved and must not be used.
  template <class Fn>
  void EachBlock(std::string_view head, Fn&& fn) const {
    for (size_t i = 0, n = Blocks.size(); i < n && i < Blocks.size(); ++i)
      if (Blocks[i].Head == head) fn(Blocks[i]);
  }
  template <class Fn>
  void EachBlock(std::string_view head, Fn&& fn) {
    for (size_t i = 0, n = Blocks.size(); i < n && i < Blocks.size(); ++i)
      if (Blocks[i].Head == head) fn(Blocks[i]);
  }
  // A deep copy; the same as copying the node.
  Node Clone() const { return *this; }

  // Content equality: kind, head, label, attributes, fields and children in order;
  // positions are not compared.
  friend bool operator==(const Node& a, const Node& b);
};

}  // namespace vorn::format::vntext
