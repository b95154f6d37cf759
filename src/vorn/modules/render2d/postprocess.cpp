/*
 * Compiles a camera's effect stack into a plan for its output and gives typed access to single
 * effect fields. Each frame preparePostProcess walks the runner's views, reuses or rebuilds the
 * plan cached in lightingState, resolves its textures and materials, and puts a pointer to it in
 * the view's bucket. ObservedPostEffect later reads those buckets and the recorded diagnostics to
 * tell what became of one effect, so it needs the frame prepared first. The component check and
 * previews run the same build and resolve steps on plans outside that cache.
 */
#include "vorn/modules/render2d/postprocess.hpp"

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/postprocess_state.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace postfx = vorn::render::postfx;
namespace problems = vorn::engine::problems;
namespace frame = vorn::scene::frame;
using core::ids::NodeID;

void PostProcess::vorn_fields(schema::FieldList<PostProcess>& f) {
  VORN_FIELD(Enabled, "enabled");
  VORN_FIELD(Effects, "effects,noscript");
}

// A camera with this default claims its output but gets no plan, because the stack is empty.
PostProcess DefaultPostProcess() { return PostProcess{.Enabled = true, .Effects = {}}; }

// The result points into Effects, so adding or removing effects can invalidate it.
postfx::Instance* PostProcess::Effect(std::string_view id) {
  for (postfx::Instance& in : Effects)
    if (in.InstanceID == id) return &in;
  return nullptr;
}

const postfx::Instance* PostProcess::Effect(std::string_view id) const {
  // The cast only shares the search: the other overload changes nothing, and the result becomes
  // const again on return.
  return const_cast<PostProcess*>(this)->Effect(id);
}

PostProcess PostProcess::Clone() const { return *this; }  // vectors copy: nothing is shared

// ---- one field of one effect ------------------------------------------------------------------

namespace {

// The shader parameter an effect field stands for: its name and kind, no colour hint.
render::shader::Param fieldParam(const postfx::Field& f) {
  // ParameterValue and parameterFromValue work on shader parameters; this adapter lets effect
  // fields use the same conversion as materials.
  render::shader::Param p;
  p.Name = f.Name;
  p.Kind = f.Kind;
  return p;
}

// Compares exactly, without a tolerance, so the smallest edit of a number counts as a change and
// reaches the plan.
bool sameParameter(const postfx::Parameter& a, const postfx::Parameter& b) {
  return a.Name == b.Name && a.Kind == b.Kind && a.Value.X == b.Value.X && a.Value.Y == b.Value.Y &&
         a.Value.Z == b.Value.Z && a.Value.W == b.Value.W && a.Integer == b.Integer && a.Boolean == b.Boolean &&
         a.Asset == b.Asset;
}

}  // namespace

schema::Value EffectValue(const postfx::Instance& in, const postfx::Field& f) {
  // Starts from the default; the first explicit parameter with the field's name replaces it.
  const postfx::Parameter* p = &f.Default;
  for (const postfx::Parameter& q : in.Parameters)
    if (q.Name == f.Name) {
      p = &q;
      break;
    }
  std::array<float, 4> lanes{p->Value.X, p->Value.Y, p->Value.Z, p->Value.W};
  // A bool lives in Boolean, not in the lanes, so it is copied to lane 0 as 1 or 0. Both kinds
  // must be Bool, otherwise Boolean would be read from a parameter that was stored as something
  // else.
  if (f.Kind == postfx::Kind::Bool && p->Kind == postfx::Kind::Bool) lanes[0] = p->Boolean ? 1.0f : 0.0f;
  return ParameterValue(fieldParam(f), p->Integer, lanes);
}

// Converts, validates and only then writes: both error returns come before the effect is touched.
// A parameter that already has the field's name is replaced, so repeated sets do not pile up
// entries.
errs::Status SetEffectValue(postfx::Instance& in, const postfx::Field& f, const schema::Value& v) {
  auto mp = parameterFromValue(fieldParam(f), v);
  if (!mp) return std::unexpected(mp.error());
  postfx::Parameter p{.Name = f.Name,
                      .Kind = f.Kind,
                      .Value = mp->Value,
                      .Integer = mp->Integer,
                      .Boolean = mp->Boolean,
                      .Asset = {}};
  // Validate returns an error object that tests true on failure, hence the return inside the if.
  if (errs::Error err = f.Validate(p)) return std::unexpected(err);
  for (postfx::Parameter& q : in.Parameters)
    if (q.Name == f.Name) {
      q = std::move(p);
      return {};
    }
  in.Parameters.push_back(std::move(p));
  return {};
}

