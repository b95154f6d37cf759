/*
 * Reads and writes a bindings manifest as a vntext document and rebuilds the ABI table it
 * describes. Decode parses the text, hands each top-level block to a reader for its head and
 * finally builds the table once as a check; Encode walks the manifest's lists and emits the
 * matching blocks. The two halves depend on each other: the writers leave out empty and zero
 * values, and the readers take an absent value as exactly that. A block or field name changed on
 * one side must be changed on the other. Table adds the entries in a fixed order, freezes the
 * result and compares its hash with the recorded one.
 */
#include "vorn/script/bind/manifest/manifest.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::script::bind::manifest {

namespace errs = core::errs;
namespace strs = core::strs;
namespace vt = format::vntext;

namespace manifestDoc {

// The receiver kinds a "method" block may name, by kind number.
constexpr std::array<std::string_view, 23> kKindNames = {
    "void", "bool",        "int",         "float",   "string",       "Vec2",  "Vec3",   "Color",
    "Quat", "Rect",        "Transform2D", "Transform3D", "NodeRef",  "AssetRef", "ComponentRef", "enum",
    "struct", "slice",     "Coroutine",   "Connection",  "ScriptRef", "Curve", "Handle"};

// ---- reading values: absent or of another sort reads as empty, 0 or false ----

std::string text(const vt::Value* v) {
  // A string and a bare identifier give the same text, so either spelling is accepted wherever a
  // text is read.
  if (v == nullptr) return {};
  if (v->Kind() == vt::KindString) return std::string(v->Str());
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return {};
}

// An element that is no text becomes an empty string and is not dropped, so that the list keeps
// its length and parameter names stay at the positions of their types.
std::vector<std::string> texts(const vt::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || v->Kind() != vt::KindList) return out;
  out.reserve(v->List().size());
  for (const auto& e : v->List()) out.push_back(text(&e));
  return out;
}

// Integers may be written as floats, read truncated toward zero.
int64_t integer(const vt::Value* v) {
  // For example 2.9 reads as 2 and -2.9 as -2. The cast saturates, as a plain conversion of a
  // float outside the int64 range would be undefined.
  if (v == nullptr) return 0;
  if (v->Kind() == vt::KindInt) return v->Int();
  if (v->Kind() == vt::KindFloat) return strs::SatCast<int64_t>(v->Float());
  return 0;
}

// Integers are accepted too, so a whole number needs no decimal point to be read as a float.
double number(const vt::Value* v) {
  if (v == nullptr) return 0;
  if (v->Kind() == vt::KindFloat) return v->Float();
  if (v->Kind() == vt::KindInt) return static_cast<double>(v->Int());
  // The values a vntext number cannot hold come as their text (see specialFloat).
  if (v->Kind() == vt::KindString) {
    std::string_view t = v->Str();
    if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (t == "+Inf") return std::numeric_limits<double>::infinity();
    if (t == "-Inf") return -std::numeric_limits<double>::infinity();
    // Any other text is parsed as a number, which is the way negative zero comes back; text that
    // doesn't parse reads as 0.
    return strs::ParseFloat(t).value_or(0);
  }
  return 0;
}

// A float that a vntext number would not give back (NaN, the infinities, negative zero)
// is written as its text, so that the constant, and with it the table's hash, reads back
// the same.
vt::Value floatValue(double f) {
  // Negative zero compares equal to 0, so only its sign bit tells it apart: -0.0 is written as
  // text, while 0.0 and 0.5 go out as numbers.
  if (!std::isfinite(f) || (f == 0 && std::signbit(f))) return vt::String(strs::FormatFloat(f));
  return vt::Float64(f);
}

bool boolean(const vt::Value* v) { return v != nullptr && v->Bool(); }

// The parser's own error is replaced by one that quotes the offending text, since the caller has
// no position to report.
errs::Result<abi::TypeRef> typeOf(const std::string& t) {
  auto r = abi::Parse(t);
  if (!r) return std::unexpected(errs::Plain(fmt::format("manifest: malformed type {}", strs::Quote(t))));
  return std::move(*r);
}

