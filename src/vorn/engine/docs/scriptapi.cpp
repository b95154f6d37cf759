// Reference entries of the script binding table: modules with their functions and
// constants, enumerations, methods of the built-in value kinds, handle types with their
// methods and signals, component signals and the script events; and the shared text
// forms of declarations (owner rule, parameters, public type text, signature line).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"

namespace vorn::engine::docs {

namespace abi = vorn::script::abi;
namespace mf = vorn::script::bind::manifest;

using Owners = std::map<std::string, std::string, std::less<>>;

// An explicit entry in owners wins, then the first path segment if it names a built-in module,
// then the segment after "vorn". With physics built in, "vorn/physics/x" belongs to "physics"; any
// other path under "vorn" falls to "script", and a path outside "vorn" that matches nothing gets
// an empty owner.
std::string ownerOf(const State& st, std::string_view path, const Owners& owners) {
  if (auto it = owners.find(path); it != owners.end()) return it->second;
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  if (st.builtin.contains(first)) return std::string(first);
  if (first != "vorn") return {};
  // Without a slash, npos + 1 wraps to 0 and substr would hand back the whole path, so the bare
  // "vorn" is given an empty rest instead.
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const std::string_view next = rest.substr(0, rest.find('/'));
  if (st.builtin.contains(next)) return std::string(next);
  return "script";
}

std::string typeText(const abi::TypeRef& t) { return t.String(); }

// Drops the markers wherever they occur, not only at the front, so "[]handle:a.B" becomes "[]a.B".
// After a cut the same position is tested again, which also removes markers that follow each other
// directly.
std::string publicType(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool cut = false;
    for (std::string_view m : {"struct:", "enum:", "handle:"})
      if (text.substr(i).starts_with(m)) {
        i += m.size();
        cut = true;
        break;
      }
    if (!cut) out += text[i++];
  }
  return out;
}

// The names may be fewer than the types: a parameter without one is called "p" plus its zero-based
// position, so three types with the single name "a" give a, p1, p2. Surplus names are ignored.
std::vector<Param> params(const std::vector<abi::TypeRef>& types, const std::vector<std::string>& names) {
  std::vector<Param> out;
  out.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i)
    out.push_back(Param{i < names.size() ? names[i] : "p" + std::to_string(i), publicType(typeText(types[i]))});
  return out;
}

// The parameter types are expected in public form already, as params() leaves them; only the
// result is converted here. A null or void result adds nothing after the parenthesis, so "func
// Move" with x of type float ends as "func Move(x float)".
std::string signature(std::string_view head, const std::vector<Param>& ps, const abi::TypeRef* result) {
  std::string out(head);
  out += '(';
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i) out += ", ";
    out += ps[i].Name;
    out += ' ';
    out += ps[i].Type;
  }
  out += ')';
  if (result != nullptr && result->Kind != abi::Kind::Void) {
    out += ' ';
    out += publicType(typeText(*result));
  }
  return out;
}

