#include "vorn/script/abi/abi.hpp"

#include <array>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::abi {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

constexpr std::array<std::string_view, 23> kKindNames = {
    "void",  "bool",        "int",         "float",   "string",       "Vec2",
    "Vec3",  "Color",       "Quat",        "Rect",    "Transform2D",  "Transform3D",
    "NodeRef", "AssetRef",  "ComponentRef", "enum",   "struct",       "slice",
    "Coroutine", "Connection", "ScriptRef", "Curve",  "Handle",
};

// What a kind refuses at the host boundary: as a parameter, inside a slice parameter,
// inside a host struct or signal.
bool plainKind(Kind k) {
  switch (k) {
    case Kind::Void:
    case Kind::String:
    case Kind::Slice:
    case Kind::Coroutine:
    case Kind::Connection:
    case Kind::ScriptRef:
      return false;
    default:
      return true;
  }
}

// The parameter rule of Validate.
bool hostable(const TypeRef& t) {
  switch (t.Kind) {
    case Kind::Void:
    case Kind::Coroutine:
    case Kind::Connection:
    case Kind::ScriptRef:
      return false;
    case Kind::Slice:
      return t.Elem && t.Elem->Plain();
    default:
      return true;
  }
}

// The text between prefix and suffix when text has both; nullopt otherwise.
std::optional<std::string_view> between(std::string_view text, std::string_view prefix,
                                        std::string_view suffix) {
  if (text.size() < prefix.size() + suffix.size()) return std::nullopt;
  if (!strs::HasPrefix(text, prefix) || !strs::HasSuffix(text, suffix)) return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

}  // namespace

std::string String(Kind k) {
  auto i = static_cast<size_t>(k);
  if (i < kKindNames.size()) return std::string(kKindNames[i]);
  return "kind" + std::to_string(i);
}

std::optional<Kind> KindOf(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  return std::nullopt;
}

// ---- TypeRef ----------------------------------------------------------------------

TypeRef T(Kind k) { return TypeRef{k, {}, nullptr}; }

namespace {
// Frees a slice element and then, while each next element down the chain has no other
// owner, unlinks and frees that one too: slices nested a million deep come from text
// in files, and letting each element's destructor free the next would recurse once per
// level and run off the stack. Only elements that this deleter allocated (never const)
// are unlinked; anything else is released the ordinary way.
struct ElemDeleter {
  void operator()(const TypeRef* p) const {
    auto* own = const_cast<TypeRef*>(p);  // allocated non-const by SliceOf
    std::shared_ptr<const TypeRef> next = std::move(own->Elem);
    delete own;
    while (next && next.use_count() == 1 && std::get_deleter<ElemDeleter>(next)) {
      std::shared_ptr<const TypeRef> below = std::move(const_cast<TypeRef&>(*next).Elem);
      next = std::move(below);  // frees the element above, whose link is now empty
    }
  }
};
}  // namespace

TypeRef SliceOf(TypeRef elem) {
  return TypeRef{Kind::Slice, {},
                 std::shared_ptr<const TypeRef>(new TypeRef(std::move(elem)), ElemDeleter{})};
}

std::string TypeRef::String() const {
  switch (Kind) {
    case abi::Kind::AssetRef: return "AssetRef<" + Name + ">";
    case abi::Kind::ComponentRef: return "ComponentRef<" + Name + ">";
    case abi::Kind::ScriptRef: return "ScriptRef<" + Name + ">";
    case abi::Kind::Handle: return "Handle<" + Name + ">";
    case abi::Kind::Enum: return "enum:" + Name;
    case abi::Kind::Struct: return "struct:" + Name;
    case abi::Kind::Slice: {
      std::string out;
      const TypeRef* t = this;
      while (t->Kind == abi::Kind::Slice) {
        out += "[]";
        if (!t->Elem) return out + "void";
        t = t->Elem.get();
      }
      return out + t->String();
    }
    default: return abi::String(Kind);
  }
}

namespace {
// Parse of a text that does not begin with "[]".
std::optional<TypeRef> parseBase(std::string_view text) {
  struct Bracketed {
    std::string_view prefix;
    Kind kind;
    bool allowEmpty;
  };
  static constexpr Bracketed kBracketed[] = {
      {"AssetRef<", Kind::AssetRef, true},
      {"ComponentRef<", Kind::ComponentRef, true},
      {"ScriptRef<", Kind::ScriptRef, false},
      {"Handle<", Kind::Handle, true},
  };
  for (const auto& b : kBracketed) {
    if (auto name = between(text, b.prefix, ">")) {
      if (name->empty() && !b.allowEmpty) return std::nullopt;
      return TypeRef{b.kind, std::string(*name), nullptr};
    }
  }
  for (auto [prefix, kind] : {std::pair{std::string_view("enum:"), Kind::Enum},
                              std::pair{std::string_view("struct:"), Kind::Struct}}) {
    if (strs::HasPrefix(text, prefix)) {
      if (text.size() == prefix.size()) return std::nullopt;
      return TypeRef{kind, std::string(text.substr(prefix.size())), nullptr};
    }
  }
  if (text == "Coroutine") return T(Kind::Coroutine);
  if (text == "Connection") return T(Kind::Connection);
  if (text == "Curve") return T(Kind::Curve);
  if (auto k = KindOf(text); k && *k <= Kind::NodeRef) return T(*k);
  return std::nullopt;
}
}  // namespace

