/*
 * Builds, copies, compares and frees the two trees of a document: values, which can nest lists and
 * structs, and nodes, which hold fields and child blocks. A Value is a tagged union, where kind_,
 * together with heap_ for texts, tells which part is live and how to free it. Copying, comparing
 * and teardown keep their pending work on an explicit stack, so deep nesting costs heap memory and
 * not call depth. Assignment moves or copies the source into a temporary before the old content
 * goes, because the source may sit inside the target. The factory functions start from a none
 * value and fill it through a ValueOps setter.
 */
#include "vorn/format/vntext/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/value_ops.hpp"

namespace vorn::format::vntext {

namespace errs = core::errs;
namespace strs = core::strs;

namespace {

// List and Obj return references to these for values of another kind, so they must outlive any
// call.
const ValueList kEmptyList;
const FieldList kEmptyObj;

}  // namespace

// ---- ValueOps ------------------------------------------------------------------

bool ValueOps::hasContainerItem(const Value& v) {
  // Looks one level down only; the callers handle deeper levels, so this does not recurse.
  bool found = false;
  eachItem(v, [&](const Value& x) { found = found || x.isContainer(); });
  return found;
}

// Prepares a list or struct for destruction by moving nested containers out when they go too deep.
// [[1],[2]] is left alone, since its items hold no containers and their destructors go no further.
// In [[[1]]] an item holds a container itself, so the containers are moved onto a stack and taken
// apart one by one.
void ValueOps::flattenItems(Value& v) noexcept {
  // Most lists and structs hold only scalars and texts: one pass tells.
  bool nested = false;
  eachItem(v, [&](const Value& x) { nested |= x.isContainer(); });
  if (!nested) return;
  bool deep = false;
  eachItem(v, [&](Value& x) { deep = deep || (x.isContainer() && hasContainerItem(x)); });
  if (!deep) return;
  std::vector<Value> stack;
  auto pushContainers = [&](Value& from) {
    eachItem(from, [&](Value& x) {
      if (x.isContainer()) stack.push_back(std::move(x));
    });
  };
  pushContainers(v);
  while (!stack.empty()) {
    // top is moved out before the pop because pushContainers pushes onto the same stack and may
    // reallocate it. It is destroyed at the end of each turn, after its own containers have been
    // moved away.
    Value top = std::move(stack.back());
    stack.pop_back();
    pushContainers(top);
  }
}

// Copies a list or struct level by level; dst must be a none value. Each job pairs a source
// container with the empty slot its copy belongs in.
void ValueOps::copyContainer(const Value& src, Value& dst) {
  struct Job {
    const Value* src;
    Value* dst;
  };
  std::vector<Job> stack;
  // Fills d, a none value, with s's items; nested containers are left as none values and
  // queued. Vectors are reserved to their final size first, so the addresses of the
  // queued items stay valid.
  auto fill = [&](const Value& s, Value& d) {
    if (s.kind_ == KindList) {
      putList(d, {});
      auto& out = d.u_.list;
      out.reserve(s.u_.list.size());
      for (const Value& x : s.u_.list) {
        Value& y = out.emplace_back();
        if (x.isContainer()) {
          stack.push_back({&x, &y});
        } else {
          y.copyFlat(x);
        }
      }
    } else {
      putObj(d, {});
      auto& out = d.u_.obj;
      out.reserve(s.u_.obj.size());
      for (const Field& f : s.u_.obj) {
        Field& g = out.emplace_back();
        g.Name = f.Name;
        g.Pos = f.Pos;
        if (f.Value.isContainer()) {
          stack.push_back({&f.Value, &g.Value});
        } else {
          g.Value.copyFlat(f.Value);
        }
      }
    }
  };
  fill(src, dst);
  while (!stack.empty()) {
    // The job is copied out because fill pushes onto the stack it came from.
    Job j = stack.back();
    stack.pop_back();
    fill(*j.src, *j.dst);
  }
}

bool ValueOps::equalFlat(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case KindInt: return a.u_.i == b.u_.i;
    case KindFloat:
      if (a.single_ != b.single_) return false;
      if (std::isnan(a.u_.f) && std::isnan(b.u_.f)) return true;
      return std::bit_cast<uint64_t>(a.u_.f) == std::bit_cast<uint64_t>(b.u_.f);
    case KindBool: return a.u_.b == b.u_.b;
    case KindColor: return a.u_.c == b.u_.c;
    case KindString: case KindIdent: case KindAssetRef: case KindNodeRef:
      return a.text() == b.text();
    default: return true;  // none; containers are compared by the caller
  }
}

