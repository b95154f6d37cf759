// The component builder's script surface: which fields scripts see, the methods they
// may call and the signals the component emits. Declaring only records on the type's
// descriptor and in the registry's hook table; the scripting module binds the methods
// later.
#include <utility>

#include "vorn/engine/module/builder.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::engine::module {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace errs = vorn::core::errs;

void componentCore::Script(std::vector<std::string> names) {
  auto* d = edit();
  if (!d) return;
  std::vector<schema::FieldID> ids;
  for (const auto& name : names) {
    const schema::FieldDescriptor* f = scriptField(*d, name);
    if (!f) {
      fail(what() + " has no field " + name);
    } else if (!f->Flags.Has(schema::FlagScript)) {
      fail("field " + d->FullName + "." + f->Name + " is tagged noscript");
    } else {
      ids.push_back(f->ID);
    }
  }
  // The accepted names are kept even when others were refused.
  d->ScriptFields = std::move(ids);
}

void componentCore::ScriptNone() {
  if (auto* d = edit()) d->ScriptFields.emplace();
}

bool componentCore::methodOK(const std::string& name, bool hasFn) {
  if (name.empty() || !hasFn) {
    fail("script method " + name + " of " + desc->FullName + " needs a name and a function");
    return false;
  }
  for (const auto& m : desc->ScriptMethods) {
    if (m.Name == name) {
      fail("script method " + name + " of " + desc->FullName + " is declared twice");
      return false;
    }
  }
  return true;
}

void componentCore::method(std::string name, bool hasFn, bindAdapter bind, bool reflected) {
  auto* d = edit();
  if (!d || !methodOK(name, hasFn)) return;
  ComponentHooks* hs = hooks();
  if (!hs) return;
  d->ScriptMethods.push_back(schema::ScriptMethod{name});
  hs->Methods.push_back(MethodDecl{std::move(name), std::move(bind), reflected});
}

namespace {

// Whether a value of the kind can travel with a signal: plain values and references,
// never strings, lists, coroutines, connections or script references.
bool signalParam(abi::Kind k) {
  switch (k) {
    case abi::Kind::Bool:
    case abi::Kind::Int:
    case abi::Kind::Float:
    case abi::Kind::Vec2:
    case abi::Kind::Vec3:
    case abi::Kind::Color:
    case abi::Kind::Quat:
    case abi::Kind::Rect:
    case abi::Kind::Transform2D:
    case abi::Kind::Transform3D:
    case abi::Kind::NodeRef:
    case abi::Kind::AssetRef:
    case abi::Kind::ComponentRef:
    case abi::Kind::Enum:
    case abi::Kind::Struct:
    case abi::Kind::Curve:
    case abi::Kind::Handle:
      return true;
    default:
      return false;
  }
}

}  // namespace

signalRef componentCore::signal(std::string_view name, std::string_view doc, std::vector<std::string> names,
                                std::vector<abi::TypeRef> params) {
  const signalRef failed{0, -1};
  auto* d = edit();
  if (!d) return failed;
  const std::string n(name);
  const std::string sig = "signal " + d->FullName + "." + n;
  if (!abi::Exported(name)) {
    fail("signal " + n + " of " + d->FullName + " needs an exported name");
    return failed;
  }
  if (!names.empty() && names.size() != params.size()) {
    fail(sig + " names " + std::to_string(names.size()) + " parameters, it has " + std::to_string(params.size()));
    return failed;
  }
  for (const auto& s : d->Signals) {
    if (s.Name == n) {
      fail(sig + " is declared twice");
      return failed;
    }
  }
  for (const auto& m : d->ScriptMethods) {
    if (m.Name == n) {
      fail(sig + " has the name of a script method");
      return failed;
    }
  }
  std::vector<std::string> texts;
  texts.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    if (!signalParam(params[i].Kind)) {
      fail(sig + " param " + std::to_string(i) + " has type " + params[i].String() +
           ", which cannot be a signal parameter");
      return failed;
    }
    texts.push_back(params[i].String());
  }
  d->Signals.push_back(schema::SignalDesc{n, std::move(texts), std::move(names), std::string(doc)});
  return signalRef{d->ID, static_cast<int32_t>(d->Signals.size() - 1)};
}

void componentCore::codecFailed(std::string_view name, const errs::Error& failure) {
  // Recorded whatever the edit gate would say: the module asked for a type that can
  // never reach scripts.
  fail("signal " + std::string(name) + ": " + failure.Text());
}

bind::Registry& componentCore::bindings(std::unique_ptr<bind::Registry>& scratch) const {
  if (bind::Registry* b = r->Bindings()) return *b;
  scratch = std::make_unique<bind::Registry>();
  return *scratch;
}

}  // namespace vorn::engine::module
