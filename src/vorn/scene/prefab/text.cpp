/*
 * Prints values, records, nodes and override sets as indented text in which records, fields and
 * override entries are sorted. Nodes and sets contain each other, so run works through a stack of
 * items: printItem writes one item's own lines and pushes what belongs below. The stack pops the
 * last item first, so everything is pushed in reverse of its printed order. Sets are sorted in
 * copies that live until run ends, leaving the caller's data unchanged.
 */
#include "vorn/scene/prefab/text.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/prefab/equal.hpp"

namespace vorn::scene::prefab {

namespace strs = core::strs;
using schema::Kind;

namespace text_detail {

void floats(std::string& out, std::initializer_list<float> xs) {
  out += '[';
  bool first = true;
  for (float x : xs) {
    if (!first) out += ", ";
    first = false;
    strs::AppendFloat32(out, x);
  }
  out += ']';
}

// Prefixes keep apart kinds that would otherwise look alike: four floats print as v4[...] for a
// vector and q[...] for a rotation. Lists and structs recurse, so nesting within a value uses the
// call stack.
void value(std::string& out, const schema::Value& v) {
  switch (v.Kind) {
    case Kind::Bool:
      out += v.I != 0 ? "true" : "false";
      return;
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      out += schema::String(v.Kind);
      out += ':';
      out += std::to_string(v.I);
      return;
    case Kind::Float32:
      out += "f32:";
      // Narrowing first gives the short form: 0.1f held as a double would otherwise print as
      // 0.10000000149011612.
      strs::AppendFloat32(out, float(v.F));
      return;
    case Kind::Float64:
      out += "f64:";
      strs::AppendFloat(out, v.F);
      return;
    case Kind::Vec2:
      floats(out, {v.V.X, v.V.Y});
      return;
    case Kind::Vec3:
      floats(out, {v.V3.X, v.V3.Y, v.V3.Z});
      return;
    case Kind::Vec4:
      out += "v4";
      floats(out, {v.V4.X, v.V4.Y, v.V4.Z, v.V4.W});
      return;
    case Kind::Quat:
      out += 'q';
      floats(out, {v.Q.X, v.Q.Y, v.Q.Z, v.Q.W});
      return;
    case Kind::Rect:
      out += 'r';
      floats(out, {v.R.X, v.R.Y, v.R.W, v.R.H});
      return;
    case Kind::Color: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "#%08x", unsigned(ColorKey(v.C.R, v.C.G, v.C.B, v.C.A)));
      out += buf;
      return;
    }
    case Kind::String:
      strs::AppendQuote(out, v.S);
      return;
    case Kind::AssetRef:
      out += "asset(" + v.Asset.String() + ")";
      return;
    case Kind::NodeRef:
      out += "node(" + v.Node.String() + ")";
      return;
    case Kind::List: {
      out += "list[";
      bool first = true;
      for (const schema::Value& e : v.Items()) {
        if (!first) out += ", ";
        first = false;
        value(out, e);
      }
      out += ']';
      return;
    }
    case Kind::Struct: {
      // A missing object prints as {} and one without fields as {ab }, with its type, so the two
      // can be told apart.
      if (!v.Obj) {
        out += "{}";
        return;
      }
      // The longest text is a brace, 16 hex digits, a space and the terminator, which makes 19
      // bytes.
      char buf[24];
      std::snprintf(buf, sizeof buf, "{%llx ", static_cast<unsigned long long>(v.Obj->Type));
      out += buf;
      for (size_t i = 0; i < v.Obj->Fields.size(); i++) {
        if (i > 0) out += ' ';
        value(out, v.Obj->Fields[i]);
      }
      out += '}';
      return;
    }
    case Kind::Curve: {
      const core::curve::Curve& c = v.Cv;
      out += "curve(";
      out += core::curve::String(c.Ease);
      out += ' ';
      out += core::curve::String(c.Pre);
      out += ' ';
      out += core::curve::String(c.Post);
      for (const core::curve::Key& k : c.Keys) {
        out += ' ';
        floats(out, {k.T, k.V, k.In, k.Out});
        out += core::curve::String(k.Interp);
        out += '/';
        out += core::curve::String(k.Tangent);
      }
      out += ')';
      return;
    }
    default:
      out += "invalid";
      return;
  }
}

// Two spaces per level; a negative depth counts as zero, as it would otherwise become a huge
// size_t.
void indent(std::string& out, int depth) { out.append(size_t(std::max(depth, 0)) * 2, ' '); }

// Work items of the explicit-stack printer: a node or an override set at a depth, or
// text prepared earlier that must come after what was pushed above it.
struct item {
  enum What : uint8_t { Node, Set, Text } what;
  const prefab::Node* n = nullptr;
  const Overrides* o = nullptr;
  int depth = 0;
  std::string text;
};
item nodeItem(const Node* n, int depth) { return {item::Node, n, nullptr, depth, {}}; }
item setItem(const Overrides* o, int depth) { return {item::Set, nullptr, o, depth, {}}; }
item textItem(std::string text) { return {item::Text, nullptr, nullptr, 0, std::move(text)}; }

