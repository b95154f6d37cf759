// GLSL generation: the stages of a parsed shader for GLSL 3.30 core and GLSL ES 3.00.
// Resources are bound by name only (uniform blocks "ubN", samplers "texN"), so the
// numbering below is part of the engine's interface and must match the device, the
// renderer's passes and the material cache.
#include <fmt/core.h>

#include "vorn/render/shaderx/internal.hpp"

namespace vorn::render::shaderx {

using shader::Domain;
using shader::Kind;
using shader::Loc;

namespace {

// Text and line map grown together: every line ends in LF and has one map entry.
class shaderxBuilder {
 public:
  void gen(std::string_view block) {
    size_t start = 0;
    for (;;) {
      size_t nl = block.find('\n', start);
      add(block.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), Loc{-1, 0});
      if (nl == std::string_view::npos) return;
      start = nl + 1;
    }
  }
  // The line must not contain a line feed, or the text would gain a line without a map entry and
  // later errors would be reported at the wrong place.
  void add(std::string_view line, Loc loc) {
    out_.Text.append(line);
    out_.Text += '\n';
    out_.Map.push_back(loc);
  }
  shader::StageSource take() { return std::move(out_); }

 private:
  shader::StageSource out_;
};

constexpr std::string_view kShaderxFrameBlock = R"(layout(std140) uniform ub0 {
    vec4 vorn_frame_data;
};
#define vorn_time vorn_frame_data.x
#define vorn_delta vorn_frame_data.y
#define vorn_unscaled vorn_frame_data.z
#define vorn_frame_index vorn_frame_data.w)";

// The std140 offsets are 0 for the matrix and 64, 80 and 96 for the vectors, 112 bytes in all.
// Whatever fills the buffer has to keep this order, since the macros only rename components.
constexpr std::string_view kShaderxViewBlock = R"(layout(std140) uniform ub1 {
    mat4 vorn_view_proj;
    vec4 vorn_viewport;
    vec4 vorn_view_params;
    vec4 vorn_camera;
};
#define vorn_pixel_scale vorn_view_params.x
#define vorn_pixels_per_unit vorn_view_params.y
#define vorn_zoom vorn_view_params.z
#define vorn_clip_to_pixel_y vorn_view_params.w
#define vorn_camera_pos vorn_camera.xyz)";

// Arrays of vec4 have a 16-byte stride in std140, so the block has no padding: 16 + 5 * 8 * 16 =
// 656 bytes. The array samplers spell out highp because GLSL ES 3.00 gives them no default
// precision and the ES head sets one for sampler2D only.
constexpr std::string_view kShaderxLightBlock = R"(layout(std140) uniform ub4 {
    vec4 vorn_ambient_count;
    vec4 vorn_light_pose[8];
    vec4 vorn_light_color[8];
    vec4 vorn_light_cone[8];
    vec4 vorn_light_shape[8];
    vec4 vorn_light_cookie[8];
};
uniform sampler2D tex1;
uniform highp sampler2DArray tex8;
uniform highp sampler2DArray tex9;
#define vorn_normal_map tex1
#define vorn_shadow_masks tex8
#define vorn_cookies tex9)";

constexpr std::string_view kShaderxSurfaceBlock = R"(#define VORN_SURFACE_CHANNELS 1
layout(std140) uniform ub5 {
    vec4 vorn_surface_normal_uv;
    vec4 vorn_surface_normal_local;
    vec4 vorn_surface_emission_uv;
    vec4 vorn_surface_emission_local;
    vec4 vorn_surface_channel_modes;
};)";

// The first two members of the full surface block under the same name, at the same offsets 0 and
// 16. The two versions must not meet in one stage, as that would declare ub5 twice.
constexpr std::string_view kShaderxSurfaceNormalBlock = R"(layout(std140) uniform ub5 {
    vec4 vorn_surface_normal_uv;
    vec4 vorn_surface_normal_local;
};)";

