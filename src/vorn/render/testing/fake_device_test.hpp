// A recording GPU device for the render resource tests: it hands out handles, keeps what
// it was asked to create, logs updates, binds and draws, can be told to refuse the next
// creation of a kind, and optionally inspects uniform blocks and compiles in the
// background, so the tests can drive every path of the code that sits on a device.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/gpu/device.hpp"

namespace vorn::render::testing {

// Snapshot of what was bound when a draw was issued. The maps are keyed by texture unit, uniform
// slot and vertex slot, and the pair in vertexBuffers holds the buffer with its byte offset.
// Non-instanced draws are stored with instances set to 1.
struct fakeDraw {
  gpu::Pipeline pipeline;
  int64_t count;
  int64_t instances;
  std::map<int64_t, gpu::Texture> textures;
  std::map<int64_t, gpu::Buffer> uniforms;
  std::map<int64_t, std::pair<gpu::Buffer, int64_t>> vertexBuffers;
};

// Handles carry an index from one counter shared by all kinds, so a buffer and a texture never
// have the same index and numbers in the logs are unambiguous. Creations and destructions go to
// log, while work inside passes goes to ops and draws.
class FakeDevice : public gpu::Device, public gpu::UniformBlockInspector, public gpu::TextureDescriber {
 public:
  // Starting limits only. Caps() reads the public caps field on each call, so a test can change a
  // limit or feature at any time.
  FakeDevice() {
    caps.MaxVertexAttributes = 16;
    caps.MaxUniformBlockSize = 16384;
    caps.MaxTextureUnits = 15;
    caps.MaxFragmentTextureUnits = 15;
    caps.TextureArrays = true;
  }

  // ---- what the tests look at ----
  gpu::Capabilities caps;
  std::map<uint32_t, gpu::BufferDesc> buffers;  // live, by index; Data cleared
  // Full contents by index, kept in step by UpdateBuffer. DestroyBuffer leaves the entry in place,
  // so a test can still read what a destroyed buffer held.
  std::map<uint32_t, std::vector<uint8_t>> bufferData;
  std::map<uint32_t, gpu::TextureDesc> textures;
  // Has an entry only for textures created with initial data. Destroying the texture does not
  // remove it.
  std::map<uint32_t, std::vector<uint8_t>> textureData;
  std::map<uint32_t, gpu::ShaderDesc> shaders;
  std::map<uint32_t, gpu::PipelineDesc> pipelines;
  std::vector<std::string> log;  // "create buffer <label>", "destroy buffer <index>", "update buffer <index> <offset> <len>"
  // Counts attempts, including those that compileError fails.
  int shaderCompiles = 0;
  std::vector<fakeDraw> draws;
  std::vector<gpu::PassDesc> passDescs;  // every pass begun, in order
  // What passes did, one line an operation: "pass <label>", "pipeline <index>",
  // "scissor on|off x y w h", "viewport x y w h", "texture <unit> <index>",
  // "uniform <slot> <index>", "vertex <slot> <index> <offset>", "draw <count> x <instances>",
  // "begin query <index>", "end query", "end".
  std::vector<std::string> ops;
  // Filled by the test. Until an index appears here, Frame::QueryResult reports that query as
  // still pending.
  std::map<uint32_t, uint64_t> queryResults;  // finished queries and their nanoseconds
  std::vector<uint32_t> destroyedQueries;

  // ---- what the tests steer ----
  bool failBuffer = false;
  // Like the other fail flags, this stays in force until the test clears it; a refused creation
  // does not reset it. A refusal uses up no index and writes no log line.
  bool failTexture = false;
  bool failPipeline = false;
  // Decides a compile: an error text fails it.
  std::function<std::optional<std::string>(const gpu::ShaderDesc&)> compileError;
  // The layout of block "ub"+N of a shader; nothing means the program has no such block.
  std::function<std::optional<gpu::UniformBlockLayout>(const gpu::ShaderDesc&, int64_t)> blockLayout;