std::optional<TypeRef> Parse(std::string_view text) {
  // Slice prefixes are peeled in a loop, not by recursion: the text comes from files.
  size_t depth = 0;
  while (strs::HasPrefix(text, "[]")) {
    text.remove_prefix(2);
    ++depth;
  }
  auto t = parseBase(text);
  if (!t || (depth > 0 && t->Kind == Kind::Void)) return std::nullopt;
  for (; depth > 0; --depth) t = SliceOf(std::move(*t));
  return t;
}

bool TypeRef::Equal(const TypeRef& o) const {
  // An explicit stack: slice nesting comes from text that files and manifests carry.
  const TypeRef* a = this;
  const TypeRef* b = &o;
  for (;;) {
    if (a->Kind != b->Kind || a->Name != b->Name) return false;
    if (a->Kind != abi::Kind::Slice) return true;
    if (!a->Elem || !b->Elem) return !a->Elem && !b->Elem;
    a = a->Elem.get();
    b = b->Elem.get();
  }
}

int TypeRef::Slots() const {
  switch (Kind) {
    case abi::Kind::Void: return 0;
    case abi::Kind::Transform2D:
    case abi::Kind::Transform3D: return 3;
    default: return 1;
  }
}

bool TypeRef::Heap() const { return Kind == abi::Kind::String || Kind == abi::Kind::Slice; }

bool TypeRef::Plain() const { return plainKind(Kind); }

bool TypeRef::EventParam() const { return Kind == abi::Kind::String || Plain(); }

// ---- Signature --------------------------------------------------------------------

Signature Sig(TypeRef result, std::vector<TypeRef> params) {
  return Signature{std::move(params), std::move(result)};
}

Signature ConnectSig(Kind recv) {
  return Sig(T(Kind::Connection), {T(recv), T(Kind::Int), T(Kind::Int), T(Kind::String)});
}

std::string Signature::String() const {
  std::string out = "(";
  for (size_t i = 0; i < Params.size(); ++i) {
    if (i) out += ", ";
    out += Params[i].String();
  }
  out += ')';
  if (Result.Kind != Kind::Void) {
    out += ' ';
    out += Result.String();
  }
  return out;
}

int Signature::ParamSlots() const {
  int n = 0;
  for (const auto& p : Params) n += p.Slots();
  return n;
}

int Signature::ResultSlots() const { return Result.Slots(); }

int Signature::Window() const { return std::max(ParamSlots(), ResultSlots()); }

bool Signature::Equal(const Signature& o) const {
  if (Params.size() != o.Params.size() || !Result.Equal(o.Result)) return false;
  for (size_t i = 0; i < Params.size(); ++i)
    if (!Params[i].Equal(o.Params[i])) return false;
  return true;
}

errs::Status Signature::Validate() const {
  for (size_t i = 0; i < Params.size(); ++i) {
    if (!hostable(Params[i]))
      return std::unexpected(errs::Plain(
          fmt::format("param {}: {} cannot cross the host boundary", i, Params[i].String())));
  }
  switch (Result.Kind) {
    case Kind::Slice:
    case Kind::Coroutine:
    case Kind::Connection:
    case Kind::ScriptRef:
      return std::unexpected(
          errs::Plain(fmt::format("result: {} cannot cross the host boundary", Result.String())));
    default:
      return {};
  }
}

// ---- definition records -------------------------------------------------------------

const abi::Field* Component::Field(std::string_view name) const {
  for (const auto& f : Fields)
    if (f.Name == name) return &f;
  return nullptr;
}

std::optional<int> Component::Signal(std::string_view name) const {
  for (size_t i = 0; i < Signals.size(); ++i)
    if (Signals[i].Name == name) return static_cast<int>(i);
  return std::nullopt;
}

// ---- names --------------------------------------------------------------------------

bool Exported(std::string_view name) {
  if (name.empty()) return false;
  return strs::IsUpper(strs::DecodeRune(name).r);
}

uint64_t HandleID(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h == 0 ? 1 : h;
}

}  // namespace vorn::script::abi