// The outputs a vertex stage hands to the fragment stage, and the globals that user code
// writes through macros while it runs.
constexpr std::string_view kShaderxVertexOutputs = R"(out vec2 vorn_uv;
out vec4 vorn_color;
out vec2 vorn_local;
flat out vec4 vorn_region;
flat out vec4 vorn_local_rect;
vec3 vorn_world = vec3(0.0);
vec2 vorn_vertex_uv = vec2(0.0);
vec4 vorn_vertex_color = vec4(0.0);
vec2 vorn_vertex_local = vec2(0.0);
vec4 vorn_vertex_region = vec4(0.0);
vec4 vorn_vertex_local_rect = vec4(0.0);
#define vorn_uv vorn_vertex_uv
#define vorn_color vorn_vertex_color
#define vorn_local vorn_vertex_local
#define vorn_region vorn_vertex_region
#define vorn_local_rect vorn_vertex_local_rect)";

// The #undef lines have to come first: while the macros are active, "vorn_uv = vorn_vertex_uv"
// would assign the global to itself and the real output would stay unset. The position is computed
// here, after user code, so changes to vorn_world move the vertex.
constexpr std::string_view kShaderxVertexOutputsEnd = R"(#undef vorn_uv
#undef vorn_color
#undef vorn_local
#undef vorn_region
#undef vorn_local_rect
    vorn_uv = vorn_vertex_uv;
    vorn_color = vorn_vertex_color;
    vorn_local = vorn_vertex_local;
    vorn_region = vorn_vertex_region;
    vorn_local_rect = vorn_vertex_local_rect;
    gl_Position = vorn_view_proj * vec4(vorn_world, 1.0);)";

// Locations 4 to 7 are left free for the instance lanes, so a fifth lane would collide with
// vorn_i_local_rect at 8. Lit sprites add 10 to 13.
constexpr std::string_view kShaderxSpriteAttributes = R"(layout(location = 0) in vec4 vorn_i_pos_size;
layout(location = 1) in vec4 vorn_i_sincos_origin;
layout(location = 2) in vec4 vorn_i_uv;
layout(location = 3) in vec4 vorn_i_color;
layout(location = 9) in vec4 vorn_i_affine;
layout(location = 8) in vec4 vorn_i_local_rect;)";

// The corner comes from the two low bits of the vertex ID: 0, 1, 2, 3 give (0,0), (1,0), (0,1),
// (1,1). The corner is shifted by the origin, scaled, rotated and then sheared by the basis. One
// is added only to the first affine component, so the identity is (0, 0, 0, 1), not all zeros. The
// function stays open until spriteVertex() writes the closing brace.
constexpr std::string_view kShaderxSpriteMainHead = R"(void main() {
    vec2 vorn_corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 vorn_size = vorn_i_pos_size.zw;
    float vorn_s = vorn_i_sincos_origin.x;
    float vorn_c = vorn_i_sincos_origin.y;
    vec2 vorn_lp = (vorn_corner - vorn_i_sincos_origin.zw) * vorn_size;
    mat2 vorn_basis = mat2(vec2(1.0 + vorn_i_affine.x, vorn_i_affine.y), vorn_i_affine.zw);
    vorn_world = vec3(vorn_i_pos_size.xy + vorn_basis * vec2(vorn_lp.x * vorn_c - vorn_lp.y * vorn_s, vorn_lp.x * vorn_s + vorn_lp.y * vorn_c), 0.0);
    vorn_uv = mix(vorn_i_uv.xy, vorn_i_uv.zw, vorn_corner);
    vorn_color = vorn_i_color;
    vec4 vorn_rect = vorn_i_local_rect;)";

// The snap request travels inside rect.x as an added 2: 2.25 means snap with a left edge of 0.25.
// It must be removed before the next piece compares rect.x with rect.z, and it requires plain left
// edges to stay below 2.
constexpr std::string_view kShaderxSpriteSnapFlag = R"(    bool vorn_snap = vorn_rect.x >= 2.0;
    if (vorn_snap) vorn_rect.x -= 2.0;)";

// A rectangle with no width or height is replaced by the unit square, mirrored on each axis where
// the texture coordinates run backwards. With uv.x = 0.8 and uv.z = 0.2, local x runs from 1 to 0,
// so it still follows the image.
constexpr std::string_view kShaderxSpriteRect = R"(    if (vorn_rect.x == vorn_rect.z || vorn_rect.y == vorn_rect.w) {
        vorn_rect = vec4(0.0, 0.0, 1.0, 1.0);
        if (vorn_i_uv.x > vorn_i_uv.z) { vorn_rect.x = 1.0; vorn_rect.z = 0.0; }
        if (vorn_i_uv.y > vorn_i_uv.w) { vorn_rect.y = 1.0; vorn_rect.w = 0.0; }
    }
    vorn_local_rect = vorn_rect;
    vorn_local = mix(vorn_rect.xy, vorn_rect.zw, vorn_corner);
    vorn_region = vorn_i_uv;)";