// Parameters are appended, so sig must come in without any. On failure it may be partly filled,
// and the callers drop the entry that holds it.
errs::Status signature(const vt::Node& n, abi::Signature& sig) {
  for (const auto& p : texts(n.Field("params"))) {
    auto t = typeOf(p);
    if (!t) return std::unexpected(t.error());
    sig.Params.push_back(std::move(*t));
  }
  std::string res = text(n.Field("result"));
  // putCallable leaves a void result out, so an absent one has to be read as void again.
  if (res.empty()) res = "void";
  auto t = typeOf(res);
  if (!t) return std::unexpected(t.error());
  sig.Result = std::move(*t);
  return {};
}

// The shared shape of functions and the three sorts of methods.
template <class F>
errs::Status callable(const vt::Node& n, F& f) {
  f.Name = n.Label;
  if (auto st = signature(n, f.Sig); !st) return st;
  // The block's "params" are the types and went into the signature; its "names" are the parameter
  // names, which the manifest keeps in Params.
  f.Params = texts(n.Field("names"));
  f.Example = text(n.Field("example"));
  f.Doc = text(n.Field("doc"));
  f.Loc = text(n.Field("loc"));
  return {};
}

// Children other than functions and constants are skipped without an error, whereas an unknown
// block at the top level is refused. The module joins the manifest only after its children were
// read, so a failure adds nothing.
errs::Status readModule(const vt::Node& n, Manifest& m) {
  Module mod;
  mod.Path = n.Label;
  for (const auto& c : n.Blocks) {
    if (c.Head == "func") {
      Func f;
      if (auto st = callable(c, f); !st) return st;
      mod.Funcs.push_back(std::move(f));
    } else if (c.Head == "const") {
      Const k;
      k.Name = c.Label;
      auto t = typeOf(text(c.Field("type")));
      if (!t) return std::unexpected(t.error());
      // The four value members are read regardless of the type, and those absent from the block
      // become empty, 0 or false, mirroring what Encode omits.
      k.Val.Type = std::move(*t);
      k.Doc = text(c.Field("doc"));
      k.Val.Str = text(c.Field("str"));
      k.Val.Int = integer(c.Field("int"));
      k.Val.Float = number(c.Field("float"));
      k.Val.Bool = boolean(c.Field("bool"));
      mod.Consts.push_back(std::move(k));
    }
  }
  m.Modules.push_back(std::move(mod));
  return {};
}

// Reads the "field" children of a struct or component; when several types are
// malformed, the last one is reported.
template <class Fn>
errs::Status fields(const vt::Node& n, Fn&& add) {
  // Starts out as success. The return in the callback only skips that one field and the walk goes
  // on, so add may still run after a malformed type; callers must check the status before using
  // what was collected.
  errs::Status bad;
  n.EachBlock("field", [&](const vt::Node& f) {
    auto t = typeOf(text(f.Field("type")));
    if (!t) {
      bad = std::unexpected(t.error());
      return;
    }
    add(f, std::move(*t));
  });
  return bad;
}

// Serves component and handle signals. The owner argument is the attribute to read, "comp" or
// "handle"; its value goes through ownerOut because the two signal types keep it in differently
// named members.
template <class S>
errs::Status signal(const vt::Node& n, std::string_view owner, std::string& ownerOut, S& s) {
  for (const auto& p : texts(n.Field("params"))) {
    // Parsed here and not through typeOf, so that the error can name the signal.
    auto t = abi::Parse(p);
    if (!t)
      return std::unexpected(errs::Plain(
          fmt::format("manifest: signal {} has a malformed parameter type {}", n.Label, strs::Quote(p))));
    s.Params.push_back(std::move(*t));
  }
  ownerOut = text(n.Attr(owner));
  // Signals are written at the top level and not inside their owner, so without this attribute
  // nothing would tell where one belongs.
  if (ownerOut.empty()) return std::unexpected(errs::Plain(fmt::format("manifest: signal {} has no {}", n.Label, owner)));
  s.Name = n.Label;
  s.Names = texts(n.Field("names"));
  s.Doc = text(n.Field("doc"));
  return {};
}

