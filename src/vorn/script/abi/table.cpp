/*
 * Collects what scripts may use from the host, answers lookups on it and seals it under one
 * SHA-256. Registration calls look at the frozen flag first, then at their input, and write to the
 * table last, so a refused call adds no entry. Freeze turns the contents into sorted text lines,
 * hashes them and sets the flag; Hash throws until that has happened. Lookups work before and
 * after freezing and go straight to the stored entries, while the list functions build sorted
 * copies. Maps keyed by two parts share one key format, which key builds and splitKey takes apart.
 */
#include "vorn/script/abi/table.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "vorn/core/digest/sha256.hpp"

namespace vorn::script::abi {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

// AddStruct accepts 1 up to and including this many slots: 32 passes, 33 is refused.
constexpr int kMaxStructSlots = 32;

// Joins two parts with a zero byte, so parts that contain dots cannot be confused: ("a.b", "c")
// and ("a", "b.c") would both read "a.b.c" with a dot between them, but give different keys here.
std::string key(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + 1 + b.size());
  k += a;
  // Added as a single char, because appending the literal "\0" as a C string would add nothing.
  k += '\0';
  k += b;
  return k;
}

// Reverses key by cutting at the first zero byte, so the first part must not contain one. A text
// without a zero byte comes back whole, with an empty second part.
std::pair<std::string, std::string> splitKey(std::string_view k) {
  size_t z = k.find('\0');
  if (z == std::string_view::npos) return {std::string(k), {}};
  return {std::string(k.substr(0, z)), std::string(k.substr(z + 1))};
}

// Turns a message into a failed Status that a caller can return directly. The error has no inner
// cause, unlike the one validate builds.
errs::Status fail(std::string text) { return std::unexpected(errs::Plain(std::move(text))); }

// The validation error of sig wrapped under prefix ("func m.F"), or nothing.
errs::Status validate(const Signature& sig, std::string_view prefix) {
  auto ok = sig.Validate();
  if (ok) return {};
  // The original error travels along as the cause, so a caller can still reach it through Unwrap
  // after the prefix has been added.
  return std::unexpected(
      errs::Plain(fmt::format("{}: {}", prefix, ok.error().Text()), ok.error()));
}

// The parameter list's text with a void result: "(int, Vec2)".
std::string paramsText(const std::vector<TypeRef>& params) {
  // A default TypeRef serves as the void result, which adds nothing after the closing bracket.
  // Freeze uses this text for signals and events, which have parameters but no result.
  return Signature{params, TypeRef{}}.String();
}

// The entries of a map keyed by two parts, one entry per key made by make(first,
// second, value), sorted by less.
template <class Entry, class V, class Make, class Less>
std::vector<Entry> splitList(const strs::StringMap<V>& m, Make make, Less less) {
  std::vector<Entry> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) {
    // The two parts are fresh strings and can be moved into make, while the value stays a
    // reference into the map.
    auto [a, b] = splitKey(k);
    out.push_back(make(std::move(a), std::move(b), v));
  }
  // Makes the result follow less, whatever order the map iterates in.
  std::sort(out.begin(), out.end(), less);
  return out;
}

// Gives a pointer to the value inside the map, not to a copy, so it must not be used after the
// table is gone. A missing key gives nullptr.
template <class V>
const V* find(const strs::StringMap<V>& m, std::string_view k) {
  auto it = m.find(k);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// The error is built once, on the first call, and later calls return the same object, so there is
// no dependence on the order in which globals are initialised.
const errs::Error& ErrFrozen() {
  static const errs::Error e = errs::Plain("abi: table is frozen");
  return e;
}

// ---- registration --------------------------------------------------------------------

errs::Status Table::AddModule(std::string_view path) {
  if (frozen_) return std::unexpected(ErrFrozen());
  // Adding a path that is already present changes nothing and still succeeds. The other
  // registrations rely on this when they record their module again and again.
  modules_.emplace(path);
  return {};
}

// The signature is checked before the name, so a bad signature under a taken name reports the
// validation error and not the duplicate.
errs::Status Table::AddFunc(std::string_view module, std::string_view name, Signature sig) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (auto ok = validate(sig, fmt::format("func {}.{}", module, name)); !ok) return ok;
  std::string k = key(module, name);
  if (funcs_.contains(k)) return fail(fmt::format("func {}.{} already registered", module, name));
  // Recorded only after the checks have passed; otherwise a refused function would leave its
  // module behind and change the hash.
  modules_.emplace(module);
  funcs_.emplace(std::move(k), std::move(sig));
  return {};
}