// Snaps a sprite's quad outward to whole pixels and tells the fragment stage where each
// pixel lies in the quad, so pixels outside the sprite's own coverage are discarded.
constexpr std::string_view kShaderxSpriteCoverage = R"(    vorn_coverage = vec2(0.5);
    vec2 vorn_half_view = vorn_viewport.zw * 0.5;
    if (vorn_snap && gl_Position.w == 1.0) {
        vec2 vorn_dx = (vorn_view_proj * vec4(vorn_basis * (vec2(vorn_c, vorn_s) * vorn_size.x), 0.0, 0.0)).xy * vorn_half_view;
        vec2 vorn_dy = (vorn_view_proj * vec4(vorn_basis * (vec2(-vorn_s, vorn_c) * vorn_size.y), 0.0, 0.0)).xy * vorn_half_view;
        float vorn_area = abs(vorn_dx.x * vorn_dy.y - vorn_dx.y * vorn_dy.x);
        vec2 vorn_p = (gl_Position.xy + 1.0) * vorn_half_view;
        vec2 vorn_p0 = vorn_p - vorn_dx * vorn_corner.x - vorn_dy * vorn_corner.y;
        vec2 vorn_lo = floor(min(min(vorn_p0, vorn_p0 + vorn_dx), min(vorn_p0 + vorn_dy, vorn_p0 + vorn_dx + vorn_dy)));
        vec2 vorn_hi = ceil(max(max(vorn_p0, vorn_p0 + vorn_dx), max(vorn_p0 + vorn_dy, vorn_p0 + vorn_dx + vorn_dy)));
        vec2 vorn_box = vorn_hi - vorn_lo;
        if (vorn_area > 0.000001 && vorn_box.x * vorn_box.y <= max(64.0, 8.0 * vorn_area) && vorn_half_view.x > 0.0 && vorn_half_view.y > 0.0) {
            vec2 vorn_mid = vorn_p0 + 0.5 * (vorn_dx + vorn_dy);
            vec2 vorn_pt = vec2(vorn_p.x < vorn_mid.x ? vorn_lo.x : (vorn_p.x > vorn_mid.x ? vorn_hi.x : mix(vorn_lo.x, vorn_hi.x, vorn_corner.x)),
                                vorn_p.y < vorn_mid.y ? vorn_lo.y : (vorn_p.y > vorn_mid.y ? vorn_hi.y : mix(vorn_lo.y, vorn_hi.y, vorn_corner.y)));
            vorn_coverage = inverse(mat2(vorn_dx, vorn_dy)) * (vorn_pt - vorn_p0);
            vorn_uv = mix(vorn_i_uv.xy, vorn_i_uv.zw, vorn_coverage);
            vorn_local = mix(vorn_rect.xy, vorn_rect.zw, vorn_coverage);
            gl_Position.xy = vorn_pt / vorn_half_view - 1.0;
        }
    })";

constexpr std::string_view kShaderxMeshVertexHead = R"(layout(location = 0) in vec3 vorn_i_pos;
layout(location = 1) in vec3 vorn_i_normal;
layout(location = 2) in vec2 vorn_i_uv;
layout(location = 3) in vec4 vorn_i_color;
layout(std140) uniform ub3 {
    mat4 vorn_model;
    vec4 vorn_tint;
    vec4 vorn_uv_rect;
};)";

// The mesh's own coordinates are placed inside the uv rectangle: 0.5 in a rectangle from 0.2 to
// 0.6 gives 0.4. The unscaled value is kept as vorn_local, which is why the local rectangle is the
// unit square.
constexpr std::string_view kShaderxMeshMainHead = R"(void main() {
    vorn_world = (vorn_model * vec4(vorn_i_pos, 1.0)).xyz;
    vorn_uv = mix(vorn_uv_rect.xy, vorn_uv_rect.zw, vorn_i_uv);
    vorn_color = vorn_i_color * vorn_tint;
    vorn_local = vorn_i_uv;
    vorn_local_rect = vec4(0.0, 0.0, 1.0, 1.0);
    vorn_region = vorn_uv_rect;)";

