/*
 * Checks the GL 3.3 device by driving it through real contexts: tests clear or draw into textures
 * and the window, read the pixels back and compare exact bytes, or compare error texts and log
 * lines. The fixture makes a fresh device in debug mode for a test and collects what it logs in
 * two lists, one of level-and-message lines that tests count, the other of API errors the driver
 * reported. TearDown turns that second list into failures, so a test whose own checks pass still
 * fails when GL refused a call. Read-backs come after EndFrame, because the device refuses them
 * inside a frame.
 */
#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/log/log.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"

namespace gpu = vorn::gpu;
namespace gl33 = vorn::gpu::gl33;
namespace vlog = vorn::core::log;
using gl33::testing::GLContext;
using Kind = GLContext::Kind;

namespace {

// The test shaders without their version line, which each context's dialect adds.
constexpr const char* kVertex = R"(
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 color;
out vec4 vColor;
void main() { vColor = color; gl_Position = vec4(pos, 0.0, 1.0); }
)";

// Passes the vertex colour through unchanged, so the bytes 0 and 255 in a vertex buffer come back
// exactly from an RGBA8 target and tests can compare without a tolerance.
constexpr const char* kFragment = R"(
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
)";

// Blocks and samplers carry their slot number in the name: asking the device for block 3 finds
// ub3, while block 5, which is not declared here, gives an empty answer.
constexpr const char* kSlotsFragment = R"(
layout(std140) uniform ub0 { vec4 tint; };
layout(std140) uniform ub3 { mat4 m; vec3 v; };
uniform sampler2D tex0;
uniform sampler2D tex2[2];
out vec4 outColor;
void main() { outColor = tint * texture(tex0, vec2(0.5)) + m[0] * v.x + texture(tex2[1], vec2(0.5)); }
)";

// Full-target quad corners in clip space as a triangle strip.
const std::vector<float> kQuad = {-1, -1, 1, -1, -1, 1, 1, 1};

// Four bytes in read-back order with no padding, which lets read() copy packed pixels straight
// over an array of these.
struct rgba {
  uint8_t r, g, b, a;
  friend bool operator==(const rgba&, const rgba&) = default;
};

