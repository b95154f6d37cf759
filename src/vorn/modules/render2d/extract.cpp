#include <utility>

#include "vorn/asset/resolver.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d {

namespace frame = vorn::scene::frame;

namespace {

// What every sprite of one frame shares: looked up once per frame, not per draw.
struct extractFrame {
  frame::Runner* runner;
  scene::Scene* scene;
  asset::Resolver* res;
  asset::MaterialSource* materials;
  frame::Renderer* renderer;
  LightingState* lighting;
  frame::Region white;
  gpu::Sampler samplers[2];
  bool samplerMade[2];
  // The last material resolved: sprites that share a material usually come in runs, so
  // most of them skip the material lookup.
  core::ids::AssetID lastMaterialID;
  frame::Material* lastMaterial;
  bool lastMaterialOK;
  bool haveLastMaterial;

  gpu::Sampler sampler(gpu::FilterMode f) {
    const int i = f == gpu::FilterLinear ? 1 : 0;
    if (!samplerMade[i] && renderer) {
      samplers[i] = renderer->Sampler(f, f, gpu::WrapClamp, gpu::WrapClamp, false);
      samplerMade[i] = true;
    }
    return samplers[i];
  }
};

int16_t narrow16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// The region a sprite draws: its texture's, or the white texture's for a sprite without
// one (a solid rectangle in the tint colour). False when the sprite names a texture that
// does not resolve.
bool spriteRegion(extractFrame& f, SpriteRenderer& sr, frame::Region& out) {
  if (sr.Sprite.Empty()) {
    out = f.white;
    return true;
  }
  return sr.Sprite.Region(f.res, out);
}

// A zero Size shows the texture at its own pixel size under the view's zoom.
mathx::Vec2 spriteSize(const SpriteRenderer& sr, const frame::Region& reg, float zoom) {
  if (sr.Size.X != 0 || sr.Size.Y != 0) return sr.Size;
  const mathx::Vec2 px = reg.Size();
  const float z = zoom > 0 ? zoom : 1;
  return {px.X / z, px.Y / z};
}

// The resolved material of a renderer, or false when it is set and cannot be used: it
// does not resolve or its shader is not of the renderer's domain.
bool resolveMaterial(extractFrame& f, const asset::MaterialRef& ref, render::shader::Domain domain,
                     frame::Material*& out) {
  out = nullptr;
  if (ref.Empty()) return true;
  if (!f.materials) return false;
  if (f.haveLastMaterial && ref.ID == f.lastMaterialID) {
    out = f.lastMaterial;
    return f.lastMaterialOK && out->Shader()->Domain == domain;
  }
  std::shared_ptr<frame::Material> m = f.materials->Material(ref.ID);
  // The material cache keeps the material alive past the frame's submission.
  const bool ok = m && m->Shader() && m->Shader()->Schema;
  if (ok) out = m.get();
  f.haveLastMaterial = true;
  f.lastMaterialID = ref.ID;
  f.lastMaterial = out;
  f.lastMaterialOK = ok;
  return ok && out->Shader()->Domain == domain;
}

// The node's own material lanes, or null without a material or an override. False when
// the override cannot be packed for the material: the node is not drawn this frame.
bool nodeLanes(scene::Scene& s, scene::NodeHandle n, frame::Material* m, const std::array<float, 16>*& out) {
  out = nullptr;
  if (!m) return true;
  MaterialOverride* mo = scene::Get<MaterialOverride>(s, n);
  if (!mo) return true;
  auto l = mo->Lanes(*m);
  if (!l) return false;
  out = *l;
  return true;
}

bool lit(const frame::Material* m) {
  return m && (m->Shader()->Features & render::shader::FeatureLighting) != 0;
}

// The fields a sprite draws with in 2D and 3D views alike.
template <class D>
void spriteCommon(extractFrame& f, const SpriteRenderer& sr, D& d) {
  d.Origin = sr.Origin;
  d.Tint = sr.Tint;
  d.Layer = narrow16(sr.Layer);
  d.Order = narrow16(sr.Order);
  d.Blend = sr.Blend;
  d.FlipX = sr.FlipX;
  d.FlipY = sr.FlipY;
  d.Sampler = f.sampler(sr.Filter);
}

void collect(extractFrame& f, frame::Bucket& b, uint64_t mask, const frame::View& v) {
  scene::Scene& s = *f.scene;
  scene::ComponentStore<SpriteRenderer>* store = scene::storeOf<SpriteRenderer>(s);
  if (!store) return;
  frame::Stats& st = f.runner->Counters();
  store->Each([&](scene::NodeHandle n, SpriteRenderer* sr) {
    const uint64_t layers = s.Layers(n);
    if ((layers & mask) == 0 || s.Space(n) != scene::Space::TwoD || s.Under3D(n)) return;
    if (f.runner->Hidden(n)) return;
    frame::Region region;
    frame::Material* material = nullptr;
    const std::array<float, 16>* lanes = nullptr;
    if (!spriteRegion(f, *sr, region) || !resolveMaterial(f, sr->Material, render::shader::Domain::Sprite, material) ||
        !nodeLanes(s, n, material, lanes)) {
      st.MissingAssets++;
      return;
    }
    // Built in place: a draw is large and a frame makes thousands.
    frame::SpriteDraw& d = b.Sprites.emplace_back();
    d.Region = region;
    d.Material = material;
    d.Lanes = lanes;
    d.VisibilityLayers = layers;
    d.Size = spriteSize(*sr, region, v.Camera.Zoom);
    spriteCommon(f, *sr, d);
    d.Lighting = lit(material);
    if (d.Lighting && f.lighting) {
      const core::ids::NodeID id = s.ID(n);
      const frame::Region normal =
          f.lighting->Normal(material, sr->Sprite.ID, f.res, id, "engine.SpriteRenderer.material");
      const render::texture::Emission emission =
          f.lighting->Emission(material, sr->Sprite.ID, f.res, id, "engine.SpriteRenderer.material");
      // A lit sprite without maps needs no record: the batcher reads none as flat.
      if (normal.Texture != gpu::Texture{} || emission.Valid()) {
        render::sprite::Surface& surf = b.Surfaces.Add();
        surf.Normal = normal;
        surf.Emission = emission;
        d.Surface = &surf;
      }
    }
    d.SetTransform(s.RenderWorld(n));
    st.Sprites++;
  });
}

void collectMeshes(extractFrame& f, frame::Bucket& b, uint64_t mask) {
  scene::Scene& s = *f.scene;
  scene::ComponentStore<Mesh2D>* store = scene::storeOf<Mesh2D>(s);
  if (!store) return;
  frame::Stats& st = f.runner->Counters();
  store->Each([&](scene::NodeHandle n, Mesh2D* m) {
    const uint64_t layers = s.Layers(n);
    if ((layers & mask) == 0 || s.Space(n) != scene::Space::TwoD || s.Under3D(n)) return;
    if (f.runner->Hidden(n)) return;
    const render::mesh::Mesh* mesh = m->Mesh.Mesh(f.res);
    frame::Material* material = nullptr;
    const std::array<float, 16>* lanes = nullptr;
    frame::Region tex{};
    if (!mesh || !resolveMaterial(f, m->Material, render::shader::Domain::Mesh2D, material) ||
        !nodeLanes(s, n, material, lanes) || (!m->Texture.Empty() && !m->Texture.Region(f.res, tex))) {
      st.MissingAssets++;
      return;
    }
    frame::MeshDraw& d = b.Meshes.emplace_back();
    d.VisibilityLayers = layers;
    d.Mesh = mesh;
    d.World = mathx::Mat4FromMat3(s.RenderWorld(n));
    d.Texture = m->Texture.Empty() ? f.white : tex;
    d.Sampler = f.sampler(gpu::FilterLinear);
    d.Color = m->Tint;
    d.Layer = narrow16(m->Layer);
    d.Order = narrow16(m->Order);
    d.Is2D = true;
    d.Material = material;
    d.Lanes = lanes;
    if (lit(material) && f.lighting) {
      const core::ids::NodeID id = s.ID(n);
      d.Normal = f.lighting->Normal(material, m->Texture.ID, f.res, id, "engine.Mesh2D.material");
      d.Emission = f.lighting->Emission(material, m->Texture.ID, f.res, id, "engine.Mesh2D.material");
    }
    st.Meshes++;
  });
}

void collect3(extractFrame& f, frame::Bucket& b, uint64_t mask, const frame::View& v) {
  scene::Scene& s = *f.scene;
  scene::ComponentStore<SpriteRenderer>* store = scene::storeOf<SpriteRenderer>(s);
  if (!store) return;
  frame::Stats& st = f.runner->Counters();
  const bool preview = f.runner->Preview2DIn3D();
  store->Each([&](scene::NodeHandle n, SpriteRenderer* sr) {
    const bool under3D = s.Under3D(n);
    if (!under3D && !preview) return;
    if ((s.Layers(n) & mask) == 0 || f.runner->Hidden(n)) return;
    frame::Draw3D d{};
    if (!spriteRegion(f, *sr, d.Region)) {
      st.MissingAssets++;
      return;
    }
    if (under3D) {
      d.World = s.World4(n);
    } else {
      // A 2D scene previewed in 3D: 2D +Y (down) becomes 3D -Y.
      const mathx::Mat3 m = s.RenderWorld(n);
      d.World = mathx::Mat4{{m.M[0], -m.M[1], 0, 0, -m.M[3], m.M[4], 0, 0, 0, 0, 1, 0, m.M[6], -m.M[7], 0, 1}};
    }
    d.Size = spriteSize(*sr, d.Region, v.Camera.Zoom);
    spriteCommon(f, *sr, d);
    b.Sprites3D.push_back(d);
    st.Sprites3D++;
  });
}

}  // namespace

