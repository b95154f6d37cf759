// The renderer as the frame runner uses it: its views and view frames, draw records,
// post-processing plans, lighting inputs and the render-target pool, under the names the
// runner has always used for them.
#pragma once

#include "vorn/render/lighting/lighting.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::scene::frame {

// ---- draws ----------------------------------------------------------------------------------
using BlendMode = render::sprite::BlendMode;  // registered as "engine.BlendMode"
using Shader = render::material::Shader;
using Material = render::material::Material;
using Region = render::texture::Region;
using SpriteDraw = render::sprite::Draw;
using SpriteSurfaces = render::sprite::SurfaceList;
using MeshDraw = render::mesh::Draw;
using Draw3D = render::sprite::Draw3D;

// ---- views ----------------------------------------------------------------------------------
using ViewID = render::view::ID;
using Camera = render::view::Camera2D;
using ScaleMode = render::view::ScaleMode;
using View = render::view::View;

// ---- post-processing and lighting -----------------------------------------------------------
using Pass = render::postfx::Pass;
using Plan = render::postfx::Plan;
using ColorMode = render::lighting::ColorMode;
using Environment = render::lighting::Environment;
using Light = render::lighting::Light;
using Occluder = render::lighting::Occluder;
using LightingInput = render::lighting::Input;

// ---- the renderer ---------------------------------------------------------------------------
using ViewFrame = render::ViewFrame;
using Renderer = render::Renderer;

// ---- render targets -------------------------------------------------------------------------
using Pool = render::rt::Pool;
using Target = render::rt::Target;

}  // namespace vorn::scene::frame