// gtest prints mismatched pixels through this. The casts are needed because a uint8_t streams as a
// character, not as a number.
std::ostream& operator<<(std::ostream& o, rgba c) {
  return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// Every case runs on a desktop 3.3 core context and on an ES 3.0 one.
class GL33 : public ::testing::TestWithParam<Kind> {
 protected:
  bool es() const { return GetParam() == Kind::ES; }
  // A stage's text in the dialect of the context.
  std::string glsl(const char* body) const {
    // The version must be the first line of a GLSL source, so it is put before the body. ES
    // fragment shaders have no default precision for float, hence the precision lines in that
    // dialect.
    return std::string(es() ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n") +
           body;
  }

  // Skipping here leaves dev null, and gtest still runs TearDown after a skip, which is why
  // TearDown tests the pointer.
  void SetUp() override {
    if (!GLContext::Get(GetParam())) GTEST_SKIP() << GLContext::Reason(GetParam());
    auto sink = std::make_shared<vlog::FuncSink>([this](const vlog::Record& r) {
      std::lock_guard lk(mu);
      logs.push_back(std::string(vlog::String(r.Level)) + " " + std::string(r.Msg));
      // The driver's own reports of calls it refused: a call or enum outside the
      // context's dialect shows here.
      bool error = false, api = false;
      // Type and source are separate fields of a record and may come in either order, so both
      // flags are gathered over the whole loop before the record counts as a driver error.
      for (const auto& f : r.Fields) {
        std::string v;
        f.Val.AppendPlain(v);
        error = error || (f.Key == "type" && v == "error");
        api = api || (f.Key == "source" && v == "api");
      }
      if (error && api) driverErrors.push_back(std::string(r.Msg));
    });
    logger = vlog::New({sink});
    // Tests count DEBUG lines too, such as the one saying that debug output is enabled, so the
    // level must let them through.
    logger->SetLevel(vlog::Level::DEBUG);
    // The second argument turns debug mode on. Without it the driver's messages are not forwarded
    // and driverErrors would stay empty whatever GL refused.
    auto d = gl33::Device::New(GLContext::Proc, true, logger);
    ASSERT_TRUE(d) << d.error().Text();
    dev = std::move(*d);
  }
  // The device closes before the list is read, so errors raised while it frees its objects count
  // as well. The lock comes after Close because the sink takes the same non-recursive mutex, and a
  // message logged during Close would otherwise deadlock.
  void TearDown() override {
    if (dev) dev->Close();
    std::lock_guard lk(mu);
    for (const std::string& e : driverErrors) ADD_FAILURE() << "GL error reported by the driver: " << e;
  }

  // Matches the whole line, "LEVEL message". Fields are not part of the stored line, so the count
  // covers records that differ only in their fields.
  int countLogs(const std::string& line) {
    std::lock_guard lk(mu);
    int n = 0;
    for (const auto& l : logs) n += l == line;
    return n;
  }

  // Asks GL itself rather than the device, to prove that a state change really arrived. The array
  // has four slots because viewport and scissor box queries write four values; i must be 0 to 3.
  GLint glInt4(GLenum name, int i) {
    auto get = reinterpret_cast<PFNGLGETINTEGERVPROC>(GLContext::Proc("glGetIntegerv"));
    GLint v[4] = {};
    get(name, v);
    return v[i];
  }

  // On failure this records the error and returns a zero handle, so the test continues to its next
  // check. The same holds for the buffer, shader and pipeline helpers below.
  gpu::Texture target(int64_t w, int64_t h, gpu::TextureFormat f = gpu::FormatRGBA8) {
    gpu::TextureDesc d;
    d.Width = w;
    d.Height = h;
    d.Format = f;
    d.Label = "target";
    auto t = dev->CreateTexture(d);
    EXPECT_TRUE(t) << t.error().Text();
    return t.value_or(gpu::Texture{});
  }

  // The size is passed as 0, which makes the buffer as large as its data; 0 without data is an
  // error. n counts bytes, so callers multiply a number of floats by 4.
  gpu::Buffer buffer(gpu::BufferUsage u, const void* data, size_t n, gpu::IndexFormat f = gpu::IndexUint16) {
    auto b = dev->CreateBuffer({u, 0, false, f, gpu::Bytes(static_cast<const uint8_t*>(data), n), "b"});
    EXPECT_TRUE(b) << b.error().Text();
    return b.value_or(gpu::Buffer{});
  }

  gpu::Shader shader(const char* fragment = kFragment) {
    auto s = dev->CreateShader({{{gpu::StageVertex, glsl(kVertex)}, {gpu::StageFragment, glsl(fragment)}}, "test shader"});
    EXPECT_TRUE(s) << s.error().Text();
    return s.value_or(gpu::Shader{});
  }

  // Positions from slot 0 (two floats), colours per instance from slot 1 (four bytes).
  gpu::Pipeline pipeline(gpu::Primitive prim, bool perInstanceColor = true) {
    gpu::PipelineDesc pd;
    pd.Shader = shader();
    pd.Layout.Attrs = {{0, 0, gpu::VertexFloat32x2, 0}, {1, 1, gpu::VertexUNorm8x4, 0}};
    // Bytes from one element to the next in each slot: two floats are 8, four normalised bytes are
    // 4. Slots 2 and 3 are unused.
    pd.Layout.Strides = {8, 4, 0, 0};
    pd.Layout.PerInstance = {false, perInstanceColor, false, false};
    pd.Primitive = prim;
    pd.Label = "test pipeline";
    auto p = dev->CreatePipeline(pd);
    EXPECT_TRUE(p) << p.error().Text();
    return p.value_or(gpu::Pipeline{});
  }

  std::vector<rgba> read(gpu::Texture t, int64_t w, int64_t h) {
    std::vector<uint8_t> px(size_t(w * h * 4));
    auto s = dev->ReadPixels(t, 0, 0, w, h, px);
    EXPECT_TRUE(s) << s.error().Text();
    std::vector<rgba> out(size_t(w * h));
    std::memcpy(out.data(), px.data(), px.size());
    return out;
  }

  // Members are destroyed in reverse order, so dev goes first while the logger, both lists and the
  // mutex that the log sink writes through still exist. Keep dev last.
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::string> driverErrors;
  std::shared_ptr<vlog::Logger> logger;
  std::unique_ptr<gl33::Device> dev;
};

// The generator names each instance after its context, so a failing test shows which dialect it
// ran in.
INSTANTIATE_TEST_SUITE_P(Contexts, GL33, ::testing::Values(Kind::Desktop, Kind::ES),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(GLContext::Name(i.param)); });

}  // namespace

TEST_P(GL33, CreationAndCapabilities) {
  const gpu::Capabilities c = dev->Caps();
  EXPECT_FALSE(c.Renderer.empty());
  // One unit fewer than the 16 the context has at least, since unit 15 is kept for uploads and
  // passes may bind 0 to 14 only.
  EXPECT_LE(c.MaxTextureUnits, 15);
  EXPECT_GE(c.MaxFragmentTextureUnits, 16);
  EXPECT_TRUE(c.TimerQueries && c.TextureArrays && c.Instancing && c.OriginBottomLeft);
  EXPECT_EQ(c.ESSL, es());
  EXPECT_FALSE(c.ClipZeroToOne);
  EXPECT_TRUE(c.RGBA16FRenderable);  // Mesa renders half floats with blending
  EXPECT_TRUE(c.DebugOutput);        // the context is 4.x, or ES 3.2
  EXPECT_TRUE(c.Missing.empty()) << c.Missing.front();
  EXPECT_EQ(countLogs("DEBUG KHR_debug output enabled"), 1);
  EXPECT_EQ(c.Version.starts_with("OpenGL ES"), es()) << c.Version;

  EXPECT_EQ(gl33::GLErrorName(GL_OUT_OF_MEMORY), "OUT_OF_MEMORY");
  EXPECT_EQ(gl33::GLErrorName(GL_INVALID_FRAMEBUFFER_OPERATION), "INVALID_FRAMEBUFFER_OPERATION");
  // A code without a name is printed in hexadecimal without leading zeros: 0x0507 becomes "0x507".
  // Zero, which is no error, takes the same path.
  EXPECT_EQ(gl33::GLErrorName(0x0507), "0x507");
  EXPECT_EQ(gl33::GLErrorName(0), "0x0");
}