// Takes the name ub0 that the frame block uses in other domains, so a stage can hold only one of
// them.
constexpr std::string_view kShaderxPostBlock = R"(layout(std140) uniform ub0 {
    vec4 outputParams;
    vec4 sourceRect;
    vec4 phases;
    vec4 effectParams[4];
    vec4 auxInfo;
};)";

// Needs no vertex attributes; the same two ID bits give the corners. outputParams.z multiplies the
// vertical axis, so -1 turns the picture over.
constexpr std::string_view kShaderxPostVertex = R"(out vec2 uv;
void main() {
    uv = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4((uv * 2.0 - 1.0) * vec2(1.0, outputParams.z), 0.0, 1.0);
})";

// toDisplay() divides by alpha before scaling and compressing, then multiplies it back:
// premultiplied 0.5 at alpha 0.5 becomes 1.0, is compressed to 0.5 at scale 1, and returns as
// 0.25. vorn_sample() stays half a texel inside the source rectangle so that linear filtering does
// not pull in neighbouring pixels. This piece reads tex0 and therefore has to follow uniforms().
constexpr std::string_view kShaderxPostHelpers = R"(uniform sampler2D tex1;
in vec2 uv;
out vec4 color;
vec4 toDisplay(vec4 c) {
    float a = clamp(c.a, 0.0, 1.0);
    vec3 rgb = a > 1e-8 ? max(c.rgb, vec3(0.0)) / a : vec3(0.0);
    rgb *= outputParams.x;
    if (outputParams.y > 0.5) rgb = rgb / (1.0 + rgb);
    return vec4(clamp(rgb, 0.0, 1.0) * a, a);
}
vec4 vorn_sample(vec2 p) {
    vec2 px = sourceRect.xy + clamp(p * sourceRect.zw, vec2(0.5), max(vec2(0.5), sourceRect.zw - 0.5));
    vec4 c = texture(tex0, px / vec2(textureSize(tex0, 0)));
#ifndef VORN_AUX_PASS
    if (phases.x > 0.5) c = toDisplay(c);
#endif
    return c;
}
vec4 vorn_aux(vec2 u) {
    return texture(tex1, clamp(u * auxInfo.xy, vec2(0.5), auxInfo.xy - 0.5) / vec2(textureSize(tex1, 0)));
}
#define MainTex tex0
#define vorn_uv uv
#define vorn_out color)";

// User code has a fragment() without parameters that writes the global "color" through the
// vorn_out macro; vorn_effect() wraps it and returns that global. phases.x converts samples before
// the effect, phases.y converts the result after it. The last step is the sRGB curve, applied to
// colour divided by alpha: linear 0.002 lies under the threshold and becomes 12.92 * 0.002 =
// 0.02584.
constexpr std::string_view kShaderxPostMain = R"(vec4 vorn_effect(vec4 c,vec2 localUV,vec2 size,vec4 p[4]){fragment();return color;}
void main() {
    vec4 c = vorn_effect(vorn_sample(uv), uv, sourceRect.zw, effectParams);
#ifndef VORN_AUX_PASS
    if (phases.y > 0.5) c = toDisplay(c);
    if (outputParams.w > 0.5) {
        float a = c.a;
        vec3 rgb = a > 1e-8 ? max(c.rgb, vec3(0.0)) / a : vec3(0.0);
        rgb = mix(12.92 * rgb, 1.055 * pow(rgb, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), rgb));
        c = vec4(rgb * a, a);
    }
#endif
    color = c;
})";

// The literal has to match the type, since GLSL does not convert a float to int or bool
// implicitly.
std::string shaderxZero(Kind k) {
  switch (k) {
    case Kind::Int: return "0";
    case Kind::Bool: return "false";
    case Kind::Vec2:
    case Kind::Vec3:
    case Kind::Vec4: return fmt::format("{}(0.0)", shader::GLSL(k));
    default: return "0.0";
  }
}