// Two containers are equal when their items match in order, so structs with the same fields in
// another order differ. Field positions play no part.
bool ValueOps::equal(const Value& a, const Value& b) {
  if (!a.isContainer()) return equalFlat(a, b);
  std::vector<std::pair<const Value*, const Value*>> stack;
  // Compares the kinds and sizes of two values and their flat items; queues the nested
  // containers.
  auto step = [&](const Value& x, const Value& y) {
    // This check comes before any access to the union: with equal kinds, the same member is live
    // on both sides.
    if (x.kind_ != y.kind_) return false;
    auto item = [&](const Value& p, const Value& q) {
      // Containers of one kind are queued here because equalFlat would call them equal unseen.
      // Containers of different kinds fall through to it and fail on the kind.
      if (p.isContainer() && p.kind_ == q.kind_) {
        stack.push_back({&p, &q});
        return true;
      }
      return equalFlat(p, q);
    };
    if (x.kind_ == KindList) {
      if (x.u_.list.size() != y.u_.list.size()) return false;
      for (size_t i = 0; i < x.u_.list.size(); ++i)
        if (!item(x.u_.list[i], y.u_.list[i])) return false;
      return true;
    }
    if (x.u_.obj.size() != y.u_.obj.size()) return false;
    for (size_t i = 0; i < x.u_.obj.size(); ++i) {
      if (x.u_.obj[i].Name != y.u_.obj[i].Name) return false;
      if (!item(x.u_.obj[i].Value, y.u_.obj[i].Value)) return false;
    }
    return true;
  };
  if (!step(a, b)) return false;
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (!step(*x, *y)) return false;
  }
  return true;
}

// ---- Value -------------------------------------------------------------------

Value::Value(const Value& o) {
  // The copy is built in a complete object: if an allocation throws halfway, tmp's destructor
  // frees what was copied, whereas the destructor of a value still under construction would not
  // run.
  Value tmp;
  tmp.copyFrom(o);
  take(tmp);
}

Value::Value(Value&& o) noexcept { take(o); }

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    // Copying first keeps o readable when it lives inside this value, and leaves this value as it
    // was if the copy throws.
    Value tmp(o);
    reset();
    take(tmp);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // o may live inside this value (v = std::move(v.MutableList()[0])): detach it first.
    Value tmp(std::move(o));
    reset();
    take(tmp);
  }
  return *this;
}

// Stores a text of up to kInline bytes in the value itself and a longer one in an array of exactly
// its size, with no terminator. The value must be none with heap_ false, since the short branch
// does not clear the flag. heap_ and kind_ are set after the allocation, so a throwing new leaves
// both unchanged.
void Value::initText(ValueKind k, std::string_view s) {
  if (s.size() <= kInline) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) std::memcpy(u_.small, s.data(), s.size());
    len_ = uint8_t(s.size());
  } else {
    u_.big.p = new char[s.size()];
    std::memcpy(u_.big.p, s.data(), s.size());
    u_.big.n = s.size();
    heap_ = true;
  }
  kind_ = k;
}

