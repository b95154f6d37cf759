// The sprite bench's material: a built-in sprite shader whose brightness waves across
// each sprite with the clock, so that the bench also measures a material of its own.
#include "vorn/app/playground/game.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::app::playground {

namespace errs = vorn::core::errs;

namespace {

constexpr std::string_view kBenchShader = R"(#pragma vorn abi 1
#pragma domain sprite
#pragma blend premultiplied

#pragma material
uniform vec4 Tint;    // @color @default(1, 0.5, 0.25, 1)
uniform float Speed;  // @default(1)
#pragma end

void fragment() {
    vec4 c = texture(vorn_main, vorn_uv) * vorn_color;
    float w = 0.5 + 0.5 * sin(vorn_time * Speed + vorn_local.x * 6.2831);
    vorn_out = vec4(c.rgb * Tint.rgb * w, c.a);
}
)";

}  // namespace

errs::Result<std::shared_ptr<render::material::Material>> BenchMaterial() {
  auto parsed = render::shaderx::Parse(kBenchShader, "bench.vnshader");
  if (!parsed.diags.empty()) return std::unexpected(errs::Plain(parsed.diags.front().Error()));
  const asset::ShaderArtifact art = asset::BuildShader(parsed.unit);
  auto m = render::material::Material::New("bench", art.Runtime({}, "bench"), 0, render::shader::Blend::Premultiplied);
  if (!m) return std::unexpected(errs::Plain("the bench shader has no variant"));
  m->Set("Speed", {2, 0, 0, 0});
  return m;
}

}  // namespace vorn::app::playground
