/*
 * Keeps the host functions of the script interface and matches them to the imports of scripts. A
 * registration goes through a Module, whose addFunc first adds the script-visible signature to the
 * table, then stores the host function, then its documentation. Host functions and documentation
 * share one key form, built from path and name. Failures on this path collect in one error list,
 * which Freeze joins and Guard can partly take back. Resolve later looks a function up by key and
 * compares signatures before handing it out.
 */
#include "vorn/script/bind/registry.hpp"

#include <fmt/format.h>

#include "vorn/script/bind/structs.hpp"

namespace vorn::script::bind {

namespace errs = core::errs;

namespace registryDetail {

// An empty path is not reserved; the check also keeps front() from being called on an empty view.
bool reserved(std::string_view path) { return !path.empty() && path.front() == '#'; }

// "prefix: cause", keeping the cause inspectable.
errs::Error wrapText(std::string prefix, const errs::Error& cause) {
  return errs::Plain(prefix + ": " + cause.Text(), cause);
}

// ctx is the pointer that closure() stored, so it must point at a live vm::HostClosure.
errs::Status callClosure(void* ctx, vm::Machine& m, std::span<vm::Value> w) {
  return (*static_cast<const vm::HostClosure*>(ctx))(m, w);
}

// The registers a host function of that signature reads and writes, struct slots as the
// table registered them.
int windowOf(const abi::Table& t, const abi::Signature& sig) {
  // Arguments and result share the same registers, hence the larger of the two counts and not
  // their sum. A receiver, a Transform2D of three slots and an int need 5; a one-slot result fits
  // inside them.
  int in = 0;
  for (const auto& p : sig.Params) in += t.Slots(p);
  return std::max(in, t.Slots(sig.Result));
}

}  // namespace registryDetail

Option Doc(std::string text) {
  return [t = std::move(text)](Info& i) { i.Doc = t; };
}
Option Example(std::string text) {
  return [t = std::move(text)](Info& i) { i.Example = t; };
}
Option Params(std::vector<std::string> names) {
  return [n = std::move(names)](Info& i) { i.Params = n; };
}

// The zero byte keeps pairs apart that would otherwise run together: "a" with "bc" and "ab" with
// "c" give different keys.
std::string hostKey(std::string_view path, std::string_view name) {
  std::string k;
  k.reserve(path.size() + 1 + name.size());
  k.append(path);
  k.push_back('\0');
  k.append(name);
  return k;
}

hostFn closure(vm::HostClosure c) {
  // The HostFunc carries a bare pointer to the closure, so keep has to live as long as the entry
  // may be called. Moving the shared_ptr leaves the closure at the same address.
  auto keep = std::make_shared<vm::HostClosure>(std::move(c));
  vm::HostFunc fn{&registryDetail::callClosure, keep.get()};
  return hostFn{fn, std::move(keep)};
}

// ---- Module ------------------------------------------------------------------------

bool Module::valid(std::string_view name, std::span<const errs::Error> es) {
  // Absent errors are passed over, so callers can hand in the outcome of several checks at once.
  // Recording stops at the first error present.
  for (const auto& e : es) {
    if (e) {
      reg_->errs_.push_back(registryDetail::wrapText(path_ + "." + std::string(name), e));
      return false;
    }
  }
  return true;
}

bool Module::valid(std::string_view name, std::initializer_list<errs::Error> es) {
  return valid(name, std::span<const errs::Error>(es.begin(), es.size()));
}

// Goes through valid so that the refusal is recorded under the method's path and name.
bool Module::component(std::string_view name) {
  if (!method_) return true;
  return valid(name, {errs::Plain("component methods cannot live in a method module")});
}

// The sort of module decides which table call is made and what the first parameter must be. A
// table refusal ends the binding before a host function is stored, while a documentation error
// comes later and leaves the method bound.
void Module::addFunc(const Name& nm, std::vector<abi::TypeRef> params, hostFn fn, bool recv, abi::TypeRef result,
                     std::span<const Option> opts) {
  const std::string_view name = nm.Text;
  // Counts the parameters scripts see, for the check of Params names. A component method with a
  // node and three arguments gives 3; the handle and kind branches below subtract their receiver
  // themselves.
  int n = static_cast<int>(params.size()) - (recv ? 1 : 0);
  abi::Table& t = *reg_->table_;
  errs::Error err;
  // The host side keeps the receiver in its signature, since it occupies registers, while the
  // table gets the signature without it.
  std::vector<abi::TypeRef> stored = params;
  // Needs at least one parameter, because begin() + 1 is invalid on an empty vector. The branches
  // below check for that before they call it.
  auto rest = [&] { return std::vector<abi::TypeRef>(params.begin() + 1, params.end()); };
  auto take = [&err](const errs::Status& st) {
    if (!st) err = st.error();
  };
  if (!comp_.empty()) {
    if (recv && !params.empty() && params.front().Kind == abi::Kind::NodeRef) {
      // The function is declared with a node as receiver, but imports name a component reference.
      // Resolve compares the receiver's kind, so the stored kind has to be changed here.
      stored.front() = abi::TypeRef{abi::Kind::ComponentRef, comp_, nullptr};
      take(t.AddComponentMethod(comp_, name, abi::Signature{rest(), result}));
    } else {
      err = errs::Plain(fmt::format("component method needs the {} component as its receiver", comp_));
    }
  } else if (!handle_.empty()) {
    if (!params.empty() && params.front().Kind == abi::Kind::Handle && params.front().Name == handle_) {
      take(t.AddHandleMethod(handle_, name, abi::Signature{rest(), result}));
      n--;
    } else {
      err = errs::Plain(fmt::format("handle method needs a {} receiver as its first parameter", handle_));
    }
  } else if (!method_) {
    take(t.AddFunc(path_, name, abi::Signature{params, result}));
  } else {
    if (!params.empty() && params.front().Kind == recv_) {
      take(t.AddMethod(recv_, name, abi::Signature{rest(), result}));
      n--;
    } else {
      err = errs::Plain(fmt::format("method needs a {} receiver as its first parameter", abi::String(recv_)));
    }
  }
  if (!valid(name, {err})) return;
  reg_->putHost(path_, name, abi::Signature{std::move(stored), std::move(result)}, std::move(fn));
  auto st = reg_->describe(path_, name, opts, n, nm.Loc);
  valid(name, {st ? errs::Error() : st.error()});
}

// ---- Registry ----------------------------------------------------------------------

Registry::Registry() : table_(abi::NewTable()) {}
// Defined here, where structs.hpp is included, because destroying the StructDesc pointers needs
// the complete type and the header only declares it.
Registry::~Registry() = default;

Module& Registry::Module(std::string_view path) {
  if (auto it = mods_.find(std::string(path)); it != mods_.end()) return *it->second;
  // Uses new because the constructor is private and std::make_unique could not reach it. The
  // module sits on the heap, so references given out stay good when the map grows.
  auto m = std::unique_ptr<bind::Module>(new bind::Module(this, std::string(path)));
  bind::Module& ref = *m;
  mods_.emplace(std::string(path), std::move(m));
  // The module is already in the map at this point, so a bad path is recorded on first use and
  // later lookups return early without repeating the error.
  if (registryDetail::reserved(path)) {
    errs_.push_back(errs::Plain(fmt::format("module {}: paths starting with # are reserved for methods", path)));
  } else if (auto st = table_->AddModule(path); !st) {
    errs_.push_back(registryDetail::wrapText(fmt::format("module {}", path), st.error()));
  }
  return ref;
}

Module& Registry::methodsModule(std::string path, abi::Kind recv, bool method, std::string comp,
                                std::string handle) {
  // An existing module is returned as it stands; the other arguments matter just for the first
  // lookup of a path.
  if (auto it = mods_.find(path); it != mods_.end()) return *it->second;
  auto m = std::unique_ptr<bind::Module>(new bind::Module(this, path));
  m->recv_ = recv;
  m->method_ = method;
  m->comp_ = std::move(comp);
  m->handle_ = std::move(handle);
  bind::Module& ref = *m;
  mods_.emplace(std::move(path), std::move(m));
  return ref;
}

Module& Registry::Methods(abi::Kind k) { return methodsModule("#" + abi::String(k), k, true, {}, {}); }

Module& Registry::ComponentMethods(std::string_view comp) {
  // Void and false keep the module out of the kind-methods branch; the non-empty component name is
  // what addFunc goes by.
  return methodsModule("#" + std::string(comp), abi::Kind::Void, false, std::string(comp), {});
}

Module& Registry::HandleMethods(std::string_view handle) {
  return methodsModule("#" + std::string(handle), abi::Kind::Void, false, {}, std::string(handle));
}

void Registry::Component(abi::Component c) {
  if (auto st = table_->AddComponent(std::make_shared<abi::Component>(std::move(c))); !st)
    errs_.push_back(st.error());
}

void Registry::putHost(std::string_view path, std::string_view name, abi::Signature sig, hostFn fn) {
  // Computed before sig is moved into the entry. The assignment below would replace an entry of
  // the same key, so callers must rule out duplicates first.
  const int window = registryDetail::windowOf(*table_, sig);
  hosts_[hostKey(path, name)] = host{std::move(sig), std::move(fn), window};
}

void Registry::Intrinsic(std::string_view path, std::string_view name, hostFn fn, abi::Signature sig) {
  // No table entry is made for an intrinsic, so the checks for a frozen registry and for a
  // duplicate name are made here.
  if (frozen_) {
    errs_.push_back(errs::Plain(fmt::format("intrinsic {}.{}: registry is frozen", path, name)));
    return;
  }
  if (hosts_.contains(hostKey(path, name))) {
    errs_.push_back(errs::Plain(fmt::format("intrinsic {}.{} already registered", path, name)));
    return;
  }
  putHost(path, name, std::move(sig), std::move(fn));
}

void Registry::Fail(errs::Error err) { errs_.push_back(std::move(err)); }

errs::Status Registry::Freeze() {
  // The table is frozen even when errors were recorded. A repeated call skips the freezing but
  // joins the error list again.
  if (!frozen_) {
    frozen_ = true;
    table_->Freeze();
  }
  if (auto joined = errs::Join(errs_)) return std::unexpected(joined);
  return {};
}

abi::Digest Registry::ABIHash() const { return table_->Hash(); }

std::optional<vm::HostEntry> Registry::Resolve(std::string_view path, std::string_view name,
                                               const abi::Signature& sig) const {
  auto it = hosts_.find(hostKey(path, name));
  if (it == hosts_.end()) return std::nullopt;
  const abi::Signature& b = it->second.sig;
  const vm::HostEntry found{it->second.fn.fn, it->second.window};
  // Library functions must match the import's whole signature.
  if (!registryDetail::reserved(path)) return b.Equal(sig) ? std::optional(found) : std::nullopt;
  // In a methods module the receiver is compared by kind alone: the import names it
  // after what the script saw, the binding after the host side.
  if (b.Params.empty() || b.Params.size() != sig.Params.size()) return std::nullopt;
  // Both lists are known to be non-empty and of equal length here, so front() and the indexing
  // below stay in range.
  if (b.Params.front().Kind != sig.Params.front().Kind) return std::nullopt;
  for (size_t i = 1; i < b.Params.size(); i++)
    if (!b.Params[i].Equal(sig.Params[i])) return std::nullopt;
  return b.Result.Equal(sig.Result) ? std::optional(found) : std::nullopt;
}

vm::Resolver Registry::Resolver() const {
  return [this](std::string_view path, std::string_view name, const abi::Signature& sig) {
    return Resolve(path, name, sig);
  };
}

bind::Info Registry::Info(std::string_view path, std::string_view name) const {
  auto it = docs_.find(hostKey(path, name));
  return it == docs_.end() ? bind::Info{} : it->second;
}

errs::Status Registry::describe(std::string_view path, std::string_view name, std::span<const Option> opts, int n,
                                const std::source_location& at) {
  bind::Info info;
  // Empty options are skipped, since calling an empty std::function throws.
  for (const auto& o : opts)
    if (o) o(info);
  // An error here returns before anything is stored, so the Doc and Example texts of the same call
  // are dropped too. Two names for a function without parameters fail; giving no names at all
  // passes.
  if (n >= 0 && !info.Params.empty() && static_cast<int>(info.Params.size()) != n) {
    return std::unexpected(
        errs::Plain(fmt::format("Params names {} parameters, the function has {}", info.Params.size(), n)));
  }
  if (locate_ && at.line() != 0) info.Loc = fmt::format("{}:{}", at.file_name(), at.line());
  // Replaces the whole record of that name, unlike redescribe, which edits the existing one in
  // place.
  if (!info.Empty()) docs_[hostKey(path, name)] = std::move(info);
  return {};
}

void Registry::redescribe(std::string_view path, std::string_view name, std::span<const Option> opts) {
  bind::Info& info = docs_[hostKey(path, name)];
  for (const auto& o : opts)
    if (o) o(info);
}

errs::Status Registry::Event(const Name& nm, std::vector<abi::TypeRef> params, std::span<const Option> opts) {
  if (frozen_) return std::unexpected(errs::Plain(fmt::format("event {}: registry is frozen", nm.Text)));
  // The event is in the table before its documentation is checked, so a wrong number of Params
  // names returns an error but leaves the event declared.
  if (auto st = table_->AddEvent(nm.Text, params); !st) return st;
  return describe("#event", nm.Text, opts, static_cast<int>(params.size()), nm.Loc);
}

const std::string* Registry::enumName(const schema::NativeType* t) const {
  auto it = enums_.find(t);
  return it == enums_.end() ? nullptr : &it->second;
}

const StructDesc* Registry::structOf(const schema::NativeType* t) const {
  auto it = structs_.find(t);
  return it == structs_.end() ? nullptr : it->second.get();
}

const erasedCodec* Registry::handleCodec(const schema::NativeType* t) const {
  auto it = handles_.find(t);
  return it == handles_.end() ? nullptr : &it->second;
}

const std::string* Registry::refKind(const schema::NativeType* t) const {
  auto it = refs_.find(t);
  return it == refs_.end() ? nullptr : &it->second;
}

const StructDesc* Registry::putStruct(const schema::NativeType* t, std::unique_ptr<StructDesc> d) {
  auto& slot = structs_[t];
  // A second registration of the same host type destroys the earlier description, and pointers to
  // it that were handed out before then dangle.
  slot = std::move(d);
  return slot.get();
}

void Describe(Module& m, std::string_view name, std::span<const Option> opts) {
  m.Registry().redescribe(m.Path(), name, opts);
}

errs::Error Guard(Module& m, const std::function<void()>& fn) {
  auto& list = m.Registry().errList();
  // The errors fn adds are those from index n on. With 2 recorded before and 3 added, the last 3
  // are joined and returned and the list goes back to 2. Bindings that fn made successfully stay,
  // and fn must not shorten the list itself.
  const size_t n = list.size();
  fn();
  if (list.size() == n) return {};
  std::vector<errs::Error> taken(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  list.resize(n);
  return errs::Join(std::move(taken));
}

}  // namespace vorn::script::bind