// The expression that reads an instance parameter from its lane's raw bits.
std::string shaderxLaneRead(const shader::Param& p) {
  const int n = shader::Lanes(p.Kind);
  // A vec3 at component 1 takes "yzw". The component plus the lane count must not exceed 4:
  // substr() would silently return a shorter swizzle, and the GLSL types would no longer match.
  std::string swz = std::string("xyzw").substr(size_t(p.Comp), size_t(n));
  std::string src = fmt::format("vorn_lane{}.{}", p.Lane, swz);
  // Converting uint to int keeps the bits, so negative values survive the trip through the
  // unsigned lane.
  if (p.Kind == Kind::Int) return "int(" + src + ")";
  if (p.Kind == Kind::Bool) return "(" + src + " != 0u)";
  return "uintBitsToFloat(" + src + ")";
}

// Writes one stage of one unit. It keeps a reference to the unit, which must outlive it, and run()
// is meant to be called once because it moves the finished text out. GLSL needs names declared
// before use, so the order of the pieces matters throughout.
class shaderxGenerator {
 public:
  shaderxGenerator(const Unit& u, bool fragment, bool es, uint32_t mask)
      : u_(u), fragment_(fragment), es_(es), mask_(mask) {}

  shader::StageSource run() {
    head();
    // Postfx replaces the frame, view and light blocks with its own. Its vertex stage is wholly
    // generated and gets neither the material block nor body lines.
    if (u_.Domain == Domain::Postfx) {
      b_.gen(kShaderxPostBlock);
      if (!fragment_) {
        b_.gen(kShaderxPostVertex);
      } else {
        uniforms();
        b_.gen(kShaderxPostHelpers);
        bodyLines("vertex");
        b_.gen(kShaderxPostMain);
      }
      return b_.take();
    }
    b_.gen(kShaderxFrameBlock);
    b_.gen(kShaderxViewBlock);
    if (lit()) {
      b_.gen("#define VORN_LIGHTING 1");
      if (fragment_) b_.gen(kShaderxLightBlock);
    }
    // Both stages get the block because a mesh vertex stage reads its regions from ub5; only the
    // fragment stage samples the emission map.
    if (surface()) {
      b_.gen(kShaderxSurfaceBlock);
      if (fragment_) b_.gen("uniform sampler2D tex10;\n#define vorn_emission_map tex10");
    }
    uniforms();
    if (fragment_)
      fragmentStage();
    else if (u_.Domain == Domain::Mesh2D)
      meshVertex();
    else
      spriteVertex();
    return b_.take();
  }

 private:
  bool lit() const { return (u_.Features & shader::FeatureLighting) != 0; }
  bool surface() const { return (u_.Features & shader::FeatureSurfaceChannels) != 0; }
  bool coverage() const { return (u_.Features & shader::FeaturePixelCoverage) != 0; }

  void head() {
    // #version has to be the first line. GLSL ES fragment stages have no default float precision,
    // and sampler2D would otherwise be lowp. The ES head is four lines against one, and nothing
    // after it depends on the dialect.
    if (es_) {
      b_.gen("#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;");
    } else {
      b_.gen("#version 330 core");
    }
    b_.gen(fmt::format("#define VORN_ABI {}\n#define VORN_FRAGMENT {}\n#define VORN_VERTEX {}", shader::ABI,
                       fragment_ ? 1 : 0, fragment_ ? 0 : 1));
    // Keyword i follows bit i of the mask, so mask 2 with keywords A and B gives A 0 and B 1. The
    // test against 32 avoids an undefined shift and leaves later keywords at 0. Disabled keywords
    // are defined as 0 so that user code can test them with #if.
    for (size_t i = 0; i < u_.Keywords.size(); ++i)
      b_.gen(fmt::format("#define {} {}", u_.Keywords[i], (i < 32 && (mask_ >> i) & 1u) ? 1 : 0));
  }

  void uniforms() {
    // GLSL does not allow an empty uniform block, so a material without block members gets none.
    if (u_.Size > 0) {
      b_.gen("layout(std140) uniform ub2 {");
      for (const auto& p : u_.Params) {
        // Instance parameters arrive through lanes, and samplers cannot be members of a block. The
        // remaining members keep their source location, so a compiler error lands on the
        // declaration.
        if (p.Instance || p.Kind == Kind::Sampler2D) continue;
        b_.add(fmt::format("    {} {};", shader::GLSL(p.Kind), p.Name), Loc{p.File, p.Line});
      }
      b_.gen("};");
    }
    b_.gen("uniform sampler2D tex0;\n#define vorn_main tex0");
    for (const auto& p : u_.Params) {
      // Normal and emission maps are skipped here because the light and surface pieces declare
      // those samplers themselves. They still get their name macro below.
      if (p.Kind != Kind::Sampler2D || p.Normal || p.Emission) continue;
      b_.add(fmt::format("uniform sampler2D tex{};", p.Slot), Loc{p.File, p.Line});
    }
    for (const auto& p : u_.Params)
      if (p.Kind == Kind::Sampler2D) b_.gen(fmt::format("#define {} tex{}", p.Name, p.Slot));
  }

