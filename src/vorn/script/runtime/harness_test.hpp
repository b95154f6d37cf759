// A world for runtime tests: a type registry with a few components and the script
// component, a binding registry with test events and host functions, scripts compiled
// from source against it, a scene, and a runtime bound to it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::rttest {

// Gives each runtime test its own world: registries, a log capture, a scene and a runtime, all
// held by one fixture. SetUp registers components and freezes the schema, binds it and freezes the
// bindings, and then makes the scene and the runtime. A test compiles and links a script, creates
// nodes, binds the scene and steps frames; linking has to come before binding. What scripts do
// comes back through fault reports, noted numbers, a callback and log lines.
enum class BodyMode : int8_t { Still = 0, Fast = 1 };

// Mixes field kinds, among them both float widths, an enum, a string, a list and a curve, so
// bindings meet more than plain numbers.
struct Body {
  float speed;
  int32_t hits;
  double mass;
  BodyMode mode;
  std::string label;
  std::vector<float> pts;
  float seen;
  core::curve::Curve ease;
  static void vorn_fields(schema::FieldList<Body>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(hits);
    VORN_FIELD(mass);
    VORN_FIELD(mode);
    VORN_FIELD(label);
    VORN_FIELD(pts);
    // The string starts with the field's own name, followed by the readonly option.
    VORN_FIELD(seen, "seen,readonly");
    VORN_FIELD(ease);
  }
};

struct Tag {
  int32_t n;
  static void vorn_fields(schema::FieldList<Tag>& f) { VORN_FIELD(n); }
};