namespace {

// Both views point into the key that was split and are valid only as long as its text.
struct keyParts {
  std::string_view instance, field;
};
// Splits at the first colon only: "glow:Radius" gives "glow" and "Radius", and "a:b:c" gives "a"
// and "b:c". Without a colon the whole key is the instance and the field is empty.
keyParts splitKey(std::string_view key) {
  const size_t c = key.find(':');
  if (c == std::string_view::npos) return {key, {}};
  return {key.substr(0, c), key.substr(c + 1)};
}

// The effect of the key and its field, or the error the keyed setters report.
errs::Result<std::pair<postfx::Instance*, const postfx::Field*>> keyedField(const postfx::Registry& reg,
                                                                           PostProcess& pp, std::string_view key) {
  const keyParts k = splitKey(key);
  postfx::Instance* in = pp.Effect(k.instance);
  if (!in)
    return std::unexpected(errs::Plain("PostProcess instance " + core::strs::Quote(k.instance) + " is unresolved"));
  // Fields are searched only when the registered version equals the effect's own, since another
  // version may describe other fields. An unknown type, a version mismatch and an unknown field
  // all end in the same error.
  const postfx::Descriptor* d = reg.Lookup(in->TypeID);
  if (d && d->Version == in->Version)
    for (const postfx::Field& f : d->Fields)
      if (f.Name == k.field) return std::pair{in, &f};
  return std::unexpected(errs::Plain("PostProcess parameter " + core::strs::Quote(key) + " is unresolved"));
}

}  // namespace

errs::Result<scene::PropertyBinding> resolvePostProperty(const postfx::Registry& reg, scene::Scene& s,
                                                         scene::NodeHandle n, std::string_view key) {
  PostProcess* pp = scene::Get<PostProcess>(s, n);
  if (!pp) return std::unexpected(errs::Plain("no PostProcess component"));
  auto found = keyedField(reg, *pp, key);
  if (!found) return std::unexpected(found.error());
  const postfx::Instance& in = *found->first;
  const postfx::Field* field = found->second;
  // The binding owns nothing of the scene: it finds the effect again on every call and
  // accepts it only while its type and version are those it was bound to.
  auto lookup = [id = in.InstanceID, type = in.TypeID, version = in.Version](scene::Scene& sc,
                                                                             scene::NodeHandle h) -> postfx::Instance* {
    PostProcess* p = scene::Get<PostProcess>(sc, h);
    postfx::Instance* e = p ? p->Effect(id) : nullptr;
    return e && e->TypeID == type && e->Version == version ? e : nullptr;
  };
  scene::PropertyBinding b;
  // The key arrives as a view, so the binding keeps its own copy of the text.
  b.Key = std::string(key);
  // The kind is fixed when the binding is made; the lookup's type and version test keeps it true
  // for later calls.
  b.Kind = parameterValueKind(fieldParam(*field));
  b.Valid = [lookup](scene::Scene& sc, scene::NodeHandle h) { return lookup(sc, h) != nullptr; };
  // The captured field pointer leads into the registry's descriptor, so that descriptor must stay
  // in place as long as the binding is used.
  b.Get = [lookup, field](scene::Scene& sc, scene::NodeHandle h, schema::Value& out) {
    postfx::Instance* e = lookup(sc, h);
    if (!e) return false;
    out = EffectValue(*e, *field);
    return true;
  };
  // False covers both an effect that no longer matches and a value the field refuses; in either
  // case nothing is stored.
  b.Set = [lookup, field](scene::Scene& sc, scene::NodeHandle h, const schema::Value& v) {
    postfx::Instance* e = lookup(sc, h);
    return e && SetEffectValue(*e, *field, v).has_value();
  };
  return b;
}

// ---- assets and output -----------------------------------------------------------------------

render::material::Material* EffectMaterials::Material(core::ids::AssetID id) {
  auto m = Src ? Src->Material(id) : nullptr;
  return m.get();
}

