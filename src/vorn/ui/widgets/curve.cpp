#include "vorn/ui/widgets/curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vorn/render/text/text.hpp"

namespace vorn::ui::widgets {

namespace cu = vorn::core::curve;
using cu::Easing;

namespace {

bool isPreset(const cu::Curve& cv) { return cv.Ease != Easing::None; }

struct curveMap {
  float ix, iy, iw, ih, t0, t1, v0, v1;
  float x(float t) const { return ix + (t - t0) / (t1 - t0) * iw; }
  float y(float v) const { return iy + (1 - (v - v0) / (v1 - v0)) * ih; }
  float t(float mx) const { return t0 + (t1 - t0) * (mx - ix) / iw; }
  float v(float my) const { return v0 + (v1 - v0) * (1 - (my - iy) / ih); }
};

curveMap curveMapOf(Rect r, const std::array<float, 4>& view) {
  return {r.X + 10, r.Y + 10, r.W - 20, r.H - 20, view[0], view[1], view[2], view[3]};
}

void curvePlot(Context& c, const cu::Curve& cv, const curveMap& m, Color col) {
  const int n = int(m.iw);
  if (n < 2) return;
  float prev = m.y(cv.Eval(m.t0));
  for (int i = 1; i <= n; ++i) {
    const float cur = m.y(cv.Eval(m.t0 + float(i) * (m.t1 - m.t0) / float(n)));
    float lo = std::min(prev, cur), hi = std::max(prev, cur);
    lo = std::clamp(lo, m.iy, m.iy + m.ih);
    hi = std::clamp(hi, m.iy, m.iy + m.ih);
    c.List().Rect({m.ix + float(i) - 1, lo, 1.5f, std::max(hi - lo, 1.5f)}, col);
    prev = cur;
  }
}

void curveDotted(Context& c, core::Vec2 a, core::Vec2 b, Color col) {
  const int n = std::max(1, int(b.Sub(a).Len() / 3));
  for (int i = 0; i <= n; ++i) {
    const core::Vec2 p = a.Lerp(b, float(i) / float(n));
    c.List().Rect({p.X, p.Y, 1, 1}, col);
  }
}

// The handle of key k on side dir (-1 in, +1 out), when it exists.
bool curveHandle(const cu::Curve& cv, int k, int dir, core::Vec2& out) {
  const auto& K = cv.Keys;
  const cu::Key& key = K[size_t(k)];
  if (dir < 0) {
    if (k == 0 || K[size_t(k - 1)].Interp != cu::Interp::Bezier) return false;
    const float d = (key.T - K[size_t(k - 1)].T) / 3;
    out = {key.T - d, key.V - key.In * d};
    return true;
  }
  if (size_t(k) + 1 >= K.size() || key.Interp != cu::Interp::Bezier) return false;
  const float d = (K[size_t(k + 1)].T - key.T) / 3;
  out = {key.T + d, key.V + key.Out * d};
  return true;
}

// The key or handle under the pointer: index and part.
std::pair<int, int8_t> curvePick(const cu::Curve& cv, int sel, const curveMap& m, core::Vec2 p) {
  auto near = [&](core::Vec2 tv) {
    const float dx = m.x(tv.X) - p.X, dy = m.y(tv.Y) - p.Y;
    return dx * dx + dy * dy;
  };
  if (sel >= 0 && size_t(sel) < cv.Keys.size())
    for (int dir : {-1, 1}) {
      core::Vec2 h{};
      if (curveHandle(cv, sel, dir, h) && near(h) <= 49) return {sel, int8_t(dir)};
    }
  int best = -1;
  float bd = 49;
  for (size_t i = 0; i < cv.Keys.size(); ++i) {
    const float d = near({cv.Keys[i].T, cv.Keys[i].V});
    if (d <= bd) {
      bd = d;
      best = int(i);
    }
  }
  return {best, 0};
}

void curveMove(cu::Curve& cv, const CurveState& st, int k, float t, float v) {
  float lo = st.normalized ? 0.0f : -std::numeric_limits<float>::infinity();
  float hi = st.normalized ? 1.0f : std::numeric_limits<float>::infinity();
  auto& K = cv.Keys;
  if (k > 0) lo = std::max(lo, K[size_t(k - 1)].T + 0.0001f);
  if (size_t(k) + 1 < K.size()) hi = std::min(hi, K[size_t(k + 1)].T - 0.0001f);
  if (lo <= hi) K[size_t(k)].T = std::clamp(t, lo, hi);
  K[size_t(k)].V = v;
  cv.Smooth();
}

bool curveDrag(cu::Curve& cv, CurveState& st, bool brk, float t, float v) {
  const int k = st.Key;
  if (k < 0 || size_t(k) >= cv.Keys.size()) return false;
  cu::Key& key = cv.Keys[size_t(k)];
  if (st.part != 0) {
    float slope = 0;
    if (st.part < 0) {
      if (t >= key.T - 0.000001f) return false;
      slope = (key.V - v) / (key.T - t);
    } else {
      if (t <= key.T + 0.000001f) return false;
      slope = (v - key.V) / (t - key.T);
    }
    key.Tangent = cu::Tangent::Free;
    // With the break flag only the dragged side takes the slope.
    if (!brk || st.part < 0) key.In = slope;
    if (!brk || st.part > 0) key.Out = slope;
    cv.Smooth();
    return true;
  }
  if (st.normalized) t = std::clamp(t, 0.0f, 1.0f);
  if (t == key.T && v == key.V) return false;
  curveMove(cv, st, k, t, v);
  return true;
}

int curveAdd(cu::Curve& cv, const CurveState& st, float t, float v) {
  if (st.normalized) t = std::clamp(t, 0.0f, 1.0f);
  if (!cv.Keys.empty() && t > cv.Keys.front().T && t < cv.Keys.back().T) v = cv.Eval(t);
  cv.Keys.push_back({t, v, 0, 0, cu::Interp::Bezier, cu::Tangent::Auto});
  cv.Fix();
  for (size_t i = 0; i < cv.Keys.size(); ++i)
    if (cv.Keys[i].T == t) {
      if (i > 0) {
        cv.Keys[i].Interp = cv.Keys[i - 1].Interp;
        cv.Smooth();
      }
      return int(i);
    }
  return -1;
}

std::string_view curveNum(float v, char (&buf)[48]) {
  NumberOpts o;
  o.Decimals = 2;
  std::string s;
  AppendNumber(s, double(v), o);
  const size_t n = std::min(s.size(), sizeof buf);
  std::copy_n(s.begin(), n, buf);
  return {buf, n};
}

}  // namespace

std::array<float, 4> curveView(const cu::Curve& cv) {
  float t0 = 0, t1 = 1;
  if (!isPreset(cv) && !cv.Keys.empty()) {
    t0 = cv.Keys.front().T;
    t1 = cv.Keys.back().T;
  }
  if (!(t1 > t0)) t1 = t0 + 1;
  const cu::ValueRange r = cv.Range(64);
  float lo = r.Min, hi = r.Max;
  if (hi - lo < 0.001f) {
    lo -= 0.5f;
    hi += 0.5f;
  }
  const float m = 0.1f * (hi - lo);
  return {t0, t1, lo - m, hi + m};
}

float curveSnap(float v, float lo, float hi) {
  const float step = (hi - lo) / 20;
  if (!(step > 0)) return v;
  return lo + std::round((v - lo) / step) * step;
}

cu::Curve curveBakePreset(const cu::Curve& cv, float x) {
  cu::Curve out;
  out.Ease = Easing::None;
  out.Pre = cv.Pre;
  out.Post = cv.Post;
  const Easing e = cv.Ease;
  int n = 9;
  if (e == Easing::InExpo || e == Easing::OutExpo || e == Easing::InOutExpo) n = 17;
  if (e == Easing::InElastic || e == Easing::OutElastic || e == Easing::InOutElastic) n = 25;
  std::vector<float> times;
  for (int i = 0; i < n; ++i) times.push_back(float(i) / float(n - 1));
  std::vector<float> corners;
  const float cs[3] = {0.36363637f, 0.72727275f, 0.90909094f};
  for (float c : cs) {
    if (e == Easing::InBounce) corners.push_back(1 - c);
    if (e == Easing::OutBounce) corners.push_back(c);
    if (e == Easing::InOutBounce) {
      corners.push_back((1 - c) / 2);
      corners.push_back((1 + c) / 2);
    }
  }
  times.insert(times.end(), corners.begin(), corners.end());
  if (e == Easing::InExpo || e == Easing::InOutExpo || e == Easing::InElastic || e == Easing::InOutElastic)
    times.push_back(0.001f);
  if (e == Easing::OutExpo || e == Easing::InOutExpo || e == Easing::OutElastic || e == Easing::InOutElastic)
    times.push_back(0.999f);
  if (x > 0 && x < 1) times.push_back(x);
  std::sort(times.begin(), times.end());
  for (float t : times) {
    if (!out.Keys.empty() && t < out.Keys.back().T + 0.00001f) continue;
    const float v = cv.Eval(t);
    const float lo = std::max(t - 0.0001f, 0.0f), hi = std::min(t + 0.0001f, 1.0f);
    bool corner = false;
    for (float c : corners) corner = corner || std::fabs(c - t) <= 0.00001f;
    cu::Key k{t, v, 0, 0, cu::Interp::Bezier, cu::Tangent::Free};
    if (corner) {
      k.In = (v - cv.Eval(lo)) / (t - lo);
      k.Out = (cv.Eval(hi) - v) / (hi - t);
    } else {
      k.In = k.Out = (cv.Eval(hi) - cv.Eval(lo)) / (hi - lo);
    }
    out.Keys.push_back(k);
  }
  return out;
}

std::pair<cu::Curve, int> curvePresetKey(const cu::Curve& cv, float x) {
  cu::Curve b = curveBakePreset(cv, x);
  int best = 0;
  float bd = 2;
  bool found = false;
  for (size_t i = 0; i < b.Keys.size(); ++i) {
    const float d = std::fabs(b.Keys[i].T - x);
    if (d <= 2 && (!found || d < bd)) {
      bd = d;
      best = int(i);
      found = true;
    }
  }
  return {b, best};
}

namespace {

Edit curveGraph(Context& c, cu::Curve& cv, CurveState& st, Rect r) {
  Edit e;
  const ID gid = c.ID("graph");
  if (!st.drag) {
    st.view = curveView(cv);
    if (st.timed) {
      st.view[0] = st.times[0];
      st.view[1] = st.times[1];
    }
  }
  const curveMap m = curveMapOf(r, st.view);
  if (isPreset(cv) || st.Key >= int(cv.Keys.size())) st.Key = -1;
  const core::Vec2 p = c.Mouse();
  if (c.Pressed(gid, r)) {
    if (!isPreset(cv)) {
      auto [k, part] = curvePick(cv, st.Key, m, p);
      if (k >= 0) {
        st.Key = k;
        st.part = part;
        st.drag = true;
        st.preset = false;
        c.CaptureMouse(gid);
        e.Began = true;
      } else if (c.DoubleClicked(gid)) {
        st.Key = curveAdd(cv, st, m.t(p.X), m.v(p.Y));
        e = {true, true, true};
      } else {
        st.Key = -1;
      }
    } else {
      const cu::Curve baked = curveBakePreset(cv, -1);
      auto [k, part] = curvePick(baked, -1, m, p);
      float grabbed = NAN;
      if (k >= 0) {
        grabbed = baked.Keys[size_t(k)].T;
      } else {
        const float tm = m.t(p.X);
        if (tm >= 0 && tm <= 1 && std::fabs(m.y(cv.Eval(tm)) - p.Y) <= 8) grabbed = tm;
      }
      if (grabbed == grabbed) {
        st.drag = st.preset = true;
        st.start = p;
        st.point = {grabbed, cv.Eval(grabbed)};
        c.CaptureMouse(gid);
        e.Began = true;
      }
    }
  }
  if (!isPreset(cv) && c.RightClicked(gid, r)) {
    auto [k, part] = curvePick(cv, st.Key, m, p);
    if (k >= 0 && part == 0 && cv.Keys.size() > 1) {
      cv.Keys.erase(cv.Keys.begin() + k);
      cv.Smooth();
      st.Key = -1;
      e = {true, true, true};
    }
  }
  if (st.drag) {
    if (c.Active() != gid) {
      st.drag = st.preset = false;
      e.Ended = true;
    } else {
      if (c.MouseDown(0)) {
        float tm = m.t(p.X), vm = m.v(p.Y);
        bool go = true;
        if (st.preset && isPreset(cv)) {
          go = false;
          if (p.Sub(st.start).LenSq() >= 9) {
            auto [baked, k] = curvePresetKey(cv, st.point.X);
            cv = std::move(baked);
            st.Key = k;
            st.part = 0;
            e.Changed = true;
            go = true;
          }
        }
        if (go) {
          if (st.preset) {
            tm += st.point.X - m.t(st.start.X);
            vm += st.point.Y - m.v(st.start.Y);
          }
          if ((c.Mods() & 2) != 0) {
            tm = curveSnap(tm, m.t0, m.t1);
            vm = curveSnap(vm, m.v0, m.v1);
          }
          e.Changed = curveDrag(cv, st, (c.Mods() & 1) != 0, tm, vm) || e.Changed;
        }
      }
      if (c.MouseReleased(0)) {
        st.drag = st.preset = false;
        c.ReleaseMouse();
        e.Ended = true;
      }
    }
  }
  c.Box(r, c.Theme.Radius.Field, c.Theme.Background, c.Theme.Border);
  c.PushClip(r);
  Color g = c.Theme.Border;
  g.A *= 0.6f;
  for (int i = 0; i <= 4; ++i) {
    c.List().Rect({m.ix + m.iw * float(i) / 4, m.iy, 1, m.ih}, g);
    c.List().Rect({m.ix, m.iy + m.ih * float(i) / 4, m.iw, 1}, g);
  }
  char b1[48], b2[48], b3[48];
  c.List().Text(curveNum(m.v1, b1), m.ix + 2, m.iy, c.Theme.TextDim);
  c.List().Text(curveNum(m.v0, b2), m.ix + 2, m.iy + m.ih - c.LineHeight(), c.Theme.TextDim);
  const std::string_view last = curveNum(m.t1, b3);
  const float lw = c.Font() != nullptr ? c.Font()->Measure(last).X : 0;
  c.List().Text(last, m.ix + m.iw - 2 - lw, m.iy + m.ih - c.LineHeight(), c.Theme.TextDim);
  curvePlot(c, cv, m, c.Theme.Accent);
  const cu::Curve* shown = &cv;
  cu::Curve baked;
  int sel = st.Key;
  if (isPreset(cv)) {
    baked = curveBakePreset(cv, -1);
    shown = &baked;
    sel = -1;
  }
  if (sel >= 0 && size_t(sel) < shown->Keys.size()) {
    const cu::Key& k = shown->Keys[size_t(sel)];
    for (int dir : {-1, 1}) {
      core::Vec2 h{};
      if (!curveHandle(*shown, sel, dir, h)) continue;
      curveDotted(c, {m.x(k.T), m.y(k.V)}, {m.x(h.X), m.y(h.Y)}, c.Theme.TextDim);
      c.List().Rect({m.x(h.X) - 3, m.y(h.Y) - 3, 6, 6}, c.Theme.Text);
    }
  }
  for (size_t i = 0; i < shown->Keys.size(); ++i) {
    const float kx = m.x(shown->Keys[i].T), ky = m.y(shown->Keys[i].V);
    c.List().Rect({kx - 5, ky - 5, 10, 10}, c.Theme.Border);
    c.List().Rect({kx - 4, ky - 4, 8, 8}, int(i) == sel ? c.Theme.Accent : c.Theme.Text);
  }
  c.PopClip();
  return e;
}

bool curveCombo(Context& c, std::string_view label, std::string_view id, int& idx,
                std::span<const std::string_view> opts) {
  const Rect vr = FieldRects(c, label).second;
  return Combo(c, c.ID(id), &idx, opts, false, vr);
}

Edit curveEditor(Context& c, cu::Curve& cv, CurveState& st) {
  Edit e;
  std::array<std::string_view, cu::kEasingCount> presets{};
  presets[0] = c.Tr("editor.widgets.curve.keys", "Keys");
  for (int i = 1; i < cu::kEasingCount; ++i) presets[size_t(i)] = cu::String(Easing(i));
  int ease = int(cv.Ease);
  if (curveCombo(c, c.Tr("editor.widgets.curve.preset", "Preset"), "preset", ease, presets)) {
    if (ease > 0) {
      cv.Ease = Easing(ease);
      cv.Keys.clear();
    } else if (isPreset(cv)) {
      cv = curveBakePreset(cv, -1);
    }
    st.Key = -1;
    e = {true, true, true};
  }
  core::Cursor& k = c.Cursor();
  const Rect gr{k.X, k.Y, k.W, 180};
  k.Y += 180 + k.Space;
  e = e.Or(curveGraph(c, cv, st, gr));
  if (isPreset(cv)) {
    LabelWrapped(c, c.Tr("editor.widgets.curve.drag_preset", "Drag a point or the line to edit this preset"), true);
  } else if (st.Key < 0 || size_t(st.Key) >= cv.Keys.size()) {
    LabelWrapped(c, c.Tr("editor.widgets.curve.key_help", "Drag points \u00b7 Double-click to add \u00b7 Right-click to delete"),
                 true);
  } else {
    cu::Key& key = cv.Keys[size_t(st.Key)];
    float t = key.T, v = key.V;
    NumberOpts o;
    o.Speed = 0.01;
    Rect vr = FieldRects(c, c.Tr("editor.widgets.curve.time", "Time")).second;
    e = e.Or(DragFloat32(c, c.ID("t"), t, vr.X, vr.Y, vr.W, vr.H, o));
    vr = FieldRects(c, c.Tr("editor.widgets.curve.value", "Value")).second;
    e = e.Or(DragFloat32(c, c.ID("v"), v, vr.X, vr.Y, vr.W, vr.H, o));
    if (t != key.T || v != key.V) curveMove(cv, st, st.Key, st.normalized ? std::clamp(t, 0.0f, 1.0f) : t, v);
    cu::Key& key2 = cv.Keys[size_t(st.Key)];
    const std::string_view interps[3] = {c.Tr("editor.widgets.curve.bezier", "Bezier"),
                                         c.Tr("editor.widgets.curve.linear", "Linear"),
                                         c.Tr("editor.widgets.curve.step", "Step")};
    int ip = int(key2.Interp);
    if (curveCombo(c, c.Tr("editor.widgets.curve.segment", "Segment"), "interp", ip, interps)) {
      key2.Interp = cu::Interp(ip);
      e = {true, true, true};
    }
    const std::string_view tangents[3] = {c.Tr("editor.widgets.curve.auto", "Auto"),
                                          c.Tr("editor.widgets.curve.linear", "Linear"),
                                          c.Tr("editor.widgets.curve.free", "Free")};
    int tg = int(key2.Tangent);
    if (curveCombo(c, c.Tr("editor.widgets.curve.tangent", "Tangent"), "tangent", tg, tangents)) {
      key2.Tangent = cu::Tangent(tg);
      cv.Smooth();
      e = {true, true, true};
    }
    if (cv.Keys.size() > 1 && Button(c, c.Tr("editor.widgets.curve.delete_key", "Delete Key"))) {
      cv.Keys.erase(cv.Keys.begin() + st.Key);
      cv.Smooth();
      st.Key = -1;
      e = {true, true, true};
    }
  }
  const std::string_view wraps[3] = {c.Tr("editor.widgets.curve.clamp", "Clamp"), c.Tr("editor.widgets.curve.loop", "Loop"),
                                     c.Tr("editor.widgets.curve.ping_pong", "Ping-pong")};
  int pre = int(cv.Pre), post = int(cv.Post);
  if (curveCombo(c, c.Tr("editor.widgets.curve.before", "Before"), "pre", pre, wraps)) {
    cv.Pre = cu::Wrap(pre);
    e = {true, true, true};
  }
  if (curveCombo(c, c.Tr("editor.widgets.curve.after", "After"), "post", post, wraps)) {
    cv.Post = cu::Wrap(post);
    e = {true, true, true};
  }
  return e;
}

}  // namespace

Edit CurveGraph(Context& c, ID id, cu::Curve& cv, CurveState& st, Rect r) {
  c.PushRawID(id);
  const Edit e = curveGraph(c, cv, st, r);
  c.PopID();
  return e;
}

Edit CurveField(Context& c, ID id, cu::Curve& cv, bool mixed, CurveState& st, Rect r) {
  if (c.Pressed(id, r)) {
    if (c.PopupOpen(id)) {
      c.ClosePopup(id);
    } else {
      c.CloseAllPopups();
      c.OpenPopup(id, {r.X, r.Y + r.H});
    }
  }
  c.Box(r, c.Theme.Radius.Field, c.WidgetColor(id), c.Theme.Border);
  if (mixed) {
    c.TextIn(c.Theme.Mixed, core::AlignCenter, r, c.Theme.Text);
  } else {
    const Rect pr{r.X + 4, r.Y + 3, r.W - 8, r.H - 6};
    c.PushClip(pr);
    curvePlot(c, cv, curveMapOf({pr.X - 10, pr.Y - 10, pr.W + 20, pr.H + 20}, curveView(cv)), c.Theme.Accent);
    c.PopClip();
  }
  if (!c.BeginPopup(id, 380)) return {};
  c.PushRawID(id);
  const Edit e = curveEditor(c, cv, st);
  c.PopID();
  c.EndPopup();
  return e;
}

}  // namespace vorn::ui::widgets