  void laneOutputs() {
    // Lane i is read at location 4 + i, so lane 2 sits at 6. The outputs are flat because integers
    // cannot be interpolated, and blending raw bits would destroy the values.
    for (int i = 0; i < u_.Lanes; ++i)
      b_.gen(fmt::format("layout(location = {}) in uvec4 vorn_i_lane{};\nflat out uvec4 vorn_lane{};", 4 + i, i, i));
  }

  // Instance parameters become plain globals, so helper functions in the body can read them too.
  // They must be declared before the body and hold zero until main() fills them.
  void instanceGlobals() {
    for (const auto& p : u_.Params)
      if (p.Instance) b_.gen(fmt::format("{} {} = {};", shader::GLSL(p.Kind), p.Name, shaderxZero(p.Kind)));
  }

  void instanceAssigns() {
    for (const auto& p : u_.Params)
      if (p.Instance) b_.gen(fmt::format("    {} = {};", p.Name, shaderxLaneRead(p)));
  }

  // The body lines with the other stage's entry point blanked (every byte of it but
  // line feeds becomes a space, so the lines keep their numbers).
  void bodyLines(std::string_view other) {
    std::string joined;
    for (size_t i = 0; i < u_.body.size(); ++i) {
      if (i) joined += '\n';
      joined += u_.body[i].text;
    }
    // Blanking a definition is also what keeps it from being found again, so the loop ends once
    // none is left and handles a body with several.
    for (;;) {
      auto r = detail::entryRange(joined, other);
      if (!r.found) break;
      for (size_t i = r.begin; i < r.end; ++i)
        if (joined[i] != '\n') joined[i] = ' ';
    }
    const auto lines = detail::splitLines(joined);
    // Line i still pairs with the location of body line i because every line feed was kept.
    for (size_t i = 0; i < u_.body.size() && i < lines.size(); ++i) b_.add(lines[i], u_.body[i].loc);
  }

  // The declarations every sprite and mesh2d vertex stage starts with after its inputs,
  // and the surface outputs of lit shaders.
  void vertexOutputs() {
    laneOutputs();
    instanceGlobals();
    b_.gen(kShaderxVertexOutputs);
    if (!lit()) return;
    b_.gen(
        "out vec3 vorn_surface_world;\nflat out vec4 vorn_surface_basis;\nflat out vec4 vorn_normal_region;\n"
        "flat out vec4 vorn_normal_local_rect;");
    if (surface()) b_.gen("flat out vec4 vorn_emission_region;\nflat out vec4 vorn_emission_local_rect;");
  }

  // Lanes to their flat outputs, instance parameters from their lanes, then vertex().
  void vertexUserStep() {
    // The lanes are copied first because the parameter reads that follow use vorn_laneN, which in
    // this stage is the output just written.
    for (int i = 0; i < u_.Lanes; ++i) b_.gen(fmt::format("    vorn_lane{} = vorn_i_lane{};", i, i));
    instanceAssigns();
    if (u_.Vertex) b_.gen("    vertex();");
  }