namespace {

// An empty path must stay empty, or a handle name without a module would point at a stub called
// ".vns".
std::string apiStub(std::string_view path) { return path.empty() ? std::string() : "stub:" + std::string(path) + ".vns"; }

// The module part and short name of a handle name, split at its last ".".
std::pair<std::string, std::string> apiSplitHandle(std::string_view name) {
  // Module paths use slashes, so the last dot separates the short name: "vorn/physics.Body" gives
  // "vorn/physics" and "Body". With no dot the module part is empty and the whole name is the
  // short one.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(), std::string(name)};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// Fills the five fields that the binding entries share; signature, body, group and location stay
// at their defaults until the caller sets them.
Entry apiEntry(std::string id, std::string parent, Kind kind, std::string owner, std::string title) {
  Entry e;
  e.ID = std::move(id);
  e.Parent = std::move(parent);
  e.Kind = kind;
  e.Owner = std::move(owner);
  e.Title = std::move(title);
  return e;
}

// A callable: its signature, parameters, documentation, example and binding location.
template <class R>
void apiCallable(Entry& e, std::string_view head, const R& rec) {
  // Params has to be filled before the signature, which is built from e.Params so that both show
  // the same names. R can be any record with Sig, Params, Doc, Example and Loc; module functions,
  // value methods and handle methods all pass through here.
  e.Params = params(rec.Sig.Params, rec.Params);
  e.Signature = signature(head, e.Params, &rec.Sig.Result);
  e.Body = rec.Doc;
  e.Example = rec.Example;
  e.Location.Path = rec.Loc;
}

}  // namespace

// Functions and constants are nested in their module record, while enums and value methods come as
// flat lists and are tied to a parent by its path. The parent string must equal the ID of the
// parent entry exactly, because it is the only connection between the two.
void bindings(State& st, const mf::Manifest& m, const Owners& owners) {
  for (const auto& mod : m.Modules) {
    const std::string owner = ownerOf(st, mod.Path, owners);
    Entry me = apiEntry(mod.Path, {}, Kind::Module, owner, mod.Path);
    me.Group = "ref-script";
    const module::Info* info = st.mod(owner);
    // A module whose owner has no registered info gets 1000, the same fallback that the player
    // settings use for their order.
    me.Order = info != nullptr ? info->DocsOrder : 1000;
    me.Location.Stub = apiStub(mod.Path);
    // The entry is moved away here, so the loops below take the path from mod and the owner from
    // the local copy.
    add(st, std::move(me));
    for (const auto& f : mod.Funcs) {
      Entry e = apiEntry(mod.Path + "." + f.Name, mod.Path, Kind::Function, owner, f.Name);
      apiCallable(e, "func " + f.Name, f);
      e.Location.Stub = apiStub(mod.Path);
      e.Location.Symbol = "func:" + f.Name;
      add(st, std::move(e));
    }
    for (const auto& c : mod.Consts) {
      Entry e = apiEntry(mod.Path + "." + c.Name, mod.Path, Kind::Const, owner, c.Name);
      // The signature gives the type of the constant but not its value.
      e.Signature = "const " + c.Name + " " + typeText(c.Val.Type);
      e.Body = c.Doc;
      e.Location.Stub = apiStub(mod.Path);
      e.Location.Symbol = "const:" + c.Name;
      add(st, std::move(e));
    }
  }
  for (const auto& en : m.Enums) {
    Entry e = apiEntry(en.Module + "." + en.Name, en.Module, Kind::Enum, ownerOf(st, en.Module, owners), en.Name);
    e.Signature = "enum " + en.Name;
    e.Body = en.Doc;
    e.Location.Stub = apiStub(en.Module);
    e.Location.Symbol = "enum:" + en.Name;
    add(st, std::move(e));
  }
  for (const auto& me : m.Methods) {
    // The receiver kind is part of both ID and title, so a method name that exists on two kinds
    // gives two separate entries. All of them hang under "vorn/builtin" and belong to "script"
    // without asking ownerOf.
    const std::string k = abi::String(me.Recv);
    Entry e = apiEntry("vorn/builtin." + k + "." + me.Name, "vorn/builtin", Kind::Method, "script", k + "." + me.Name);
    apiCallable(e, "func (" + k + ") " + me.Name, me);
    e.Location.Stub = apiStub("vorn/builtin");
    e.Location.Symbol = "method:" + k + "." + me.Name;
    add(st, std::move(e));
  }
}

// A handle's full name is its entry ID and the parent of its methods, while titles and signatures
// use the short name. Method Wake of "vorn/physics.Body" gets the ID "vorn/physics.Body.Wake", the
// title "Body.Wake" and a signature starting "func (Body) Wake(".
void handles(State& st, const mf::Manifest& m, const Owners& owners) {
  for (const auto& h : m.Handles) {
    auto [mod, shortName] = apiSplitHandle(h.Name);
    Entry e = apiEntry(h.Name, mod, Kind::Type, ownerOf(st, mod, owners), shortName);
    e.Signature = "type " + shortName;
    e.Body = h.Doc;
    e.Location.Stub = apiStub(mod);
    e.Location.Symbol = "type:" + shortName;
    add(st, std::move(e));
  }
  for (const auto& hm : m.HandleMethods) {
    auto [mod, shortName] = apiSplitHandle(hm.Handle);
    Entry e = apiEntry(hm.Handle + "." + hm.Name, hm.Handle, Kind::Method, ownerOf(st, mod, owners),
                       shortName + "." + hm.Name);
    apiCallable(e, "func (" + shortName + ") " + hm.Name, hm);
    e.Location.Stub = apiStub(mod);
    e.Location.Symbol = "method:" + shortName + "." + hm.Name;
    add(st, std::move(e));
  }
}

// Component signals get an empty owner and one common stub, since a component name carries no
// module path to derive them from. Handle signals take both from the module part of the handle
// name. The null result keeps a return type out of either signature.
void hostSignals(State& st, const mf::Manifest& m, const Owners& owners) {
  for (const auto& s : m.CompSignals) {
    Entry e = apiEntry(s.Comp + "." + s.Name, s.Comp, Kind::Signal, {}, s.Name);
    e.Params = params(s.Params, s.Names);
    e.Signature = signature("signal " + s.Name, e.Params, nullptr);
    e.Body = s.Doc;
    e.Location.Stub = apiStub("engine/components");
    e.Location.Symbol = "signal:" + s.Comp + "." + s.Name;
    add(st, std::move(e));
  }
  for (const auto& s : m.HandleSignals) {
    auto [mod, shortName] = apiSplitHandle(s.Handle);
    Entry e = apiEntry(s.Handle + "." + s.Name, s.Handle, Kind::Signal, ownerOf(st, mod, owners),
                       shortName + "." + s.Name);
    e.Params = params(s.Params, s.Names);
    e.Signature = signature("signal " + s.Name, e.Params, nullptr);
    e.Body = s.Doc;
    e.Location.Stub = apiStub(mod);
    e.Location.Symbol = "signal:" + shortName + "." + s.Name;
    add(st, std::move(e));
  }
}

void scriptEvents(State& st, const mf::Manifest& m) {
  // Without events there is no page either, so the reference never shows an empty one.
  if (m.Events.empty()) return;
  Entry page = apiEntry("events", {}, Kind::Module, "script", "Script events");
  page.Group = "ref-script";
  page.Order = -1;
  page.Body =
      "A script method with one of these names is an event handler: the engine calls it when the event happens, it "
      "is never called directly, and it cannot be a coroutine.";
  add(st, std::move(page));
  for (const auto& ev : m.Events) {
    // An event missing from evOwners is still documented, with an empty owner.
    auto it = st.evOwners.find(ev.Name);
    Entry e = apiEntry("events." + ev.Name, "events", Kind::Function,
                       it != st.evOwners.end() ? it->second : std::string(), ev.Name);
    e.Params = params(ev.Params, ev.Names);
    e.Signature = signature("func " + ev.Name, e.Params, nullptr);
    e.Body = ev.Doc;
    add(st, std::move(e));
  }
}

namespace {
// Explicit ASCII ranges keep the test independent of the locale, and bytes of multi-byte UTF-8
// characters fail it.
bool apiIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool apiIdentChar(char c) { return apiIdentStart(c) || (c >= '0' && c <= '9'); }
bool apiIdentifier(std::string_view s) {
  if (s.empty() || !apiIdentStart(s[0])) return false;
  for (char c : s)
    if (!apiIdentChar(c)) return false;
  return true;
}
}  // namespace

// Replaces the parameter names of a callable in Params and in the signature text. All checks run
// before the first change, so an entry that is reported as a problem keeps its old names in both
// places.
void documentParams(State& st, Entry& e, const std::vector<std::string>& names) {
  if ((e.Kind != Kind::Function && e.Kind != Kind::Method) || names.size() != e.Params.size()) {
    problem(st, e.ID, true, "params must name every parameter of an existing method or function");
    return;
  }
  // The set holds views into names, which outlives it, so nothing is copied for the duplicate
  // check.
  std::set<std::string_view> seen;
  for (const auto& n : names)
    if (!apiIdentifier(n) || !seen.insert(n).second) {
      problem(st, e.ID, true, "params contains an invalid or duplicate name: " + n);
      return;
    }
  // Old names map to new ones and the signature is rewritten in a single pass, so a swap works:
  // renaming (a, b) to (b, a) one after the other would turn both into the same name. The key is
  // copied before the parameter is overwritten.
  std::map<std::string, std::string, std::less<>> rename;
  for (size_t i = 0; i < names.size(); ++i) {
    rename.emplace(e.Params[i].Name, names[i]);
    e.Params[i].Name = names[i];
  }
  std::string out;
  const std::string& s = e.Signature;
  for (size_t i = 0; i < s.size();) {
    // A word starts only where no identifier character precedes it, and it is compared as a whole,
    // so renaming p1 leaves p10 alone. Everything else is copied byte by byte.
    if (!apiIdentStart(s[i]) || (i > 0 && apiIdentChar(s[i - 1]))) {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && apiIdentChar(s[j])) ++j;
    const std::string_view word(s.data() + i, j - i);
    auto it = rename.find(word);
    out += it != rename.end() ? std::string_view(it->second) : word;
    i = j;
  }
  // The loop reads the old signature through s and word, so the new text may replace it only after
  // the loop has finished.
  e.Signature = std::move(out);
}

}  // namespace vorn::engine::docs