  // A handle is live when its generation is non-zero and its index is still in the map. Created
  // handles all get generation 1, and indexes are never reused, so the index alone tells old and
  // new resources apart.
  bool Alive(gpu::Buffer b) const { return b.Gen != 0 && buffers.count(b.Index) != 0; }
  bool Alive(gpu::Shader s) const { return s.Gen != 0 && shaders.count(s.Index) != 0; }
  bool Alive(gpu::Pipeline p) const { return p.Gen != 0 && pipelines.count(p.Index) != 0; }
  bool Alive(gpu::Texture t) const { return t.Gen != 0 && textures.count(t.Index) != 0; }

  // ---- gpu::Device ----
  gpu::Frame& BeginFrame(int64_t, int64_t) override { return frame_; }
  gpu::Capabilities Caps() const override { return caps; }
  void Close() override {}
  gpu::Result<gpu::Buffer> CreateBuffer(const gpu::BufferDesc& d) override {
    if (failBuffer) return std::unexpected(core::errs::New("gpu.resource", "buffer refused"));
    const uint32_t i = next_++;
    gpu::BufferDesc c = d;
    c.Data = {};
    buffers[i] = c;
    // The store takes the larger of the declared size and the data, with zeros after the data.
    // Size 64 with 16 bytes of data gives 64 bytes, the last 48 of them zero.
    bufferData[i].assign(size_t(std::max<int64_t>(d.Size, int64_t(d.Data.size()))), 0);
    std::copy(d.Data.begin(), d.Data.end(), bufferData[i].begin());
    log.push_back("create buffer " + d.Label);
    return gpu::Buffer{i, 1};
  }
  gpu::Result<gpu::Pipeline> CreatePipeline(const gpu::PipelineDesc& d) override {
    if (failPipeline) return std::unexpected(core::errs::New("gpu.resource", "pipeline refused"));
    const uint32_t i = next_++;
    pipelines[i] = d;
    log.push_back("create pipeline " + d.Label);
    return gpu::Pipeline{i, 1};
  }
  gpu::Result<gpu::Query> CreateQuery() override {
    // Depends on caps.TimerQueries, which the constructor does not set, so a test that needs a
    // particular answer sets it first. Queries are not tracked as live; only their destruction is
    // recorded.
    if (!caps.TimerQueries) return std::unexpected(core::errs::New("gpu.resource", "timer queries are not supported"));
    return gpu::Query{next_++, 1};
  }
  gpu::Result<gpu::Sampler> CreateSampler(const gpu::SamplerDesc&) override { return gpu::Sampler{next_++, 1}; }
  gpu::Result<gpu::Shader> CreateShader(const gpu::ShaderDesc& d) override {
    ++shaderCompiles;
    // Runs before an index is taken, so a failed compile leaves no shader and no log line, only
    // the raised count. The hook's text travels in the error's "log" field.
    if (compileError) {
      if (auto e = compileError(d))
        return std::unexpected(core::errs::New("gpu.shader", "compile failed", core::errs::F("stage", "fragment"),
                                               core::errs::F("log", *e)));
    }
    const uint32_t i = next_++;
    shaders[i] = d;
    log.push_back("create shader " + d.Label);
    return gpu::Shader{i, 1};
  }
  gpu::Result<gpu::Texture> CreateTexture(const gpu::TextureDesc& d) override {
    if (failTexture) {
      return std::unexpected(
          core::errs::Wrap("gpu.resource", "create texture", core::errs::Plain("texture refused")));
    }
    const uint32_t i = next_++;
    gpu::TextureDesc c = d;
    if (d.Data) textureData[i].assign(d.Data->begin(), d.Data->end());
    // The bytes now live in textureData, so the stored description, which TextureInfo also
    // returns, carries none.
    c.Data.reset();
    textures[i] = c;
    log.push_back("create texture " + d.Label);
    return gpu::Texture{i, 1};
  }
  void DestroyBuffer(gpu::Buffer b) override {
    // Logs only when something was erased, so destroying the same handle twice, or an empty one,
    // leaves a single line or none.
    if (buffers.erase(b.Index)) log.push_back("destroy buffer " + std::to_string(b.Index));
  }
  void DestroyPipeline(gpu::Pipeline p) override {
    if (pipelines.erase(p.Index)) log.push_back("destroy pipeline " + std::to_string(p.Index));
  }
  void DestroyQuery(gpu::Query q) override { destroyedQueries.push_back(q.Index); }
  void DestroySampler(gpu::Sampler) override {}
  void DestroyShader(gpu::Shader s) override {
    if (shaders.erase(s.Index)) log.push_back("destroy shader " + std::to_string(s.Index));
  }
  void DestroyTexture(gpu::Texture t) override {
    if (textures.erase(t.Index)) log.push_back("destroy texture " + std::to_string(t.Index));
  }
  void EndFrame() override {}
  gpu::Status ReadPixels(gpu::Texture, int64_t, int64_t, int64_t, int64_t, std::span<uint8_t>) override { return {}; }
  void UpdateBuffer(gpu::Buffer b, int64_t offset, gpu::Bytes data) override {
    // Updates to a dead buffer and empty updates vanish without a log line.
    if (!Alive(b) || data.empty()) return;
    auto& store = bufferData[b.Index];
    // The negative check comes first because the cast to size_t would turn a negative offset into
    // a huge value. In a 64-byte store, 16 bytes at offset 48 fit exactly; 17 bytes are logged as
    // out of range and nothing is written.
    if (offset < 0 || size_t(offset) + data.size() > store.size()) {
      log.push_back("update out of range " + std::to_string(b.Index));
      return;
    }
    std::copy(data.begin(), data.end(), store.begin() + offset);
    log.push_back("update buffer " + std::to_string(b.Index) + " " + std::to_string(offset) + " " +
                  std::to_string(data.size()));
  }
  void UpdateTexture(gpu::Texture, int64_t, int64_t, int64_t, int64_t, gpu::Bytes) override {}
  gpu::Status UpdateTextureRegion(gpu::Texture, const gpu::TextureUpdate&) override { return {}; }