// Prints what one item says directly and pushes what comes below it, last first. Sorted
// copies of sets live in a deque, which never moves them, until printing ends.
void printItem(std::string& out, item& it, std::vector<item>& stack, std::deque<Overrides>& sorted) {
  if (it.what == item::Text) {
    out += it.text;
    return;
  }
  if (it.what == item::Node) {
    const item* ni = &it;
    const Node& n = *ni->n;
    indent(out, ni->depth);
    out += "node ";
    out += n.Key.empty() ? n.Local.String() : n.Key;
    if (n.Space3D) out += " 3d";
    // A placeholder has no Instance any more, so the id of its absent prefab is taken from Origin.
    if (n.Instance) {
      out += " prefab=" + n.Instance->Prefab.String();
    } else if (n.Missing && n.Origin) {
      out += " missing=" + n.Origin->Prefab.String();
    }
    out += '\n';
    // Pointers are sorted in place of the records, because the node is const and copying records
    // would be wasteful.
    std::vector<const Comp*> comps;
    for (const Comp& c : n.Comps) comps.push_back(&c);
    std::stable_sort(comps.begin(), comps.end(), [](const Comp* a, const Comp* b) { return a->Owner < b->Owner; });
    const std::string prefix(size_t(std::max(ni->depth, 0)) * 2 + 2, ' ');
    for (const Comp* c : comps) formatComp(out, prefix, *c);
    // The children go on the stack before the instance's overrides, so the overrides are printed
    // first, directly below the node's records.
    for (size_t i = n.Children.size(); i-- > 0;) stack.push_back(nodeItem(&n.Children[i], ni->depth + 1));
    if (n.Instance) stack.push_back(setItem(&n.Instance->Overrides, ni->depth + 1));
    return;
  }
  const item& si = it;
  // Sort changes the set, so it works on a copy. The items pushed for added nodes point into that
  // copy, which therefore has to outlive this call.
  sorted.push_back(si.o->Clone());
  Overrides& o = sorted.back();
  o.Sort();
  const int d = si.depth;
  const std::string in(size_t(std::max(d, 0)) * 2, ' ');
  for (const PropOverride& p : o.Props) {
    out += in + "prop " + p.Node + " " + p.Prop.Owner + "." + p.Prop.Field + "=";
    value(out, p.Value);
    if (p.Orphan) out += " orphan";
    out += '\n';
  }
  for (const CompAdd& a : o.AddComps) {
    out += in + "add-comp " + a.Node;
    if (a.Orphan) out += " orphan";
    out += '\n';
    formatComp(out, in + "  ", a.Comp);
  }
  for (const CompRemove& r : o.RemoveComps) out += in + "remove-comp " + r.Node + " " + r.Owner + "\n";
  // Collected now but printed later: it is pushed before the added nodes and so comes out after
  // them and all their descendants.
  std::string tail;
  for (const Key& k : o.Remove) tail += in + "remove " + k + "\n";
  for (const ChildOrder& c : o.Order) {
    tail += in + "order " + c.Parent + " [";
    for (size_t i = 0; i < c.Children.size(); i++) {
      if (i > 0) tail += ", ";
      tail += c.Children[i];
    }
    tail += "]\n";
  }
  // Added nodes print below their entry lines, before the removals and orders.
  stack.push_back(textItem(std::move(tail)));
  // Each node is pushed before its heading line, so the heading pops first. For added nodes A and
  // B the output is heading A, A, heading B, B.
  for (size_t i = o.AddNodes.size(); i-- > 0;) {
    stack.push_back(nodeItem(&o.AddNodes[i].Node, d + 1));
    stack.push_back(textItem(in + "add-node " + o.AddNodes[i].Parent + (o.AddNodes[i].Orphan ? " orphan" : "") + "\n"));
  }
}

void run(std::string& out, item first) {
  std::vector<item> stack;
  stack.push_back(std::move(first));
  std::deque<Overrides> sorted;
  while (!stack.empty()) {
    // The item is moved off the stack before printing, because printItem pushes to the same vector
    // and a reference into it could dangle after a reallocation.
    item it = std::move(stack.back());
    stack.pop_back();
    printItem(out, it, stack, sorted);
  }
}

}  // namespace text_detail

std::string FormatValue(const schema::Value& v) {
  std::string out;
  text_detail::value(out, v);
  return out;
}

// Writes a record on one line: the prefix, the owner, then name=value pairs by field name. A
// record without fields prints just its owner.
void formatComp(std::string& out, std::string_view prefix, const Comp& c) {
  out += prefix;
  out += c.Owner;
  std::vector<const Field*> fs;
  for (const Field& f : c.Fields) fs.push_back(&f);
  std::stable_sort(fs.begin(), fs.end(), [](const Field* a, const Field* b) { return a->Name < b->Name; });
  for (const Field* f : fs) {
    out += ' ';
    out += f->Name;
    out += '=';
    text_detail::value(out, f->Value);
  }
  out += '\n';
}


// The item holds only a pointer to n, which is enough because printing finishes before this
// returns.
void formatNode(std::string& out, const Node& n, int depth) { text_detail::run(out, text_detail::nodeItem(&n, depth)); }

void formatOverrides(std::string& out, int depth, const Overrides& o) {
  text_detail::run(out, text_detail::setItem(&o, depth));
}

}  // namespace vorn::scene::prefab