// The key holds the kind's text and not its number, so the hash lines do not depend on how the
// enum is numbered. No module is recorded for a method.
errs::Status Table::AddMethod(Kind recv, std::string_view name, Signature sig) {
  if (frozen_) return std::unexpected(ErrFrozen());
  std::string kind = abi::String(recv);
  if (auto ok = validate(sig, fmt::format("method {}.{}", kind, name)); !ok) return ok;
  std::string k = key(kind, name);
  if (methods_.contains(k)) return fail(fmt::format("method {}.{} already registered", kind, name));
  methods_.emplace(std::move(k), std::move(sig));
  return {};
}

// The component does not have to be registered, and its name is used exactly as given: a method
// added under "engine.Body" is not found under "Body".
errs::Status Table::AddComponentMethod(std::string_view comp, std::string_view name, Signature sig) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (auto ok = validate(sig, fmt::format("method {}.{}", comp, name)); !ok) return ok;
  std::string k = key(comp, name);
  if (cmethods_.contains(k)) return fail(fmt::format("method {}.{} already registered", comp, name));
  cmethods_.emplace(std::move(k), std::move(sig));
  return {};
}

// Methods and signals of a handle share one set of names, so both stores are searched here and
// again in AddHandleSignal. The handle itself may be registered later.
errs::Status Table::AddHandleMethod(std::string_view handle, std::string_view name, Signature sig) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (auto ok = validate(sig, fmt::format("method {}.{}", handle, name)); !ok) return ok;
  std::string k = key(handle, name);
  if (hmethods_.contains(k) || hasHandleSignal(handle, name))
    return fail(fmt::format("method {}.{} already registered", handle, name));
  hmethods_.emplace(std::move(k), std::move(sig));
  return {};
}

errs::Status Table::AddHandleSignal(std::string_view handle, std::string_view name,
                                    const std::vector<TypeRef>& params) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (!Exported(name)) return fail(fmt::format("signal {}.{} needs an exported name", handle, name));
  if (hmethods_.contains(key(handle, name)) || hasHandleSignal(handle, name))
    return fail(fmt::format("signal {}.{} already registered", handle, name));
  // Runs before the list is touched, so a bad parameter does not leave an empty signal list for
  // the handle.
  for (size_t i = 0; i < params.size(); ++i) {
    if (!params[i].Plain())
      return fail(fmt::format("signal {}.{} param {}: {} cannot be a signal parameter", handle,
                              name, i, params[i].String()));
  }
  // The first signal of a handle creates its list; later ones append to it.
  auto it = hsignals_.find(handle);
  if (it == hsignals_.end()) it = hsignals_.emplace(std::string(handle), std::vector<SignalDef>{}).first;
  // The position in this list is the signal's index, which HandleSignal returns and Freeze hashes,
  // so the order of registration matters.
  it->second.push_back(SignalDef{std::string(name), params});
  return {};
}

errs::Status Table::AddHandle(std::string_view name, bool await) {
  if (frozen_) return std::unexpected(ErrFrozen());
  // The last dot separates the module from the name: "a.b.Body" gives module "a.b" and name
  // "Body".
  size_t dot = name.rfind('.');
  // Refuses "Body" for its missing dot, ".Body" for its empty module, and "physics." and
  // "physics.body" because what follows the dot is not an exported name.
  if (dot == std::string_view::npos || dot == 0 || !Exported(name.substr(dot + 1)))
    return fail(fmt::format("handle type {} needs the form module.Name", strs::Quote(name)));
  if (handles_.contains(name)) return fail(fmt::format("handle type {} already registered", name));
  modules_.emplace(name.substr(0, dot));
  handles_.emplace(std::string(name), HandleDef{std::string(name), await});
  return {};
}

