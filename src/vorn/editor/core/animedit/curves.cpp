// One lane of a numeric track as a key-framed curve for the curve view, and the clip
// operations that carry an edited curve back into the clip: a removed key, an added key
// (its other lanes sampled from the clip), or moved and re-valued keys. Only the edited
// lane of a key is written; its other lanes stay as the clip holds them.
#include <cmath>

#include "vorn/anim/sample.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::editor::core::animedit {

namespace vt = vorn::format::vntext;
namespace cv = vorn::core::curve;

namespace {

bool curveSameTime(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

// The tangents of a key as the clip writes them: one number for a one-lane kind, else a list.
vt::Value curveTangents(const std::array<float, 4>& t, int lanes) {
  if (lanes == 1) return vt::Float32(t[0]);
  vt::ValueList l;
  for (int i = 0; i < lanes; ++i) l.push_back(vt::Float32(t[size_t(i)]));
  return vt::List(std::move(l));
}

}  // namespace

int Service::Lanes(int track) const {
  if (!clip_ || track < 0 || size_t(track) >= clip_->Tracks.size()) return 0;
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  const int n = anim::LaneCount(tr.Kind);
  if (!tr.Numeric && n == 0) return 0;
  return n == 0 ? 1 : n;
}

cv::Curve Service::LaneCurve(int track, int lane) const {
  cv::Curve out{};
  if (Lanes(track) == 0 || lane < 0 || lane > 3) return out;
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  const bool floats = anim::LaneCount(tr.Kind) > 0;
  for (const anim::Key& k : tr.Keys)
    out.Keys.push_back(cv::Key{.T = k.T,
                               .V = floats ? k.V.L[size_t(lane)] : float(k.V.I),
                               .In = k.In[size_t(lane)],
                               .Out = k.Out[size_t(lane)],
                               .Interp = k.Interp,
                               .Tangent = k.Tangent});
  return out;
}

mutate::Op Service::laneSet(int track, int lane, const cv::Key& k, bool tangentChanged, bool interpChanged,
                            const anim::Key& from) const {
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  const int lanes = anim::LaneCount(tr.Kind);
  anim::Value v = from.V;
  if (lanes > 0)
    v.L[size_t(lane)] = k.V;
  else
    v.I = int64_t(std::trunc(double(k.V)));
  mutate::Op o = setOpKind(track, TimeText(k.T), v);
  vt::Node values;
  values.Head = "values";
  if (k.Tangent == cv::Tangent::Free && lanes > 0) {
    std::array<float, 4> in = from.In, out = from.Out;
    in[size_t(lane)] = k.In;
    out[size_t(lane)] = k.Out;
    values.Attrs.push_back(vt::Field{.Name = "tangent", .Value = vt::Ident("free")});
    values.Attrs.push_back(vt::Field{.Name = "in", .Value = curveTangents(in, lanes)});
    values.Attrs.push_back(vt::Field{.Name = "out", .Value = curveTangents(out, lanes)});
  } else if (tangentChanged) {
    const cv::Tangent t = k.Tangent <= cv::Tangent::Free ? k.Tangent : cv::Tangent::Auto;
    values.Attrs.push_back(vt::Field{.Name = "tangent", .Value = vt::Ident(cv::String(t))});
  }
  // The curve view's interpolation edits land in the clip as the key menu's would.
  if (interpChanged) values.Attrs.push_back(vt::Field{.Name = "interp", .Value = vt::Ident(cv::String(k.Interp))});
  if (!values.Attrs.empty()) o.Values = std::move(values);
  return o;
}

std::vector<mutate::Op> Service::CurveOps(int track, int lane, const cv::Curve& base, const cv::Curve& edited) const {
  std::vector<mutate::Op> ops;
  if (Lanes(track) == 0) return ops;
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  const size_t nb = base.Keys.size(), ne = edited.Keys.size();
  if (ne < nb) {
    size_t i = 0;
    while (i < ne && curveSameTime(base.Keys[i].T, edited.Keys[i].T)) ++i;
    mutate::Op o;
    o.Kind = "anim-key-remove";
    o.Node = tr.Target;
    o.Path = tr.Property;
    o.Key = TimeText(base.Keys[i].T);
    ops.push_back(std::move(o));
    return ops;
  }
  if (ne > nb) {
    size_t i = 0;
    while (i < nb && curveSameTime(edited.Keys[i].T, base.Keys[i].T)) ++i;
    const cv::Key& k = edited.Keys[i];
    anim::Sampler fresh;
    anim::Key from{};
    from.T = k.T;
    from.V = fresh.Track(*clip_, size_t(track), k.T);
    ops.push_back(laneSet(track, lane, k, true, false, from));
    return ops;
  }
  for (size_t i = 0; i < nb; ++i) {
    const cv::Key& b = base.Keys[i];
    const cv::Key& e = edited.Keys[i];
    if (b == e || i >= tr.Keys.size()) continue;
    if (!curveSameTime(b.T, e.T)) {
      mutate::Op o;
      o.Kind = "anim-key-move";
      o.Node = tr.Target;
      o.Path = tr.Property;
      o.Key = TimeText(b.T);
      o.Name = TimeText(e.T);
      ops.push_back(std::move(o));
    }
    const bool same = b.V == e.V && b.Tangent == e.Tangent &&
                      (e.Tangent != cv::Tangent::Free || (b.In == e.In && b.Out == e.Out)) && b.Interp == e.Interp;
    if (!same) ops.push_back(laneSet(track, lane, e, e.Tangent != b.Tangent, e.Interp != b.Interp, tr.Keys[i]));
  }
  return ops;
}

}  // namespace vorn::editor::core::animedit