// Chooses the reader by the block's head. Each branch fills a local entry and appends it once
// complete, so a failing block leaves no partial entry behind. Blocks may come in any order, as
// references between them are not looked at until Table is built.
errs::Status readBlock(const vt::Node& n, Manifest& m) {
  const std::string& h = n.Head;
  if (h == "module") return readModule(n, m);
  if (h == "enum") {
    Enum e{text(n.Attr("module")), n.Label, text(n.Field("doc")), {}};
    n.EachBlock("member", [&](const vt::Node& c) { e.Members.push_back({c.Label, integer(c.Field("value"))}); });
    m.Enums.push_back(std::move(e));
    return {};
  }
  if (h == "struct") {
    Struct s{text(n.Attr("module")), n.Label, text(n.Field("doc")), integer(n.Attr("slots")), {}};
    auto st = fields(n, [&](const vt::Node& f, abi::TypeRef t) { s.Fields.push_back({f.Label, std::move(t)}); });
    if (!st) return st;
    m.Structs.push_back(std::move(s));
    return {};
  }
  if (h == "event") {
    Event e{n.Label, text(n.Field("doc")), {}, texts(n.Field("names"))};
    for (const auto& p : texts(n.Field("params"))) {
      auto t = typeOf(p);
      if (!t) return std::unexpected(t.error());
      e.Params.push_back(std::move(*t));
    }
    m.Events.push_back(std::move(e));
    return {};
  }
  if (h == "method") {
    std::string recv = text(n.Attr("recv"));
    Method f;
    // The position in the name list becomes the kind: "Vec2" stands at index 5 and gives the kind
    // numbered 5. The list must therefore keep the order and numbering of abi::Kind, or methods
    // would be attached to another receiver.
    size_t k = 0;
    while (k < kKindNames.size() && kKindNames[k] != recv) ++k;
    if (k == kKindNames.size())
      return std::unexpected(errs::Plain(fmt::format("manifest: unknown receiver {}", strs::Quote(recv))));
    f.Recv = static_cast<abi::Kind>(k);
    if (auto st = callable(n, f); !st) return st;
    m.Methods.push_back(std::move(f));
    return {};
  }
  if (h == "cmethod") {
    CompMethod f;
    f.Comp = text(n.Attr("comp"));
    // An absent attribute reads as empty, so this also catches a block that doesn't name its
    // component at all.
    if (f.Comp.empty())
      return std::unexpected(errs::Plain(fmt::format("manifest: component method {} has no component", n.Label)));
    if (auto st = callable(n, f); !st) return st;
    m.CompMethods.push_back(std::move(f));
    return {};
  }
  if (h == "handle") {
    m.Handles.push_back({n.Label, boolean(n.Attr("await")), text(n.Field("doc"))});
    return {};
  }
  if (h == "hmethod") {
    HandleMethod f;
    f.Handle = text(n.Attr("handle"));
    if (f.Handle.empty())
      return std::unexpected(errs::Plain(fmt::format("manifest: handle method {} has no handle type", n.Label)));
    if (auto st = callable(n, f); !st) return st;
    m.HandleMethods.push_back(std::move(f));
    return {};
  }
  if (h == "component") {
    // The category is taken as written and is not derived from the name again, unlike in
    // FromRegistry.
    Component c{n.Label, text(n.Field("short")), text(n.Field("category")), text(n.Field("doc")),
                boolean(n.Field("builtin")), {}};
    auto st = fields(n, [&](const vt::Node& f, abi::TypeRef t) {
      c.Fields.push_back({f.Label, std::move(t), boolean(f.Field("readonly")), text(f.Field("doc"))});
    });
    if (!st) return st;
    m.Components.push_back(std::move(c));
    return {};
  }
  if (h == "csignal") {
    CompSignal s;
    if (auto st = signal(n, "comp", s.Comp, s); !st) return st;
    m.CompSignals.push_back(std::move(s));
    return {};
  }
  if (h == "hsignal") {
    HandleSignal s;
    if (auto st = signal(n, "handle", s.Handle, s); !st) return st;
    m.HandleSignals.push_back(std::move(s));
    return {};
  }
  // An unknown head is an error and not skipped, so a misspelt block can't silently lose its
  // contents.
  return std::unexpected(errs::Plain(fmt::format("manifest: unknown block {}", h)));
}

// ---- writing: empty texts, lists, zeros, false and void results are left out ----

vt::Field field(std::string_view name, vt::Value v) {
  vt::Field f;
  f.Name = std::string(name);
  f.Value = std::move(v);
  return f;
}