extract::extract(std::shared_ptr<render::postfx::Registry> effects) : effects_(std::move(effects)) {}
extract::~extract() = default;

void extract::Run(engine::Context& ctx) {
  frame::Runner* r = engine::base::RunnerOf(ctx);
  if (!r || !r->Scene()) return;
  extractFrame f{};
  f.runner = r;
  f.scene = r->Scene();
  f.res = r->Resolver();
  f.materials = dynamic_cast<asset::MaterialSource*>(f.res);
  f.renderer = r->Renderer();
  if (f.renderer) f.white = f.renderer->White();

  static const engine::ServiceKey lightingKey = engine::KeyOf(LightingService);
  if (ctx.World) {
    LightingState* l = ctx.World->Get<LightingState>(lightingKey);
    // A state of another scene, or none: the world's own state is (re)made for this one.
    if (!l || l->Scene() != f.scene) l = attachLighting(nullptr, ctx.World, f.scene);
    f.lighting = l;
  }
  if (f.lighting) f.lighting->Prepare(*r, ctx.World);

  const std::vector<frame::View>& views = r->Views();
  for (size_t i = 0; i < views.size(); i++) {
    const frame::View& v = views[i];
    frame::Bucket& b = r->Bucket(i);
    if (v.Is3D()) {
      collect3(f, b, v.Layers, v);
      continue;
    }
    collect(f, b, v.Layers, v);
    collectMeshes(f, b, v.Layers);
    if (f.lighting) f.lighting->PrepareView(*r, b.Lighting, v);
  }
  if (f.lighting) {
    f.lighting->PreparePostProcess(*r, effects_.get());
    f.lighting->Finish();
  }
}

}  // namespace vorn::modules::render2d