// The type is written abi::Const because plain Const would name the member function Table::Const
// in this scope.
errs::Status Table::AddConst(std::string_view module, std::string_view name, abi::Const c) {
  if (frozen_) return std::unexpected(ErrFrozen());
  std::string k = key(module, name);
  if (consts_.contains(k)) return fail(fmt::format("const {}.{} already registered", module, name));
  modules_.emplace(module);
  consts_.emplace(std::move(k), std::move(c));
  return {};
}

errs::Status Table::AddEnum(std::shared_ptr<const EnumDef> e) {
  if (frozen_) return std::unexpected(ErrFrozen());
  // A null pointer throws instead of giving a failed Status. The frozen check comes first, so on a
  // frozen table even null gives ErrFrozen.
  if (!e) throw errs::Panic("abi: AddEnum given no enum");
  std::string k = key(e->Module, e->Name);
  if (enums_.contains(k)) return fail(fmt::format("enum {} already registered", e->Qualified()));
  // Has to come before the next line, which moves the pointer away.
  modules_.emplace(e->Module);
  enums_.emplace(std::move(k), std::move(e));
  return {};
}

errs::Status Table::AddStruct(std::shared_ptr<const StructDef> s) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (!s) throw errs::Panic("abi: AddStruct given no struct");
  // Structs are keyed by their qualified name and not by a two-part key, because Slots looks them
  // up by the single name that a TypeRef carries.
  std::string q = s->Qualified();
  if (structs_.contains(q)) return fail(fmt::format("struct {} already registered", q));
  if (s->Slots < 1 || s->Slots > kMaxStructSlots)
    return fail(fmt::format("struct {} has {} value slots, the limit is {}", q, s->Slots,
                            kMaxStructSlots));
  // A field of struct type is not looked up in the table, so an outer struct can be registered
  // before the inner one.
  for (const auto& f : s->Fields) {
    if (!f.Type.Plain())
      return fail(fmt::format("struct {} field {} has type {}, which cannot live in a host struct",
                              q, f.Name, f.Type.String()));
  }
  modules_.emplace(s->Module);
  structs_.emplace(std::move(q), std::move(s));
  return {};
}

errs::Status Table::AddEvent(std::string_view name, const std::vector<TypeRef>& params) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (!Exported(name)) return fail(fmt::format("event {} must have an exported name", strs::Quote(name)));
  if (eventIdx_.contains(name)) return fail(fmt::format("event {} already registered", name));
  for (size_t i = 0; i < params.size(); ++i) {
    if (!params[i].EventParam())
      return fail(fmt::format("event {} param {}: {} cannot be an event parameter", name, i,
                              params[i].String()));
  }
  // The index is taken before the push, so the first event gets 0. The map and the list must grow
  // together, since Event uses the mapped number to index the list.
  eventIdx_.emplace(std::string(name), static_cast<int>(events_.size()));
  events_.push_back(EventDef{std::string(name), params});
  return {};
}

// The component object is shared with the caller, who therefore sees the short name and the
// numbers written here.
errs::Status Table::AddComponent(std::shared_ptr<abi::Component> c) {
  if (frozen_) return std::unexpected(ErrFrozen());
  if (!c) throw errs::Panic("abi: AddComponent given no component");
  if (c->Short.empty()) {
    // The short name is what follows the last dot: "engine.SpriteRenderer" gives "SpriteRenderer",
    // and "Plain" without a dot stays "Plain".
    size_t dot = c->Name.rfind('.');
    c->Short = dot == std::string::npos ? c->Name : c->Name.substr(dot + 1);
  }
  // Only full names must be unique. Several components may share a short name, which Components
  // sorts out at lookup.
  for (const auto& have : comps_)
    if (have->Name == c->Name) return fail(fmt::format("component {} already registered", c->Name));
  // Overwrites whatever field numbers the caller had set, so Index is the position in Fields.
  for (size_t i = 0; i < c->Fields.size(); ++i) c->Fields[i].Index = static_cast<int>(i);
  c->Index = static_cast<int>(comps_.size());
  comps_.push_back(std::move(c));
  return {};
}

