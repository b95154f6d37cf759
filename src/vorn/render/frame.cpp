// The renderer frame: the pass order, the clock and the frame, view and screen uniform
// blocks, BeginFrame and EndFrame with the frame's statistics.
#include <algorithm>
#include <cstring>

#include "vorn/core/trace/trace.hpp"
#include "vorn/render/internal.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/texture/uploader.hpp"

namespace vorn::render {

namespace errs = core::errs;

// Orders passes by their Before and After names with a topological sort. Each round takes the
// lowest-index pass that waits for nothing, so registration order breaks ties. With A, B, C
// registered and A after C, the rounds pick B, then C, then A.
errs::Result<std::vector<PassDesc>> sortPasses(const std::vector<PassDesc>& passes) {
  const size_t n = passes.size();
  // The keys are views into the ids of the input vector, which has to stay unchanged while the map
  // is in use.
  std::map<std::string_view, size_t> index;
  for (size_t i = 0; i < n; ++i) {
    const PassDesc& p = passes[i];
    if (p.ID.empty() || p.Pass == nullptr)
      return std::unexpected(
          errs::New("engine.system.invalid", "pass needs an id and an implementation", errs::F("pass", p.ID)));
    if (!index.emplace(p.ID, i).second)
      return std::unexpected(errs::New("engine.system.duplicate", "duplicate pass id", errs::F("pass", p.ID)));
  }
  std::vector<std::vector<size_t>> edges(n);
  std::vector<int> incoming(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const PassDesc& p = passes[i];
    for (int side = 0; side < 2; ++side) {
      for (const std::string& name : side == 0 ? p.Before : p.After) {
        auto it = index.find(name);
        if (it == index.end())
          return std::unexpected(errs::New("engine.system.unknown_dependency", "unknown pass in ordering constraint",
                                           errs::F("pass", p.ID), errs::F("dependency", name)));
        // Both kinds of constraint become one edge from the earlier pass to the later one: Before
        // points from this pass to the named one, After the other way round.
        const size_t from = side == 0 ? i : it->second, to = side == 0 ? it->second : i;
        edges[from].push_back(to);
        // A constraint stated by both passes adds two edges and counts twice here; placing the
        // earlier pass walks both edges, so the count still returns to zero.
        ++incoming[to];
      }
    }
  }
  std::vector<PassDesc> out;
  std::vector<bool> placed(n, false);
  while (out.size() < n) {
    size_t pick = n;
    for (size_t i = 0; i < n && pick == n; ++i)
      if (!placed[i] && incoming[i] == 0) pick = i;
    // Passes remain but each one waits for another. The error lists all of them, including those
    // that merely depend on the cycle. A pass that names itself ends up here too.
    if (pick == n) {
      std::string left;
      for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        if (!left.empty()) left += ',';
        left += passes[i].ID;
      }
      return std::unexpected(errs::New("engine.system.cycle", "render pass order has a cycle", errs::F("passes", left)));
    }
    placed[pick] = true;
    out.push_back(passes[pick]);
    for (size_t to : edges[pick]) --incoming[to];
  }
  return out;
}

void Renderer::putFrame() {
  shader::PutFrame(frameBuf_, clock_.Time, clock_.Delta, clock_.Unscaled, clock_.Frame);
  dev_.UpdateBuffer(ubFrame_, 0, frameBuf_);
  stats_.FrameUBOBytes += 16;
}

// Outside a frame this only stores the values, and BeginFrame uploads them. Inside a frame a
// changed clock is uploaded at once, while an identical one costs no upload. A pinned clock wins
// over both.
void Renderer::SetClock(uint64_t frame, float time, float delta, float unscaled) {
  if (pinned_ != nullptr) return;
  if (clock_.Frame == frame && clock_.Time == time && clock_.Delta == delta && clock_.Unscaled == unscaled) return;
  clock_ = {time, delta, unscaled, frame};
  if (frame_ != nullptr) putFrame();
}

// Copies the values now and keeps the pointer as the mark that SetClock must be ignored; null
// lifts the pin and leaves the current values in place.
void Renderer::PinClock(const render::Clock* c) {
  pinned_ = c;
  if (c != nullptr) clock_ = *c;
}

