#include "vorn/script/bind/codec.hpp"

#include <fmt/format.h>

namespace vorn::script::bind::detail {

std::string_view bareTypeName(std::string_view pretty) {
  // Template arguments may hold "::" of their own: cut them off first.
  if (size_t lt = pretty.find('<'); lt != std::string_view::npos) pretty = pretty.substr(0, lt);
  if (size_t c = pretty.rfind("::"); c != std::string_view::npos) return pretty.substr(c + 2);
  return pretty;
}

std::string shortTypeName(std::string_view pretty) {
  std::string_view base = pretty;
  if (size_t lt = base.find('<'); lt != std::string_view::npos) base = base.substr(0, lt);
  const std::string_view bare = bareTypeName(pretty);
  std::string_view ns = base.substr(0, base.size() - bare.size());
  if (ns.ends_with("::")) ns.remove_suffix(2);
  // Anonymous namespaces are no package of their own.
  while (ns.ends_with("(anonymous namespace)")) {
    ns.remove_suffix(std::string_view("(anonymous namespace)").size());
    if (ns.ends_with("::")) ns.remove_suffix(2);
  }
  if (ns.empty()) return std::string(bare);
  size_t c = ns.rfind("::");
  std::string_view pkg = c == std::string_view::npos ? ns : ns.substr(c + 2);
  return std::string(pkg) + "." + std::string(bare);
}

std::string getString(vm::Machine* m, std::span<const vm::Value> w) {
  if (!m) return {};
  return std::string(m->Str(w[0]).first);
}

void putString(vm::Machine* m, std::span<vm::Value> w, const std::string& v) {
  w[0] = m ? m->NewString(v) : vm::Value{};
}

core::errs::Error crossError(const std::string& type) {
  return core::errs::Plain(fmt::format("host type {} cannot cross the script boundary", type));
}

core::errs::Error enumError(const std::string& type) {
  return core::errs::Plain(fmt::format("integer type {} is neither a builtin int nor a registered enum", type));
}

}  // namespace vorn::script::bind::detail
