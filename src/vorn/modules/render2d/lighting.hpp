// The world's 2D lighting state as the extract system drives it each frame. The state
// itself (lights, occluders, post-processing owners and their problems) is published by
// the lighting part of this module under LightingService; the extract system only calls
// it in this order: Prepare once, PrepareView for each 2D view, Normal and Emission for
// lit draws, then PreparePostProcess and Finish.
#pragma once

#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/frame/render.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::engine {
class World;
}
namespace vorn::asset {
class Resolver;
}

namespace vorn::modules::render2d {

class LightingState {
 public:
  virtual ~LightingState() = default;
  // The scene the state was made for; a state of another scene is not used.
  virtual const scene::Scene* Scene() const = 0;
  // Gathers this frame's lights and occluders.
  virtual void Prepare(scene::frame::Runner& r, engine::World* w) = 0;
  // Fills a 2D view's lighting input.
  virtual void PrepareView(scene::frame::Runner& r, scene::frame::LightingInput& in, const scene::frame::View& v) = 0;
  // The normal-map region and the emission of a lit draw; field names the component field
  // the problems point at.
  virtual scene::frame::Region Normal(scene::frame::Material* m, core::ids::AssetID texture, asset::Resolver* res,
                                      core::ids::NodeID node, std::string_view field) = 0;
  virtual render::texture::Emission Emission(scene::frame::Material* m, core::ids::AssetID texture,
                                             asset::Resolver* res, core::ids::NodeID node, std::string_view field) = 0;
  // Picks the post-processing owner of each output and writes the buckets' plans.
  // effects may be absent: a registry of the built-in effects is used then.
  virtual void PreparePostProcess(scene::frame::Runner& r, const render::postfx::Registry* effects) = 0;
  // Ends the frame.
  virtual void Finish() = 0;
};

}  // namespace vorn::modules::render2d