  // ---- gpu::TextureDescriber ----
  std::optional<gpu::TextureDesc> TextureInfo(gpu::Texture t) const override {
    if (!Alive(t)) return std::nullopt;
    return textures.at(t.Index);
  }

  // ---- gpu::UniformBlockInspector ----
  gpu::Result<std::optional<gpu::UniformBlockLayout>> UniformBlockLayout(gpu::Shader s, int64_t block) override {
    if (!Alive(s)) return std::unexpected(core::errs::New("gpu.resource", "dead shader"));
    if (!blockLayout) return std::optional<gpu::UniformBlockLayout>();
    return blockLayout(shaders[s.Index], block);
  }

  // ---- recording pass ----
  class pass final : public gpu::Pass {
   public:
    explicit pass(FakeDevice* d) : d_(d) {}
    void BeginQuery(gpu::Query q) override { op("begin query " + std::to_string(q.Index)); }
    void Draw(int64_t, int64_t count) override { record(count, 1); }
    void DrawIndexed(int64_t count, int64_t) override { record(count, 1); }
    void DrawIndexedInstanced(int64_t count, int64_t, int64_t instances) override { record(count, instances); }
    void DrawInstanced(int64_t count, int64_t instances) override { record(count, instances); }
    void End() override { op("end"); }
    void EndQuery() override { op("end query"); }
    void SetIndexBuffer(gpu::Buffer) override {}
    void SetPipeline(gpu::Pipeline p) override {
      state_.pipeline = p;
      op("pipeline " + std::to_string(p.Index));
    }
    void SetScissor(core::mathx::Rect r, bool on) override {
      op(std::string("scissor ") + (on ? "on " : "off ") + rect(r));
    }
    void SetTexture(int64_t unit, gpu::Texture t, gpu::Sampler) override {
      state_.textures[unit] = t;
      op("texture " + std::to_string(unit) + " " + std::to_string(t.Index));
    }
    void SetUniformBuffer(int64_t index, gpu::Buffer b) override {
      state_.uniforms[index] = b;
      op("uniform " + std::to_string(index) + " " + std::to_string(b.Index));
    }
    // Forwards with offset 0, so both ways of binding leave the same record and the same ops line.
    void SetVertexBuffer(int64_t slot, gpu::Buffer b) override { SetVertexBufferAt(slot, b, 0); }
    void SetVertexBufferAt(int64_t slot, gpu::Buffer b, int64_t offset) override {
      state_.vertexBuffers[slot] = {b, offset};
      op("vertex " + std::to_string(slot) + " " + std::to_string(b.Index) + " " + std::to_string(offset));
    }
    void SetViewport(core::mathx::Rect r) override { op("viewport " + rect(r)); }