// Stops at the first pass that fails, leaving earlier passes already filled in. With ready false
// only metadata and materials are checked, so a stack can be judged before its textures are
// loaded; with ready true each lookup table also needs a live texture.
errs::Status resolvePostAssets(postfx::Plan& plan, asset::Resolver* res, bool ready) {
  for (postfx::Pass& p : plan.Passes) {
    if (!p.LUTID.IsZero()) {
      // A cast of a null resolver gives null, so a missing resolver ends in this error too. Passes
      // that name neither a table nor a material never need one.
      auto* meta = dynamic_cast<asset::TextureMetadataSource*>(res);
      if (!meta) return std::unexpected(errs::Plain(p.InstanceID + ": no prepared LUT metadata"));
      auto m = meta->TextureMetadata(p.LUTID);
      // The width must be the height squared: 16 needs 256 and 32 needs 1024. A texture with a
      // region is refused, because the table must fill a texture of its own.
      if (!m || m->Region || m->Semantic != asset::SemanticData || (m->Height != 16 && m->Height != 32) ||
          m->Width != m->Height * m->Height)
        return std::unexpected(
            errs::Plain(p.InstanceID + ": LUT must be a standalone linear 256x16 or 1024x32 data strip"));
      p.LUTSize = m->Height;
      if (ready) {
        render::texture::Region r;
        // A handle with generation 0 counts as no texture, even when the resolver reports success.
        if (!res->Texture(p.LUTID, r) || r.Texture.Gen == 0)
          return std::unexpected(errs::Plain(p.InstanceID + ": LUT texture is not ready"));
        p.LUT = r.Texture;
      }
    }
    if (!p.MaterialID.IsZero()) {
      auto* mats = dynamic_cast<asset::MaterialSource*>(res);
      if (!mats) return std::unexpected(errs::Plain(p.InstanceID + ": material source unavailable"));
      auto m = mats->Material(p.MaterialID);
      if (!m || !m->Shader() || m->Shader()->Domain != render::shader::Domain::Postfx)
        return std::unexpected(errs::Plain(p.InstanceID + ": expected a prepared postfx-domain material"));
      p.Material = m.get();
    }
  }
  return {};
}

bool authoredOutputOpaque(scene::Scene& s, scene::NodeHandle n, const Camera2D& cam) {
  auto* store = scene::storeOf<Camera2D>(s);
  // With more than one camera stored, what each one clears has to be combined; otherwise the given
  // camera's clear colour alone decides.
  if (store && store->Len() > 1) {
    render::view::OutputCoverage cov;
    store->Each([&](scene::NodeHandle h, Camera2D* c) {
      // This return skips one camera, not the search: inactive cameras and those outside the 2D
      // part of the scene add no coverage.
      if (!c->Active || s.Space(h) != scene::Space::TwoD || s.Under3D(h)) return;
      mathx::Rect vp = c->Viewport;
      // A viewport without width or height stands for the full output.
      if (vp.W <= 0 || vp.H <= 0) vp = {0, 0, 1, 1};
      // Clips the viewport to the unit square. With X = -0.25 and W = 0.5, x0 is 0 and the width
      // is 0.25. With X = 1.5 the difference turns negative and the outer max makes the width 0.
      const float x0 = std::max(0.0f, vp.X), y0 = std::max(0.0f, vp.Y);
      render::view::View v;
      v.Viewport = {x0, y0, std::max(0.0f, std::min(1.0f, vp.X + vp.W) - x0),
                    std::max(0.0f, std::min(1.0f, vp.Y + vp.H) - y0)};
      v.DoClear = c->Clear;
      v.Clear = c->ClearColor;
      cov.Add(c->Order, v);
    });
    return cov.Opaque();
  }
  return cam.Clear && cam.ClearColor.A >= 1;
}

errs::Status PreparePostProcess(const postfx::Registry& reg, postfx::Plan& plan, const PostProcess& stack,
                                asset::Resolver* res, bool ready) {
  // Without a material source the builder gets null instead of an adapter that finds nothing. The
  // profile keeps its defaults, since no camera or view is given here.
  EffectMaterials mats;
  mats.Src = dynamic_cast<asset::MaterialSource*>(res);
  if (errs::Error err = reg.BuildWithMaterials(plan, stack.Enabled, stack.Effects, postfx::Profile{},
                                               mats.Src ? &mats : nullptr))
    return std::unexpected(err);
  return resolvePostAssets(plan, res, ready);
}

