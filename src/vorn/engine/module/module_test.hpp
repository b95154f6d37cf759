// Test modules whose behaviour is given by callables, and small helpers for the module
// system's tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::engine::module::testing {

namespace errs = vorn::core::errs;

// Overrides every life-cycle hook; a callable left empty does nothing and succeeds.
class Fake : public Module {
 public:
  explicit Fake(module::Info i) : info(std::move(i)) {}

  module::Info info;
  std::function<errs::Status(Registry&)> reg;
  std::function<errs::Status(InitContext&)> init;
  std::function<void()> shutdown;
  std::function<errs::Status(const AttachContext&)> attach;
  std::function<void(const AttachContext&)> detach;
  std::function<errs::Status(const AttachContext&)> reconfigure;

  module::Info Info() const override { return info; }
  errs::Status Register(Registry& r) override { return reg ? reg(r) : errs::Status{}; }
  errs::Status Init(InitContext& c) override { return init ? init(c) : errs::Status{}; }
  void Shutdown() override {
    if (shutdown) shutdown();
  }
  errs::Status AttachWorld(const AttachContext& c) override { return attach ? attach(c) : errs::Status{}; }
  void DetachWorld(const AttachContext& c) override {
    if (detach) detach(c);
  }
  errs::Status Reconfigure(const AttachContext& c) override { return reconfigure ? reconfigure(c) : errs::Status{}; }
};

// Overrides no optional hook.
class Bare : public Module {
 public:
  explicit Bare(module::Info i) : info(std::move(i)) {}
  module::Info info;
  std::function<errs::Status(Registry&)> reg;
  module::Info Info() const override { return info; }
  errs::Status Register(Registry& r) override { return reg ? reg(r) : errs::Status{}; }
};

inline std::shared_ptr<Fake> fake(std::string id, std::vector<std::string> reqs = {}, bool builtin = false) {
  module::Info i;
  i.ID = std::move(id);
  i.Requires = std::move(reqs);
  i.Builtin = builtin;
  return std::make_shared<Fake>(std::move(i));
}

struct nopSystem final : engine::System {
  void Run(engine::Context&) override {}
};

inline engine::SystemDesc sys(std::string id, engine::Phase p = engine::Phase::Update) {
  engine::SystemDesc d;
  d.ID = std::move(id);
  d.Phase = p;
  d.System = std::make_shared<nopSystem>();
  return d;
}

inline std::shared_ptr<scene::Types> newTypes() { return scene::NewTypes(schema::NewRegistry()); }

inline std::unique_ptr<Registry> newRegistry() { return std::make_unique<Registry>(newTypes(), nullptr); }

// The hooks the registry recorded for a component type; null when none.
inline const ComponentHooks* hooksOf(const Registry& r, const schema::TypeDescriptor& d) {
  return r.Hooks().At(r.Types()->IndexOf(d.ID));
}

// The template the registry recorded for a component type; null when none.
inline const TemplateDesc* templateOf(const Registry& r, const schema::TypeDescriptor* d) {
  for (const auto& ot : r.declared()->templates)
    if (ot.comp == d) return &ot.t;
  return nullptr;
}

inline errs::Error fault(std::string msg) { return errs::New("test.fault", std::move(msg)); }

// The messages of an error, one per joined part (a single error gives one).
inline std::vector<std::string> msgs(const errs::Error& e) {
  std::vector<std::string> out;
  if (!e) return out;
  if (auto* j = dynamic_cast<const errs::Joined*>(e.node().get())) {
    for (const auto& part : j->Errors()) out.push_back(std::string(part.Msg()));
    return out;
  }
  out.push_back(std::string(e.Msg()));
  return out;
}

// The parts of an error: itself, or the errors it joins.
inline std::vector<errs::Error> parts(const errs::Error& e) {
  if (auto* j = dynamic_cast<const errs::Joined*>(e.node().get())) return j->Errors();
  return {e};
}

// The value of a field of a coded error, as plain text; "" without it.
inline std::string field(const errs::Error& e, std::string_view key) {
  auto* c = dynamic_cast<const errs::Coded*>(e.node().get());
  if (!c) return "";
  for (const auto& f : c->Fields) {
    if (f.Key != key) continue;
    std::string out;
    f.Val.AppendPlain(out);
    return out;
  }
  return "";
}

}  // namespace vorn::engine::module::testing
