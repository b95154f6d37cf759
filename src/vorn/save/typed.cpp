/*
 * Converts between typed values and the fields of a text node tree that the caller owns. On the
 * writing side the setters build a value and hand it to Set, and Block returns a further Writer
 * that shares the root and remembers the path to its block. On the reading side the getters look a
 * field up through Value, check its kind, and fall back to a default or an empty answer. Both
 * sides hold plain pointers, so the tree and the Refs or Resolver object must outlive them.
 */
#include "vorn/save/typed.hpp"

namespace vorn::save {

namespace vntext = format::vntext;
namespace mathx = core::mathx;

namespace typed_detail {
vntext::Value floats(std::initializer_list<float> xs) {
  vntext::ValueList items;
  items.reserve(xs.size());
  for (float x : xs) items.push_back(vntext::Float32(x));
  return vntext::List(std::move(items));
}

// The n components of a list of exactly n elements; false for anything else.
bool components(const vntext::Value* v, size_t n, float* out) {
  // The length is checked before anything is stored, so out is untouched when this returns false.
  if (!v || v->Kind() != vntext::KindList || v->List().size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    const vntext::Value& e = v->List()[i];
    // An element that is no number becomes 0 without failing the list: [1, "2"] gives 1 and 0.
    out[i] = e.Kind() == vntext::KindInt || e.Kind() == vntext::KindFloat ? float(e.AsFloat()) : 0.0f;
  }
  return true;
}
}  // namespace typed_detail

// ---- writer ------------------------------------------------------------------------------

vntext::Node* Writer::Node() const {
  // Walks down from the root on each call, as adding a block may move its siblings in memory. A
  // path of {1, 0} means the first child of the root's second child. Removing or reordering
  // earlier siblings would make the path point elsewhere.
  vntext::Node* n = root_;
  for (size_t i : path_) n = &n->Blocks[i];
  return n;
}

bool Writer::Empty() const {
  const vntext::Node* n = Node();
  return n->Fields.empty() && n->Blocks.empty();
}

// The typed setters all end here, so the rule for replacing a field lies in SetField alone.
void Writer::Set(std::string_view name, vntext::Value v) { Node()->SetField(name, std::move(v)); }
void Writer::Bool(std::string_view name, bool v) { Set(name, vntext::Bool(v)); }
void Writer::Int(std::string_view name, int64_t v) { Set(name, vntext::Int(v)); }
// Kept at 64 bits, unlike vector and colour components, which are stored as 32-bit floats.
void Writer::Float(std::string_view name, double v) { Set(name, vntext::Float64(v)); }
void Writer::String(std::string_view name, std::string_view v) { Set(name, vntext::String(v)); }
void Writer::Vec2(std::string_view name, mathx::Vec2 v) { Set(name, typed_detail::floats({v.X, v.Y})); }
void Writer::Vec3(std::string_view name, mathx::Vec3 v) { Set(name, typed_detail::floats({v.X, v.Y, v.Z})); }
void Writer::Vec4(std::string_view name, mathx::Vec4 v) { Set(name, typed_detail::floats({v.X, v.Y, v.Z, v.W})); }
void Writer::Color(std::string_view name, mathx::Color v) { Set(name, typed_detail::floats({v.R, v.G, v.B, v.A})); }
void Writer::Asset(std::string_view name, core::ids::AssetID id) { Set(name, vntext::AssetRef(id)); }

std::optional<vntext::Value> Writer::RefValue(scene::NodeHandle h) {
  // Generation 0 marks the null handle. It is tested before refs_, so a writer without Refs can
  // still write a null reference.
  if (h.Gen == 0) return vntext::NodeRef(core::ids::NodeID{});
  if (!refs_) return std::nullopt;
  return refs_->RefValue(h);
}

bool Writer::Ref(std::string_view name, scene::NodeHandle h) {
  auto v = RefValue(h);
  // Returning before Set keeps an older value of the field.
  if (!v) return false;
  Set(name, std::move(*v));
  return true;
}

// Appends a new block even if one with the same head and label exists, so calling it twice does
// not reopen the first.
Writer Writer::Block(std::string_view head, std::string_view label) {
  vntext::Node* n = Node();
  vntext::Node b;
  b.Head = std::string(head);
  b.Label = std::string(label);
  n->Blocks.push_back(std::move(b));
  Writer w(root_, refs_);
  w.path_ = path_;
  // The new block is the last one, so its position is the size less one: the second child of the
  // root gets the path {1}.
  w.path_.push_back(n->Blocks.size() - 1);
  return w;
}

// ---- reader ------------------------------------------------------------------------------

std::string_view Reader::Label() const { return n_ ? std::string_view(n_->Label) : std::string_view(); }

// The one place where field lookups meet an absent reader; the getters then only have to handle a
// null value.
const vntext::Value* Reader::Value(std::string_view name) const { return n_ ? n_->Field(name) : nullptr; }

// Numbers are not taken as booleans; 1 gives def.
bool Reader::Bool(std::string_view name, bool def) const {
  const vntext::Value* v = Value(name);
  return v && v->Kind() == vntext::KindBool ? v->Bool() : def;
}

int64_t Reader::Int(std::string_view name, int64_t def) const {
  const vntext::Value* v = Value(name);
  return v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat) ? v->AsInt() : def;
}