// An empty text is left out because text() reads an absent field as empty, so nothing is lost.
void putText(vt::FieldList& out, std::string_view name, const std::string& s) {
  if (!s.empty()) out.push_back(field(name, vt::String(s)));
}

// Only a wholly empty list is left out; empty names inside a list are written, as dropping them
// would shift the later ones.
void putTexts(vt::FieldList& out, std::string_view name, const std::vector<std::string>& s) {
  if (s.empty()) return;
  vt::ValueList l;
  l.reserve(s.size());
  for (const auto& e : s) l.push_back(vt::String(e));
  out.push_back(field(name, vt::List(std::move(l))));
}

// Types are stored in the spelling their String() gives, which must be one that abi::Parse accepts
// for the document to be read again.
void putTypes(vt::FieldList& out, std::string_view name, const std::vector<abi::TypeRef>& ts) {
  if (ts.empty()) return;
  vt::ValueList l;
  l.reserve(ts.size());
  for (const auto& t : ts) l.push_back(vt::String(t.String()));
  out.push_back(field(name, vt::List(std::move(l))));
}

void putBool(vt::FieldList& out, std::string_view name, bool b) {
  if (b) out.push_back(field(name, vt::Bool(true)));
}

// The reference points into the parent's block list. Finish with it before adding another block to
// the same parent, as growing the list may move its elements.
vt::Node& block(vt::Node& parent, std::string_view head, const std::string& label) {
  vt::Node& n = parent.Blocks.emplace_back();
  n.Head = std::string(head);
  n.Label = label;
  return n;
}

template <class F>
void putCallable(vt::Node& n, const F& f) {
  // Types go under "params" and names under "names", the opposite of what the member called Params
  // suggests; callable() undoes this on reading.
  putTypes(n.Fields, "params", f.Sig.Params);
  if (f.Sig.Result.Kind != abi::Kind::Void) n.Fields.push_back(field("result", vt::String(f.Sig.Result.String())));
  putTexts(n.Fields, "names", f.Params);
  putText(n.Fields, "example", f.Example);
  putText(n.Fields, "doc", f.Doc);
  putText(n.Fields, "loc", f.Loc);
}

template <class S>
void putSignal(vt::Node& root, std::string_view head, std::string_view ownerAttr, const std::string& owner,
               const S& s) {
  // The owner is written as an attribute, even when empty, although signal() refuses an empty one
  // on reading.
  vt::Node& n = block(root, head, s.Name);
  n.Attrs.push_back(field(ownerAttr, vt::String(owner)));
  putTypes(n.Fields, "params", s.Params);
  putTexts(n.Fields, "names", s.Names);
  putText(n.Fields, "doc", s.Doc);
}

void encodeSignals(vt::Node& root, const Manifest& m) {
  for (const auto& s : m.CompSignals) putSignal(root, "csignal", "comp", s.Comp, s);
  for (const auto& s : m.HandleSignals) putSignal(root, "hsignal", "handle", s.Handle, s);
}

}  // namespace manifestDoc

// Gives a copy of the first field with that name, or nothing.
std::optional<Field> Component::Field(std::string_view name) const {
  for (const auto& f : Fields)
    if (f.Name == name) return f;
  return std::nullopt;
}

// The checks run from the outside in: syntax, root head, version, hash, then the blocks. The first
// failure ends the reading, and the caller gets either a complete manifest or an error.
errs::Result<Manifest> Decode(std::string_view doc) {
  using namespace manifestDoc;
  auto root = vt::Parse(doc, "manifest.vntext");
  if (!root) return std::unexpected(root.error());
  if (root->Head != "manifest") return std::unexpected(errs::Plain("manifest: not a bindings manifest"));
  Manifest m;
  // Without the attribute the manifest keeps its default version, which then has to pass the same
  // range check.
  if (const vt::Value* v = root->Attr("version")) m.Version = static_cast<uint32_t>(integer(v));
  if (m.Version < 1 || m.Version > kVersion)
    return std::unexpected(errs::Plain(fmt::format("manifest: version {} is not supported", m.Version)));
  if (const vt::Value* v = root->Field("abi")) {
    auto bytes = strs::HexDecode(text(v));
    // The length must match exactly, because the copy below writes every decoded byte into an
    // array of fixed size.
    if (!bytes || bytes->size() != m.ABIHash.size()) return std::unexpected(errs::Plain("manifest: malformed abi hash"));
    std::copy(bytes->begin(), bytes->end(), m.ABIHash.begin());
  }
  for (const auto& b : root->Blocks)
    if (auto st = readBlock(b, m); !st) return std::unexpected(st.error());
  // The table is built only for its checks and then thrown away. This catches entries the table
  // refuses and a hash that doesn't fit the contents while the document is being read, not when a
  // table is first needed.
  if (auto t = m.Table(); !t) return std::unexpected(t.error());
  return m;
}