std::vector<problems::Diagnostic> validatePostProcess(const postfx::Registry& reg,
                                                      const engine::module::ValidateContext& ctx,
                                                      const PostProcess& pp) {
  // Collects the first problem found; every failing path then shares the one diagnostic built at
  // the end.
  std::string msg;
  const Camera2D* cam = ctx.Scene ? scene::Get<Camera2D>(*ctx.Scene, ctx.Node) : nullptr;
  if (!cam) {
    msg = "PostProcess requires a Camera2D on the same node.";
  } else {
    asset::Resolver* res = ctx.Scene->Resolver();
    EffectMaterials mats;
    mats.Src = dynamic_cast<asset::MaterialSource*>(res);
    postfx::Plan plan;
    // Settings and live views are not consulted here, so reduced motion and linear output stay
    // off; only transparency is worked out, from the authored cameras.
    const postfx::Profile prof{.ReducedMotion = false,
                               .LinearOutput = false,
                               .Transparent = !authoredOutputOpaque(*ctx.Scene, ctx.Node, *cam)};
    // The order matters: output and assets are checked only on a plan that compiled. Assets are
    // resolved with ready false, so a texture that is still loading does not raise PFX001.
    if (errs::Error err = reg.BuildWithMaterials(plan, pp.Enabled, pp.Effects, prof, mats.Src ? &mats : nullptr))
      msg = err.Text();
    else if (errs::Error out = plan.CheckOutput())
      msg = out.Text();
    else if (auto ok = resolvePostAssets(plan, res, false); !ok)
      msg = ok.error().Text();
    else
      return {};
  }
  problems::Diagnostic d;
  d.Code = "PFX001";
  d.Severity = problems::Error;
  d.Message = std::move(msg);
  d.Help = "Check the camera and the named effect in its Post Process stack.";
  d.BlocksPlay = true;
  return {std::move(d)};
}

// ---- the frame ---------------------------------------------------------------------------------

namespace {

// False also covers a missing store and key 0, so a caller that treats an unregistered setting as
// on must test the key first.
bool settingOn(const lightingState& st, engine::settings::Key k) {
  return st.settings && k != 0 && st.settings->Bool(k);
}

// The plan keeps its own copy because refresh compares the current stack with the one last built.
// Assigning into existing elements can reuse their storage.
void copyStack(postProcessPlan& p, const PostProcess& pp) {
  p.stack.Enabled = pp.Enabled;
  p.stack.Effects.resize(pp.Effects.size());
  for (size_t i = 0; i < pp.Effects.size(); i++) p.stack.Effects[i] = pp.Effects[i];
}

// Tells whether the cached plan still fits this frame. Changes of parameter values alone are
// patched into the plan; any other difference returns false and the caller rebuilds.
bool refresh(postProcessPlan& p, const PostProcess& pp, const postfx::Registry& reg, const postfx::Profile& prof,
             postfx::MaterialSource* mats) {
  // Both the registry and its revision must match, as changed descriptors can alter the plan while
  // the stack stays the same.
  if (p.reg != &reg || p.revision != uint64_t(reg.Revision())) return false;
  if (p.profile.ReducedMotion != prof.ReducedMotion || p.profile.LinearOutput != prof.LinearOutput ||
      p.profile.Transparent != prof.Transparent)
    return false;
  if (p.stack.Enabled != pp.Enabled || p.stack.Effects.size() != pp.Effects.size()) return false;
  for (size_t i = 0; i < pp.Effects.size(); i++) {
    const postfx::Instance& now = pp.Effects[i];
    postfx::Instance& was = p.stack.Effects[i];
    if (now.TypeID != was.TypeID || now.InstanceID != was.InstanceID || now.Enabled != was.Enabled ||
        now.Version != was.Version || !(now.LUT == was.LUT) || !(now.Material == was.Material))
      return false;
    // A material effect takes its phase from the material, which can change without an edit to the
    // stack, so the phase is asked for again. A plan with no state for this effect cannot be
    // compared and is rebuilt.
    const postfx::Descriptor* d = reg.Lookup(now.TypeID);
    if (d && d->UsesMaterial && (i >= p.plan.States.size() || d->PhaseFor(now, mats) != p.plan.States[i].Phase))
      return false;
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second range as the first one has.
    const bool sameParams = now.Parameters.size() == was.Parameters.size() &&
                            std::equal(now.Parameters.begin(), now.Parameters.end(), was.Parameters.begin(),
                                       sameParameter);
    if (!sameParams) {
      // After a failed build there is no plan to patch, and the new values may cure the error, so
      // that case asks for a full build.
      if (!p.buildError.empty() || !d || !p.plan.UpdateParameters(i, *d, now)) return false;
      // Keeps the copy in step with the patched plan; otherwise the next frame would see the same
      // change again.
      was.Parameters = now.Parameters;
    }
  }
  // Also reached when an unchanged stack failed to build earlier: the stored error stands and the
  // build is not repeated.
  return true;
}

}  // namespace

