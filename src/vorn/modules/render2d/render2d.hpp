// The 2D render module: sprite renderers and orthographic cameras on 2D nodes, the
// project section with the texture pixels-per-unit value, the player setting that turns
// camera post-processing on and off, and the two systems that turn cameras into views
// ("render2d.cameras") and sprites into draws ("render2d.extract") of the world's frame
// runner. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/ref.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::render::sprite {
enum BlendMode : uint8_t;
}
namespace vorn::render::view {
enum ScaleMode : uint8_t;
}
namespace vorn::render::postfx {
class Registry;
}
namespace vorn::render::material {
class Cache;
class Material;
struct Shader;
}  // namespace vorn::render::material
namespace vorn::gpu {
enum FilterMode : uint8_t;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::engine::problems {
class Service;
struct Diagnostic;
}  // namespace vorn::engine::problems
namespace vorn::engine::settings {
class Store;
}
namespace vorn::engine::module {
struct ValidateContext;
}

namespace vorn::modules::render2d {

namespace mathx = vorn::core::mathx;

// ---- components -----------------------------------------------------------------------

// Draws a texture region at the node transform ("engine.SpriteRenderer").
struct SpriteRenderer {
  asset::TextureRef Sprite;
  asset::MaterialRef Material;
  int32_t Layer;
  int32_t Order;
  mathx::Color Tint;
  mathx::Vec2 Origin;  // normalised sprite space; (0.5, 0.5) is the centre
  mathx::Vec2 Size;    // world units; zero: the texture's size in screen pixels
  bool FlipX;
  bool FlipY;
  render::sprite::BlendMode Blend;
  gpu::FilterMode Filter;
  static void vorn_fields(schema::FieldList<SpriteRenderer>& f);
};

// Renders an orthographic view from the node transform ("engine.Camera2D").
struct Camera2D {
  float Zoom;  // screen pixels per world unit before the scale mode
  mathx::Rect Viewport;  // fractions of the output; an empty one means all of it
  int64_t Mask;          // visibility layers; -1 is every layer
  int32_t Order;
  bool Clear;
  mathx::Color ClearColor;
  render::view::ScaleMode Scale;
  mathx::Vec2 Virtual;  // pixels
  bool Active;
  static void vorn_fields(schema::FieldList<Camera2D>& f);
};

SpriteRenderer DefaultSpriteRenderer();
Camera2D DefaultCamera2D();

// The setup of the "Sprite" template: a node's sprite renderer becomes one world unit
// square.
void unitSprite(scene::Scene& s, scene::NodeHandle n);

// The sprite renderer's check of its material: MAT004 when the material does not
// resolve, MAT006 (blocking play) when its shader is not of the sprite domain.
std::vector<engine::problems::Diagnostic> validateSpriteMaterial(const engine::module::ValidateContext& ctx,
                                                                 const SpriteRenderer& sr);

// The material share of the registration: the "vorn/material" library, the parameter
// kinds and record, Mesh2D and MaterialOverride.
core::errs::Status registerMaterials(engine::module::Registry& r);

// ---- the project section "render2d" -----------------------------------------------------

struct Settings {
  int32_t PixelsPerUnit;  // texture pixels per world unit; 0 means 64

  // PixelsPerUnit as a float, or 64 when it is not positive.
  float PPU() const;
  static void vorn_fields(schema::FieldList<Settings>& f);
};

Settings DefaultSettings();
core::errs::Status validateSettings(const Settings* s);

// ---- the 2D lighting seam -----------------------------------------------------------------

// The world service under which a world keeps its 2D lighting state.
inline constexpr std::string_view LightingService = "render2d.lighting";

class LightingState;

// What the lighting state reads of the module: filled by Init.
struct lightingModule {
  std::shared_ptr<engine::problems::Service> problems;
  engine::settings::Store* settings = nullptr;
};

// The veto of a shader or material reload for the sprites and 2D meshes of a scene: the
// first node whose affected material would get a shader of another domain, or an explicit
// override value the next shader refuses.
core::errs::Error checkMaterialSwap(scene::Scene& s, const render::material::Shader& next,
                                    const std::function<bool(const render::material::Material&)>& affected);

// ---- the module ---------------------------------------------------------------------------

class Module final : public engine::module::Module {
 public:
  std::shared_ptr<lightingModule> lighting;  // may be absent

  std::string IconDir() const override { return "modules/render2d/res/icons/src"; }
  engine::module::Info Info() const override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status Register(engine::module::Registry& r) override;
  // Makes the world's lighting state and registers the world's material reload checks;
  // detaching removes the checks, then the state.
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/render2d"; }

 private:
  // The reload checks each attached world registered, by world id: the cache they are in,
  // their key, the live flag that disarms them, and whether the cache still holds them
  // (cleared when the cache drops them, e.g. with the renderer).
  struct reloadChecks {
    render::material::Cache* cache = nullptr;
    std::string key;
    std::shared_ptr<bool> live, held;
  };
  std::map<uint64_t, reloadChecks> checks_;
};

// The module as the catalogues create it: with a fresh, empty lighting sub-module.
std::shared_ptr<Module> New();

// The module's files built in (its res/docs tree among them), as (path, bytes).
std::span<const std::pair<std::string_view, std::string_view>> embedded();
// Registers the module's documentation pages and try scenes (res/docs); nothing when the
// tree has no such folder.
void registerDocs(engine::module::Registry& r);

// ---- systems --------------------------------------------------------------------------------

// "render2d.cameras": one 2D view per active camera.
class cameras final : public engine::System {
 public:
  void Run(engine::Context& ctx) override;
};

// "render2d.extract": the sprites each 2D view sees into its bucket, and the sprites
// under 3D nodes into each 3D view's bucket.
class extract final : public engine::System {
 public:
  explicit extract(std::shared_ptr<render::postfx::Registry> effects);
  ~extract() override;
  void Run(engine::Context& ctx) override;

 private:
  std::shared_ptr<render::postfx::Registry> effects_;
};

}  // namespace vorn::modules::render2d