// A required entry point missing fails creation, naming it; each context asks for its own
// set only.
TEST_P(GL33, CreationNeedsTheEntryPointsOfItsOwnDialect) {
  // Read by the lambda at call time, so setting it before each New changes which entry point the
  // loader denies.
  static const char* hidden = nullptr;
  auto without = [](const char* name) -> void* {
    return std::strcmp(name, hidden) == 0 ? nullptr : GLContext::Proc(name);
  };
  const std::string set = es() ? "load OpenGL ES 3.0 functions" : "load OpenGL 3.3 core functions";
  struct tc {
    const char* name;
    bool desktopNeeds, esNeeds;
  };
  // Each row says whether desktop and ES need the entry point. The two clear-depth calls mirror
  // each other, one per dialect, and the debug callback is optional on both, so creation must
  // succeed without it.
  for (const tc& t : {tc{"glAttachShader", true, true}, tc{"glClearDepth", true, false},
                      tc{"glGetQueryObjectui64v", true, false}, tc{"glClearDepthf", false, true},
                      tc{"glDebugMessageCallback", false, false}}) {
    hidden = t.name;
    auto d = gl33::Device::New(without, false, nullptr);
    if (es() ? t.esNeeds : t.desktopNeeds) {
      ASSERT_FALSE(d) << t.name;
      EXPECT_EQ(d.error().Text(), "gpu.init: " + set + ": missing entry point " + t.name);
    } else {
      ASSERT_TRUE(d) << t.name << ": " << d.error().Text();
      (*d)->Close();
    }
  }
  if (!es()) return;
  // An ES 2 context (a browser's WebGL 1) has the entry points but not the dialect.
  static PFNGLGETSTRINGPROC realString = nullptr;
  // Static because the replacement below has to become a plain function pointer, and a lambda that
  // captures cannot.
  realString = reinterpret_cast<PFNGLGETSTRINGPROC>(GLContext::Proc("glGetString"));
  auto es2 = [](const char* name) -> void* {
    if (std::strcmp(name, "glGetString") != 0) return GLContext::Proc(name);
    return reinterpret_cast<void*>(+[](GLenum n) -> const GLubyte* {
      // Only the version query is answered falsely; other strings still come from the context. The
      // device must therefore reject the context by its version, since no entry point is missing.
      static const GLubyte kVersion[] = "OpenGL ES 2.0 (WebGL 1.0)";
      return n == GL_VERSION ? kVersion : realString(n);
    });
  };
  EXPECT_EQ(gl33::Device::New(es2, false, nullptr).error().Text(),
            "gpu.init: OpenGL ES 3.0 (WebGL 2) is required version=OpenGL ES 2.0 (WebGL 1.0)");
}

// What an ES context offers only as extensions is looked for by name: without them the
// capabilities say so, list it, and the features refuse up front.
TEST_P(GL33, AnESContextWithoutExtensionsReportsWhatIsMissing) {
  if (!es()) GTEST_SKIP() << "desktop 3.3 has these in its core";
  static PFNGLGETSTRINGIPROC realStringi = nullptr;
  realStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(GLContext::Proc("glGetStringi"));
  // The extension list of the context with its float-target, timer and debug entries
  // answered as an unrelated one, the way a plain WebGL 2 context lists none of them.
  static const GLubyte kOther[] = "GL_OES_unrelated";
  auto bare = [](const char* name) -> void* {
    if (std::strcmp(name, "glGetStringi") == 0) {
      return reinterpret_cast<void*>(+[](GLenum n, GLuint i) -> const GLubyte* {
        const GLubyte* e = realStringi(n, i);
        if (!e) return e;
        const std::string ext(reinterpret_cast<const char*>(e));
        // The substring matches cover a family of names at once, for instance both the float and
        // the half-float color_buffer extensions.
        const bool hide = ext.find("color_buffer") != std::string::npos || ext.find("timer_query") != std::string::npos ||
                          ext == "GL_KHR_debug";
        // A hidden entry is replaced, not dropped: the extension count still comes from the real
        // context, so each index below it must keep giving a string.
        return hide ? kOther : e;
      });
    }
    if (std::strcmp(name, "glDebugMessageCallback") == 0) return nullptr;
    return GLContext::Proc(name);
  };
  auto d = gl33::Device::New(bare, true, logger);
  ASSERT_TRUE(d) << d.error().Text();
  gl33::Device& bareDev = **d;
  const gpu::Capabilities c = bareDev.Caps();
  EXPECT_FALSE(c.RGBA16FRenderable || c.TimerQueries || c.DebugOutput);
  // Vectors compare in order, so this fixes the order of the list as well as its contents.
  EXPECT_EQ(c.Missing, (std::vector<std::string>{"timer queries (EXT_disjoint_timer_query)", "debug output (KHR_debug)",
                                                 "RGBA16F render targets (EXT_color_buffer_float)"}));
  // The fixture's own device logs to the same logger. A count of exactly 1 shows that only the
  // bare device reported missing features.
  EXPECT_EQ(countLogs("INFO the GL context lacks features; they are reported unavailable"), 1);
  EXPECT_EQ(bareDev.CreateQuery().error().Text(), "gpu.resource: timer queries are not supported");
  gpu::TextureDesc hd;
  hd.Width = hd.Height = 2;
  hd.Format = gpu::FormatRGBA16F;
  auto half = bareDev.CreateTexture(hd);  // sampled half floats need no extension
  ASSERT_TRUE(half) << half.error().Text();
  gpu::PassDesc pd;
  pd.Target = *half;
  EXPECT_EQ(bareDev.ValidateRenderTarget(pd).error().Msg(), "RGBA16F color target is unavailable on this device");
  bareDev.Close();
}