bool Table::hasHandleSignal(std::string_view handle, std::string_view name) const {
  return HandleSignal(handle, name).second != nullptr;
}

// ---- lookups --------------------------------------------------------------------------

bool Table::Module(std::string_view path) const { return modules_.contains(path); }

const Signature* Table::Func(std::string_view module, std::string_view name) const {
  return find(funcs_, key(module, name));
}

// Must build the kind text the same way as AddMethod, or the key would not match.
const Signature* Table::Method(Kind recv, std::string_view name) const {
  return find(methods_, key(abi::String(recv), name));
}

const Signature* Table::ComponentMethod(std::string_view comp, std::string_view name) const {
  return find(cmethods_, key(comp, name));
}

const Signature* Table::HandleMethod(std::string_view handle, std::string_view name) const {
  return find(hmethods_, key(handle, name));
}

const abi::Const* Table::Const(std::string_view module, std::string_view name) const {
  return find(consts_, key(module, name));
}

std::shared_ptr<const EnumDef> Table::Enum(std::string_view module, std::string_view name) const {
  auto p = find(enums_, key(module, name));
  // Returns a shared pointer, so the definition stays alive for the caller even after the table is
  // gone.
  return p ? *p : nullptr;
}

std::shared_ptr<const StructDef> Table::Struct(std::string_view module, std::string_view name) const {
  std::string q;
  q.reserve(module.size() + 1 + name.size());
  // Has to give the same text as StructDef::Qualified, under which AddStruct stored the entry.
  q.append(module).append(".").append(name);
  auto p = find(structs_, q);
  return p ? *p : nullptr;
}

// The signature is built from the stored event on each call, so it is returned by value and not as
// a pointer into the table.
std::optional<Signature> Table::Event(std::string_view name) const {
  auto i = EventIndex(name);
  if (!i) return std::nullopt;
  return events_[static_cast<size_t>(*i)].Sig();
}

std::optional<int> Table::EventIndex(std::string_view name) const {
  auto p = find(eventIdx_, name);
  if (!p) return std::nullopt;
  return *p;
}

int Table::Slots(const TypeRef& t) const {
  // A struct reference whose name is not registered falls through to the reference's own count.
  if (t.Kind == Kind::Struct) {
    if (auto p = find(structs_, t.Name)) return (*p)->Slots;
  }
  return t.Slots();
}

const HandleDef* Table::Handle(std::string_view name) const { return find(handles_, name); }

const std::vector<SignalDef>& Table::HandleSignals(std::string_view handle) const {
  // A lasting empty list lets the function return a reference even when the handle has no signals.
  static const std::vector<SignalDef> kNone;
  auto p = find(hsignals_, handle);
  return p ? *p : kNone;
}

std::pair<int, const SignalDef*> Table::HandleSignal(std::string_view handle,
                                                     std::string_view name) const {
  const auto& list = HandleSignals(handle);
  // The pointer returned leads into the handle's vector, so adding another signal to that handle
  // may invalidate it.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Name == name) return {static_cast<int>(i), &list[i]};
  return {-1, nullptr};
}

std::vector<std::shared_ptr<const abi::Component>> Table::Components(std::string_view name) const {
  // A full name match wins alone, so a hidden built-in such as "gameplay.Health" can still be
  // reached by its full name.
  for (const auto& c : comps_)
    if (c->Name == name) return {c};
  std::vector<std::shared_ptr<const abi::Component>> out;
  bool builtin = false, project = false;
  for (const auto& c : comps_) {
    // More than one component can remain, for instance two built-ins with one short name and no
    // project component; the choice is left to the caller.
    if (c->Short != name) continue;
    out.push_back(c);
    (c->Builtin ? builtin : project) = true;
  }
  // A project component hides the built-in ones of the same short name.
  if (builtin && project)
    std::erase_if(out, [](const std::shared_ptr<const abi::Component>& c) { return c->Builtin; });
  return out;
}

