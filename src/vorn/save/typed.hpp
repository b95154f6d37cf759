// Typed access to the body of one block of a save document, so that modules put their
// state into a save and take it out again without handling text values. Node references
// go through a Refs object when written and a Resolver when read; the null handle is the
// zero node reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::save {

// How a live node is written: the value for it, or none when it cannot be referenced.
class Refs {
 public:
  virtual ~Refs() = default;
  virtual std::optional<format::vntext::Value> RefValue(scene::NodeHandle h) = 0;
};

// Which live node a written reference names, or none.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual std::optional<scene::NodeHandle> ResolveRef(const format::vntext::Value& v) = 0;
};

// Writes body fields and child blocks of a node it does not own. A writer made by Block
// addresses its block by position from the root, so it stays valid while siblings are
// added.
class Writer {
 public:
  Writer(format::vntext::Node* n, Refs* refs) : root_(n), refs_(refs) {}

  // The node being written (good until the next block is added above it).
  format::vntext::Node* Node() const;
  // No body fields and no child blocks (attributes are not counted).
  bool Empty() const;
  // Each setter replaces the first body field of the name, or appends one.
  void Set(std::string_view name, format::vntext::Value v);
  void Bool(std::string_view name, bool v);
  void Int(std::string_view name, int64_t v);
  void Float(std::string_view name, double v);
  void String(std::string_view name, std::string_view v);
  void Vec2(std::string_view name, core::mathx::Vec2 v);
  void Vec3(std::string_view name, core::mathx::Vec3 v);
  void Vec4(std::string_view name, core::mathx::Vec4 v);
  void Color(std::string_view name, core::mathx::Color v);
  void Asset(std::string_view name, core::ids::AssetID id);
  // Writes the node's reference; false (nothing written) when it cannot be referenced.
  bool Ref(std::string_view name, scene::NodeHandle h);
  // The value Ref would write.
  std::optional<format::vntext::Value> RefValue(scene::NodeHandle h);
  // A writer on a new child block appended after the others (no label when empty).
  Writer Block(std::string_view head, std::string_view label);

 private:
  format::vntext::Node* root_;
  Refs* refs_;
  std::vector<size_t> path_;  // block positions from root_
};

// Reads body fields and child blocks. An absent reader (made without a node) answers
// every question with its default or an empty answer.
class Reader {
 public:
  Reader() = default;
  Reader(const format::vntext::Node* n, Resolver* res) : n_(n), res_(res) {}

  const format::vntext::Node* Node() const { return n_; }
  explicit operator bool() const { return n_ != nullptr; }
  std::string_view Label() const;
  // The first body field of the name, or null.
  const format::vntext::Value* Value(std::string_view name) const;
  bool Has(std::string_view name) const { return Value(name) != nullptr; }
  bool Bool(std::string_view name, bool def) const;
  // An integer as it is, a float truncated toward zero, else def.
  int64_t Int(std::string_view name, int64_t def) const;
  double Float(std::string_view name, double def) const;
  // A string's text, else def (references give def too).
  std::string String(std::string_view name, std::string_view def) const;
  // A list of exactly the right length: each number narrowed to 32 bits, any other
  // element 0; anything else gives def. A colour literal is not read.
  core::mathx::Vec2 Vec2(std::string_view name, core::mathx::Vec2 def) const;
  core::mathx::Vec3 Vec3(std::string_view name, core::mathx::Vec3 def) const;
  core::mathx::Vec4 Vec4(std::string_view name, core::mathx::Vec4 def) const;
  core::mathx::Color Color(std::string_view name, core::mathx::Color def) const;
  // The identifier of an asset reference that parses; the zero id otherwise.
  core::ids::AssetID Asset(std::string_view name) const;
  // The live node the field names; none when absent or unresolved.
  std::optional<scene::NodeHandle> Ref(std::string_view name) const;
  std::optional<scene::NodeHandle> ResolveValue(const format::vntext::Value& v) const;
  // The first child block of the head (and the label, when not empty); absent when none.
  Reader Block(std::string_view head, std::string_view label) const;
  // Every child block of the head, whatever its label.
  std::vector<Reader> Blocks(std::string_view head) const;

 private:
  const format::vntext::Node* n_ = nullptr;
  Resolver* res_ = nullptr;
};

}  // namespace vorn::save