void preparePostProcess(lightingState& st, frame::Runner& r, const postfx::Registry* given) {
  scene::Scene* s = st.scene;
  auto* store = s ? scene::storeOf<PostProcess>(*s) : nullptr;
  // A key of 0 leaves post-processing on; only a registered setting that is off disables it.
  // Leaving here claims no bucket, which ObservedPostEffect reports as a disabled setting.
  if (!store || store->Len() == 0 || (st.postProcessingKey != 0 && !settingOn(st, st.postProcessingKey))) {
    st.postProcess.clear();
    return;
  }
  const std::vector<frame::View>& views = r.Views();
  EffectMaterials mats;
  mats.Src = dynamic_cast<asset::MaterialSource*>(r.Resolver());
  postfx::MaterialSource* msrc = mats.Src ? &mats : nullptr;
  for (size_t i = 0; i < views.size(); i++) {
    const frame::View& v = views[i];
    if (v.Is3D() || v.ID.Node.IsZero()) continue;
    const scene::NodeHandle n = s->Handle(v.ID.Node);
    if (!s->IsAlive(n) || !s->EffectiveEnabled(n)) continue;
    const PostProcess* pp = scene::Get<PostProcess>(*s, n);
    if (!pp || !pp->Enabled || !scene::Has<Camera2D>(*s, n)) continue;
    frame::Bucket& b = r.Bucket(i);
    // Set before the test for an empty stack, so a camera without effects still counts as an owner
    // in the conflict pass below.
    b.PostProcessOwner = true;
    if (pp->Effects.empty()) continue;
    const postfx::Registry* reg = given;
    if (!reg) {
      // Made once and kept in the state, so its address stays the same and refresh can go on
      // reusing plans.
      if (!st.fallbackEffects) st.fallbackEffects = postfx::NewRegistry();
      reg = st.fallbackEffects.get();
    }
    // The map holds pointers, so a plan stays at its address when later views add entries; the
    // buckets rely on that.
    std::unique_ptr<postProcessPlan>& slot = st.postProcess[v.ID];
    if (!slot) slot = std::make_unique<postProcessPlan>();
    postProcessPlan& p = *slot;
    // Marked before anything can fail, so a plan with an error survives the clean-up and keeps its
    // stored message.
    p.seen = st.epoch;

    postfx::Profile prof{.ReducedMotion = settingOn(st, st.reducedKey), .LinearOutput = false, .Transparent = false};
    if (views.size() == 1) {
      prof.LinearOutput = v.OutputPolicy == render::view::OutputLinear;
      prof.Transparent = !v.DoClear || v.Clear.A < 1;
    } else {
      // Views that share an output are judged together, this one included: one linear view makes
      // the output linear, and only their combined coverage can make it opaque.
      p.coverage.Reset();
      for (size_t j = 0; j < views.size(); j++) {
        if (!(views[j].OutputID == v.OutputID)) continue;
        p.coverage.Add(r.ViewOrder(j), views[j]);
        if (views[j].OutputPolicy == render::view::OutputLinear) prof.LinearOutput = true;
      }
      prof.Transparent = !p.coverage.Opaque();
    }
    // The inputs are stored before the build runs, so a failure is remembered along with what
    // caused it.
    if (!refresh(p, *pp, *reg, prof, msrc)) {
      p.builds++;
      copyStack(p, *pp);
      p.profile = prof;
      p.reg = reg;
      p.revision = uint64_t(reg->Revision());
      p.buildError.clear();
      if (errs::Error err = reg->BuildWithMaterials(p.plan, pp->Enabled, pp->Effects, prof, msrc))
        p.buildError = err.Text();
    }
    if (!p.buildError.empty()) {
      // Recorded again on each frame the error lasts, including frames that reuse the failed
      // build.
      st.record("PFX001", problems::Error, p.buildError, v.ID.Node, "render2d.PostProcess.effects");
      continue;
    }
    // Runs even for a reused plan, since a texture can become ready after the plan was built. On
    // failure the view stays an owner but gets no plan.
    if (auto ok = resolvePostAssets(p.plan, r.Resolver(), true); !ok) {
      st.record("PFX001", problems::Error, ok.error().Text(), v.ID.Node, "render2d.PostProcess.effects");
      continue;
    }
    b.PostProcess = &p.plan;
  }
  // Compares each owner with the earlier ones and stops at the first match. With owners 0, 1 and 2
  // on one output, it records 0 and 1, then 0 and 2, so each of them is reported.
  for (size_t i = 0; i < views.size(); i++) {
    if (!r.Bucket(i).PostProcessOwner) continue;
    for (size_t j = 0; j < i; j++) {
      if (!r.Bucket(j).PostProcessOwner || !(views[j].OutputID == views[i].OutputID)) continue;
      constexpr std::string_view msg =
          "Multiple active Post Process components claim this output. Disable all but one camera's stack.";
      st.record("PFX002", problems::Error, msg, views[j].ID.Node, "render2d.PostProcess");
      st.record("PFX002", problems::Error, msg, views[i].ID.Node, "render2d.PostProcess");
      break;
    }
  }
  // Drops plans that no view used in this epoch. The plans handed to buckets above carry the
  // current epoch and stay.
  std::erase_if(st.postProcess, [&](const auto& kv) { return kv.second->seen != st.epoch; });
}