std::vector<ComponentMethodEntry> Table::ComponentMethods(std::string_view comp) const {
  std::vector<ComponentMethodEntry> out;
  // Filters the complete sorted list, so the matches come out in name order. The list is a
  // temporary, which is why its entries can be moved out.
  for (auto& e : ComponentMethodList())
    if (e.Comp == comp) out.push_back(std::move(e));
  return out;
}

Digest Table::Hash() const {
  // Before Freeze the stored digest is only zeros, so throwing keeps a caller from taking it for a
  // real one.
  if (!frozen_) throw errs::Panic("abi: Hash called on an unfrozen table; call Freeze first");
  return hash_;
}

// ---- sorted lists ---------------------------------------------------------------------

std::vector<std::string> Table::ModuleList() const {
  std::vector<std::string> out(modules_.begin(), modules_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<FuncEntry> Table::FuncList() const {
  return splitList<FuncEntry>(
      funcs_, [](std::string m, std::string n, const Signature& sig) { return FuncEntry{m, n, sig}; },
      [](const FuncEntry& a, const FuncEntry& b) { return std::tie(a.Module, a.Name) < std::tie(b.Module, b.Name); });
}

std::vector<MethodEntry> Table::MethodList() const {
  return splitList<MethodEntry>(
      methods_,
      [](std::string recv, std::string n, const Signature& sig) {
        // Turns the kind text back into its enum value, with Void for a text that KindOf does not
        // know. The sort then goes by enum number and not by text.
        return MethodEntry{KindOf(recv).value_or(Kind::Void), n, sig};
      },
      [](const MethodEntry& a, const MethodEntry& b) { return std::tie(a.Recv, a.Name) < std::tie(b.Recv, b.Name); });
}

std::vector<ComponentMethodEntry> Table::ComponentMethodList() const {
  return splitList<ComponentMethodEntry>(
      cmethods_,
      [](std::string c, std::string n, const Signature& sig) { return ComponentMethodEntry{c, n, sig}; },
      [](const ComponentMethodEntry& a, const ComponentMethodEntry& b) {
        return std::tie(a.Comp, a.Name) < std::tie(b.Comp, b.Name);
      });
}

std::vector<ConstEntry> Table::ConstList() const {
  return splitList<ConstEntry>(
      consts_, [](std::string m, std::string n, const abi::Const& c) { return ConstEntry{m, n, c}; },
      [](const ConstEntry& a, const ConstEntry& b) { return std::tie(a.Module, a.Name) < std::tie(b.Module, b.Name); });
}

std::vector<std::shared_ptr<const EnumDef>> Table::EnumList() const {
  std::vector<std::shared_ptr<const EnumDef>> out;
  out.reserve(enums_.size());
  for (const auto& [k, e] : enums_) out.push_back(e);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a->Module, a->Name) < std::tie(b->Module, b->Name);
  });
  return out;
}

std::vector<std::shared_ptr<const StructDef>> Table::StructList() const {
  // Sorts by the qualified name as one string, which can differ from sorting by module and then
  // name: "a.b.C" comes before "a.c", although module "a" sorts before "a.b".
  std::vector<std::pair<std::string, std::shared_ptr<const StructDef>>> keyed(structs_.begin(),
                                                                               structs_.end());
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<const StructDef>> out;
  out.reserve(keyed.size());
  for (auto& [q, s] : keyed) out.push_back(std::move(s));
  return out;
}

std::vector<HandleDef> Table::HandleList() const {
  std::vector<HandleDef> out;
  out.reserve(handles_.size());
  for (const auto& [n, h] : handles_) out.push_back(h);
  std::sort(out.begin(), out.end(), [](const HandleDef& a, const HandleDef& b) { return a.Name < b.Name; });
  return out;
}

std::vector<HandleMethodEntry> Table::HandleMethodList() const {
  return splitList<HandleMethodEntry>(
      hmethods_,
      [](std::string h, std::string n, const Signature& sig) { return HandleMethodEntry{h, n, sig}; },
      [](const HandleMethodEntry& a, const HandleMethodEntry& b) {
        return std::tie(a.Handle, a.Name) < std::tie(b.Handle, b.Name);
      });
}

