// Pass inspection: while someone asks, every GPU pass of a frame is recorded with its
// output, label, effect instance, target size and format, and timed on its own where the
// device has timer queries; the samples of a frame are readable in the next one.
#include "vorn/render/internal.hpp"

namespace vorn::render {

const std::vector<PassSample>& Renderer::InspectOutputPasses() {
  inspection_->requested = true;
  return inspection_->previous;
}

void passInspection::closeTimers() {
  for (passTimer& t : timers) t.prof.Close();
  timers.clear();
}

gpu::Frame* passInspection::begin(Renderer& r, gpu::Frame* frame) {
  active = requested && frame != nullptr;
  requested = false;
  if (!active) {
    closeTimers();
    previous.clear();
    return frame;
  }
  real = frame;
  renderer = &r;
  output = {};
  written = 0;
  for (passTimer& t : timers) t.prof.Collect(*real);
  return this;
}

void passInspection::finish() {
  if (!active) return;
  writing.resize(written);
  std::swap(previous, writing);
  real = nullptr;
  active = false;
}

gpu::Pass& passInspection::BeginPass(const gpu::PassDesc& d) {
  gpu::Pass& p = real->BeginPass(d);
  if (writing.size() <= written) writing.emplace_back();
  PassSample& s = writing[written];
  s.Output = output;
  s.Label.assign(d.Label);
  s.InstanceID.assign(instance);
  s.Window = d.Target.Gen == 0;
  s.Width = s.Height = 0;
  s.Format = gpu::FormatRGBA8;
  s.KnownFormat = false;
  s.GPUNS = 0;
  s.GPUValid = false;
  if (s.Window) {
    s.Width = renderer->fbW_;
    s.Height = renderer->fbH_;
  } else if (renderer->describer_ != nullptr) {
    if (auto info = renderer->describer_->TextureInfo(d.Target)) {
      s.Format = info->Format;
      s.KnownFormat = true;
      if (auto e = info->SubresourceSize(d.TargetSubresource)) {
        s.Width = e->Width;
        s.Height = e->Height;
      }
    }
  }
  const size_t position = written++;
  if (position < kMaxTimedPasses && renderer->caps_.TimerQueries) {
    if (position == timers.size()) timers.emplace_back();
    passTimer& t = timers[position];
    const passIdentity id{s.Output, s.Label, s.InstanceID, d.Target, d.TargetSubresource, s.Width, s.Height, s.Format};
    if (!t.has || !(t.key == id)) {
      t.prof.Close();
      t.key = id;
      t.prof = gpuprof::Profiler::New(renderer->dev_, renderer->caps_);
      t.prof.Collect(*real);
      t.has = true;
    }
    const gpuprof::Profiler::Result last = t.prof.LastNS();
    s.GPUNS = last.NS;
    s.GPUValid = last.Valid;
    t.prof.Begin(p);
    wrapped.real = &p;
    wrapped.timer = &t.prof;
    return wrapped;
  }
  return p;
}

}  // namespace vorn::render
