// The emitter behind one component: it takes the component's value every visit (one
// comparison when nothing changed), validates it, resolves its sprite, frames, material
// and mask, and restarts the effect only when the capacity, the space or the seed
// changes; every other change is taken live.
#include <cmath>

#include "vorn/asset/resolver.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::modules::particles {

namespace errs = vorn::core::errs;

// Gives the smallest byte whose value over 255 is not below t, so rounding never lowers the
// threshold. For 0.5, 127.5 is cut to 127, and 127/255 is below 0.5, so the result is 128. At 1
// the byte is 255 and the comparison is false, so the + 1 cannot wrap.
uint8_t thresholdByte(float t) {
  // NaN and out-of-range values must go before the cast, since converting them to uint8_t is
  // undefined.
  t = t != t ? 0 : (t < 0 ? 0 : (t > 1 ? 1 : t));
  const uint8_t b = uint8_t(255.0f * t);
  return t > float(b) / 255.0f ? uint8_t(b + 1) : b;
}

bool hasFrame(asset::TextureRef& ref, asset::Resolver* res) {
  if (ref.ID.IsZero() || !res) return false;
  if (auto* meta = dynamic_cast<asset::TextureMetadataSource*>(res)) return meta->TextureMetadata(ref.ID).has_value();
  render::texture::Region r{};
  return ref.Region(res, r);
}

namespace {

// A material the particles may draw with: a sprite-domain shader without lighting.
bool particlesUsableMaterial(const render::material::Material* m) {
  if (!m || !m->Shader()) return false;
  const auto& s = *m->Shader();
  return s.Domain == render::shader::Domain::Sprite && (s.Features & render::shader::FeatureLighting) == 0;
}

}  // namespace

resourcesResult resources(const ParticleSystem2D& c, asset::Resolver* res) {
  auto fail = [](const char* msg) { return resourcesResult{nullptr, std::unexpected(errs::Plain(msg))}; };
  // Without a resolver these checks are skipped, yet a sprite mask still fails below, because the
  // cast of a null pointer gives null.
  if (res) {
    if (!c.Sprite.ID.IsZero()) {
      asset::TextureRef s = c.Sprite;
      if (!hasFrame(s, res)) return fail("particle sprite is unresolved");
    }
    // Unlike the sprite, a frame with a zero ID is an error and not a way to say "none".
    for (const asset::TextureRef& f : c.Frames) {
      asset::TextureRef x = f;
      if (!hasFrame(x, res)) return fail("particle flipbook contains an unresolved frame");
    }
    if (!c.Material.ID.IsZero() && !particlesUsableMaterial(c.Material.Material(res).get()))
      return fail("particle material must resolve to an unlit sprite-domain shader");
  }
  if (c.Shape != Shape::SpriteMask) return {nullptr, {}};
  auto* src = dynamic_cast<asset::ParticleMaskSource*>(res);
  if (!src) return fail("particle sprite mask or its prepared alpha table is missing");
  auto pts = src->ParticleMask(c.Mask.ID, thresholdByte(c.MaskThreshold));
  if (!pts) return fail("particle sprite mask or its prepared alpha table is missing");
  return {std::move(pts), {}};
}

errs::Status CheckResources(const ParticleSystem2D& c, asset::Resolver* res) { return resources(c, res).err; }

emitter::configured emitter::configure(const ParticleSystem2D& c, asset::Resolver* res) {
  const uint32_t g = res ? res->Generation() : 0;
  // A resource failure is remembered too: the same value gets the same error until dirty is set or
  // the generation moves.
  if (!dirty && tried && g == generation && same(attempt, c)) {
    if (failed) return {false, std::unexpected(err)};
    return {false, {}};
  }
  tried = true;
  dirty = false;
  generation = g;
  auto record = [this](errs::Status s) {
    failed = !s;
    err = s ? errs::Error{} : s.error();
    return s;
  };
  if (auto ok = record(Validate(c)); !ok) {
    // attempt still holds an earlier value here. If tried stayed true, offering that earlier value
    // again would return this error from the cache.
    tried = false;
    return {false, ok};
  }
  cloneParticleSystem(attempt, c);
  resourcesResult r = resources(c, res);
  if (auto ok = record(r.err); !ok) return {false, ok};
  // On restart the caller has to follow with start, which reseeds the pool.
  const bool restart = !valid || c.Space != cfg.Space || c.MaxParticles != cfg.MaxParticles || c.Seed != cfg.Seed;
  if (restart) {
    if (auto ok = record(pool.Configure(c.MaxParticles)); !ok) return {false, ok};
  }
  cloneParticleSystem(cfg, c);
  if (size_t(c.MaxParticles) != order.capacity()) {
    // A new vector, because reserve cannot shrink the old one.
    order = std::vector<sortParticle>();
    order.reserve(size_t(c.MaxParticles));
  }
  valid = true;
  mask = r.mask;
  pool.SetMask(mask);
  return {restart, {}};
}

void emitter::start(uint64_t seed, bool reduced, bool playNow, const Mat3& pose) {
  pool.Reset(seed);
  pool.SetMask(mask);
  // Set before play, so that a prewarm already runs under the reduced motion choice.
  pool.SetReduced(cfg, reduced);
  if (playNow) play(pose);
}

void emitter::play(const Mat3& pose) {
  if (pool.Emitting()) return;
  pool.Play();
  // A stopped pool with live particles resumes without prewarm.
  if (pool.Particles().empty()) pool.Prewarm(cfg, pose);
}

}  // namespace vorn::modules::particles
