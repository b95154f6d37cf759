// The shadow layer preview: one layer of a view's shadow mask array copied into a 2D
// colour texture the editor owns, white where the light reaches.
#include <string>

#include "vorn/render/internal.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render {

namespace errs = core::errs;

namespace {

// Makes the quad from gl_VertexID alone, so no vertex buffer is needed. IDs 0 to 3 give (0,0),
// (1,0), (0,1) and (1,1), the order a triangle strip expects, and p * 2 - 1 stretches them over
// the whole viewport.
constexpr const char* kPreviewVertex = R"(out vec2 vUV;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// options.x holds the layer index, which the array lookup takes as its third coordinate. The
// mask's red value is repeated in all three colour channels with alpha 1, giving an opaque grey
// image.
constexpr const char* kPreviewFragment = R"(uniform sampler2DArray tex0;
layout(std140) uniform ub0 { vec4 options; };
in vec2 vUV;
out vec4 color;
void main() {
    float visibility = texture(tex0, vec3(vUV, options.x)).r;
    color = vec4(visibility, visibility, visibility, 1.0);
}
)";

}  // namespace

// Builds the preview's GPU objects on first use. A non-null shadowPreview_ counts as fully built,
// so a failure part-way has to remove the whole state, and the next call then starts again.
errs::Error Renderer::prepareShadowPreview() {
  if (shadowPreview_ != nullptr) return {};
  shadowPreview_ = std::make_unique<shadowPreviewState>();
  shadowPreviewState& S = *shadowPreview_;
  // The version directive must come first in the source, so it is joined in front here. GLSL ES
  // has no default precision for sampler2DArray, which is why that variant declares one.
  const std::string prelude = caps_.ESSL ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision "
                                           "highp sampler2DArray;\n"
                                         : "#version 330 core\n";
  gpu::ShaderDesc sd;
  sd.Label = "lighting.shadow-preview";
  sd.Sources.push_back({gpu::StageVertex, prelude + kPreviewVertex});
  sd.Sources.push_back({gpu::StageFragment, prelude + kPreviewFragment});
  auto fail = [&](errs::Error e) {
    closeShadowPreview();
    return e;
  };
  auto sh = dev_.CreateShader(sd);
  if (!sh) return fail(errs::Plain("shadow preview shader: " + sh.error().Text(), sh.error()));
  S.shader = *sh;
  gpu::PipelineDesc pd;
  pd.Shader = S.shader;
  pd.Primitive = gpu::PrimitiveTriangleStrip;
  pd.Label = "lighting.shadow-preview";
  auto p = dev_.CreatePipeline(pd);
  if (!p) return fail(p.error());
  S.pipe = *p;
  auto buf = createUniform(16, "lighting.shadow-preview");
  if (!buf) return fail(buf.error());
  S.uniform = *buf;
  auto smp = dev_.CreateSampler({gpu::FilterLinear, gpu::FilterLinear, gpu::WrapClamp, gpu::WrapClamp, false});
  if (!smp) return fail(smp.error());
  S.sampler = *smp;
  return {};
}

// Also cleans up a half-built state, hence the Gen test on each handle. S refers into the object
// that reset() frees, so the reset comes last.
void Renderer::closeShadowPreview() {
  if (shadowPreview_ == nullptr) return;
  shadowPreviewState& S = *shadowPreview_;
  if (S.pipe.Gen != 0) dev_.DestroyPipeline(S.pipe);
  if (S.shader.Gen != 0) dev_.DestroyShader(S.shader);
  if (S.uniform.Gen != 0) dev_.DestroyBuffer(S.uniform);
  if (S.sampler.Gen != 0) dev_.DestroySampler(S.sampler);
  shadowPreview_.reset();
}

// Copies one mask layer into dst in a pass of its own. The request is checked in full before any
// GPU object is made or any pass begins, so a refused call leaves dst as it was.
errs::Error Renderer::PreviewShadowLayer(view::ID id, int64_t layer, gpu::Texture dst, int64_t width, int64_t height) {
  if (frame_ == nullptr) return errs::Plain("shadow preview requires an active render frame");
  if (vf_.pass_ != nullptr) return errs::Plain("shadow preview must run between completed views");
  if (contextLost()) return errs::Plain("shadow preview is unavailable while the graphics context is lost");
  const lightingState& L = *lightState_;
  auto it = L.views.find(id);
  // The lastFrame test refuses masks left over from an earlier frame, even though the view's entry
  // still exists.
  if (it == L.views.end() || it->second->lastFrame != L.frame || it->second->shadows.Gen == 0)
    return errs::Plain("this view has no prepared shadow masks");
  const lightingView& v = *it->second;
  if (layer < 0 || layer >= v.shadowLayers)
    return errs::Plain("shadow preview layer " + std::to_string(layer) + " is outside [0," +
                       std::to_string(v.shadowLayers) + ")");
  // The comparison with 16 comes first, so v.shadow is not indexed with a larger layer even if
  // shadowLayers allows it.
  if (layer >= 16 || !v.shadow[size_t(layer)].valid || !v.shadow[size_t(layer)].active)
    return errs::Plain("shadow preview layer " + std::to_string(layer) + " is not active in the current view");
  if (describer_ == nullptr) return errs::Plain("graphics device cannot validate a shadow preview target");
  auto info = describer_->TextureInfo(dst);
  if (width <= 0 || height <= 0 || !info || info->Dimension != gpu::Texture2D || info->Width != width ||
      info->Height != height || (info->Format != gpu::FormatRGBA8 && info->Format != gpu::FormatSRGBA8))
    return errs::Plain("shadow preview needs a valid RGBA8/SRGBA8 2D target matching " + std::to_string(width) + "x" +
                       std::to_string(height));
  // The array is looked up again on the device, because the handle stored in the view does not
  // prove that the texture still has this layer.
  auto src = describer_->TextureInfo(v.shadows);
  if (!src || src->Dimension != gpu::Texture2DArray || src->Layers <= layer)
    return errs::Plain("shadow preview source is no longer a valid array layer");
  // Filled in before validation, so the description that is checked is the very one the draw uses.
  gpu::PassDesc pd;
  pd.Target = dst;
  pd.ClearRect = {0, 0, float(width), float(height)};
  pd.Color = gpu::LoadClear;
  pd.Label = "lighting.shadow-preview";
  if (validator_ != nullptr) {
    if (auto st = validator_->ValidateRenderTarget(pd); !st)
      return errs::Plain("shadow preview target: " + st.error().Text(), st.error());
  }
  if (auto e = prepareShadowPreview()) return e;
  shadowPreviewState& S = *shadowPreview_;
  // Clears the uniform block before writing the layer as a float into its first slot: layer 3 is
  // sent as {3, 0, 0, 0}.
  S.data.fill(0);
  shader::put(S.data, 0, float(layer));
  dev_.UpdateBuffer(S.uniform, 0, S.data);
  gpu::Pass& p = frame_->BeginPass(pd);
  p.SetViewport({0, 0, float(width), float(height)});
  p.SetPipeline(S.pipe);
  p.SetUniformBuffer(0, S.uniform);
  p.SetTexture(0, v.shadows, S.sampler);
  p.Draw(0, 4);
  p.End();
  return {};
}

}  // namespace vorn::render