// Only queues the pass. Empty or duplicate ids, a null implementation and unknown names are
// reported by the first BeginFrame, when sortPasses sees the whole set.
errs::Error Renderer::AddPass(std::string id, std::vector<std::string> before, std::vector<std::string> after,
                              std::shared_ptr<render::Pass> p) {
  if (frozen_)
    return errs::New("engine.registry.frozen", "render passes are frozen after the first frame", errs::F("pass", id));
  customPasses_ = true;
  passes_.push_back({std::move(id), std::move(before), std::move(after), std::move(p)});
  return {};
}

void Renderer::putView(const view::View& v) {
  const core::mathx::Rect lb = v.LetterboxViewport();
  // A 3D view stores zoom 0; a 2D view with a zoom of zero or less is treated as zoom 1.
  const float zoom = v.Is3D() ? 0.0f : (v.Camera.Zoom > 0 ? v.Camera.Zoom : 1.0f);
  shader::PutView(viewBuf_, v.ViewProjection(caps_), {lb.X, lb.Y, lb.W, lb.H}, v.PixelScale, v.PixelsPerUnit, zoom,
                  v.CameraPosition());
  shader::put(viewBuf_, 92, v.Flipped(caps_) ? 1.0f : -1.0f);
  dev_.UpdateBuffer(ubView_, 0, viewBuf_);
  stats_.ViewUBOBytes += 112;
}

void Renderer::putScreen(const core::mathx::Mat4& m) {
  std::memcpy(ubBuf_.data(), m.M, 64);
  dev_.UpdateBuffer(ub_, 0, ubBuf_);
}

errs::Error Renderer::BeginFrame(gpu::Frame* frame, int64_t width, int64_t height, float scale) {
  // Runs until a sort succeeds. A failed sort returns before frozen_ is set, so passes can still
  // be added and the next call tries again.
  if (!frozen_) {
    auto sorted = sortPasses(passes_);
    if (!sorted) return sorted.error();
    order_ = std::move(*sorted);
    passZone_.clear();
    // Zones are created once, in the same order as order_, so an index is valid for both.
    for (const PassDesc& p : order_) passZone_.push_back(core::trace::Zone(tracer_, "render." + p.ID));
    frozen_ = true;
  }
  frame_ = inspection_->begin(*this, frame);
  fbW_ = width;
  fbH_ = height;
  fbScale_ = scale;
  // The statistics are cleared before the steps below, because putFrame already adds to them.
  stats_ = {};
  beginLightingFrame();
  const material::Stats ms = mats_->Stats();
  // The cache's byte counters keep running across frames; EndFrame subtracts these starting values
  // to get the frame's share.
  materialStartUploads_ = ms.UploadBytes;
  materialStartLanes_ = ms.LaneBytes;
  depthSeen_.clear();
  up_->Drain(opt_.UploadBudget);
  mats_->Begin();
  putFrame();
  if (frame != nullptr) prof_.Collect(*frame);
  return {};
}

render::Stats Renderer::EndFrame() {
  lightingResourceStats();
  if (frame_ != nullptr) {
    const gpu::FrameStats fs = frame_->Stats();
    stats_.DrawCalls = fs.DrawCalls;
    stats_.TexSwitches = fs.TexSwitches;
    stats_.PipelineSwitches = fs.PipelineSwitches;
  }
  // This is the latest time the profiler could read, so it belongs to an earlier frame than the
  // counters beside it.
  const gpuprof::Profiler::Result last = prof_.LastNS();
  if (last.Valid && !inspection_->active) {
    stats_.GPUNS = last.NS;
    stats_.GPUValid = true;
  }
  // The cache is ended before its counters are read, so anything it uploads while ending still
  // counts in this frame.
  mats_->End();
  const material::Stats ms = mats_->Stats();
  stats_.MaterialCount = ms.Materials;
  stats_.MaterialPrograms = ms.Programs;
  stats_.MaterialVariants = ms.Programs;
  stats_.MaterialPending = ms.Pending;
  stats_.MaterialUBOBytes = ms.UploadBytes - materialStartUploads_;
  // Added, not assigned, so lane bytes already counted in stats_ during the frame are kept.
  stats_.MaterialLaneBytes += ms.LaneBytes - materialStartLanes_;
  stats_.MaterialCompileFailures = ms.CompileFailures;
  stats_.MaterialReloadGenerations = ms.ReloadGenerations;
  inspection_->finish();
  frame_ = nullptr;
  viewOpen_ = false;
  return stats_;
}

}  // namespace vorn::render