// Frees what the current kind owns. Union members are not destroyed automatically, hence the
// explicit destructor calls, and flattenItems runs first to keep those from recursing deeply.
// kind_ and heap_ keep their old values, so the caller must not let the parts be freed a second
// time.
void Value::destroyParts() noexcept {
  switch (kind_) {
    case KindList:
      ValueOps::flattenItems(*this);
      u_.list.~vector();
      break;
    case KindStruct:
      ValueOps::flattenItems(*this);
      u_.obj.~vector();
      break;
    default:
      if (heap_) delete[] u_.big.p;
      break;
  }
}

void Value::take(Value& o) noexcept { ValueOps::move(*this, o); }

// Texts and containers must not come here: they own storage, which copying a single member would
// not duplicate.
void Value::copyScalar(const Value& o) {
  switch (o.kind_) {
    case KindFloat: u_.f = o.u_.f; break;
    case KindBool: u_.b = o.u_.b; break;
    case KindColor: u_.c = o.u_.c; break;
    default: u_.i = o.u_.i; break;
  }
}

// Copies a value that is not a container into a none value. Texts return early because initText
// sets the kind itself, and single_ matters only for floats.
void Value::copyFlat(const Value& o) {
  if (o.isText()) {
    initText(o.kind_, o.text());
    return;
  }
  copyScalar(o);
  kind_ = o.kind_;
  single_ = o.single_;
}

void Value::copyFrom(const Value& o) {
  if (o.isContainer()) {
    ValueOps::copyContainer(o, *this);
  } else {
    copyFlat(o);
  }
}

// A value of another kind reads as empty, so callers can loop over the result without checking the
// kind.
const ValueList& Value::List() const { return kind_ == KindList ? u_.list : kEmptyList; }
const FieldList& Value::Obj() const { return kind_ == KindStruct ? u_.obj : kEmptyObj; }

ValueList& Value::MutableList() {
  // Unlike List, this has no fallback: the shared empty list is const and must stay empty for its
  // other readers.
  if (kind_ != KindList) throw errs::Panic("vntext: MutableList of a value that is not a list");
  return u_.list;
}
FieldList& Value::MutableObj() {
  if (kind_ != KindStruct) throw errs::Panic("vntext: MutableObj of a value that is not a struct");
  return u_.obj;
}

// Kinds other than Int and Float give 0. An integer beyond 2^53 can lose its low digits:
// 9007199254740993 becomes 9007199254740992.
double Value::AsFloat() const {
  if (kind_ == KindInt) return double(u_.i);
  if (kind_ == KindFloat) return u_.f;
  return 0;
}

int64_t Value::AsInt() const {
  if (kind_ == KindInt) return u_.i;
  // A plain cast of a NaN or of a double outside the int64_t range is undefined behaviour, hence
  // SatCast.
  if (kind_ == KindFloat) return strs::SatCast<int64_t>(u_.f);
  return 0;
}

bool operator==(const Value& a, const Value& b) { return ValueOps::equal(a, b); }

namespace {
// A none value given its part by one of the in-place setters.
template <class... A>
Value made(void (*put)(Value&, A...), A... args) {
  Value x;
  put(x, args...);
  return x;
}
}  // namespace

Value Int(int64_t v) { return made(ValueOps::putInt, v); }
Value Float64(double v) { return made(ValueOps::putFloat, v, false); }
// Widening a float to double is exact. The cast is also needed to compile: made deduces its
// argument types from both the setter and the arguments, and the two must agree.
Value Float32(float v) { return made(ValueOps::putFloat, double(v), true); }
Value Bool(bool v) { return made(ValueOps::putBool, v); }
Value Color(uint32_t rgba) { return made(ValueOps::putColor, rgba); }
Value String(std::string_view s) { return MakeText(KindString, s); }
Value Ident(std::string_view s) { return MakeText(KindIdent, s); }
Value AssetRef(core::ids::AssetID id) {
  char digits[32];
  return MakeText(KindAssetRef, id.Format(digits));
}
Value NodeRef(core::ids::NodeID id) {
  char digits[32];
  return MakeText(KindNodeRef, id.Format(digits));
}
Value List(ValueList items) {
  Value x;
  ValueOps::putList(x, std::move(items));
  return x;
}
Value Struct(FieldList fields) {
  Value x;
  ValueOps::putObj(x, std::move(fields));
  return x;
}

