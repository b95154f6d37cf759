/*
 * Turns the text of one contract into a Contract in two passes. The first is a SAX parse that
 * builds a JSON value and stops at faults of the text itself: bad syntax, repeated keys, too much
 * nesting, trailing content. The second walks that value from the root down, matches the keys of
 * each format object against a fixed list and copies typed members into the result. Both passes
 * report through an err string that holds the first problem, and the second starts when the first
 * left its string empty. ParseContract runs them in this order, because the reader relies on keys
 * being unique without regard to case.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/democheck/democheck.hpp"

namespace vorn::engine::docs::democheck {

namespace errs = vorn::core::errs;
using json = nlohmann::json;

namespace {

constexpr int kContractMaxDepth = 64;

// Builds the value while it refuses repeated keys and nesting deeper than the contract
// format needs (a repeated key would otherwise keep only one of its values unseen), in
// one strict pass over the text: an error after the first value was complete is
// trailing content.
struct contractSax : nlohmann::json_sax<json> {
  // The dom writes into root through a reference, so root must outlive this handler. The false
  // turns off the dom's own exceptions; failures are carried by err instead.
  explicit contractSax(json& root) : dom(root, false) {}
  nlohmann::detail::json_sax_dom_parser<json> dom;
  // The keys of every open object, in one list: an object's first key stands at its
  // frame's start. The few keys of an object are compared in place; one with many keys
  // gets a set of their lower-case forms, so a large object costs no square time.
  struct frame {
    // Index into seen where this object's keys begin. Arrays get a frame too, for the depth count,
    // but add no keys.
    size_t start = 0;
    std::unique_ptr<std::set<std::string>> many;
  };
  static constexpr size_t kFewKeys = 32;
  std::vector<frame> frames;
  std::vector<std::string> seen;
  std::string err;
  bool done = false;  // the first value is complete
  // Tested before the new frame is pushed: with 64 frames open the next object or array is
  // refused, so 64 levels pass and the 65th fails.
  bool deeper() {
    if (int(frames.size()) >= kContractMaxDepth) {
      err = "JSON nested deeper than " + std::to_string(kContractMaxDepth) + " levels";
      return false;
    }
    return true;
  }
  bool open() {
    if (!deeper()) return false;
    frames.push_back(frame{seen.size(), nullptr});
    return true;
  }
  void close() {
    // Drops the closed object's keys, so the parent's keys are again the tail of seen. In {"a":
    // {"b": 1}, "c": 2} the list is back to just "a" when "c" arrives.
    seen.resize(frames.back().start);
    frames.pop_back();
    done = frames.empty();
  }
  bool scalar(bool ok) {
    // A scalar with no open frame is the whole document, so any error after it counts as trailing
    // content. Inside a container it changes nothing.
    done = done || frames.empty();
    return ok;
  }
  bool null() override { return scalar(dom.null()); }
  bool boolean(bool v) override { return scalar(dom.boolean(v)); }
  bool number_integer(number_integer_t v) override { return scalar(dom.number_integer(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(dom.number_unsigned(v)); }
  bool number_float(number_float_t v, const string_t& s) override { return scalar(dom.number_float(v, s)); }
  bool string(string_t& v) override { return scalar(dom.string(v)); }
  bool binary(binary_t& v) override { return scalar(dom.binary(v)); }
  bool start_object(std::size_t n) override { return open() && dom.start_object(n); }
  // Refuses a key that differs from an earlier one of the same object in ASCII case at most. This
  // holds for free-form maps as well: "en" and "EN" cannot both stand under languages.
  bool key(string_t& k) override {
    frame& f = frames.back();
    bool fresh = true;
    if (f.many) {
      fresh = f.many->insert(vorn::core::strs::LowerASCII(k)).second;
    } else {
      for (size_t i = f.start; i < seen.size() && fresh; ++i) fresh = !vorn::core::strs::EqualFoldASCII(seen[i], k);
      // The 32nd key makes the switch: 31 are listed, plus this one. The listed keys and the new
      // one go into the set, since later keys are looked up there alone.
      if (fresh && seen.size() - f.start + 1 >= kFewKeys) {
        f.many = std::make_unique<std::set<std::string>>();
        for (size_t i = f.start; i < seen.size(); ++i) f.many->insert(vorn::core::strs::LowerASCII(seen[i]));
        f.many->insert(vorn::core::strs::LowerASCII(k));
      }
    }
    if (!fresh) {
      err = "duplicate key \"" + k + "\"";
      return false;
    }
    // Once the set exists the list stops growing for this object. Nested objects still work, as
    // their frames start at whatever size seen has then.
    if (!f.many) seen.push_back(k);
    return dom.key(k);
  }
  bool end_object() override {
    close();
    return dom.end_object();
  }
  bool start_array(std::size_t n) override { return open() && dom.start_array(n); }
  bool end_array() override {
    close();
    return dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Reached for syntax errors and, in strict mode, for anything but blanks after the first
    // value. The refusals above return false with their own err, and the parser then stops without
    // calling this.
    err = done ? "trailing JSON" : ex.what();
    return false;
  }
};

// An object's members by the format's own key names (matched without regard to case).
struct ctFields {
  // The names view the string literals passed to fields, and the pointers lead into the parsed
  // document, which must stay alive and unchanged while they are used.
  std::vector<std::pair<std::string_view, const json*>> items;
  // The member, null ones included; null for none.
  const json* member(std::string_view k) const {
    // At most one item can match, because the parse refused keys that are equal without regard to
    // case.
    for (const auto& [name, v] : items)
      if (name == k) return v;
    return nullptr;
  }
};

struct contractReader {
  std::string err;

  // Keeps the first reason and returns false, so a caller can report and leave in one statement.
  bool fail(std::string why) {
    if (err.empty()) err = std::move(why);
    return false;
  }
  // Every key of the object by the format's name for it; unknown keys refused.
  bool fields(const json& j, std::string_view what, std::initializer_list<std::string_view> known, ctFields& out) {
    if (!j.is_object()) return fail("json: " + std::string(what) + " is not an object");
    out.items.reserve(j.size());
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      // The lookup folds case but stores the format's spelling: "WarmupFrames" is filed as
      // "warmupFrames", and later lookups compare exactly. A new field therefore needs its name in
      // the known list as well as the code that reads it.
      auto k = std::find_if(known.begin(), known.end(), [&](std::string_view n) { return vorn::core::strs::EqualFoldASCII(n, key); });
      if (k == known.end()) return fail("json: unknown field \"" + key + "\"");
      out.items.emplace_back(*k, &*it);
    }
    return true;
  }
  // Treats an explicit null like a missing member. The readers below then succeed and leave the
  // output at its default.
  static const json* at(const ctFields& f, std::string_view k) {
    const json* v = f.member(k);
    return v == nullptr || v->is_null() ? nullptr : v;
  }
  bool text(const ctFields& f, std::string_view k, std::string& out) {
    const json* v = at(f, k);
    if (!v) return true;
    if (!v->is_string()) return fail("json: " + std::string(k) + " is not a string");
    out = v->get<std::string>();
    return true;
  }
  bool integer(const ctFields& f, std::string_view k, int64_t& out) {
    const json* v = at(f, k);
    if (!v) return true;
    // Judged by how the number is written: 5 passes, while 5.0 parses as a floating-point number
    // and is refused.
    if (!v->is_number_integer()) return fail("json: " + std::string(k) + " is not an integer");
    out = v->get<int64_t>();
    return true;
  }
  bool texts(const ctFields& f, std::string_view k, std::vector<std::string>& out) {
    const json* v = at(f, k);
    if (!v) return true;
    if (!v->is_array()) return fail("json: " + std::string(k) + " is not a list");
    for (const auto& e : *v) {
      // Null is no exception inside a list: ["a", null] is refused, although a null in place of
      // the whole list counts as absent.
      if (!e.is_string()) return fail("json: " + std::string(k) + " holds a value that is not a string");
      out.push_back(e.get<std::string>());
    }
    return true;
  }

  bool expectation(const json& j, Expectation& e) {
    ctFields f;
    if (!fields(j, "expectation", {"observable", "equals", "changes", "tolerance"}, f)) return false;
    if (!text(f, "observable", e.Observable)) return false;
    // Uses member rather than at, so an explicit null is kept as the text "null" while a missing
    // key leaves Equals empty. The dump is compact, with object keys sorted.
    if (const json* eq = f.member("equals")) e.Equals = eq->dump();
    if (const json* c = at(f, "changes")) {
      if (!c->is_boolean()) return fail("json: changes is not a boolean");
      e.Changes = c->get<bool>();
    }
    if (const json* t = at(f, "tolerance")) {
      if (!t->is_number()) return fail("json: tolerance is not a number");
      e.Tolerance = t->get<double>();
    }
    return true;
  }
  bool action(const json& j, Action& a) {
    ctFields f;
    if (!fields(j, "action", {"id", "field", "value", "scriptToggle", "expected", "keys", "frames", "inputs", "visual"}, f))
      return false;
    if (!text(f, "id", a.ID) || !text(f, "field", a.Field) || !texts(f, "keys", a.Keys) || !integer(f, "frames", a.Frames))
      return false;
    // An explicit null becomes the text "null"; without the key Value stays unset.
    if (const json* v = f.member("value")) a.Value = v->dump();
    if (const json* t = at(f, "scriptToggle")) {
      ctFields tf;
      if (!fields(*t, "scriptToggle", {"script", "enabled"}, tf)) return false;
      ScriptToggle st;
      if (!text(tf, "script", st.Script)) return false;
      if (const json* en = at(tf, "enabled")) {
        if (!en->is_boolean()) return fail("json: enabled is not a boolean");
        st.Enabled = en->get<bool>();
      } else {
        // A missing or null enabled is an error, because the default false would read as a request
        // to switch the script off.
        return fail("json: scriptToggle.enabled must be present");
      }
      a.Toggle = st;
    }
    if (const json* ex = at(f, "expected")) {
      if (!ex->is_array()) return fail("json: expected is not a list");
      for (const auto& e : *ex) {
        Expectation x;
        if (!expectation(e, x)) return false;
        a.Expected.push_back(std::move(x));
      }
    }
    if (const json* in = at(f, "inputs")) {
      if (!in->is_array()) return fail("json: inputs is not a list");
      for (const auto& s : *in) {
        ctFields sf;
        InputStep step;
        if (!fields(s, "input step", {"keys", "frames"}, sf) || !texts(sf, "keys", step.Keys) ||
            !integer(sf, "frames", step.Frames))
          return false;
        a.Inputs.push_back(std::move(step));
      }
    }
    if (const json* v = at(f, "visual")) {
      ctFields vf;
      VisualExpectation ve;
      if (!fields(*v, "visual", {"minChangedPixels", "maxResetDifferencePixels"}, vf) ||
          !integer(vf, "minChangedPixels", ve.MinChangedPixels) ||
          !integer(vf, "maxResetDifferencePixels", ve.MaxResetDifferencePixels))
        return false;
      // An empty visual object still sets Visual, with both limits at 0; a missing or null one
      // leaves it unset.
      a.Visual = ve;
    }
    return true;
  }
  // Checks shape and types, not completeness: {} gives a Contract of defaults, with Version 0 and
  // empty lists. On failure c may be partly filled, and ParseContract discards it.
  bool contract(const json& j, Contract& c) {
    ctFields f;
    if (!fields(j, "contract",
                {"version", "componentID", "demoID", "documentID", "scene", "identity", "dependencies",
                 "editableFields", "actions", "reset", "languages", "environments", "warmupFrames"},
                f))
      return false;
    if (!integer(f, "version", c.Version) || !text(f, "componentID", c.ComponentID) || !text(f, "demoID", c.DemoID) ||
        !text(f, "documentID", c.DocumentID) || !text(f, "scene", c.Scene) || !text(f, "identity", c.Identity) ||
        !texts(f, "dependencies", c.Dependencies) || !texts(f, "editableFields", c.EditableFields) ||
        !text(f, "reset", c.Reset) || !integer(f, "warmupFrames", c.WarmupFrames))
      return false;
    if (const json* as = at(f, "actions")) {
      if (!as->is_array()) return fail("json: actions is not a list");
      for (const auto& a : *as) {
        Action x;
        if (!action(a, x)) return false;
        c.Actions.push_back(std::move(x));
      }
    }
    if (const json* ls = at(f, "languages")) {
      if (!ls->is_object()) return fail("json: languages is not an object");
      // Language codes are data, not format keys, so they are taken as written and any code is
      // accepted. The object under each code must still hold known fields.
      for (auto it = ls->begin(); it != ls->end(); ++it) {
        ctFields tf;
        Text t;
        if (!fields(*it, "text", {"title", "description", "input"}, tf) || !text(tf, "title", t.Title) ||
            !text(tf, "description", t.Description) || !text(tf, "input", t.Input))
          return false;
        c.Languages[it.key()] = std::move(t);
      }
    }
    if (const json* es = at(f, "environments")) {
      if (!es->is_object()) return fail("json: environments is not an object");
      for (auto it = es->begin(); it != es->end(); ++it) {
        ctFields ef;
        Environment e;
        // Mode is copied as text without comparing it to a list of modes.
        if (!fields(*it, "environment", {"mode", "reason"}, ef) || !text(ef, "mode", e.Mode)) return false;
        if (const json* r = at(ef, "reason")) {
          if (!r->is_object()) return fail("json: reason is not an object");
          for (auto ri = r->begin(); ri != r->end(); ++ri) {
            // Here a null is refused too, unlike a null for the whole reason, which leaves the map
            // empty.
            if (!ri->is_string()) return fail("json: reason holds a value that is not a string");
            e.Reason[ri.key()] = ri->get<std::string>();
          }
        }
        c.Environments[it.key()] = std::move(e);
      }
    }
    return true;
  }
};

}  // namespace

errs::Result<Contract> ParseContract(std::string_view text) {
  json j;
  contractSax sax(j);
  // The text is read in place (a stream would read it a character at a time).
  json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  // The parse result is read from err instead of the return value: each refusal of the handler
  // sets it. After a failure j may be half built and is not looked at.
  if (!sax.err.empty()) return std::unexpected(errs::Plain(sax.err));
  contractReader r;
  Contract c;
  if (!r.contract(j, c)) return std::unexpected(errs::Plain(r.err));
  return c;
}

}  // namespace vorn::engine::docs::democheck
