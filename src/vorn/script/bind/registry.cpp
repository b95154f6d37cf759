#include "vorn/script/bind/registry.hpp"

#include <fmt/format.h>

namespace vorn::script::bind {

namespace {

bool reserved(std::string_view path) { return !path.empty() && path.front() == '#'; }

// "prefix: cause", keeping the cause inspectable.
core::errs::Error wrapText(std::string prefix, const core::errs::Error& cause) {
  return core::errs::Plain(prefix + ": " + cause.Text(), cause);
}

}  // namespace

Option Doc(std::string text) {
  return [t = std::move(text)](Info& i) { i.Doc = t; };
}
Option Example(std::string text) {
  return [t = std::move(text)](Info& i) { i.Example = t; };
}
Option Params(std::vector<std::string> names) {
  return [n = std::move(names)](Info& i) { i.Params = n; };
}

std::string hostKey(std::string_view path, std::string_view name) {
  std::string k;
  k.reserve(path.size() + 1 + name.size());
  k.append(path);
  k.push_back('\0');
  k.append(name);
  return k;
}

// ---- Module ------------------------------------------------------------------------

bool Module::valid(std::string_view name, std::span<const core::errs::Error> es) {
  for (const auto& e : es) {
    if (e) {
      reg->errs.push_back(wrapText(path + "." + std::string(name), e));
      return false;
    }
  }
  return true;
}

bool Module::valid(std::string_view name, std::initializer_list<core::errs::Error> es) {
  return valid(name, std::span<const core::errs::Error>(es.begin(), es.size()));
}

bool Module::component(std::string_view name) {
  if (!method) return true;
  return valid(name, {core::errs::Plain("component methods cannot live in a method module")});
}

void Module::addFunc(std::string_view name, std::vector<abi::TypeRef> params, vm::HostClosure fn, bool isRecv,
                     abi::TypeRef result, std::span<const Option> opts) {
  int n = static_cast<int>(params.size()) - (isRecv ? 1 : 0);
  abi::Table& t = *reg->table;
  core::errs::Error err;
  std::vector<abi::TypeRef> stored = params;
  auto rest = [&] { return std::vector<abi::TypeRef>(params.begin() + 1, params.end()); };
  if (!comp.empty()) {
    if (isRecv && !params.empty() && params.front().Kind == abi::Kind::NodeRef) {
      stored.front() = abi::TypeRef{abi::Kind::ComponentRef, comp, nullptr};
      auto st = t.AddComponentMethod(comp, name, abi::Signature{rest(), result});
      if (!st) err = st.error();
    } else {
      err = core::errs::Plain(fmt::format("component method needs the {} component as its receiver", comp));
    }
  } else if (!handle.empty()) {
    if (!params.empty() && params.front().Kind == abi::Kind::Handle && params.front().Name == handle) {
      auto st = t.AddHandleMethod(handle, name, abi::Signature{rest(), result});
      if (!st) err = st.error();
      n--;
    } else {
      err = core::errs::Plain(fmt::format("handle method needs a {} receiver as its first parameter", handle));
    }
  } else if (!method) {
    auto st = t.AddFunc(path, name, abi::Signature{params, result});
    if (!st) err = st.error();
  } else {
    if (!params.empty() && params.front().Kind == recv) {
      auto st = t.AddMethod(recv, name, abi::Signature{rest(), result});
      if (!st) err = st.error();
      n--;
    } else {
      err = core::errs::Plain(fmt::format("method needs a {} receiver as its first parameter", abi::String(recv)));
    }
  }
  if (!valid(name, {err})) return;
  reg->hosts[hostKey(path, name)] = Registry::host{abi::Signature{std::move(stored), std::move(result)}, std::move(fn)};
  auto st = reg->describe(path, name, opts, n);
  valid(name, {st ? core::errs::Error() : st.error()});
}

// ---- Registry ----------------------------------------------------------------------

Registry::Registry() : table(abi::NewTable()) {}

Module& Registry::Module(std::string_view path) {
  if (auto it = mods.find(std::string(path)); it != mods.end()) return *it->second;
  auto m = std::unique_ptr<bind::Module>(new bind::Module(this, std::string(path)));
  bind::Module& ref = *m;
  mods.emplace(std::string(path), std::move(m));
  if (reserved(path)) {
    errs.push_back(core::errs::Plain(fmt::format("module {}: paths starting with # are reserved for methods", path)));
  } else if (auto st = table->AddModule(path); !st) {
    errs.push_back(wrapText(fmt::format("module {}", path), st.error()));
  }
  return ref;
}

Module& Registry::methodsModule(std::string path, abi::Kind recv, bool method, std::string comp,
                                std::string handle) {
  if (auto it = mods.find(path); it != mods.end()) return *it->second;
  auto m = std::unique_ptr<bind::Module>(new bind::Module(this, path));
  m->recv = recv;
  m->method = method;
  m->comp = std::move(comp);
  m->handle = std::move(handle);
  bind::Module& ref = *m;
  mods.emplace(std::move(path), std::move(m));
  return ref;
}

Module& Registry::Methods(abi::Kind k) { return methodsModule("#" + abi::String(k), k, true, {}, {}); }

Module& Registry::ComponentMethods(std::string_view comp) {
  return methodsModule("#" + std::string(comp), abi::Kind::Void, false, std::string(comp), {});
}

Module& Registry::HandleMethods(std::string_view handle) {
  return methodsModule("#" + std::string(handle), abi::Kind::Void, false, {}, std::string(handle));
}

void Registry::Fail(core::errs::Error err) { errs.push_back(std::move(err)); }

core::errs::Status Registry::Freeze() {
  if (!frozen) {
    frozen = true;
    table->Freeze();
  }
  if (auto joined = core::errs::Join(errs)) return std::unexpected(joined);
  return {};
}

const vm::HostClosure* Registry::Resolve(std::string_view path, std::string_view name,
                                      const abi::Signature& sig) const {
  auto it = hosts.find(hostKey(path, name));
  if (it == hosts.end()) return nullptr;
  const abi::Signature& b = it->second.sig;
  if (!reserved(path)) return b.Equal(sig) ? &it->second.fn : nullptr;
  // In a methods module the receiver is compared by kind alone: the import names it
  // after what the script saw, the binding after the host side.
  if (b.Params.empty() || b.Params.size() != sig.Params.size()) return nullptr;
  if (b.Params.front().Kind != sig.Params.front().Kind) return nullptr;
  for (size_t i = 1; i < b.Params.size(); i++)
    if (!b.Params[i].Equal(sig.Params[i])) return nullptr;
  return b.Result.Equal(sig.Result) ? &it->second.fn : nullptr;
}

bind::Info Registry::Info(std::string_view path, std::string_view name) const {
  auto it = docs.find(hostKey(path, name));
  return it == docs.end() ? bind::Info{} : it->second;
}

core::errs::Status Registry::describe(std::string_view path, std::string_view name, std::span<const Option> opts,
                                int n) {
  bind::Info info;
  for (const auto& o : opts)
    if (o) o(info);
  if (n >= 0 && !info.Params.empty() && static_cast<int>(info.Params.size()) != n) {
    return std::unexpected(
        core::errs::Plain(fmt::format("Params names {} parameters, the function has {}", info.Params.size(), n)));
  }
  if (!info.Empty()) docs[hostKey(path, name)] = std::move(info);
  return {};
}

core::errs::Error Guard(Module& m, const std::function<void()>& fn) {
  Registry& r = m.Registry();
  const size_t n = r.errs.size();
  fn();
  if (r.errs.size() == n) return {};
  std::vector<core::errs::Error> taken(r.errs.begin() + static_cast<std::ptrdiff_t>(n), r.errs.end());
  r.errs.resize(n);
  return core::errs::Join(std::move(taken));
}

}  // namespace vorn::script::bind