  void spriteVertex() {
    if (coverage()) b_.gen("out vec2 vorn_coverage;");
    b_.gen(kShaderxSpriteAttributes);
    vertexOutputs();
    if (lit()) {
      b_.gen("layout(location = 10) in vec4 vorn_i_normal_uv;\nlayout(location = 11) in vec4 vorn_i_normal_local;");
      if (surface())
        b_.gen(
            "layout(location = 12) in vec4 vorn_i_emission_uv;\nlayout(location = 13) in vec4 "
            "vorn_i_emission_local;");
    }
    // The body is only needed here for vertex() and its helpers, and it has to stand before
    // main(), which calls it.
    if (u_.Vertex) bodyLines("fragment");
    b_.gen(kShaderxSpriteMainHead);
    if (coverage()) b_.gen(kShaderxSpriteSnapFlag);
    b_.gen(kShaderxSpriteRect);
    // Runs after the default values are set, so vertex() can read and change them; the surface
    // outputs below then see the moved position.
    vertexUserStep();
    if (lit()) {
      b_.gen(
          "    vorn_surface_world = vorn_world;\n    vorn_surface_basis = vec4(vorn_basis[0], vorn_basis[1]);\n"
          "    vorn_normal_region = vorn_i_normal_uv;\n    vorn_normal_local_rect = vorn_i_normal_local;");
      if (surface())
        b_.gen(
            "    vorn_emission_region = vorn_i_emission_uv;\n    vorn_emission_local_rect = "
            "vorn_i_emission_local;");
    }
    b_.gen(kShaderxVertexOutputsEnd);
    // Has to follow the closing piece: it adjusts gl_Position, and its writes to vorn_uv and
    // vorn_local must reach the real outputs, not the macro globals.
    if (coverage()) b_.gen(kShaderxSpriteCoverage);
    b_.gen("}");
  }

  void meshVertex() {
    b_.gen(kShaderxMeshVertexHead);
    vertexOutputs();
    if (lit()) {
      // With surface channels, run() has already written the full ub5.
      if (!surface()) b_.gen(kShaderxSurfaceNormalBlock);
      b_.gen("out vec2 vorn_surface_local_position;");
    }
    if (u_.Vertex) bodyLines("fragment");
    b_.gen(kShaderxMeshMainHead);
    vertexUserStep();
    if (lit()) {
      b_.gen(
          "    vorn_surface_world = vorn_world;\n    vorn_surface_basis = vec4(vorn_model[0].xy, vorn_model[1].xy);\n"
          "    vorn_normal_region = vorn_surface_normal_uv;\n    vorn_normal_local_rect = "
          "vorn_surface_normal_local;");
      if (surface())
        b_.gen(
            "    vorn_emission_region = vorn_surface_emission_uv;\n    vorn_emission_local_rect = "
            "vorn_surface_emission_local;");
      b_.gen("    vorn_surface_local_position = vorn_i_pos.xy;");
    }
    b_.gen(kShaderxVertexOutputsEnd);
    b_.gen("}");
  }

  void fragmentStage() {
    if (coverage()) b_.gen("in vec2 vorn_coverage;");
    b_.gen("in vec2 vorn_uv;\nin vec4 vorn_color;\nin vec2 vorn_local;\nflat in vec4 vorn_region;\nflat in vec4 vorn_local_rect;");
    if (lit()) {
      b_.gen(
          "in vec3 vorn_surface_world;\nflat in vec4 vorn_surface_basis;\nflat in vec4 vorn_normal_region;\n"
          "flat in vec4 vorn_normal_local_rect;");
      if (surface()) b_.gen("flat in vec4 vorn_emission_region;\nflat in vec4 vorn_emission_local_rect;");
      if (u_.Domain == Domain::Mesh2D) b_.gen("#define VORN_MESH_SURFACE 1\nin vec2 vorn_surface_local_position;");
    }
    for (int i = 0; i < u_.Lanes; ++i) b_.gen(fmt::format("flat in uvec4 vorn_lane{};", i));
    instanceGlobals();
    b_.gen("out vec4 vorn_out;");
    bodyLines("vertex");
    b_.gen("void main() {");
    // The range is half open, so a pixel centre exactly on an edge shared by two abutting sprites
    // is kept by one (0.0) and dropped by the other (1.0). Sprites that do not snap pass a
    // constant 0.5 and lose nothing.
    if (coverage())
      b_.gen(
          "    if (vorn_coverage.x < 0.0 || vorn_coverage.y < 0.0 || vorn_coverage.x >= 1.0 || vorn_coverage.y >= "
          "1.0) discard;");
    instanceAssigns();
    b_.gen("    fragment();\n}");
  }

  const Unit& u_;
  bool fragment_;
  bool es_;
  uint32_t mask_;
  shaderxBuilder b_;
};

}  // namespace

// Uses a fresh generator per call and leaves the unit unchanged, so stages can be requested in any
// order.
shader::StageSource Unit::Stage(bool fragment, bool es, uint32_t mask) const {
  return shaderxGenerator(*this, fragment, es, mask).run();
}

}  // namespace vorn::render::shaderx
