/*
 * Turns controller text into a checked graph artifact: the source is parsed, decoded into a graph,
 * checked, laid out and marshalled. A failure in parsing, decoding or checking ends the import
 * with a single asset.import_failed error that carries the path. No state is kept from one import
 * to the next.
 */
#include "vorn/asset/importers/animctrl/animctrl.hpp"

#include <algorithm>

#include "vorn/anim/graph.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::asset::importers::animctrl {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

// Transition is a zero-based index but is shown counted from one, so index 0 gives "transition 1:
// ". A negative or out-of-range index gives no prefix.
std::string animctrlProblem(const anim::Graph& g, const anim::GraphProblem& p) {
  const std::string prefix = p.Transition >= 0 && size_t(p.Transition) < g.Transitions.size()
                                 ? "transition " + std::to_string(p.Transition + 1) + ": "
                                 : std::string();
  switch (p.Kind) {
    case anim::GraphNoStates:
      return "ANC002: the controller has no states";
    case anim::GraphUnknownState:
      return "ANC002: " + prefix + (p.Name.empty() ? "names a state that does not exist" : "there is no state " + p.Name);
    case anim::GraphBadCondition:
      return "ANC001: " + prefix +
             (p.Name.empty() ? "a condition does not fit the kind of its parameter" : "there is no parameter " + p.Name);
    case anim::GraphSelfWithoutExit:
      return "ANC003: " + prefix + "a transition into its own state needs exitTime";
    default:
      return "ANC005: transitions without duration, conditions or exit time form a loop";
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
  if (!doc) return fail("cannot parse the controller", doc.error());
  auto d = anim::DecodeGraph(&*doc);
  if (!d) return fail("ANC006: " + d.error().Text());
  std::vector<anim::GraphProblem> problems = d->Problems;
  // Problems found while decoding take precedence: the graph check runs only when there are none,
  // and of several problems just the first is reported.
  if (problems.empty()) d->G.Check(problems);
  if (!problems.empty()) return fail(animctrlProblem(d->G, problems.front()));
  d->G.Layout();
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "animctrl";
  // States without a clip add nothing, and the controller's own id is left out so that it never
  // depends on itself.
  for (const anim::State& s : d->G.States)
    if (!s.Clip.IsZero() && s.Clip != ctx.ID) res->Deps.push_back(s.Clip);
  // unique drops only neighbouring equals, so the sort must come first: clips B, A, B become A, B.
  std::sort(res->Deps.begin(), res->Deps.end());
  res->Deps.erase(std::unique(res->Deps.begin(), res->Deps.end()), res->Deps.end());
  res->Artifacts.push_back(pipeline::Produced{.Kind = "animctrl", .Name = "", .Data = anim::MarshalGraph(d->G)});
  return res;
}

}  // namespace vorn::asset::importers::animctrl
