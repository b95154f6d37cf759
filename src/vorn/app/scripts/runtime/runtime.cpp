/*
 * Adapts the script runtime and its hot reload to the interfaces the application works with,
 * converting between the two sets of types at the border. The filled-in factory wraps a new
 * runtime in an adapter, which forwards linking, instantiation and closing and copies faults,
 * watched fields and statistics into the application's own structs. A hot reload takes two calls:
 * planning compares two programs and returns an opaque plan, and applying unwraps that plan and
 * changes the running scripts. The runtime is held by shared pointer and also handed out as a
 * world service, so it can outlive the adapter.
 */
#include "vorn/app/scripts/runtime/runtime.hpp"

#include "vorn/app/subsystems.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/reload/reload.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::app::scripts::runtime {

namespace errs = vorn::core::errs;
namespace rt = vorn::script::runtime;
namespace reload = vorn::script::reload;

namespace scriptruntimedetail {

// Carries a reload plan through the application, which sees just its diagnostics. The plan itself
// is public so that Apply can read it after casting back.
class planSeam final : public app::ReloadPlan {
 public:
  explicit planSeam(reload::Plan p) : plan(std::move(p)) {}
  std::vector<script::diag::Diagnostic> Diags() const override { return plan.Diags; }
  reload::Plan plan;
};

reload::Program reloadProgram(const app::Program& p) {
  return reload::Program{.ID = p.ID, .Modules = p.Modules, .Hashes = p.Hashes};
}

// A script fault is copied with its code, detail and stack. Another kind of error has just its
// text, which goes into the message and leaves the code and stack empty. Without an error the
// whole fault part stays empty.
app::FaultReport seamFault(const rt::FaultReport& r) {
  app::FaultReport out{.Type = r.Type, .Node = r.Node, .Path = r.Path, .Fault = {}};
  if (const auto* f = r.Fault.As<script::vm::Fault>()) {
    out.Fault.Code = f->Code;
    out.Fault.Message = f->Message;
    out.Fault.Detail = f->Detail;
    for (const auto& fr : f->Stack) out.Fault.Stack.push_back({fr.Function, fr.File, fr.Line});
  } else if (r.Fault) {
    out.Fault.Message = r.Fault.Text();
  }
  return out;
}

class runtimeSeam final : public app::Runtime {
 public:
  explicit runtimeSeam(std::shared_ptr<rt::Runtime> r) : r_(std::move(r)) {}

  errs::Status Link(std::span<const std::shared_ptr<const script::bytecode::Module>> mods) override {
    return r_->Link(mods);
  }
  errs::Status Instantiate(scene::Scene& s) override { return r_->Instantiate(s); }
  void Defer(std::function<void()> fn) override { r_->Defer(std::move(fn)); }
  void Close() override { r_->Close(); }
  // Works from the two programs alone and does not pass the runtime in, so running scripts stay as
  // they are until Apply. A failed build is returned as it is, without a plan.
  errs::Result<std::shared_ptr<app::ReloadPlan>> Plan(const app::Program& from,
                                                       const app::Program& to) override {
    auto p = reload::Build(reloadProgram(from), reloadProgram(to));
    if (!p) return std::unexpected(p.error());
    return std::make_shared<planSeam>(std::move(*p));
  }
  errs::Result<std::string> Apply(const app::ReloadPlan& plan, schema::Registry* reg) override {
    // The interface accepts any ReloadPlan, so the concrete type is checked before the runtime is
    // touched. A plan of another implementation becomes an error instead of a bad cast.
    const auto* p = dynamic_cast<const planSeam*>(&plan);
    if (!p) return std::unexpected(errs::Plain("reload plan of another runtime"));
    auto [rep, err] = reload::Apply(*r_, reg, p->plan);
    if (err) return std::unexpected(err);
    return rep.String();
  }
  // The runtime itself, owned by the world, so the scripting systems find it; it names its
  // keyframe contract, so keyframes and world hashes include the scripts' state.
  engine::ServiceValue Service() override { return engine::ServiceValue::Of<core::rewind::Keyframer>(r_); }
  bool Stats(app::RuntimeStats& out) const override {
    const rt::Stats s = r_->GetStats();
    out.Instances = s.Instances;
    out.Update = s.Update;
    out.Fixed = s.Fixed;
    out.Instructions = s.Instructions;
    out.HostCalls = s.HostCalls;
    out.HeapObjects = s.HeapObjects;
    out.HeapBytes = s.HeapBytes;
    out.GCRuns = s.GCRuns;
    // The raw count is taken without a conversion, here and for the types below, so these fields
    // hold nanoseconds only as long as the runtime's durations are counted in them.
    out.GCTimeNs = s.GCTime.count();
    out.Faults = s.Faults;
    out.BudgetAborts = s.BudgetAborts;
    // Filled by position, as are the signals on the next line: the order must follow the fields of
    // the target structs, and reordering those would swap counters silently if the types still
    // fit.
    out.Coroutines = {s.Coroutines, s.Sleeping, s.Resumes, s.CoCanceled};
    out.Signals = {s.Connections, s.Emits, s.Handlers};
    // Resizing and then setting the fields lets a caller reuse the same struct: entries left from
    // an earlier call are overwritten or cut off.
    out.Types.resize(s.Types.size());
    for (size_t i = 0; i < s.Types.size(); ++i) {
      const rt::TypeStats& t = s.Types[i];
      out.Types[i].Name = t.Name;
      out.Types[i].Instances = t.Instances;
      out.Types[i].Calls = t.Calls;
      out.Types[i].TimeNs = t.Time.count();
      out.Types[i].Faults = t.Faults;
    }
    return true;
  }
  app::WatchedField Watch(scene::NodeHandle node, std::string_view type, std::string_view field,
                          int lane) const override {
    const rt::Watch w = r_->WatchField(node, type, field, lane);
    return app::WatchedField{.Text = w.Text, .Number = w.Number, .Numeric = w.Numeric, .Found = w.Found};
  }

 private:
  std::shared_ptr<rt::Runtime> r_;
};

}  // namespace scriptruntimedetail

// Sets three providers and leaves the rest of the struct alone, so a host can add its own before
// or after.
void Fill(app::Subsystems& p) {
  using namespace scriptruntimedetail;
  p.NewRuntime = [](const app::RuntimeOptions& o) -> std::shared_ptr<app::Runtime> {
    rt::Options ro;
    ro.Bindings = o.Bindings;
    ro.Schema = o.Schema;
    ro.Log = o.Log;
    // Wrapped only if a handler is set. A lambda around an empty function would look like a real
    // handler to the runtime and throw when called. The handler is copied into the lambda, so it
    // does not depend on the options living on.
    if (o.OnFault) ro.OnFault = [fn = o.OnFault](const rt::FaultReport& r) { fn(seamFault(r)); };
    ro.OnPanic = o.OnPanic;
    return std::make_shared<runtimeSeam>(std::make_shared<rt::Runtime>(std::move(ro)));
  };
  p.FreezeScripts = [](script::bind::Registry& b, schema::Registry& s) {
    return modules::scripting::systems::Freeze(b, s);
  };
  p.PublishScripts = [](schema::Registry& types, script::bind::Registry& bindings,
                        std::span<const std::shared_ptr<const script::bytecode::Module>> mods) {
    return rt::Publish(types, mods, &bindings.Surface());
  };
}

}  // namespace vorn::app::scripts::runtime