// The basic path: clear a texture to blue, draw a red quad through a viewport over its left half,
// then find the edge between the two colours.
TEST_P(GL33, DrawsIntoTexturesAndReadsBack) {
  const gpu::Texture t = target(8, 8);
  const gpu::Pipeline p = pipeline(gpu::PrimitiveTriangleStrip);
  const gpu::Buffer quad = buffer(gpu::BufferVertex, kQuad.data(), kQuad.size() * 4);
  const uint8_t red[4] = {255, 0, 0, 255};
  const gpu::Buffer color = buffer(gpu::BufferVertex, red, 4);

  gpu::Frame& f = dev->BeginFrame(64, 48);
  gpu::PassDesc pd;
  pd.Target = t;
  pd.Color = gpu::LoadClear;
  pd.ClearColor = {0, 0, 1, 1};
  gpu::Pass& pass = f.BeginPass(pd);
  pass.SetPipeline(p);
  pass.SetVertexBuffer(0, quad);
  pass.SetVertexBuffer(1, color);
  // The quad fills clip space, so the viewport alone decides which pixels it covers. The clear has
  // already filled the whole target and is not limited by it.
  pass.SetViewport({0, 0, 4, 8});  // the left half: columns 0..3
  pass.DrawInstanced(4, 1);
  pass.End();
  // The 4 and the 2 are vertices and triangles: a strip of n vertices makes n - 2 triangles.
  EXPECT_EQ(f.Stats(), (gpu::FrameStats{1, 4, 2, 0, 1}));
  dev->EndFrame();

  const std::vector<rgba> px = read(t, 8, 8);
  // Pixels are stored row by row, 8 to a row: index 3 is the last column inside the viewport, 4
  // the first outside it, and 63 the last pixel of the last row.
  EXPECT_EQ(px[0], (rgba{255, 0, 0, 255}));
  EXPECT_EQ(px[3], (rgba{255, 0, 0, 255}));
  EXPECT_EQ(px[4], (rgba{0, 0, 255, 255}));
  EXPECT_EQ(px[63], (rgba{0, 0, 255, 255}));
}

TEST_P(GL33, InstancedColoursAndIndexedDraws) {
  const gpu::Texture t = target(4, 1);
  const gpu::Pipeline p = pipeline(gpu::PrimitiveTriangles);
  // Four one-pixel-wide columns as two triangles each; instance i draws column i.
  std::vector<float> tris;
  // The target is 4 pixels wide and clip space 2 units, so a column is 0.5 units. Column i takes
  // vertices 6i to 6i + 5: column 2 spans x from 0 to 0.5 and has vertices 12 to 17, the ones the
  // index buffer names.
  for (int i = 0; i < 4; i++) {
    const float x0 = -1 + 0.5f * float(i), x1 = x0 + 0.5f;
    for (float v : {x0, -1.f, x1, -1.f, x0, 1.f, x1, -1.f, x1, 1.f, x0, 1.f}) tris.push_back(v);
  }
  const gpu::Buffer verts = buffer(gpu::BufferVertex, tris.data(), tris.size() * 4);
  const uint8_t colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const gpu::Buffer inst = buffer(gpu::BufferVertex, colors, sizeof colors);
  // Index buffer: 3 unused indices, then the six of column 2 (bytes from offset 6).
  const uint16_t idx[9] = {0, 0, 0, 12, 13, 14, 15, 16, 17};
  const gpu::Buffer ib = buffer(gpu::BufferIndex, idx, sizeof idx);

  gpu::Frame& f = dev->BeginFrame(64, 48);
  gpu::PassDesc pd;
  pd.Target = t;
  pd.Color = gpu::LoadClear;
  gpu::Pass& pass = f.BeginPass(pd);
  pass.SetPipeline(p);
  pass.SetVertexBuffer(0, verts);
  pass.SetVertexBufferAt(1, inst, 4);  // starts at green
  pass.SetIndexBuffer(verts);          // not an index buffer: nothing bound
  pass.DrawIndexed(6, 3);
  // The indexed draw was dropped because no index buffer was bound, and a dropped draw must not be
  // counted either.
  EXPECT_EQ(f.Stats().DrawCalls, 0u);
  pass.SetIndexBuffer(ib);
  // The second argument counts indices, not bytes: 3 indices of 2 bytes each start reading at byte
  // 6, where vertex 12 stands.
  pass.DrawIndexed(6, 3);
  pass.End();
  dev->EndFrame();
  // Only column 2 is drawn, in green, because the colour buffer was bound 4 bytes in, past red.
  // The rest shows the default clear colour, which is zero in all four channels.
  EXPECT_EQ(read(t, 4, 1), (std::vector<rgba>{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 0, 0}}));

  gpu::Pass& again = dev->BeginFrame(64, 48).BeginPass(pd);
  again.SetPipeline(p);
  again.SetVertexBuffer(0, verts);
  again.SetVertexBuffer(1, inst);
  again.DrawInstanced(6, 4);  // the six vertices of column 0, four times
  again.End();
  dev->EndFrame();
  // Instances all cover column 0 (the last one, white, on top); per-instance colours
  // advance once per instance.
  EXPECT_EQ(read(t, 4, 1)[0], (rgba{255, 255, 255, 255}));
}

