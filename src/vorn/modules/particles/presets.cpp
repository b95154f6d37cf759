// The nine built-in effect presets: their embedded documents, the strict reader of effect
// preset documents, and one creation template per preset.
#include <cctype>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/scene/sceneio/report_text.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace {

constexpr std::string_view kParticlesType = "particles.ParticleSystem2D";

}  // namespace

// The name must match the table exactly, including case, before a path is built from it. A listed
// name without an embedded document ends in the same error as an unknown one.
errs::Result<std::string_view> PresetSource(std::string_view name) {
  for (const char* n : kPresetNames) {
    if (name != n) continue;
    const std::string path = "res/presets/" + std::string(name) + ".vnpreset";
    for (const auto& [p, bytes] : embedded())
      if (p == path) return bytes;
  }
  return std::unexpected(errs::Plain("unknown particle preset " + core::strs::Quote(name)));
}

// Checks run from the outside in: syntax, a single component of the right type, its registration,
// its fields, then a full scene load. A failure in any of these returns a zero value with the
// error. Breaking a rule in Validate returns the value that was read as well, so a caller can
// still look at it.
ReadResult ReadPreset(std::shared_ptr<scene::Types> types, asset::Resolver* res, std::string_view bytes) {
  auto fail = [](errs::Error e) { return ReadResult{ParticleSystem2D{}, std::unexpected(std::move(e))}; };
  auto doc = format::vntext::Parse(bytes, "effect.vnpreset");
  if (!doc) return fail(doc.error());
  auto block = asset::PresetComponent(*doc, kParticlesType);
  if (!block) return fail(block.error());
  // Without a type table there is no descriptor, which ends in the same error as an unregistered
  // component.
  const schema::Registry* reg = types ? types->Schema() : nullptr;
  const schema::TypeDescriptor* d = reg ? reg->ByName(kParticlesType) : nullptr;
  if (!d) return fail(errs::Plain("component " + std::string(kParticlesType) + " is not registered"));
  if (auto ok = scene::sceneio::ValidatePresetFields(*reg, *d, **block); !ok) return fail(ok.error());
  scene::sceneio::Loaded l = scene::sceneio::Load(bytes, "effect.vnpreset", types, res, {}, nullptr);
  if (!l.Scene) return fail(l.Err ? l.Err : errs::Plain("invalid effect preset"));
  const scene::sceneio::Report& rep = l.Report;
  // A load can succeed and still have something to report; here any such entry refuses the
  // document.
  if (!rep.Warnings.empty() || !rep.Unknown.empty() || !rep.Missing.empty())
    return fail(errs::Plain("invalid effect preset: " + scene::sceneio::ReportText(rep)));
  int64_t count = 0;
  ParticleSystem2D value{};
  if (auto* st = scene::storeOf<ParticleSystem2D>(*l.Scene)) {
    st->EachAll([&](scene::NodeHandle, ParticleSystem2D* c) {
      ++count;
      // The component belongs to the loaded scene, which is destroyed on return, so its contents
      // are copied out. With several components the last copy would win, but the count then
      // refuses the document.
      cloneParticleSystem(value, *c);
    });
  }
  if (count != 1)
    return fail(errs::Plain("expected one " + std::string(kParticlesType) + " in preset, found " + std::to_string(count)));
  // Must run before the value is moved into the result.
  auto ok = Validate(value);
  return ReadResult{std::move(value), ok};
}

void registerPresets(module::Registry& r) {
  for (const char* name : kPresetNames) {
    const std::string n = name;
    const std::string lower = vorn::core::strs::LowerASCII(n);
    module::TemplateDesc t{};
    t.ID = "particles." + lower;
    // Two names are split into words for display; ID and Node keep the unsplit form, so HitFlash
    // gives particles.hitflash and a node called HitFlash.
    t.Name = n == "HitFlash" ? "Hit Flash" : (n == "MagicProjectile" ? "Magic Projectile" : n);
    t.Node = n;
    t.Category = "Effects";
    t.Menu = "Effects";
    // The engine's icon atlas has one particle-system icon; every preset shows it.
    t.Icon = "particles.system";
    t.Space = schema::SpaceKind::TwoD;
    // The name is captured by value because the function outlives this loop. The document is read
    // when a node is created, not at registration, since the type table and resolver come from
    // that node's scene. If reading fails, the node is left without the component.
    t.Setup = [n](scene::Scene& s, scene::NodeHandle node) {
      auto src = PresetSource(n);
      if (!src) return;
      // The scene's own type table, viewed without taking ownership.
      std::shared_ptr<scene::Types> types(std::shared_ptr<void>(), s.Types());
      ReadResult got = ReadPreset(types, s.Resolver(), *src);
      if (!got.Err) return;
      if (ParticleSystem2D* c = scene::Add<ParticleSystem2D>(s, node)) cloneParticleSystem(*c, got.Value);
    };
    r.Template(std::move(t));
  }
}

}  // namespace vorn::modules::particles
