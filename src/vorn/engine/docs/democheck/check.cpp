/*
 * Checks that each component has exactly one demo contract, that the contract is well formed, and
 * that the demo really behaves as the contract says. Check drives it all: it pairs components with
 * contracts, runs the static rules of validate, and calls probe for each environment only if those
 * rules hold. A probe opens an instance through the runner, and every observation taken from it
 * must pass checkObservation before its values are compared. Values are compared as JSON and Game
 * View frames pixel by pixel. Failures travel as error texts and end up in the report, where one
 * failing component does not stop the others.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/democheck/democheck.hpp"

namespace vorn::engine::docs::democheck {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using json = nlohmann::json;

namespace {

errs::Error dcErr(std::string s) { return errs::Plain(std::move(s)); }

// Turns a list into a set and fails on the first blank or repeated text. Trimming is used just for
// the blank test, so "a" and " a" count as two different IDs.
errs::Result<std::set<std::string>> dcUnique(const std::vector<std::string>& texts) {
  std::set<std::string> out;
  for (const auto& t : texts)
    if (strs::TrimSpace(t).empty() || !out.insert(t).second)
      return std::unexpected(dcErr("empty or duplicate ID " + strs::Quote(t)));
  return out;
}

bool dcBlank(std::string_view s) { return strs::TrimSpace(s).empty(); }

// A JSON value as a tree whose numbers are kept as their literal text (tagged strings), so
// that 1 and 1.0 differ while key order and white space do not matter.
struct dcLiteralSax : nlohmann::json_sax<json> {
  // The open containers, innermost last. The pointers stay valid because a parent receives no new
  // member while one of its children is still open.
  std::vector<json*> stack;
  json root;
  std::string pending;  // the key of the next member
  bool failed = false;
  // Stores a value where the parser currently stands: as the root, at the end of the open array,
  // or under the pending key of the open object. It returns the stored value's address, which the
  // start callbacks push so that later members land inside it.
  json* put(json v) {
    if (stack.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *stack.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // A repeated key overwrites the earlier value, so {"a":1,"a":2} compares equal to {"a":2}.
    top[pending] = std::move(v);
    return &top[pending];
  }
  bool null() override { return put(nullptr), true; }
  bool boolean(bool b) override { return put(b), true; }
  // The tag \x01 marks numbers and \x02 marks strings, so the number 1 and the string "1" stay
  // different after both have become strings.
  bool number_integer(number_integer_t v) override { return put("\x01" + std::to_string(v)), true; }
  bool number_unsigned(number_unsigned_t v) override { return put("\x01" + std::to_string(v)), true; }
  // Keeps the source text of the number, not the parsed double, so 1.0 and 1.00 remain distinct.
  bool number_float(number_float_t, const string_t& s) override { return put("\x01" + s), true; }
  bool string(string_t& s) override { return put("\x02" + s), true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return stack.push_back(put(json::object())), true; }
  bool key(string_t& k) override { return pending = k, true; }
  bool end_object() override { return stack.pop_back(), true; }
  bool start_array(std::size_t) override { return stack.push_back(put(json::array())), true; }
  bool end_array() override { return stack.pop_back(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Returning false stops the parser, and dcLiteral turns the failure into an empty result.
    failed = true;
    return false;
  }
};

// Parses a whole text into the tagged tree. Empty text, malformed JSON and extra text after the
// value all give nullopt.
std::optional<json> dcLiteral(std::string_view text) {
  dcLiteralSax sax;
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax);
  if (!ok || sax.failed) return std::nullopt;
  return std::move(sax.root);
}

bool dcValid(std::string_view text) { return dcLiteral(text).has_value(); }

// Reads back a tagged number, for example "\x01" followed by "2" gives 2.0. Strings carry the
// other tag and give nullopt, as does a literal that does not fit a double.
std::optional<double> dcNumber(const json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty() || s[0] != '\x01') return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return d;
}

// Writes the shortest text that reads back as the same double, so a tolerance of 0 appears as "0"
// in messages.
std::string dcG(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool dcWeb(std::string_view env) { return env == "chromium" || env == "firefox" || env == "webkit"; }

}  // namespace

// Invalid JSON on either side makes this false, even when both texts are identical.
bool equalJSON(std::string_view a, std::string_view b) {
  auto x = dcLiteral(a), y = dcLiteral(b);
  return x && y && *x == *y;
}

// With tolerance 0 the literals must agree, so 1 does not match 1.0. A nonzero tolerance applies
// when both values are plain numbers: 1.4 matches 1 within 0.5. Numbers inside arrays or objects
// are still compared literally.
bool matches(std::string_view got, std::string_view want, double tolerance) {
  auto x = dcLiteral(got), y = dcLiteral(want);
  if (!x || !y) return false;
  if (tolerance != 0) {
    auto a = dcNumber(*x), b = dcNumber(*y);
    if (a && b) return std::fabs(*a - *b) <= tolerance;
  }
  return *x == *y;
}

// Counts the pixels in which at least one of the four bytes differs; a pixel counts once however
// many of its bytes changed. Frames that cannot be compared are an error, not a difference of
// zero.
errs::Result<int64_t> frameDifference(const Frame& a, const Frame& b) {
  const auto bad = [] { return std::unexpected(dcErr("missing, invalid or differently sized Game View frame")); };
  // Each side is limited before the product is formed. The area limit is stricter than the sides
  // alone: 4096 by 1024 just fits, 2049 by 2048 gives 4196352 and is rejected.
  if (a.Width < 1 || a.Width > 4096 || a.Height < 1 || a.Height > 4096 || a.Width * a.Height > 4194304) return bad();
  if (b.Width != a.Width || b.Height != a.Height) return bad();
  const size_t n = size_t(a.Width * a.Height) * 4;
  // The loop below indexes both buffers by the computed length, so both must have exactly that
  // size.
  if (a.Pixels.size() != n || b.Pixels.size() != n) return bad();
  int64_t changed = 0;
  for (size_t i = 0; i < n; i += 4)
    changed += a.Pixels[i] != b.Pixels[i] || a.Pixels[i + 1] != b.Pixels[i + 1] || a.Pixels[i + 2] != b.Pixels[i + 2] ||
               a.Pixels[i + 3] != b.Pixels[i + 3];
  return changed;
}

// Checks a contract against its component without running anything and returns the first broken
// rule. Later steps build on the result: probing relies on valid expectations, known modes and
// bounded frame counts.
errs::Status validate(const Component& c, const Contract& k) {
  auto fail = [](std::string s) -> errs::Status { return std::unexpected(dcErr(std::move(s))); };
  // The contract must name the same document, scene and identity as the component. Empty scene or
  // identity texts are refused even if both sides agree on them.
  if (k.Version != 1 || k.DemoID.empty() || k.DocumentID != c.DocumentID || k.Scene.empty() || k.Scene != c.Scene ||
      k.Identity.empty() || k.Identity != c.Identity)
    return fail("invalid contract identity or source binding");
  auto fields = dcUnique(c.Fields);
  if (!fields) return fail("component schema: " + fields.error().Text());
  auto editable = dcUnique(k.EditableFields);
  if (!editable) return std::unexpected(editable.error());
  for (const auto& f : *editable)
    if (!fields->contains(f)) return fail("editable field is absent in schema: " + f);
  // Here dependencies are checked for blanks and duplicates; whether they are really resolved is
  // seen later in checkObservation.
  if (auto deps = dcUnique(k.Dependencies); !deps) return std::unexpected(deps.error());
  for (const char* lang : {"en", "ru"}) {
    auto it = k.Languages.find(lang);
    if (it == k.Languages.end() || dcBlank(it->second.Title) || dcBlank(it->second.Description) ||
        dcBlank(it->second.Input))
      return fail(std::string("missing ") + lang + " name, description or input hint");
  }
  if (k.Reset.empty() || k.Actions.empty() || k.Actions.size() > 256) return fail("reset and 1..256 actions are required");
  if (k.WarmupFrames < 0 || k.WarmupFrames > 600) return fail("warmup exceeds the 600 frame budget");
  // ids finds repeated actions, while tested gathers the fields that some action sets and is
  // compared with the editable fields after the loop.
  std::set<std::string> ids, tested;
  for (const auto& a : k.Actions) {
    if (a.ID.empty() || !ids.insert(a.ID).second) return fail("empty or duplicate action ID");
    if (a.Frames < 0 || a.Frames > 600 || a.Keys.size() > 8 || a.Inputs.size() > 8)
      return fail("action exceeds its frame or key budget: " + a.ID);
    if (auto u = dcUnique(a.Keys); !u) return fail("action input: " + u.error().Text());
    // Frames of the action and its input steps share one budget of 600. Held keys without a frame
    // count are charged the warm-up length, or 4 if that is 0: a warm-up of 590 plus a step of 20
    // makes 610 and fails.
    int64_t budget = a.Frames;
    if (a.Frames == 0 && !a.Keys.empty()) budget = k.WarmupFrames != 0 ? k.WarmupFrames : 4;
    for (const auto& step : a.Inputs) {
      budget += step.Frames;
      if (step.Frames < 1 || step.Frames > 600 || budget > 600 || step.Keys.size() > 8)
        return fail("input sequence exceeds its frame or key budget: " + a.ID);
      if (auto u = dcUnique(step.Keys); !u) return fail("input sequence: " + u.error().Text());
    }
    // An action takes one of three forms: a script toggle without field or value, an editable
    // field with a JSON value, or keys and input steps alone. A value without a field fits none of
    // them and is rejected.
    if (a.Toggle) {
      const std::string& s = a.Toggle->Script;
      if (!a.Field.empty() || a.Value || s.empty() || s.size() > 256 || strs::TrimSpace(s) != s)
        return fail("invalid script attachment action: " + a.ID);
    } else if (!a.Field.empty()) {
      if (!editable->contains(a.Field)) return fail("action field is not editable: " + a.ID);
      if (!a.Value || !dcValid(*a.Value)) return fail("invalid action value: " + a.ID);
      tested.insert(a.Field);
    } else if (a.Value || (a.Keys.empty() && a.Inputs.empty())) {
      return fail("action has no supported operation: " + a.ID);
    }
    if (a.Expected.empty()) return fail("action has no observable result: " + a.ID);
    // At least one pixel must be required to change, while the difference allowed after a reset
    // may be 0.
    if (a.Visual && (a.Visual->MinChangedPixels <= 0 || a.Visual->MaxResetDifferencePixels < 0))
      return fail("invalid visual expectation: " + a.ID);
    std::set<std::string> seen;
    bool changes = false;
    for (const auto& e : a.Expected) {
      // The finite test also catches a NaN tolerance, which the comparison with 0 lets through.
      if (e.Observable.empty() || !seen.insert(e.Observable).second || !dcValid(e.Equals) || e.Tolerance < 0 ||
          !std::isfinite(e.Tolerance))
        return fail("invalid/duplicate expectation in " + a.ID);
      changes = changes || e.Changes;
    }
    // An action whose expectations all allow an unchanged value would prove nothing, so one of
    // them must ask for a change.
    if (!changes) return fail("action must demonstrate a state change: " + a.ID);
  }
  // Each editable field needs an action that sets it; a declared but unexercised field fails here.
  for (const auto& f : *editable)
    if (!tested.contains(f)) return fail("editable field has no tested action: " + f);
  if (k.Environments.empty()) return fail("compatibility environments are absent");
  bool native = false, web = false;
  for (const auto& [name, env] : k.Environments) {
    if (name != "native" && !dcWeb(name)) return fail("unknown environment: " + name);
    if (env.Mode != "runtime" && env.Mode != "authoring") return fail("unknown compatibility mode: " + name);
    // An environment limited to authoring must give its reason in both languages; runtime
    // environments need none.
    if (env.Mode == "authoring") {
      auto en = env.Reason.find("en"), ru = env.Reason.find("ru");
      if (en == env.Reason.end() || ru == env.Reason.end() || dcBlank(en->second) || dcBlank(ru->second))
        return fail("authoring-only limitation is not localized: " + name);
    }
    native = native || name == "native";
    web = web || dcWeb(name);
  }
  if (!native || !web) return fail("native and at least one web environment are required");
  return {};
}

// Judges a single observation: the right payload, the demonstrated component present, all contract
// dependencies resolved, and an execution state that fits the mode. Additional components or
// dependencies are accepted.
errs::Status checkObservation(std::string_view env, const Contract& k, const Observation& o) {
  if (o.Identity != k.Identity) return std::unexpected(dcErr("probe loaded a different or stale Try payload"));
  auto comps = dcUnique(o.Components);
  if (!comps) return std::unexpected(comps.error());
  if (!comps->contains(k.ComponentID))
    return std::unexpected(dcErr("loaded scene does not contain the demonstrated component"));
  auto deps = dcUnique(o.Dependencies);
  if (!deps) return std::unexpected(deps.error());
  for (const auto& d : k.Dependencies)
    if (!deps->contains(d)) return std::unexpected(dcErr("unresolved dependency: " + d));
  auto it = k.Environments.find(std::string(env));
  // An environment missing from the contract leaves the mode empty, and then neither execution
  // check applies.
  const std::string mode = it == k.Environments.end() ? std::string() : it->second.Mode;
  if (mode == "authoring" && o.RuntimeExecuting)
    return std::unexpected(dcErr("authoring-only demo falsely claims runtime execution"));
  if (mode == "runtime" && !o.RuntimeExecuting) return std::unexpected(dcErr("runtime demo did not execute"));
  return {};
}

namespace {

// Runs each action as a cycle of reset, baseline, action, observation, reset and final
// observation. The first failure ends the probe, and its text names the action in most cases.
errs::Status dcProbeActions(std::string_view env, Instance& in, const Contract& k) {
  // Every observation goes through checkObservation, so a payload that changes or stops running
  // midway is noticed at the next look.
  auto observe = [&]() -> errs::Result<Observation> {
    auto o = in.Observe();
    if (!o) return o;
    if (auto ok = checkObservation(env, k, *o); !ok) return std::unexpected(ok.error());
    return o;
  };
  // Visual checks expect one frame from the native environment and two from the web ones; each
  // frame must change enough by itself.
  const size_t wantFrames = env == "native" ? 1 : 2;
  for (const auto& a : k.Actions) {
    // Starting from a reset keeps an action independent of those listed before it.
    if (auto ok = in.Reset(k.Reset); !ok) return std::unexpected(dcErr("reset: " + ok.error().Text()));
    auto base = observe();
    if (!base) return std::unexpected(base.error());
    if (auto ok = in.Action(a); !ok) return std::unexpected(dcErr("action " + a.ID + ": " + ok.error().Text()));
    auto after = observe();
    if (!after) return std::unexpected(after.error());
    if (a.Visual) {
      if (base->Frames.size() != wantFrames || after->Frames.size() != wantFrames)
        return std::unexpected(dcErr("action " + a.ID + ": missing Game View frames"));
      for (size_t i = 0; i < wantFrames; ++i) {
        auto d = frameDifference(base->Frames[i], after->Frames[i]);
        if (!d) return std::unexpected(dcErr("action " + a.ID + ": " + d.error().Text()));
        if (*d < a.Visual->MinChangedPixels)
          return std::unexpected(dcErr("action " + a.ID + ": Game View changed " + std::to_string(*d) + " pixels, need " +
                                       std::to_string(a.Visual->MinChangedPixels)));
      }
    }
    for (const auto& e : a.Expected) {
      auto got = after->Observables.find(e.Observable);
      if (got == after->Observables.end() || !matches(got->second, e.Equals, e.Tolerance))
        return std::unexpected(dcErr("action " + a.ID + ": unexpected observable " + e.Observable + ": got " +
                                     (got == after->Observables.end() ? std::string("null") : got->second) + ", want " +
                                     e.Equals + " (tolerance " + dcG(e.Tolerance) + ")"));
      auto was = base->Observables.find(e.Observable);
      // The baseline must be valid JSON because matches returns false on invalid text, which the
      // test below would take for a change.
      if (was == base->Observables.end() || !dcValid(was->second))
        return std::unexpected(dcErr("action " + a.ID + ": baseline observable missing: " + e.Observable));
      // The change must exceed the tolerance: with 0.5, going from 1 to 1.4 counts as unchanged.
      if (e.Changes && matches(got->second, was->second, e.Tolerance))
        return std::unexpected(dcErr("action " + a.ID + ": observable did not change: " + e.Observable));
    }
    if (auto ok = in.Reset(k.Reset); !ok) return std::unexpected(dcErr("reset after action: " + ok.error().Text()));
    auto reset = observe();
    if (!reset) return std::unexpected(reset.error());
    if (a.Visual) {
      if (reset->Frames.size() != base->Frames.size())
        return std::unexpected(dcErr("reset after " + a.ID + ": missing Game View frames"));
      for (size_t i = 0; i < base->Frames.size(); ++i) {
        auto d = frameDifference(base->Frames[i], reset->Frames[i]);
        if (!d) return std::unexpected(dcErr("reset after " + a.ID + ": " + d.error().Text()));
        if (*d > a.Visual->MaxResetDifferencePixels)
          return std::unexpected(dcErr("reset after " + a.ID + ": Game View differs in " + std::to_string(*d) +
                                       " pixels, maximum " + std::to_string(a.Visual->MaxResetDifferencePixels)));
      }
    }
    // The baseline entry is known to exist here, since the loop above returned if any expected
    // observable was missing from it. The reset value is held against the baseline, not against
    // the expected value.
    for (const auto& e : a.Expected) {
      auto now = reset->Observables.find(e.Observable);
      auto was = base->Observables.find(e.Observable);
      if (now == reset->Observables.end() || !matches(now->second, was->second, e.Tolerance))
        return std::unexpected(dcErr("reset did not restore observable: " + e.Observable));
    }
  }
  return {};
}

}  // namespace

// Opens an instance, runs the actions and closes it again. An open error or a null instance ends
// the probe before there is anything to close.
errs::Status probe(std::string_view env, Runner& runner, const Contract& k) {
  auto opened = runner.Open(k, env);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return std::unexpected(dcErr("probe returned no instance"));
  auto result = dcProbeActions(env, **opened, k);
  // Close runs even after a failed action. If both fail, the action's error comes first and the
  // close error follows on a new line.
  if (auto closed = (*opened)->Close(); !closed) {
    if (result) return std::unexpected(closed.error());
    return std::unexpected(dcErr(result.error().Text() + "\n" + closed.error().Text()));
  }
  return result;
}

// Builds the coverage report. Faults of the component or contract lists go into the report's own
// errors, faults of one component into its result. The components are taken by value because they
// are sorted here.
Report Check(std::vector<Component> components, const std::vector<Contract>& contracts, Runner* runner) {
  Report r;
  r.PublicComponents = int64_t(components.size());
  std::map<std::string, int64_t> perComponent, perDemo;
  for (const auto& k : contracts) {
    ++perComponent[k.ComponentID];
    ++perDemo[k.DemoID];
  }
  std::set<std::string> ids;
  for (const auto& c : components)
    if (c.ID.empty() || !ids.insert(c.ID).second) r.Errors.push_back("empty or duplicate component ID: " + c.ID);
  // Contracts are looked up from the component side below, so one for an unknown component would
  // go unnoticed without this pass.
  for (const auto& k : contracts)
    if (!ids.contains(k.ComponentID)) r.Errors.push_back("contract for unknown component: " + k.ComponentID);
  if (components.empty()) r.Errors.push_back("empty Component Registry cannot satisfy coverage");
  std::sort(components.begin(), components.end(), [](const Component& a, const Component& b) { return a.ID < b.ID; });
  for (const auto& c : components) {
    Result res{.ComponentID = c.ID, .DemoID = {}, .Errors = {}, .Environments = {}};
    const int64_t n = perComponent.contains(c.ID) ? perComponent[c.ID] : 0;
    if (n != 1) {
      res.Errors.push_back("expected one contract, found " + std::to_string(n));
    } else {
      // The count of exactly one guarantees that the search finds a contract, so its result can be
      // dereferenced.
      const Contract& k = *std::find_if(contracts.begin(), contracts.end(),
                                        [&](const Contract& x) { return x.ComponentID == c.ID; });
      res.DemoID = k.DemoID;
      bool bad = false;
      if (auto ok = validate(c, k); !ok) {
        res.Errors.push_back(ok.error().Text());
        bad = true;
      }
      if (perDemo[k.DemoID] > 1) {
        res.Errors.push_back("DemoID is not unique");
        bad = true;
      }
      // A contract that broke a static rule is not probed; its component keeps the errors found so
      // far.
      if (!bad) {
        if (runner == nullptr) {
          // Without a runner the component stays unverified, so a purely static run cannot pass.
          res.Errors.push_back("runtime probe is absent: NOT RUN");
        } else {
          // A failure in one environment is recorded and the next one is still tried.
          for (const auto& [env, _] : k.Environments) {  // the map's order is ascending
            if (auto ok = probe(env, *runner, k); !ok)
              res.Errors.push_back(env + ": " + ok.error().Text());
            else
              res.Environments.push_back(env);
          }
        }
      }
    }
    if (res.Errors.empty()) ++r.VerifiedComponents;
    r.Results.push_back(std::move(res));
  }
  return r;
}

bool Passed(const Report& r) {
  // Requiring more than zero components keeps an empty registry from passing as 0 of 0.
  return r.PublicComponents > 0 && r.PublicComponents == r.VerifiedComponents && r.Errors.empty();
}

// Gives a default error object for a passing report, otherwise a summary such as "0/1 verified, 0
// registry errors".
errs::Error Error(const Report& r) {
  if (Passed(r)) return {};
  return dcErr("component Try coverage: " + std::to_string(r.VerifiedComponents) + "/" +
               std::to_string(r.PublicComponents) + " verified, " + std::to_string(r.Errors.size()) +
               " registry errors");
}

}  // namespace vorn::engine::docs::democheck
