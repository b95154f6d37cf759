// The strict reading shared by the clip and controller documents: every object accepts a
// fixed set of names, and an unknown one is refused with a message saying what the object
// takes, so a misspelt setting never vanishes.
#include <algorithm>
#include <limits>

#include "vorn/anim/clip.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::anim {

namespace vt = vorn::format::vntext;
namespace errs = vorn::core::errs;

namespace {

bool anim_in(std::initializer_list<std::string_view> names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

std::string anim_joined(std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// The opening line of an object that carries the field as an attribute.
std::string anim_opening(const vt::Node& n, const vt::Field& f) {
  std::string s = n.Head;
  // The label is shown even when empty for frames and track, so the suggested line keeps the place
  // where their target is written.
  if (!n.Label.empty() || n.Head == "frames" || n.Head == "track") s += " " + vt::FormatValue(vt::String(n.Label));
  s += " " + f.Name + "=" + vt::FormatValue(f.Value) + " {";
  return s;
}

}  // namespace

// Accepts a null node, as Decode passes one on for a missing document; without a known line the
// message has no prefix.
errs::Error textErr(const vt::Node* n, std::string text) {
  if (n && n->Pos.Line > 0) text = "line " + std::to_string(n->Pos.Line) + ": " + text;
  return errs::New("asset.bad_artifact", std::move(text));
}

// Integers and floats are read as numbers, and the word nan, in any letter case, as NaN. Anything
// else yields the fallback, so a caller that must tell a wrong type from a real value has to check
// the kind itself.
float numberOf(const vt::Value* v, float otherwise) {
  if (!v) return otherwise;
  if (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat) return float(v->AsFloat());
  if (v->Kind() == vt::KindIdent) {
    const std::string_view w = v->Ident();
    // Setting bit 0x20 lowers an ASCII letter, so NaN and NAN match as well; the size test comes
    // first to keep the indexing in range.
    if (w.size() == 3 && (w[0] | 0x20) == 'n' && (w[1] | 0x20) == 'a' && (w[2] | 0x20) == 'n')
      return std::numeric_limits<float>::quiet_NaN();
  }
  return otherwise;
}

// Identifiers and quoted strings are interchangeable here. A missing value and one of another kind
// both give an empty view, which callers treat as not given or unknown. The result is a view, so
// the value must outlive its use.
std::string_view wordOf(const vt::Value* v) {
  if (!v) return {};
  if (v->Kind() == vt::KindIdent) return v->Ident();
  if (v->Kind() == vt::KindString) return v->Str();
  return {};
}

// Checks attributes, then fields, then blocks, and reports the first mismatch. A name that is
// known but stands in the wrong place gets a message showing how to write it. Only names are
// checked: required entries and value types are left to the caller.
errs::Status strict(const vt::Node& n, std::initializer_list<std::string_view> attrs,
                    std::initializer_list<std::string_view> fields, std::initializer_list<std::string_view> blocks) {
  for (const vt::Field& a : n.Attrs) {
    if (anim_in(attrs, a.Name)) continue;
    if (anim_in(fields, a.Name))
      return std::unexpected(textErr(&n, a.Name + " is a field of " + n.Head + ": write " + a.Name + "=" +
                                             vt::FormatValue(a.Value) + " inside the block"));
    return std::unexpected(
        textErr(&n, "unknown attribute " + a.Name + " of " + n.Head + "; it takes " + anim_joined(attrs)));
  }
  for (const vt::Field& f : n.Fields) {
    if (anim_in(fields, f.Name)) continue;
    if (anim_in(attrs, f.Name))
      return std::unexpected(
          textErr(&n, f.Name + " is an attribute of " + n.Head + ": write `" + anim_opening(n, f) + "`"));
    // With nothing allowed, a list of accepted names would be empty, so that case has its own
    // wording.
    if (fields.size() > 0)
      return std::unexpected(
          textErr(&n, "unknown field " + f.Name + " of " + n.Head + "; it takes " + anim_joined(fields)));
    return std::unexpected(textErr(&n, "unknown field " + f.Name + ": " + n.Head + " takes no fields"));
  }
  for (const vt::Node& c : n.Blocks) {
    if (anim_in(blocks, c.Head)) continue;
    if (blocks.size() == 0) return std::unexpected(textErr(&c, n.Head + " holds no blocks, found " + c.Head));
    return std::unexpected(
        textErr(&c, "unknown block " + c.Head + " in " + n.Head + "; it holds " + anim_joined(blocks)));
  }
  return {};
}

// Returns the position of the word in names, which callers cast straight to an enum, so the list
// must follow the enum's order. A missing attribute gives 0, making the first name the default; an
// attribute that is present but matches nothing is an error.
errs::Result<int> attrName(const vt::Node& n, std::string_view attr, std::initializer_list<std::string_view> names) {
  const vt::Value* v = n.Attr(attr);
  if (!v) return 0;
  const std::string_view w = wordOf(v);
  int i = 0;
  for (std::string_view x : names) {
    if (!w.empty() && x == w) return i;
    ++i;
  }
  return std::unexpected(textErr(&n, "unknown " + std::string(attr) + " " + std::string(w)));
}

}  // namespace vorn::anim