// The device takes window rectangles from the top left, while GL counts from the bottom, so window
// passes flip y and texture passes leave it alone. Rounding of fractional rectangles and clears
// limited to a rectangle are checked here too.
TEST_P(GL33, BackbufferViewportsFlipAndTextureOnesDoNot) {
  const gpu::Texture t = target(128, 128);
  dev->BeginFrame(64, 720);
  gpu::Pass& bb = dev->BeginFrame(64, 720).BeginPass({});
  bb.SetViewport({10, 20, 100, 50});
  // Frame height less top less viewport height: 720 - 20 - 50 = 650.
  EXPECT_EQ(glInt4(GL_VIEWPORT, 1), 650);
  bb.End();
  gpu::PassDesc pd;
  pd.Target = t;
  gpu::Pass& tp = dev->BeginFrame(64, 720).BeginPass(pd);
  tp.SetViewport({10, 20, 100, 50});
  EXPECT_EQ(glInt4(GL_VIEWPORT, 1), 20);
  tp.SetViewport({0.9f, 0.9f, 99.9f, 99.9f});
  // A viewport size is cut down to whole pixels, 99.9 to 99, unlike the scissor below.
  EXPECT_EQ(glInt4(GL_VIEWPORT, 2), 99);
  tp.SetScissor({0.5f, 0.5f, 10, 10}, true);
  // The scissor grows outward so that no partly covered pixel is lost: the near edge 0.5 goes down
  // to 0 and the far edge 0.5 + 10 = 10.5 up to 11, which gives a size of 11.
  EXPECT_EQ(glInt4(GL_SCISSOR_BOX, 0), 0);
  EXPECT_EQ(glInt4(GL_SCISSOR_BOX, 2), 11);
  EXPECT_EQ(glInt4(GL_SCISSOR_BOX, 3), 11);
  tp.End();
  dev->EndFrame();

  // A clear limited to the top-left corner of the backbuffer, read back bottom-up.
  gpu::PassDesc clear;
  clear.Color = gpu::LoadClear;
  clear.ClearColor = {0, 1, 0, 1};
  // This frame clears everything to green, as the clear rectangle is still at its default. The
  // next one clears only the corner to red, so the green found outside it is what this frame left
  // behind.
  gpu::Pass& first = dev->BeginFrame(GLContext::kWidth, GLContext::kHeight).BeginPass(clear);
  first.End();
  clear.ClearColor = {1, 0, 0, 1};
  clear.ClearRect = {0, 0, 8, 8};
  dev->BeginFrame(GLContext::kWidth, GLContext::kHeight).BeginPass(clear).End();
  dev->EndFrame();
  std::vector<uint8_t> px(GLContext::kWidth * GLContext::kHeight * 4);
  ASSERT_TRUE(dev->ReadBackbuffer(GLContext::kWidth, GLContext::kHeight, px));
  auto at = [&](int x, int yFromTop) {
    // The read-back starts with the bottom row, so a row counted from the top is turned round: row
    // 0 from the top is row kHeight - 1 in the buffer.
    const size_t i = size_t(((GLContext::kHeight - 1 - yFromTop) * GLContext::kWidth + x) * 4);
    return rgba{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  EXPECT_EQ(at(0, 0), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(7, 7), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(8, 8), (rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(0, GLContext::kHeight - 1), (rgba{0, 255, 0, 255}));
  EXPECT_EQ(dev->ReadBackbuffer(0, 1, px).error().Text(), "gpu.resource: read backbuffer: bad size w=0 h=1");
}

// The renderer writes linear colour and counts on the window to encode it. An ES window
// (WebGL 2's canvas, the test's linear pbuffer) cannot, so the device draws the window
// into an sRGB stand-in and copies it there: the capability says so, and a linear mid
// value reads back encoded, in every frame and after the window's size changed. The
// desktop context's pbuffer is linear too, and says so (an SDL window asks for sRGB).
TEST_P(GL33, TheWindowEncodesSRGBWhereTheCapabilitySaysSo) {
  if (es()) EXPECT_TRUE(dev->Caps().SRGB) << "an ES window always encodes";
  // Without encoding the same value is stored as 0.2158605 * 255, which is about 55, so the two
  // outcomes are far apart.
  const uint8_t want = dev->Caps().SRGB ? 128 : 55;  // linear 0.2158605 is sRGB 128/255
  for (int64_t w : {int64_t(GLContext::kWidth), int64_t(GLContext::kWidth / 2)}) {
    SCOPED_TRACE(w);
    for (int frame = 0; frame < 2; ++frame) {
      gpu::PassDesc clear;
      clear.Color = gpu::LoadClear;
      clear.ClearColor = {0.2158605f, 1, 0, 1};
      dev->BeginFrame(w, GLContext::kHeight).BeginPass(clear).End();
      dev->EndFrame();
      std::vector<uint8_t> px(size_t(w) * GLContext::kHeight * 4);
      ASSERT_TRUE(dev->ReadBackbuffer(w, GLContext::kHeight, px));
      // The first and the last pixel lie in opposite corners, so a copy that covers only part of
      // the window shows. Red alone tells whether encoding happened: 0 and 1 encode to themselves,
      // and alpha is not encoded.
      for (size_t at : {size_t(0), px.size() - 4})
        EXPECT_EQ((rgba{px[at], px[at + 1], px[at + 2], px[at + 3]}), (rgba{want, 255, 0, 255})) << "frame " << frame;
    }
  }
}

// Covers both ways a shader can fail, at compile and at link, with the error texts callers see,
// then the uniform block lookup and the warnings for names that carry no usable slot.
TEST_P(GL33, ShadersCompileLinkAndBindSlotsByName) {
  auto bad = dev->CreateShader({{{gpu::StageVertex, glsl(kVertex)}, {gpu::StageFragment, glsl("nope")}}, "broken"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Code(), "gpu.shader.compile");
  const std::string text = bad.error().Text();
  EXPECT_NE(text.find("stage=fragment"), std::string::npos) << text;
  EXPECT_NE(text.find("label=broken"), std::string::npos) << text;
  EXPECT_NE(text.find("log=0:"), std::string::npos) << text;  // the driver's log, trimmed
  EXPECT_NE(text.back(), '\n') << text;

  // Each stage compiles, but a program without a vertex main does not link.
  auto unlinked =
      dev->CreateShader({{{gpu::StageVertex, glsl("void helper() {}\n")}, {gpu::StageFragment, glsl(kFragment)}}, "no main"});
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error().Code(), "gpu.shader.link");
  EXPECT_NE(unlinked.error().Text().find("shader link failed label=no main log="), std::string::npos)
      << unlinked.error().Text();
  EXPECT_EQ(dev->CreateShader({{}, "empty"}).error().Text(), "gpu.shader.link: shader has no stages label=empty");

  const gpu::Shader s = shader(kSlotsFragment);
  auto layout = dev->UniformBlockLayout(s, 3);
  // Two levels to test: the result says whether the shader handle was valid, the optional inside
  // it whether that shader has the block.
  ASSERT_TRUE(layout && *layout);
  // In std140 the mat4 is four columns of 16 bytes, so v starts at 64 and ends at 76. The block is
  // rounded up to a multiple of 16, which gives 80.
  EXPECT_EQ((*layout)->Size, 80);
  ASSERT_EQ((*layout)->Members.size(), 2u);
  EXPECT_EQ((*layout)->Members[0].Name, "m");
  EXPECT_EQ((*layout)->Members[0].Type, "mat4");
  EXPECT_EQ((*layout)->Members[1].Type, "vec3");
  EXPECT_EQ((*layout)->Members[1].Offset, 64);
  auto none = dev->UniformBlockLayout(s, 5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  dev->DestroyShader(s);
  EXPECT_EQ(dev->UniformBlockLayout(s, 3).error().Text(), "gpu.handle.invalid: uniform layout: invalid shader");

  constexpr const char* kBadNames = R"(
layout(std140) uniform Camera { vec4 c; };
uniform sampler2D tex15;
out vec4 outColor;
void main() { outColor = c + texture(tex15, vec2(0.0)); }
)";
  // Odd names only warn, and creation succeeds. tex15 counts as one because unit 15 belongs to
  // uploads and is outside the units a pass binds.
  EXPECT_TRUE(dev->CreateShader({{{gpu::StageVertex, glsl(kVertex)}, {gpu::StageFragment, glsl(kBadNames)}}, "names"}));
  EXPECT_EQ(countLogs("WARN uniform block does not follow ubN naming"), 1);
  EXPECT_EQ(countLogs("WARN sampler uniform does not follow texN naming"), 1);
}

// Follows the rules of texture contents: a plain update rebuilds the mip chain, a region update
// changes its own level only, and each format has one kind of read-back that accepts it.
TEST_P(GL33, TexturesUpdatesAndReadBackRules) {
  gpu::TextureDesc d;
  d.Width = 4;
  d.Height = 4;
  d.Mips = true;
  auto mipped = dev->CreateTexture(d);
  ASSERT_TRUE(mipped);
  std::vector<uint8_t> green(4 * 4 * 4);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  dev->UpdateTexture(*mipped, 0, 0, 4, 4, green);
  std::vector<uint8_t> px(4);
  // The subresource is layer 0, mip 2. A 4x4 texture has levels of 4, 2 and 1 pixels a side, so
  // level 2 is a single pixel.
  ASSERT_TRUE(dev->ReadTexturePixels(*mipped, {0, 2}, 0, 0, 1, 1, px));
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 255, 0, 255}));  // the chain followed level 0
  const std::vector<uint8_t> blue = {0, 0, 255, 255};
  ASSERT_TRUE(dev->UpdateTextureRegion(*mipped, {{0, 2}, 0, 0, 1, 1, blue}));
  ASSERT_TRUE(dev->ReadTexturePixels(*mipped, {0, 0}, 0, 0, 1, 1, px));
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 255, 0, 255}));  // level 2 changed alone

  gpu::TextureDesc dd = d;
  dd.Format = gpu::FormatDepth;
  auto depth = dev->CreateTexture(dd);
  ASSERT_TRUE(depth);
  // The description was copied with Mips set, yet depth textures get no chain, and TextureInfo
  // reports what was made, not what was asked for.
  EXPECT_FALSE(dev->TextureInfo(*depth)->Mips);
  EXPECT_EQ(dev->ReadPixels(*depth, 0, 0, 1, 1, px).error().Msg(), "read pixels: depth textures are not readable");

  const gpu::Texture half = target(2, 2, gpu::FormatRGBA16F);
  EXPECT_EQ(dev->ReadPixels(half, 0, 0, 1, 1, px).error().Msg(),
            "read pixels: use float readback for RGBA16F, RGBA8 readback for normalized targets");
  std::vector<float> fl(16);
  EXPECT_TRUE(dev->ReadTexturePixelsFloat(half, {}, 0, 0, 2, 2, fl));
  EXPECT_EQ(dev->ReadTexturePixelsFloat(*mipped, {}, 0, 0, 1, 1, fl).error().Msg(),
            "read pixels: use float readback for RGBA16F, RGBA8 readback for normalized targets");

  gpu::TextureDesc r8;
  r8.Width = 2;
  r8.Height = 2;
  r8.Format = gpu::FormatR8;
  // Rows here are 2 bytes long. At GL's default unpack alignment of 4 the second row would be
  // looked for at byte 4, past the data, so finding 40 in the last pixel shows that rows are read
  // tightly packed.
  const std::vector<uint8_t> grey = {10, 20, 30, 40};
  r8.Data = gpu::Bytes(grey);
  auto r = dev->CreateTexture(r8);
  ASSERT_TRUE(r);
  std::vector<uint8_t> sixteen(16);
  ASSERT_TRUE(dev->ReadPixels(*r, 0, 0, 2, 2, sixteen));
  EXPECT_EQ(sixteen[0], 10);
  EXPECT_EQ(sixteen[12], 40);
  // The format has no alpha channel, so the read-back fills in full opacity.
  EXPECT_EQ(sixteen[3], 255);

  dev->BeginFrame(1, 1);
  EXPECT_EQ(dev->ReadPixels(*r, 0, 0, 1, 1, px).error().Msg(), "read pixels: must be called after EndFrame");
  dev->EndFrame();

  auto stats = dev->ResourceStats();
  EXPECT_EQ(stats.Textures, 4);
  // The mipped texture takes (16 + 4 + 1) pixels * 4 bytes = 84, the depth one 64 without a chain,
  // the half-float one 2 * 2 * 8 = 32 and the single-channel one 4: 184 in all.
  EXPECT_EQ(stats.TextureStorageBytes, 84u + 4 * 4 * 4 + 2 * 2 * 8 + 4);
}