    const fakeDraw& state() const { return state_; }

   private:
    static std::string rect(core::mathx::Rect r) {
      auto n = [](float v) { return core::strs::FormatFloat32(v); };
      return n(r.X) + " " + n(r.Y) + " " + n(r.W) + " " + n(r.H);
    }
    void op(std::string s) { d_->ops.push_back(std::move(s)); }
    void record(int64_t count, int64_t instances) {
      // A copy, so later bindings in the pass do not alter draws already recorded.
      fakeDraw d = state_;
      d.count = count;
      d.instances = instances;
      d_->draws.push_back(d);
      op("draw " + std::to_string(count) + " x " + std::to_string(instances));
    }
    FakeDevice* d_;
    fakeDraw state_{};
  };

  // One instance serves every BeginFrame call. It holds no per-frame data, so recordings run on
  // across frames until the test clears them.
  class frame final : public gpu::Frame {
   public:
    explicit frame(FakeDevice* d) : d_(d) {}
    gpu::Pass& BeginPass(const gpu::PassDesc& pd) override {
      d_->passDescs.push_back(pd);
      d_->ops.push_back("pass " + pd.Label);
      return d_->NewPass();
    }
    std::optional<uint64_t> QueryResult(gpu::Query q) override {
      auto it = d_->queryResults.find(q.Index);
      if (it == d_->queryResults.end()) return std::nullopt;
      return it->second;
    }
    gpu::FrameStats Stats() const override { return {}; }

   private:
    FakeDevice* d_;
  };

  pass& NewPass() {
    // Each pass is allocated separately, so the references handed out stay valid while the vector
    // grows. They live as long as the device.
    passes_.emplace_back(std::make_unique<pass>(this));
    return *passes_.back();
  }

 private:
  // Starts at 1, so no created resource has index 0.
  uint32_t next_ = 1;
  frame frame_{this};
  std::vector<std::unique_ptr<pass>> passes_;
};

}  // namespace vorn::render::testing

namespace vorn::render::testing {

// A fake whose context can be lost and recreated.
class ContextFakeDevice : public FakeDevice, public gpu::ContextState {
 public:
  // Set by the test, independently of lost. Changing either one destroys no resources and does not
  // stop creation.
  uint64_t generation = 0;
  bool lost = false;
  uint64_t ContextGeneration() const override { return generation; }
  bool ContextLost() const override { return lost; }
};

// A fake that compiles in the background: a compilation is ready after `polls` polls.
class AsyncFakeDevice : public FakeDevice, public gpu::AsyncShaderCompiler {
 public:
  // Read when a compilation starts, so a change affects only later ones.
  int polls = 2;
  int started = 0;
  int cancelled = 0;

  // Holds a plain pointer to the device, which must outlive it, and its own copy of the
  // description, so the caller's need not last until the final poll.
  class compilation final : public gpu::ShaderCompilation {
   public:
    compilation(AsyncFakeDevice* d, gpu::ShaderDesc desc) : d_(d), desc_(std::move(desc)), left_(d->polls) {}
    // Only counts the call; a later Poll behaves as if nothing had been cancelled.
    void Cancel() override { ++d_->cancelled; }
    std::optional<gpu::Result<gpu::Shader>> Poll() override {
      // With polls at 2, the first call lowers left_ to 1 and reports pending; the second reaches
      // 0 and compiles. A value of 1 or less is ready on the first poll.
      if (--left_ > 0) return std::nullopt;
      // The real work happens here, so shaderCompiles, the log and the compileError hook come into
      // play at this poll, not at the start.
      return d_->CreateShader(desc_);
    }

   private:
    AsyncFakeDevice* d_;
    gpu::ShaderDesc desc_;
    int left_;
  };

  // Starting always succeeds; a compile error reaches the caller through Poll.
  gpu::Result<std::unique_ptr<gpu::ShaderCompilation>> BeginShaderCompile(const gpu::ShaderDesc& d) override {
    ++started;
    return std::unique_ptr<gpu::ShaderCompilation>(std::make_unique<compilation>(this, d));
  }
};

}  // namespace vorn::render::testing