// Blocks come out in the order of the manifest's lists, grouped by sort; nothing is sorted or
// checked here.
std::string Encode(const Manifest& m) {
  using namespace manifestDoc;
  vt::Node root;
  root.Head = "manifest";
  // The current version is written, not m.Version, so a manifest read from an earlier version is
  // stored as the current one.
  root.Attrs.push_back(field("version", vt::Int(kVersion)));
  root.Fields.push_back(field("abi", vt::String(strs::HexEncode(m.ABIHash.data(), m.ABIHash.size()))));
  for (const auto& mod : m.Modules) {
    vt::Node& n = block(root, "module", mod.Path);
    for (const auto& f : mod.Funcs) putCallable(block(n, "func", f.Name), f);
    for (const auto& k : mod.Consts) {
      vt::Node& c = block(n, "const", k.Name);
      // The type is written for every constant, as an omitted value can only be understood with
      // it: an int constant without an "int" field is 0.
      c.Fields.push_back(field("type", vt::String(k.Val.Type.String())));
      putText(c.Fields, "doc", k.Doc);
      putText(c.Fields, "str", k.Val.Str);
      if (k.Val.Int != 0) c.Fields.push_back(field("int", vt::Int(k.Val.Int)));
      // The sign test is needed for negative zero, which is not unequal to 0 and would otherwise
      // be dropped and read back as positive zero. NaN passes the first test, since it is unequal
      // to everything.
      if (k.Val.Float != 0 || std::signbit(k.Val.Float)) c.Fields.push_back(field("float", floatValue(k.Val.Float)));
      putBool(c.Fields, "bool", k.Val.Bool);
    }
  }
  for (const auto& e : m.Enums) {
    vt::Node& n = block(root, "enum", e.Name);
    n.Attrs.push_back(field("module", vt::String(e.Module)));
    putText(n.Fields, "doc", e.Doc);
    // Member values are written even when they are 0.
    for (const auto& mem : e.Members) block(n, "member", mem.Name).Fields.push_back(field("value", vt::Int(mem.Value)));
  }
  for (const auto& s : m.Structs) {
    vt::Node& n = block(root, "struct", s.Name);
    n.Attrs.push_back(field("module", vt::String(s.Module)));
    n.Attrs.push_back(field("slots", vt::Int(s.Slots)));
    putText(n.Fields, "doc", s.Doc);
    for (const auto& f : s.Fields) block(n, "field", f.Name).Fields.push_back(field("type", vt::String(f.Type.String())));
  }
  for (const auto& h : m.Handles) {
    vt::Node& n = block(root, "handle", h.Name);
    if (h.Await) n.Attrs.push_back(field("await", vt::Bool(true)));
    putText(n.Fields, "doc", h.Doc);
  }
  for (const auto& e : m.Events) {
    vt::Node& n = block(root, "event", e.Name);
    putText(n.Fields, "doc", e.Doc);
    putTexts(n.Fields, "names", e.Names);
    putTypes(n.Fields, "params", e.Params);
  }
  for (const auto& f : m.Methods) {
    vt::Node& n = block(root, "method", f.Name);
    // The receiver is written by name, and readBlock can take it back only if kKindNames spells
    // that kind the same way.
    n.Attrs.push_back(field("recv", vt::String(abi::String(f.Recv))));
    putCallable(n, f);
  }
  for (const auto& f : m.CompMethods) {
    vt::Node& n = block(root, "cmethod", f.Name);
    n.Attrs.push_back(field("comp", vt::String(f.Comp)));
    putCallable(n, f);
  }
  for (const auto& f : m.HandleMethods) {
    vt::Node& n = block(root, "hmethod", f.Name);
    n.Attrs.push_back(field("handle", vt::String(f.Handle)));
    putCallable(n, f);
  }
  for (const auto& c : m.Components) {
    vt::Node& n = block(root, "component", c.Name);
    putText(n.Fields, "short", c.Short);
    putText(n.Fields, "category", c.Category);
    putText(n.Fields, "doc", c.Doc);
    putBool(n.Fields, "builtin", c.Builtin);
    for (const auto& f : c.Fields) {
      vt::Node& fn = block(n, "field", f.Name);
      fn.Fields.push_back(field("type", vt::String(f.Type.String())));
      putText(fn.Fields, "doc", f.Doc);
      putBool(fn.Fields, "readonly", f.ReadOnly);
    }
  }
  encodeSignals(root, m);
  return vt::Write(root);
}