TEST_P(GL33, BufferRangesAndBadInput) {
  std::vector<uint8_t> sixteen(16, 1);
  auto vb = dev->CreateBuffer({gpu::BufferVertex, 64, false, gpu::IndexUint16, sixteen, "vb"});
  ASSERT_TRUE(vb);
  // 60 + 8 = 68 runs past the 64 bytes and is refused with a log line, as UpdateBuffer returns
  // nothing. The next update ends at exactly 64 and is accepted, so the count stays at 1.
  dev->UpdateBuffer(*vb, 60, std::vector<uint8_t>(8));
  EXPECT_EQ(countLogs("ERROR buffer update out of range"), 1);
  dev->UpdateBuffer(*vb, 56, std::vector<uint8_t>(8));
  EXPECT_EQ(countLogs("ERROR buffer update out of range"), 1);
  EXPECT_EQ(dev->CreateBuffer({gpu::BufferVertex, 0, false, gpu::IndexUint16, {}, "x"}).error().Text(),
            "gpu.resource: buffer size must be positive label=x");

  gpu::PipelineDesc pd;
  // A handle this device never issued; creation must check it and fail, not use it.
  pd.Shader = gpu::Shader{5, 9};
  pd.Layout.Attrs = {{0, 0, gpu::VertexFloat32, 0}};
  pd.Layout.Strides = {4, 0, 0, 0};
  pd.Label = "p";
  EXPECT_EQ(dev->CreatePipeline(pd).error().Text(), "gpu.handle.invalid: pipeline shader handle is invalid label=p");
  EXPECT_EQ(dev->UpdateTextureRegion(gpu::Texture{}, {}).error().Text(),
            "gpu.handle.invalid: texture update: invalid handle");

  // Sixteen samplers fit the arena as made; the seventeenth grows it, and says so.
  for (int i = 0; i < 16; i++) ASSERT_TRUE(dev->CreateSampler({}));
  EXPECT_EQ(countLogs("WARN resource arena grows"), 0);
  ASSERT_TRUE(dev->CreateSampler({}));
  EXPECT_EQ(countLogs("WARN resource arena grows"), 1);
}

