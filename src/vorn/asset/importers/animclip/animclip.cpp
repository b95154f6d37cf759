/*
 * Turns the text of an animation clip into an artifact in three stages: parse the document, decode
 * it into a clip, then check the clip's contents. A failure at any stage ends the import with one
 * asset.import_failed error that carries the path. A clip that passes is marshalled, and the
 * assets its keys refer to become the result's dependencies.
 */
#include "vorn/asset/importers/animclip/animclip.hpp"

#include <algorithm>

#include "vorn/anim/clip.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::asset::importers::animclip {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

// Gives "Body: transform.position" for a track with a target and just "p" for one without.
std::string animclipLabel(const anim::Track& t) { return t.Target.empty() ? t.Property : t.Target + ": " + t.Property; }

// The first problem as "CODE: text".
std::string animclipProblem(const anim::Clip& c, const anim::Problem& p) {
  const std::string len = core::strs::FormatFloat32(c.Length);
  // The track and event indices in p point into c, so c must be the clip whose check produced p.
  // Each case reads only the index that belongs to its kind.
  switch (p.Kind) {
    case anim::ProblemLength:
      return "ANM002: the clip length must be positive";
    case anim::ProblemTrackKind:
      return "ANM001: track " + animclipLabel(c.Tracks[p.Track]) + " has kind " +
             std::string(anim::KindName(c.Tracks[p.Track].Kind)) + ", which cannot be animated";
    case anim::ProblemNoKeys:
      return "ANM001: track " + animclipLabel(c.Tracks[p.Track]) + " has no keys";
    case anim::ProblemKeyTime:
      return "ANM002: track " + animclipLabel(c.Tracks[p.Track]) + " has a key at " + core::strs::FormatFloat32(p.T) +
             ", outside 0.." + len;
    case anim::ProblemEventTime:
      return "ANM002: event " + c.Events[p.Event].Name + " at " + core::strs::FormatFloat32(p.T) + " is outside 0.." +
             len;
    case anim::ProblemRoot:
      return "ANM001: track " + animclipLabel(c.Tracks[p.Track]) +
             ": root motion needs the node's own transform.position with kind vec2";
    // Takes every kind not listed above, so a new problem kind needs its own case or it is
    // reported as a nameless event.
    default:
      return "ANM003: an event has no name";
  }
}

}  // namespace

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  auto fail = [&](std::string msg, errs::Error cause = {}) {
    return std::unexpected(cause ? errs::Wrap("asset.import_failed", std::move(msg), cause, errs::F("path", ctx.Path))
                                 : errs::New("asset.import_failed", std::move(msg), errs::F("path", ctx.Path)));
  };
  std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  auto doc = vt::Parse(src, ctx.Path);
  if (!doc) return fail("cannot parse the clip", doc.error());
  auto clip = anim::Decode(&*doc);
  // The decoder's text goes into the message itself, while a parse error is attached as the cause.
  if (!clip) return fail("ANM001: " + clip.error().Text());
  std::vector<anim::Problem> problems;
  if (clip->Check(problems); !problems.empty()) return fail(animclipProblem(*clip, problems.front()));
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "anim";
  for (const anim::Track& t : clip->Tracks) {
    if (t.Kind != anim::KindAssetRef) continue;
    // Empty references name nothing, and a clip must not depend on itself.
    for (const anim::Key& k : t.Keys)
      if (!k.V.A.IsZero() && k.V.A != ctx.ID) res->Deps.push_back(k.V.A);
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first: b, a, b
  // becomes a, b.
  std::sort(res->Deps.begin(), res->Deps.end());
  res->Deps.erase(std::unique(res->Deps.begin(), res->Deps.end()), res->Deps.end());
  res->Artifacts.push_back(pipeline::Produced{.Kind = "anim", .Name = "", .Data = anim::Marshal(*clip)});
  return res;
}

}  // namespace vorn::asset::importers::animclip