// The kind is checked because destroyParts chooses what to free by it: a text stored under a
// container kind would be destroyed as a vector.
Value MakeText(ValueKind kind, std::string_view s) {
  if (kind != KindString && kind != KindIdent && kind != KindAssetRef && kind != KindNodeRef)
    throw errs::Panic("vntext: MakeText of a kind that holds no text");
  Value x;
  ValueOps::putText(x, kind, s);
  return x;
}

// ---- Node --------------------------------------------------------------------

namespace {

// Copies everything but the children.
void copyShallow(const Node& s, Node& d) {
  d.Kind = s.Kind;
  d.Head = s.Head;
  d.Label = s.Label;
  d.Attrs = s.Attrs;
  d.Fields = s.Fields;
  d.Pos = s.Pos;
}

// Returns the first match, so a later field of the same name stays hidden. The return type follows
// the constness of the list; fs[0] is not evaluated, so an empty list is fine.
template <class Fs>
auto findField(Fs& fs, std::string_view name) -> decltype(&fs[0]) {
  for (auto& f : fs)
    if (f.Name == name) return &f;
  return nullptr;
}

template <class F>
auto valueOf(F* f) -> decltype(&f->Value) {
  return f ? &f->Value : nullptr;
}

// Ignores source positions. Comparing the child counts here lets operator== index both child lists
// with one counter.
bool equalShallow(const Node& a, const Node& b) {
  return a.Kind == b.Kind && a.Head == b.Head && a.Label == b.Label && a.Attrs == b.Attrs &&
         a.Fields == b.Fields && a.Blocks.size() == b.Blocks.size();
}

}  // namespace

// Copies the tree with a stack of source and copy pairs; nodes without children are not queued.
Node::Node(const Node& o) {
  copyShallow(o, *this);
  std::vector<std::pair<const Node*, Node*>> stack;
  // Children are reserved to their final number first, so the queued addresses stay valid.
  auto copyChildren = [&](const Node& s, Node& d) {
    d.Blocks.reserve(s.Blocks.size());
    for (const Node& c : s.Blocks) {
      Node& n = d.Blocks.emplace_back();
      copyShallow(c, n);
      if (!c.Blocks.empty()) stack.push_back({&c, &n});
    }
  };
  copyChildren(o, *this);
  while (!stack.empty()) {
    auto [s, d] = stack.back();
    stack.pop_back();
    copyChildren(*s, *d);
  }
}

