// Built with em++ by src/vorn/gpu/gl33/web_test.cpp and opened in headless Chromium: the GL
// device on a real WebGL 2 context. Each step appends one line "step: result" to the page,
// and a last line with the context's error state; the test compares the lines.
#include <emscripten/em_asm.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/gpu/gl33/gl33.hpp"

namespace gpu = vorn::gpu;

namespace {

void line(const char* f, ...) {
  char b[1024];
  va_list a;
  va_start(a, f);
  std::vsnprintf(b, sizeof b, f, a);
  va_end(a);
  EM_ASM({
    var p = document.createElement("pre");
    p.className = "vorn";
    p.textContent = UTF8ToString($0);
    document.body.appendChild(p);
  }, b);
}

constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";
// A uniform block and a sampler, each bound by name.
constexpr const char* kFragment = R"(#version 300 es
precision highp float;
layout(std140) uniform ub0 { vec4 tint; };
uniform sampler2D tex0;
out vec4 color;
void main() { color = tint * texture(tex0, vec2(0.5)); }
)";

std::string rgba(const uint8_t* p) {
  char b[64];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
  return b;
}

}  // namespace

int main() {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.depth = a.stencil = true;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context("#canvas", &a);
  if (ctx <= 0 || emscripten_webgl_make_context_current(ctx) != EMSCRIPTEN_RESULT_SUCCESS) {
    line("context: none");
    return 0;
  }
  auto made = gpu::gl33::Device::New(gpu::gl33::LinkedProcAddress, true, nullptr);
  if (!made) {
    line("device: %s", made.error().Text().c_str());
    return 0;
  }
  gpu::gl33::Device& dev = **made;
  const gpu::Capabilities c = dev.Caps();
  line("device: essl=%d float-targets=%d srgb-backbuffer=%d gl=%u", c.ESSL, c.RGBA16FRenderable, c.SRGB, glGetError());

  // A quad tinted through a uniform block and a 1×1 texture, indexed, over the left half
  // of a cleared target; then, its indices written again inside the pass, over two more
  // columns.
  auto shader = dev.CreateShader({{{gpu::StageVertex, kVertex}, {gpu::StageFragment, kFragment}}, "web"});
  if (!shader) {
    line("shader: %s", shader.error().Text().c_str());
    return 0;
  }
  gpu::PipelineDesc pd;
  pd.Shader = *shader;
  pd.Layout.Attrs = {{0, 0, gpu::VertexFloat32x2, 0}};
  pd.Layout.Strides = {8, 0, 0, 0};
  pd.Primitive = gpu::PrimitiveTriangles;
  auto pipe = dev.CreatePipeline(pd);
  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const uint16_t idx[] = {0, 1, 2, 2, 1, 3};
  auto vb = dev.CreateBuffer({gpu::BufferVertex, 0, false, gpu::IndexUint16,
                              gpu::Bytes(reinterpret_cast<const uint8_t*>(quad), sizeof quad), "quad"});
  auto ib = dev.CreateBuffer({gpu::BufferIndex, 0, false, gpu::IndexUint16,
                              gpu::Bytes(reinterpret_cast<const uint8_t*>(idx), sizeof idx), "idx"});
  const float tint[4] = {1, 0.5f, 0, 1};
  auto ub = dev.CreateBuffer({gpu::BufferUniform, 16, true, gpu::IndexUint16,
                              gpu::Bytes(reinterpret_cast<const uint8_t*>(tint), sizeof tint), "tint"});
  const std::vector<uint8_t> white = {255, 255, 255, 255};
  gpu::TextureDesc td;
  td.Width = td.Height = 1;
  td.Data = gpu::Bytes(white);
  auto tex = dev.CreateTexture(td);
  auto smp = dev.CreateSampler({});
  gpu::TextureDesc rt;
  rt.Width = rt.Height = 8;
  auto target = dev.CreateTexture(rt);
  rt.Format = gpu::FormatDepth;
  auto depth = dev.CreateTexture(rt);
  if (!pipe || !vb || !ib || !ub || !tex || !smp || !target || !depth) {
    line("resources: failed");
    return 0;
  }
  gpu::Frame& f = dev.BeginFrame(8, 8);
  gpu::PassDesc pass;
  pass.Target = *target;
  pass.DepthTarget = *depth;
  pass.Color = pass.Depth = gpu::LoadClear;
  pass.ClearColor = {0, 0, 1, 1};
  gpu::Pass& p = f.BeginPass(pass);
  p.SetPipeline(*pipe);
  p.SetVertexBuffer(0, *vb);
  p.SetIndexBuffer(*ib);
  p.SetUniformBuffer(0, *ub);
  p.SetTexture(0, *tex, *smp);
  p.SetViewport({0, 0, 4, 8});
  p.DrawIndexed(6, 0);
  dev.UpdateBuffer(*ib, 0, gpu::Bytes(reinterpret_cast<const uint8_t*>(idx), sizeof idx));
  p.SetViewport({4, 0, 2, 8});
  p.DrawIndexed(6, 0);
  const uint32_t drawError = glGetError();
  p.End();
  dev.EndFrame();
  std::vector<uint8_t> px(8 * 8 * 4);
  auto read = dev.ReadPixels(*target, 0, 0, 8, 8, px);
  line("draw: gl=%u %s left=%s middle=%s right=%s", drawError, read ? "read" : read.error().Text().c_str(),
       rgba(&px[0]).c_str(), rgba(&px[5 * 4]).c_str(), rgba(&px[7 * 4]).c_str());

  // One-channel texels read back as RGBA; a depth texture as a pass's only target.
  const std::vector<uint8_t> grey = {10, 20, 30, 40};
  gpu::TextureDesc r8;
  r8.Width = r8.Height = 2;
  r8.Format = gpu::FormatR8;
  r8.Data = gpu::Bytes(grey);
  auto red = dev.CreateTexture(r8);
  std::vector<uint8_t> rpx(16);
  std::string rr = red ? "read" : red.error().Text();
  if (red) {
    if (auto r = dev.ReadPixels(*red, 0, 0, 2, 2, rpx); !r) rr = r.error().Text();
  }
  gpu::PassDesc shadow;
  shadow.Target = *depth;
  shadow.Depth = gpu::LoadClear;
  auto sv = dev.ValidateRenderTarget(shadow);
  line("r8: %s %s %s depth-only=%s", rr.c_str(), rgba(&rpx[0]).c_str(),
       rgba(&rpx[12]).c_str(), sv ? "valid" : sv.error().Text().c_str());

  // A half-float target cleared above one, read back as floats.
  if (c.RGBA16FRenderable) {
    gpu::TextureDesc hd;
    hd.Width = hd.Height = 2;
    hd.Format = gpu::FormatRGBA16F;
    auto half = dev.CreateTexture(hd);
    gpu::PassDesc hp;
    hp.Target = half.value_or(gpu::Texture{});
    hp.Color = gpu::LoadClear;
    hp.ClearColor = {2, 0.5f, 0.25f, 1};
    dev.BeginFrame(2, 2).BeginPass(hp).End();
    dev.EndFrame();
    std::vector<float> fl(16);
    auto r = dev.ReadTexturePixelsFloat(hp.Target, {}, 0, 0, 2, 2, fl);
    line("float: %s %.2f,%.2f,%.2f,%.2f", r ? "read" : r.error().Text().c_str(), fl[0], fl[1], fl[2], fl[3]);
  }

  // A layer of a texture array as the target; an sRGB texture with its mipmaps.
  gpu::TextureDesc ad;
  ad.Width = ad.Height = 2;
  ad.Dimension = gpu::Texture2DArray;
  ad.Layers = 2;
  auto arr = dev.CreateTexture(ad);
  gpu::PassDesc lp;
  lp.Target = arr.value_or(gpu::Texture{});
  lp.TargetSubresource = {1, 0};
  lp.Color = gpu::LoadClear;
  lp.ClearColor = {0, 1, 0, 1};
  dev.BeginFrame(2, 2).BeginPass(lp).End();
  dev.EndFrame();
  std::vector<uint8_t> lpx(4);
  auto lr = dev.ReadTexturePixels(lp.Target, {1, 0}, 0, 0, 1, 1, lpx);
  gpu::TextureDesc sd;
  sd.Width = sd.Height = 4;
  sd.Format = gpu::FormatSRGBA8;
  sd.Mips = true;
  auto srgb = dev.CreateTexture(sd);
  line("layers: %s %s srgb=%s", lr ? "read" : lr.error().Text().c_str(), rgba(lpx.data()).c_str(),
       srgb ? "made" : srgb.error().Text().c_str());

  // The canvas itself, read back before the frame is handed to the browser: a linear
  // value shows sRGB-encoded, as on a desktop window (linear 0.2158605 is 128/255).
  gpu::PassDesc bp;
  bp.Color = gpu::LoadClear;
  bp.ClearColor = {1, 0.2158605f, 0, 1};
  dev.BeginFrame(8, 8).BeginPass(bp).End();
  dev.EndFrame();
  std::vector<uint8_t> bb(8 * 8 * 4);
  auto br = dev.ReadBackbuffer(8, 8, bb);
  line("backbuffer: %s %s", br ? "read" : br.error().Text().c_str(), rgba(bb.data()).c_str());

  dev.Close();
  line("end: gl=%u", glGetError());
  return 0;
}