TEST_P(GL33, RenderTargetsDepthFallbackAndDeferredDestroys) {
  const gpu::Texture color = target(64, 32);
  const gpu::Texture depth = target(128, 64, gpu::FormatDepth);
  gpu::PassDesc pd;
  pd.Target = color;
  pd.DepthTarget = depth;
  pd.Depth = gpu::LoadClear;
  // Validation refuses the pair outright, whereas a pass with the same description goes ahead
  // without depth and warns. The two frames below show that the warning comes once, not per frame.
  EXPECT_EQ(dev->ValidateRenderTarget(pd).error().Msg(), "framebuffer: depth subresource dimensions mismatch");
  for (int i = 0; i < 2; i++) {
    gpu::Frame& f = dev->BeginFrame(1, 1);
    gpu::Pass& p = f.BeginPass(pd);
    p.Draw(0, 3);  // no pipeline: skipped, but the pass is active
    p.End();
    dev->EndFrame();
  }
  EXPECT_EQ(countLogs("WARN depth target size differs from the color target; rendering without depth"), 1);

  gpu::PassDesc dead;
  dead.Target = gpu::Texture{77, 3};
  for (int i = 0; i < 3; i++) {
    // BeginPass hands back a pass even for a dead target, so callers can go on to End without
    // checking. The error is logged the first time only, which keeps a render loop from flooding
    // the log.
    dev->BeginFrame(1, 1).BeginPass(dead).End();
    dev->EndFrame();
  }
  EXPECT_EQ(countLogs("ERROR render target is invalid; pass discarded"), 1);

  // Depth-only pass: the colour target itself is a depth texture.
  const gpu::Texture shadow = target(16, 16, gpu::FormatDepth);
  gpu::PassDesc sp;
  sp.Target = shadow;
  sp.Depth = gpu::LoadClear;
  sp.ClearDepth = 1;
  EXPECT_TRUE(dev->ValidateRenderTarget(sp));

  // The base for the checks below: destroying the texture inside a frame must leave this number
  // alone, and EndFrame must lower it.
  const int64_t fbos = dev->ResourceStats().Framebuffers;
  EXPECT_GE(fbos, 2);
  dev->BeginFrame(1, 1);
  dev->DestroyTexture(color);
  // Destroying the same handle twice in one frame must do no harm when EndFrame works through the
  // queue.
  dev->DestroyTexture(color);
  EXPECT_TRUE(dev->TextureInfo(color));
  EXPECT_EQ(dev->ResourceStats().Framebuffers, fbos);
  dev->EndFrame();
  EXPECT_FALSE(dev->TextureInfo(color));
  EXPECT_LT(dev->ResourceStats().Framebuffers, fbos);
}