double Reader::Float(std::string_view name, double def) const {
  const vntext::Value* v = Value(name);
  return v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat) ? v->AsFloat() : def;
}

std::string Reader::String(std::string_view name, std::string_view def) const {
  const vntext::Value* v = Value(name);
  // The kind is checked because asset references also carry text through Str, and they must give
  // def.
  return std::string(v && v->Kind() == vntext::KindString ? v->Str() : def);
}

mathx::Vec2 Reader::Vec2(std::string_view name, mathx::Vec2 def) const {
  float c[2];
  // The array is left unset until components succeeds, so it may be read only in the true branch.
  return typed_detail::components(Value(name), 2, c) ? mathx::Vec2{c[0], c[1]} : def;
}

mathx::Vec3 Reader::Vec3(std::string_view name, mathx::Vec3 def) const {
  float c[3];
  return typed_detail::components(Value(name), 3, c) ? mathx::Vec3{c[0], c[1], c[2]} : def;
}

mathx::Vec4 Reader::Vec4(std::string_view name, mathx::Vec4 def) const {
  float c[4];
  return typed_detail::components(Value(name), 4, c) ? mathx::Vec4{c[0], c[1], c[2], c[3]} : def;
}

// Stored in the same form as a Vec4, so either getter can read what the other's setter wrote.
mathx::Color Reader::Color(std::string_view name, mathx::Color def) const {
  float c[4];
  return typed_detail::components(Value(name), 4, c) ? mathx::Color{c[0], c[1], c[2], c[3]} : def;
}

core::ids::AssetID Reader::Asset(std::string_view name) const {
  const vntext::Value* v = Value(name);
  if (!v || v->Kind() != vntext::KindAssetRef) return {};
  // The reference holds its identifier as text, which may still fail to parse; that gives the zero
  // id, just like a missing field.
  auto id = core::ids::ParseAssetID(v->Str());
  return id ? *id : core::ids::AssetID{};
}

std::optional<scene::NodeHandle> Reader::ResolveValue(const vntext::Value& v) const {
  // An absent reader resolves nothing, even for a value taken from elsewhere.
  if (!n_ || !res_) return std::nullopt;
  return res_->ResolveRef(v);
}

std::optional<scene::NodeHandle> Reader::Ref(std::string_view name) const {
  const vntext::Value* v = Value(name);
  // A missing field never reaches the resolver, but a stored zero reference does, and its meaning
  // is left to the resolver.
  if (!v) return std::nullopt;
  return ResolveValue(*v);
}

Reader Reader::Block(std::string_view head, std::string_view label) const {
  if (!n_) return {};
  const vntext::Node* b = n_->Block(head, label);
  // The child takes over the resolver. A missing block gives an absent reader, so nested calls can
  // be chained without checking each step.
  return b ? Reader(b, res_) : Reader();
}

std::vector<Reader> Reader::Blocks(std::string_view head) const {
  std::vector<Reader> out;
  if (!n_) return out;
  // Each reader points into the tree itself, so changing the parent's blocks may leave these
  // readers dangling.
  n_->EachBlock(head, [&](const vntext::Node& b) { out.emplace_back(&b, res_); });
  return out;
}

}  // namespace vorn::save
