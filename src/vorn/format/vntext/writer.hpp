// The writer of vntext: a Node tree as a document in the one canonical layout, and a
// single value as the text that follows "=" in a document.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vorn/format/vntext/model.hpp"

namespace vorn::format::vntext {

// The document for n (printed at depth 0), ending with a line feed. Two spaces of
// indent a level, attributes on the head line, fields before children. Heads, names and
// identifiers are printed as they are, without checks.
std::string Write(const Node& n);
// Appends the document for n to out.
void AppendDocument(std::string& out, const Node& n);

// The text of a value as it stands after "=" in a document.
std::string FormatValue(const Value& v);
void AppendValue(std::string& out, const Value& v);

// Streams a document in Write's layout without building its tree first: what a writer
// of a large document uses when the tree would cost more than the text. Begin opens a
// block, Attr adds to its head line, Field and FieldFloats add body fields, Block writes
// a whole child tree, End closes the block. A block's fields come before its children,
// as in a Node. The text is appended to the string, which holds it in full once the
// emitter is destroyed. A writer that passes the text on as it goes takes Written and
// then Drops it, so the string holds no more than what was written since.
class Emitter {
 public:
  explicit Emitter(std::string& out);
  ~Emitter();
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  void Begin(std::string_view head, std::string_view label = {});
  void Attr(std::string_view name, const Value& v);
  void Field(std::string_view name, const Value& v);
  // A list of 32-bit floats, written as a list of Float32 values is.
  void FieldFloats(std::string_view name, std::span<const float> xs);
  void Block(const Node& n);
  void End();

  // The text written so far (from the string's end when the emitter was made, or from the
  // last Drop). Valid until the next call.
  std::string_view Written() const;
  // Forgets the text written so far; what follows is written where it began.
  void Drop();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

}  // namespace vorn::format::vntext