TEST_P(GL33, TimerQueriesEndAndNeverLeakIntoTheNextFrame) {
  auto q = dev->CreateQuery();
  ASSERT_TRUE(q);
  auto q2 = dev->CreateQuery();
  gpu::Frame& f = dev->BeginFrame(1, 1);
  gpu::Pass& p = f.BeginPass({});
  p.BeginQuery(*q);
  // One timer query records at a time, so this one is ignored with a warning and q goes on
  // recording. q2 stays usable and is begun properly further down.
  p.BeginQuery(*q2);
  EXPECT_EQ(countLogs("WARN nested gpu query ignored"), 1);
  EXPECT_FALSE(f.QueryResult(*q));  // still recording
  // Ending a pass does not end its query; EndFrame does that, with a warning.
  p.End();
  dev->EndFrame();  // abandoned: ended here
  EXPECT_EQ(countLogs("WARN gpu query was not ended before EndFrame"), 1);
  auto finish = reinterpret_cast<PFNGLFINISHPROC>(GLContext::Proc("glFinish"));
  // Waits until the GPU is done, so the result is certain to be there in the next frame and the
  // test needs no polling.
  finish();
  gpu::Frame& next = dev->BeginFrame(1, 1);
  EXPECT_TRUE(next.QueryResult(*q));
  // It can record again, and one begun before a later BeginPass still ends.
  gpu::Pass& a = next.BeginPass({});
  a.BeginQuery(*q2);
  // Both names refer to the one pass record the device reuses, so the running query has to survive
  // the start of another pass for EndQuery to find it.
  gpu::Pass& b = next.BeginPass({});
  b.EndQuery();
  b.End();
  dev->EndFrame();
  finish();
  EXPECT_TRUE(dev->BeginFrame(1, 1).QueryResult(*q2));
  dev->EndFrame();
  // Destroying a recording query ends it first.
  gpu::Pass& c = dev->BeginFrame(1, 1).BeginPass({});
  c.BeginQuery(*q);
  c.End();
  dev->EndFrame();  // ends it (warned again)
  // Called outside a frame, the destroy takes effect at once, and the next lookup with this handle
  // answers nothing.
  dev->DestroyQuery(*q);
  EXPECT_FALSE(dev->BeginFrame(1, 1).QueryResult(*q));
  dev->EndFrame();
}