std::optional<postfx::Status> ObservedPostEffect(const engine::World* w, render::view::ID output, NodeID camera,
                                                 std::string_view instanceID, const frame::PostPreview& preview) {
  frame::Runner* r = engine::base::RunnerOf(w);
  if (!r || !r->Scene()) return std::nullopt;
  const std::vector<frame::View>& views = r->Views();
  // Owners are counted over the whole output, while the result is taken from the view of the asked
  // camera.
  int owners = 0;
  std::optional<size_t> at;
  for (size_t i = 0; i < views.size(); i++) {
    if (!(views[i].OutputID == output)) continue;
    if (r->Bucket(i).PostProcessOwner) owners++;
    if (views[i].ID.Node == camera) at = i;
  }
  if (!at) return std::nullopt;
  scene::Scene& s = *r->Scene();
  const scene::NodeHandle n = s.Handle(camera);
  const PostProcess* pp = s.IsAlive(n) ? scene::Get<PostProcess>(s, n) : nullptr;
  const postfx::Instance* in = pp ? pp->Effect(instanceID) : nullptr;
  if (!in) return std::nullopt;
  // Filled with the effect's identity first; answer then changes only the state and the reason.
  postfx::Status st{.Phase = postfx::PhaseSceneLinear,
                    .passIndex = 0,
                    .TypeID = in->TypeID,
                    .InstanceID = std::string(instanceID),
                    .State = postfx::StateActive,
                    .Reason = {}};
  auto answer = [&](postfx::State state, std::string reason) {
    st.State = state;
    st.Reason = std::move(reason);
    return st;
  };
  // Tested before the bucket, because a disabled component also leaves the owner flag unset and
  // would otherwise be blamed on the setting.
  if (!pp->Enabled) return answer(postfx::State(1), "component disabled");
  const frame::Bucket& b = r->Bucket(*at);
  if (!b.PostProcessOwner) return answer(postfx::State(1), "post-processing setting disabled");
  if (owners > 1) return answer(postfx::State(5), "conflicting output owners");
  if (b.PostProcess)
    for (const postfx::Status& ps : b.PostProcess->States) {
      if (ps.InstanceID != instanceID) continue;
      // A preview bypass replaces only an active state; an effect that was already off or failed
      // keeps its own reason. Bypass covers every effect, the camera and instance pair just one.
      if (ps.State == postfx::StateActive &&
          (preview.Bypass || (preview.Camera == camera && preview.Instance == instanceID)))
        return answer(postfx::State(1), "preview bypass");
      return ps;
    }
  // Reached when the plan has no state for the effect, as after a failed build or resolve. The
  // message recorded for this camera then becomes the reason.
  for (const problems::Diagnostic& d : LightingDiagnostics(w).List)
    if (d.Code == "PFX001" && d.Subject.Node == camera) return answer(postfx::State(5), d.Message);
  return std::nullopt;
}

}  // namespace vorn::modules::render2d