// Log records as "LEVEL msg key=value ...".
class LogCapture final : public core::log::Sink {
 public:
  void Write(const core::log::Record& r) override {
    std::string line = std::string(core::log::String(r.Level)) + " " + std::string(r.Msg);
    for (const auto& f : r.Fields) {
      line += " " + f.Key + "=";
      f.Val.AppendPlain(line);
    }
    lines.push_back(std::move(line));
  }
  // Counts lines and not occurrences: a line that holds the needle twice adds one.
  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(needle) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace vm = vorn::script::vm;
using H = scene::NodeHandle;

// Compiles one package against the registry's surface; diagnostics go to diags.
std::shared_ptr<const script::bytecode::Module> CompileScript(const script::bind::Registry& bindings,
                                                              const std::string& pkg, const std::string& src,
                                                              std::vector<std::string>& diags);

struct World : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  sc::bind::Registry bindings;
  std::shared_ptr<LogCapture> logs = std::make_shared<LogCapture>();
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{logs});
  std::unique_ptr<scene::Scene> s;
  // Declared after the scene, bindings and registry, so it is destroyed before them.
  std::unique_ptr<rt::Runtime> r;
  std::vector<rt::FaultReport> reported;
  std::vector<int64_t> noted;  // what scripts pass to test.Note
  std::function<void(sc::bind::Ctx&, int64_t)> onPoke;  // behind test.Poke
  uint64_t frameNo = 0;
  // When false, makeRuntime() passes no schema; it takes effect only for a runtime made
  // afterwards.
  bool publish = true;

  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<scene::scriptcomp::ScriptComponent>(
        *types, {schema::Name("engine.Script"),
                 schema::FullClone<scene::scriptcomp::ScriptComponent>(scene::scriptcomp::cloneScripts)}));
    // Registered ahead of Body, which has a field of this enum type.
    ASSERT_TRUE(schema::RegisterEnum<BodyMode>(*reg, "phys.BodyMode", {{"Still", 0}, {"Fast", 1}}));
    auto body = scene::RegisterComponent<Body>(*types, {schema::Name("phys.Body")});
    ASSERT_TRUE(body) << body.error().Text();
    ASSERT_TRUE(scene::RegisterComponent<Tag>(*types, {schema::Name("phys.Tag")}));
    // Signals are not part of vorn_fields, so this one is added to the descriptor by hand, and
    // before Freeze() closes the registry.
    reg->ByNativeType(schema::NativeOf<Body>())->Signals.push_back(schema::SignalDesc{"Bumped", {"int"}, {"n"}, ""});
    ASSERT_TRUE(reg->Freeze());
    ASSERT_TRUE(bindings.Event("OnPoke", {sc::abi::T(sc::abi::Kind::Int)}));
    ASSERT_TRUE(bindings.Event("OnMeet", {sc::abi::T(sc::abi::Kind::NodeRef), sc::abi::T(sc::abi::Kind::String)}));
    ASSERT_TRUE(bindings.Event("OnPose", {sc::abi::T(sc::abi::Kind::Transform2D), sc::abi::T(sc::abi::Kind::Int)}));
    auto& lib = bindings.Module("vorn/test");
    sc::bind::Proc1<int64_t>(lib, "Note", [this](sc::bind::Ctx&, int64_t v) { noted.push_back(v); });
    // Looks at onPoke on each call, so a test may set or change it after the script is linked;
    // while it is empty the call does nothing.
    sc::bind::Proc1<int64_t>(lib, "Poke", [this](sc::bind::Ctx& c, int64_t v) {
      if (onPoke) onPoke(c, v);
    });
    // Comes after the schema is complete and frozen, and before the bindings are frozen in turn.
    rt::BindComponents(bindings, *reg);
    ASSERT_TRUE(bindings.Freeze());
    s = scene::New(types);
    makeRuntime();
  }
  void TearDown() override {
    // Closes the runtime while reported, noted and onPoke still exist; they are declared after r
    // and so would be destroyed before it.
    if (r) r->Close();
  }

  // May be called again for other machine options. The new runtime has nothing linked, so link()
  // and bindScene() have to follow.
  void makeRuntime(vm::Options o = {}) {
    rt::Options opt;
    opt.Bindings = &bindings;
    opt.Schema = publish ? reg.get() : nullptr;
    opt.Log = logger;
    opt.VM = o;
    opt.OnFault = [this](const rt::FaultReport& f) { reported.push_back(f); };
    r = std::make_unique<rt::Runtime>(std::move(opt));
  }

  // Compiles one package; fails the test on a diagnostic.
  std::shared_ptr<const sc::bytecode::Module> compile(const std::string& pkg, const std::string& src) {
    std::vector<std::string> diags;
    auto m = CompileScript(bindings, pkg, src, diags);
    // These failures are not fatal, so all messages show up in one run; link() then stops on a
    // null module.
    for (const auto& d : diags) ADD_FAILURE() << d;
    return m;
  }
  void link(const std::string& src) {
    // The package name is fixed, which is why tests name their scripts game.Something.
    auto m = compile("game", src);
    ASSERT_TRUE(m);
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
    auto st = r->Link(mods);
    ASSERT_TRUE(st) << st.error().Text();
  }
  void bindScene() {
    // Picks up the nodes that exist now. Nodes given scripts later are queued by scene events and
    // spawned in the next frame.
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
  }

  // A node with one attachment per script name (props as name → schema value).
  H node(const std::string& name, std::vector<std::string> scripts,
         std::vector<schema::Property> props = {}, H parent = {}) {
    const H n = s->Create(parent, name);
    attach(n, std::move(scripts), std::move(props));
    return n;
  }
  void attach(H n, std::vector<std::string> scripts, std::vector<schema::Property> props = {}, bool enabled = true) {
    // In a bound scene the added component only queues the node. The attachments pushed below are
    // read when the next flush spawns it, so filling them in after the Add is early enough.
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
    if (!c->Attachments) c->Attachments.emplace();
    for (auto& sname : scripts) {
      scene::scriptcomp::Attachment a{sname, enabled, {}, std::nullopt};
      // Each script in the list gets its own copy of the same properties.
      a.Props.Props = props;
      c->Attachments->push_back(std::move(a));
    }
  }

  engine::Context ctx(double dt = 0.5) {
    engine::Context c;
    c.Dt = dt;
    c.Unscaled = dt;
    c.Frame = frameNo;
    return c;
  }
  // One frame: FixedUpdate, Update, coroutines, events.
  void frame(double dt = 0.5) {
    // A new number each time makes begin() roll the statistics once per frame, on the FixedUpdate
    // call.
    ++frameNo;
    auto c = ctx(dt);
    r->FixedUpdate(c);
    r->Update(c);
    r->Coroutines(c);
    r->DispatchEvents(c);
  }
  int64_t field(H n, const std::string& script, const std::string& f) {
    auto id = r->InstanceOf(n, script);
    // Two different values tell a missing instance, -999, from a missing field, -998, when an
    // expectation fails.
    if (!id) return -999;
    auto v = r->Field(*id, f);
    return v ? v->Int() : -998;
  }
};

inline schema::Property IntProp(std::string name, int64_t v) {
  // For an Int field convert() reads this kind from I.
  return schema::Property{std::move(name), schema::Value{.Kind = schema::Kind::Int64, .I = v}};
}
inline schema::Property FloatProp(std::string name, double v) {
  // For a Float field convert() narrows F to a 32-bit float.
  return schema::Property{std::move(name), schema::Value{.Kind = schema::Kind::Float64, .F = v}};
}

}  // namespace vorn::rttest