// Builds a new table on each call and leaves the manifest as it is. Modules come first, then
// enums, structs and handles, and only then the functions, methods, signals, events and components
// whose signatures and fields may name those types. The first entry the table refuses ends the
// build with its error.
errs::Result<std::shared_ptr<abi::Table>> Manifest::Table() const {
  auto t = abi::NewTable();
  // Carries a failed status over into the result type of this method; it must only be given a
  // status that holds an error, as it reads error() without a test.
  auto fail = [](errs::Status st) -> errs::Result<std::shared_ptr<abi::Table>> { return std::unexpected(st.error()); };
  for (const auto& mod : Modules)
    if (auto st = t->AddModule(mod.Path); !st) return fail(st);
  for (const auto& e : Enums)
    if (auto st = t->AddEnum(std::make_shared<abi::EnumDef>(abi::EnumDef{e.Module, e.Name, e.Members})); !st)
      return fail(st);
  for (const auto& s : Structs) {
    auto def = std::make_shared<abi::StructDef>(abi::StructDef{s.Module, s.Name, s.Fields, static_cast<int>(s.Slots)});
    if (auto st = t->AddStruct(std::move(def)); !st) return fail(st);
  }
  for (const auto& h : Handles)
    if (auto st = t->AddHandle(h.Name, h.Await); !st) return fail(st);
  // This second pass over the modules is separate from the first, so that a function may use a
  // type belonging to a module later in the list.
  for (const auto& mod : Modules) {
    for (const auto& f : mod.Funcs)
      if (auto st = t->AddFunc(mod.Path, f.Name, f.Sig); !st) return fail(st);
    for (const auto& k : mod.Consts)
      if (auto st = t->AddConst(mod.Path, k.Name, k.Val); !st) return fail(st);
  }
  for (const auto& f : Methods)
    if (auto st = t->AddMethod(f.Recv, f.Name, f.Sig); !st) return fail(st);
  for (const auto& f : CompMethods)
    if (auto st = t->AddComponentMethod(f.Comp, f.Name, f.Sig); !st) return fail(st);
  for (const auto& f : HandleMethods)
    if (auto st = t->AddHandleMethod(f.Handle, f.Name, f.Sig); !st) return fail(st);
  for (const auto& s : HandleSignals)
    if (auto st = t->AddHandleSignal(s.Handle, s.Name, s.Params); !st) return fail(st);
  for (const auto& e : Events)
    if (auto st = t->AddEvent(e.Name, e.Params); !st) return fail(st);
  for (const auto& c : Components) {
    auto comp = std::make_shared<abi::Component>();
    comp->Name = c.Name;
    comp->Short = c.Short;
    comp->Builtin = c.Builtin;
    for (const auto& f : c.Fields) comp->Fields.push_back({f.Name, f.Type, f.ReadOnly, 0});
    // The signals are gathered from the flat list by component name and keep the order they have
    // there.
    for (const auto& s : CompSignals)
      if (s.Comp == c.Name) comp->Signals.push_back({s.Name, s.Params});
    if (auto st = t->AddComponent(std::move(comp)); !st) return fail(st);
  }
  // The table is complete and frozen before its hash is taken for the comparison.
  t->Freeze();
  // A digest equal to the default one counts as not recorded and skips the comparison. Otherwise a
  // changed name, type or value that enters the hash is reported here, so a hand-edited manifest
  // needs a matching hash.
  if (ABIHash != abi::Digest{} && ABIHash != t->Hash())
    return std::unexpected(errs::Plain("manifest: abi hash does not match its contents"));
  return t;
}

}  // namespace vorn::script::bind::manifest