Node& Node::operator=(const Node& o) {
  if (this != &o) {
    Node tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

Node& Node::operator=(Node&& o) noexcept {
  if (this != &o) {
    // o may be a descendant of this node: detach it before the old children go.
    Node tmp(std::move(o));
    // After the swaps tmp owns the old content, and its destructor frees the old children without
    // deep recursion.
    Kind = tmp.Kind;
    Head.swap(tmp.Head);
    Label.swap(tmp.Label);
    Attrs.swap(tmp.Attrs);
    Fields.swap(tmp.Fields);
    Blocks.swap(tmp.Blocks);
    Pos = tmp.Pos;
  }
  return *this;
}

namespace {

// Freeing a big document is a walk over memory it no longer has in cache: the storage of
// the lists a few nodes ahead, and of a node's struct and list values just before they
// go, is asked for early so that the loads overlap instead of following one another.
constexpr size_t kTeardownAhead = 4;

// A prefetch of an invalid address does not fault, so the null data pointer of an empty list does
// no harm.
void prefetchLists(const Node& n) {
  __builtin_prefetch(n.Attrs.data());
  __builtin_prefetch(n.Fields.data());
  __builtin_prefetch(n.Blocks.data());
}

// Frees the attributes and fields of every node of list; children lists that have nodes
// are moved onto stack for the caller, so nothing recurses.
void emptyNodes(NodeList& list, std::vector<NodeList>& stack) {
  size_t n = list.size();
  // This loop covers the first four nodes, and the main loop then asks for the one four ahead, so
  // each node is requested once: with n = 6, nodes 0 to 3 here, then 4 and 5 at i = 0 and 1.
  for (size_t i = 0; i < std::min(n, kTeardownAhead); ++i) prefetchLists(list[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + kTeardownAhead < n) prefetchLists(list[i + kTeardownAhead]);
    Node& c = list[i];
    for (const Field& f : c.Fields) ValueOps::prefetchParts(f.Value);
    // Both lists are moved into locals so that they are freed at the end of this turn, soon after
    // their prefetch.
    FieldList attrs = std::move(c.Attrs);
    FieldList fields = std::move(c.Fields);
    if (!c.Blocks.empty()) stack.push_back(std::move(c.Blocks));
  }
}

}  // namespace

Node::~Node() {
  // Children are emptied list by list, so that no destructor recurses more than one
  // level; the emptied nodes are then destroyed by their vector.
  if (Blocks.empty()) return;
  std::vector<NodeList> stack;
  emptyNodes(Blocks, stack);
  while (!stack.empty()) {
    // list must be a local, not a reference into stack, because emptyNodes pushes onto stack. When
    // it goes at the end of the turn, its nodes have no children left and their destructors return
    // at once.
    NodeList list = std::move(stack.back());
    stack.pop_back();
    if (!stack.empty()) __builtin_prefetch(stack.back().data());
    emptyNodes(list, stack);
  }
}

const Value* Node::Attr(std::string_view name) const { return valueOf(findField(Attrs, name)); }
Value* Node::Attr(std::string_view name) { return valueOf(findField(Attrs, name)); }
const Value* Node::Field(std::string_view name) const { return valueOf(findField(Fields, name)); }
Value* Node::Field(std::string_view name) { return valueOf(findField(Fields, name)); }

// Replaces the value of the first field with this name, keeping its place and position, or appends
// a new field with a default position. v is taken by value, so one copied from this node's own
// fields survives the growth of the vector.
void Node::SetField(std::string_view name, Value v) {
  if (auto* f = findField(Fields, name)) {
    f->Value = std::move(v);
    return;
  }
  Fields.push_back(vntext::Field{std::string(name), std::move(v), {}});
}

bool Node::RemoveField(std::string_view name) {
  for (auto it = Fields.begin(); it != Fields.end(); ++it) {
    if (it->Name == name) {
      // Only the first match goes; a second field of the same name would then be found by Field.
      // Erasing shifts the later fields, so pointers to their values no longer hold.
      Fields.erase(it);
      return true;
    }
  }
  return false;
}

// Searches direct children only. An empty label matches any label, so it cannot ask for an
// unlabelled block in particular.
const Node* Node::Block(std::string_view head, std::string_view label) const {
  for (const Node& b : Blocks)
    if (b.Head == head && (label.empty() || b.Label == label)) return &b;
  return nullptr;
}
Node* Node::Block(std::string_view head, std::string_view label) {
  // as_const selects the const overload, without which this would call itself forever. Casting
  // const away is valid because the node is not const here.
  return const_cast<Node*>(std::as_const(*this).Block(head, label));
}

bool operator==(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> stack;
  stack.push_back({&a, &b});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (!equalShallow(*x, *y)) return false;
    // equalShallow has just found equal child counts, so the index is valid in both lists.
    // Children are paired by index, which makes their order matter.
    for (size_t i = 0; i < x->Blocks.size(); ++i) stack.push_back({&x->Blocks[i], &y->Blocks[i]});
  }
  return true;
}

}  // namespace vorn::format::vntext
