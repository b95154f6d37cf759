// A demo contract runner on the playground, for tests: it opens a contract's try payload
// (the try scene, the compiled try script, prefabs and artifacts of the registry entry the
// contract names) in a headless playground game and plays its warm-up frames. An action
// that sets a field or switches a script edits the scene text and replays it (every node
// with the component gets the value), then plays the action's frames. A key action holds
// its keys through its frames (the warm-up's count, or 4, when it names none), then each
// input step holds that step's keys through its frames; at the end every key goes up and
// the game sees that in one more frame. Keys are the platform's key names ("Right",
// "Space", "A") and reach the game through the platform's injected events, as a device's
// would. An observation reads the observables from the try scripts' exported variables
// and, when the game draws (a headless game given a real device), captures the game view:
// the frame runner draws every frame into an offscreen target of the runner's, which an
// observation reads back. Only the native environment exists here: the web environments
// need the web player.
#pragma once

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/democheck/democheck.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::app::docstool::demotest {

namespace dc = vorn::engine::docs::democheck;
namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

// The schema key of a field entry's ID: its last segment with a lower-case first letter.
inline std::string drFieldKey(std::string_view fieldID) {
  std::string key(fieldID.substr(fieldID.rfind('.') + 1));
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = char(key[0] - 'A' + 'a');
  return key;
}

// Every block of the document, depth first.
template <class Fn>
void drEachBlock(vt::Node& n, Fn&& fn) {
  for (auto& b : n.Blocks) {
    fn(b);
    drEachBlock(b, fn);
  }
}

// The size of the captured game view.
inline constexpr int64_t kDrFrameW = 320, kDrFrameH = 180;

// The scancode of a platform key name ("Right", "Space", "A", "Digit1"); nothing for an
// unknown name.
inline std::optional<platform::input::Scancode> drKey(std::string_view name) {
  for (uint16_t k = 1; k <= 511; ++k) {
    const platform::input::Scancode sc{k};
    if (sc.String() == name || platform::input::KeyName(sc).first == name) return sc;
  }
  return std::nullopt;
}

class PlaygroundInstance final : public dc::Instance {
 public:
  PlaygroundInstance(playground::Playground& pg, const engine::docs::Entry& e, std::string code, int64_t warmup)
      : pg_(pg), entry_(e), code_(std::move(code)), warmup_(warmup), scene_(e.Try) {}
  ~PlaygroundInstance() override { release(); }

  // Plays the scene text as it stands now and its warm-up frames.
  errs::Status play() {
    const std::vector<std::vector<uint8_t>> bundles{
        std::vector<uint8_t>(entry_.TryArtifacts.begin(), entry_.TryArtifacts.end())};
    auto out = pg_.PlayScene(entry_.ID, scene_, code_, entry_.TryPrefabs, bundles);
    if (!out.OK) return std::unexpected(errs::Plain("the try scene does not load: " + out.Err));
    played_ = scene_;
    if (auto ok = target(); !ok) return ok;
    return step(warmup_);
  }

  errs::Status Action(const dc::Action& a) override {
    if (!a.Keys.empty() || !a.Inputs.empty()) {
      if (!a.Field.empty() || a.Toggle) return std::unexpected(errs::Plain("an input action sets no field"));
      return input(a);
    }
    if (!a.Field.empty() || a.Toggle) {
      auto doc = vt::Parse(scene_, "try.vnscene");
      if (!doc) return std::unexpected(doc.error());
      if (auto ok = a.Toggle ? toggle(*doc, *a.Toggle) : setField(*doc, a.Field, a.Value.value_or("null")); !ok)
        return ok;
      scene_ = vt::Write(*doc);
      if (auto ok = play(); !ok) return ok;
    }
    return step(a.Frames);
  }

  errs::Status Close() override {
    release();
    pg_.Stop();
    return {};
  }

  errs::Result<dc::Observation> Observe() override {
    playground::Game* g = pg_.GetGame();
    if (g == nullptr || g->Scene() == nullptr) return std::unexpected(errs::Plain("nothing plays"));
    auto doc = vt::Parse(played_, "try.vnscene");
    if (!doc) return std::unexpected(doc.error());
    dc::Observation o;
    engine::docs::Entry loaded;
    loaded.Try = entry_.Try;
    loaded.TrySelect = entry_.TrySelect;
    loaded.TryScript = entry_.TryScript;
    loaded.TryCode = code_;
    loaded.TryPrefabs = entry_.TryPrefabs;
    loaded.TryArtifacts = entry_.TryArtifacts;
    o.Identity = engine::docs::TryIdentity(loaded);
    std::set<std::string> comps, deps;
    std::vector<std::string> scripts;
    drEachBlock(*doc, [&](vt::Node& b) {
      if (b.Head == "component") comps.insert(b.Label);
      if (b.Head == "script") scripts.push_back(b.Label);
      for (const auto& f : b.Fields)
        if (f.Value.Kind() == vt::KindAssetRef && resolves(*g, f.Value.Str())) deps.insert(std::string(f.Value.Str()));
    });
    o.Components.assign(comps.begin(), comps.end());
    o.Dependencies.assign(deps.begin(), deps.end());
    o.RuntimeExecuting = pg_.PollGame().Stats.Running && g->Runtime() != nullptr;
    readObservables(*g, scripts, o.Observables);
    if (target_ != nullptr) {
      dc::Frame f{.Width = kDrFrameW, .Height = kDrFrameH, .Pixels = std::vector<uint8_t>(kDrFrameW * kDrFrameH * 4)};
      if (auto ok = g->Engine()->GPU()->ReadPixels(target_->Texture, 0, 0, f.Width, f.Height, f.Pixels); !ok)
        return std::unexpected(ok.error());
      o.Frames.push_back(std::move(f));
    }
    return o;
  }

  errs::Status Reset(std::string_view) override {
    scene_ = entry_.Try;
    return play();
  }

  // The names of the observables to read.
  std::set<std::string> wanted;

 private:
  errs::Status step(int64_t n) {
    if (n <= 0) return {};
    if (auto ok = pg_.GetGame()->Step(n); !ok) return ok;
    frames_ += n;
    auto polled = pg_.PollGame();
    if (!polled.Faults.empty())
      return std::unexpected(errs::Plain("script fault " + polled.Faults[0].Code + ": " + polled.Faults[0].Message));
    return {};
  }

  errs::Status setField(vt::Node& doc, std::string_view fieldID, const std::string& json) {
    const std::string comp(fieldID.substr(0, fieldID.rfind('.')));
    auto v = vt::ParseValue(json, "value");
    if (!v) return std::unexpected(errs::Plain("the value " + json + " has no scene form: " + v.error().Text()));
    const std::string key = drFieldKey(fieldID);
    int64_t set = 0;
    drEachBlock(doc, [&](vt::Node& b) {
      if (b.Head != "component" || b.Label != comp) return;
      ++set;
      for (auto& f : b.Fields)
        if (f.Name == key) {
          f.Value = *v;
          return;
        }
      b.Fields.push_back(vt::Field{.Name = key, .Value = *v, .Pos = {}});
    });
    if (set == 0) return std::unexpected(errs::Plain("no node of the scene has " + comp));
    return {};
  }

  errs::Status toggle(vt::Node& doc, const dc::ScriptToggle& t) {
    int64_t set = 0;
    drEachBlock(doc, [&](vt::Node& b) {
      if (b.Head != "script" || b.Label != t.Script) return;
      ++set;
      for (auto& f : b.Attrs)
        if (f.Name == "enabled") {
          f.Value = *vt::ParseValue(t.Enabled ? "true" : "false", "enabled");
          return;
        }
      b.Attrs.push_back(vt::Field{.Name = "enabled", .Value = *vt::ParseValue(t.Enabled ? "true" : "false", "enabled"), .Pos = {}});
    });
    if (set == 0) return std::unexpected(errs::Plain("no node of the scene runs " + t.Script));
    return {};
  }

  // Points the game's frame runner at the capture target, made on first use, when the
  // game draws; a game on the null device has no game view to capture. The target starts
  // every play cleared: an observation before the first frame sees nothing drawn, never
  // the last picture of the play before.
  errs::Status target() {
    playground::Game* g = pg_.GetGame();
    gpu::Device* dev = g != nullptr && g->Engine() != nullptr ? g->Engine()->GPU() : nullptr;
    if (dev == nullptr || dev->Caps().Renderer == "null") return {};
    if (target_ == nullptr) {
      pool_ = std::make_unique<render::rt::Pool>(*dev, gpu::FormatRGBA8, "docs.probe");
      auto t = pool_->Acquire(kDrFrameW, kDrFrameH, false);
      if (!t) return std::unexpected(t.error());
      target_ = *t;
    }
    g->FrameRunner()->SetPooledTarget(target_);
    const std::vector<uint8_t> clear(size_t(target_->BucketW * target_->BucketH * 4), 0);
    return dev->UpdateTextureRegion(target_->Texture, gpu::TextureUpdate{.Subresource = {},
                                                                         .X = 0,
                                                                         .Y = 0,
                                                                         .Width = target_->BucketW,
                                                                         .Height = target_->BucketH,
                                                                         .Data = clear});
  }

  void release() {
    if (target_ == nullptr) return;
    if (playground::Game* g = pg_.GetGame()) g->FrameRunner()->ClearTarget();
    pool_->Release(target_);
    target_ = nullptr;
    pool_.reset();
  }

  // Brings the held keys to exactly keys: the ones let go go up, the new ones go down, in
  // the platform's next poll.
  errs::Status hold(platform::Injector& in, const std::vector<std::string>& keys) {
    std::vector<platform::input::Scancode> next;
    for (const auto& k : keys) {
      auto sc = drKey(k);
      if (!sc) return std::unexpected(errs::Plain("unknown key " + k));
      next.push_back(*sc);
    }
    auto send = [&](platform::EventKind kind, platform::input::Scancode sc) {
      platform::Event e;
      e.Kind = kind;
      e.Key.Scan = sc;
      e.Key.Key = platform::input::Keycode{platform::input::Keycode::kScancodeMask | sc.Code};
      in.Inject(std::move(e));
    };
    for (auto sc : held_)
      if (std::find(next.begin(), next.end(), sc) == next.end()) send(platform::EventKind::KeyUp, sc);
    for (auto sc : next)
      if (std::find(held_.begin(), held_.end(), sc) == held_.end()) send(platform::EventKind::KeyDown, sc);
    held_ = std::move(next);
    return {};
  }

  errs::Status input(const dc::Action& a) {
    playground::Game* g = pg_.GetGame();
    auto* in = g != nullptr && g->Engine() != nullptr ? dynamic_cast<platform::Injector*>(g->Engine()->Platform())
                                                       : nullptr;
    if (in == nullptr) return std::unexpected(errs::Plain("the game's platform takes no injected input"));
    auto run = [&](const std::vector<std::string>& keys, int64_t frames) -> errs::Status {
      if (auto ok = hold(*in, keys); !ok) return ok;
      return step(frames);
    };
    errs::Status ok;
    if (!a.Keys.empty() || a.Frames > 0)
      ok = run(a.Keys, a.Frames > 0 ? a.Frames : a.Keys.empty() ? 0 : warmup_ > 0 ? warmup_ : 4);
    for (size_t i = 0; ok && i < a.Inputs.size(); ++i) ok = run(a.Inputs[i].Keys, a.Inputs[i].Frames);
    // Every key goes up, also after a failure, so no key stays held into the next play.
    auto up = run({}, 1);
    if (!ok) return ok;
    return up;
  }

  static bool resolves(playground::Game& g, std::string_view text) {
    auto id = core::ids::ParseAssetID(text);
    asset::loader::Loader* l = g.Loader();
    if (!id || l == nullptr) return false;
    render::texture::Region r;
    return l->Texture(*id, r) || l->Prefab(*id) || l->Data(*id) || l->Audio(*id) || l->Anim(*id);
  }

  // Each wanted observable from the first exported variable of that name on any node's
  // try script, as JSON.
  void readObservables(playground::Game& g, const std::vector<std::string>& scripts,
                       std::map<std::string, std::string>& out) const {
    script::runtime::Runtime* rt = g.Runtime();
    scene::Scene* sc = g.Scene();
    if (rt == nullptr) return;
    for (scene::NodeHandle n : sc->PreOrder())
      for (const auto& s : scripts) {
        auto id = rt->InstanceOf(n, s);
        const schema::TypeDescriptor* t = sc->Registry() ? sc->Registry()->ByName(s) : nullptr;
        if (!id || t == nullptr) continue;
        for (const auto& f : t->Fields) {
          if (!wanted.contains(f.Name) || out.contains(f.Name)) continue;
          auto v = rt->Field(*id, f.Name);
          if (!v) continue;
          switch (f.Kind) {
            case schema::Kind::Bool: out[f.Name] = v->Bool() ? "true" : "false"; break;
            case schema::Kind::Int32:
            case schema::Kind::Int64: out[f.Name] = std::to_string(v->Int()); break;
            case schema::Kind::Float32:
            case schema::Kind::Float64: {
              char buf[32];
              auto r = std::to_chars(buf, buf + sizeof buf, v->Float());
              out[f.Name] = std::string(buf, r.ptr);
              break;
            }
            case schema::Kind::String: {
              std::string j;
              vorn::core::strs::AppendJSONString(j, rt->Machine() ? rt->Machine()->Str(*v).first : std::string_view());
              out[f.Name] = std::move(j);
              break;
            }
            default: break;
          }
        }
      }
  }

  playground::Playground& pg_;
  const engine::docs::Entry& entry_;
  std::string code_;
  int64_t warmup_ = 0;
  std::string scene_, played_;
  int64_t frames_ = 0;
  std::vector<platform::input::Scancode> held_;
  std::unique_ptr<render::rt::Pool> pool_;
  render::rt::Target* target_ = nullptr;
};

// Opens contracts of one registry in the native environment of one headless playground.
class PlaygroundRunner final : public dc::Runner {
 public:
  PlaygroundRunner(playground::Playground& pg, const engine::docs::Registry& reg) : pg_(pg), reg_(&reg) {}
  // A runner of one entry that no registry holds (a test's own try).
  PlaygroundRunner(playground::Playground& pg, const engine::docs::Entry& only) : pg_(pg), only_(&only) {}

  errs::Result<std::unique_ptr<dc::Instance>> Open(const dc::Contract& c, std::string_view env) override {
    if (env != "native") return std::unexpected(errs::Plain("this runner has only the native environment"));
    const engine::docs::Entry* e = only_ != nullptr ? (only_->ID == c.DocumentID ? only_ : nullptr)
                                                    : reg_->Find(c.DocumentID);
    if (e == nullptr || e->Try.empty()) return std::unexpected(errs::Plain("no try payload for " + c.DocumentID));
    std::string code;
    if (!e->TryScript.empty()) {
      auto compiled = pg_.TryCode(e->TryScript);
      if (!compiled) return std::unexpected(compiled.error());
      code = std::move(*compiled);
    }
    auto in = std::make_unique<PlaygroundInstance>(pg_, *e, std::move(code), c.WarmupFrames);
    for (const auto& a : c.Actions)
      for (const auto& x : a.Expected) in->wanted.insert(x.Observable);
    if (auto ok = in->play(); !ok) return std::unexpected(ok.error());
    return std::unique_ptr<dc::Instance>(std::move(in));
  }

 private:
  playground::Playground& pg_;
  const engine::docs::Registry* reg_ = nullptr;
  const engine::docs::Entry* only_ = nullptr;
};

}  // namespace vorn::app::docstool::demotest