std::vector<HandleSignalEntry> Table::HandleSignalList() const {
  std::vector<HandleSignalEntry> out;
  for (const auto& [h, list] : hsignals_)
    for (size_t i = 0; i < list.size(); ++i)
      out.push_back(HandleSignalEntry{h, static_cast<int>(i), list[i]});
  std::sort(out.begin(), out.end(), [](const HandleSignalEntry& a, const HandleSignalEntry& b) {
    // Sorting by index within a handle keeps the signals in registration order.
    return std::tie(a.Handle, a.Index) < std::tie(b.Handle, b.Index);
  });
  return out;
}

// ---- freezing -------------------------------------------------------------------------

void Table::Freeze() {
  if (frozen_) return;
  std::vector<std::string> lines;
  // Each kind of entry starts with its own letter, so entries of different kinds with equal names
  // still give different lines.
  for (const auto& p : modules_) lines.push_back("p|" + p);
  for (const auto& [k, sig] : funcs_) lines.push_back("f|" + k + "|" + sig.String());
  for (const auto& [k, sig] : methods_) lines.push_back("m|" + k + "|" + sig.String());
  for (const auto& [k, sig] : cmethods_) lines.push_back("q|" + k + "|" + sig.String());
  for (const auto& [k, sig] : hmethods_) lines.push_back("y|" + k + "|" + sig.String());
  // The position is part of the line, so the later sort cannot hide a change of order: signals A,
  // B give "0|A" and "1|B", and swapped they give "0|B" and "1|A".
  for (const auto& [h, list] : hsignals_)
    for (size_t i = 0; i < list.size(); ++i)
      lines.push_back(fmt::format("z|{}|{}|{}|{}", h, i, list[i].Name, paramsText(list[i].Params)));
  for (const auto& [n, h] : handles_) lines.push_back(fmt::format("h|{}|{}", n, h.Await));
  // Every value field is written, not only the one that matches the constant's type, so a change
  // in any of them changes the hash.
  for (const auto& [k, c] : consts_)
    lines.push_back(fmt::format("c|{}|{}|{}|{}|{}|{}", k, c.Type.String(), c.Int,
                                strs::FormatFloat(c.Float), c.Bool, c.Str));
  for (const auto& [k, e] : enums_) {
    std::string l = "e|" + k;
    // Members are appended in their stored order, so reordering them changes the hash even when
    // names and values stay the same.
    for (const auto& m : e->Members) l += fmt::format("|{}={}", m.Name, m.Value);
    lines.push_back(std::move(l));
  }
  for (const auto& [q, s] : structs_) {
    std::string l = fmt::format("t|{}|{}", q, s->Slots);
    for (const auto& f : s->Fields) l += fmt::format("|{}:{}", f.Name, f.Type.String());
    lines.push_back(std::move(l));
  }
  for (size_t i = 0; i < events_.size(); ++i)
    lines.push_back(fmt::format("v|{}|{}|{}", i, events_[i].Name, paramsText(events_[i].Params)));
  // Index and Short are left out on purpose of the line's meaning: the order in which components
  // are registered does not affect the hash.
  for (const auto& c : comps_) {
    std::string l = "k|" + c->Name;
    if (c->Builtin) l += "|@builtin";
    for (const auto& f : c->Fields) l += fmt::format("|{}:{}:{}", f.Name, f.Type.String(), f.ReadOnly);
    for (const auto& s : c->Signals) l += "|!" + s.Name + paramsText(s.Params);
    lines.push_back(std::move(l));
  }
  // Removes the effect of map iteration and registration order; without it, equal tables could
  // hash differently.
  std::sort(lines.begin(), lines.end());

  core::digest::Sha256 h;
  for (const auto& l : lines) {
    h.Write(l);
    // The line feed marks where a line ends, so text moved from one line to the next changes the
    // hash.
    h.Write("\n", 1);
  }
  hash_ = h.Sum();
  // Set last, once the digest is in place, because Hash relies on this flag alone.
  frozen_ = true;
}

}  // namespace vorn::script::abi
