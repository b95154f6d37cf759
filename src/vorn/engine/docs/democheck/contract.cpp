#include <nlohmann/json.hpp>

#include <cctype>
#include <set>
#include <vector>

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
  explicit contractSax(json& root) : dom(root, false) {}
  nlohmann::detail::json_sax_dom_parser<json> dom;
  std::vector<std::set<std::string>> keys;
  std::string err;
  bool done = false;  // the first value is complete
  bool deeper() {
    if (int(keys.size()) >= kContractMaxDepth) {
      err = "JSON nested deeper than " + std::to_string(kContractMaxDepth) + " levels";
      return false;
    }
    return true;
  }
  bool scalar(bool ok) {
    done = done || keys.empty();
    return ok;
  }
  bool null() override { return scalar(dom.null()); }
  bool boolean(bool v) override { return scalar(dom.boolean(v)); }
  bool number_integer(number_integer_t v) override { return scalar(dom.number_integer(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(dom.number_unsigned(v)); }
  bool number_float(number_float_t v, const string_t& s) override { return scalar(dom.number_float(v, s)); }
  bool string(string_t& v) override { return scalar(dom.string(v)); }
  bool binary(binary_t& v) override { return scalar(dom.binary(v)); }
  bool start_object(std::size_t n) override {
    if (!deeper()) return false;
    keys.emplace_back();
    return dom.start_object(n);
  }
  bool key(string_t& k) override {
    std::string low;
    for (char c : k) low += char(std::tolower(static_cast<unsigned char>(c)));
    if (!keys.back().insert(low).second) {
      err = "duplicate key \"" + k + "\"";
      return false;
    }
    return dom.key(k);
  }
  bool end_object() override {
    keys.pop_back();
    done = keys.empty();
    return dom.end_object();
  }
  bool start_array(std::size_t n) override {
    if (!deeper()) return false;
    keys.emplace_back();
    return dom.start_array(n);
  }
  bool end_array() override {
    keys.pop_back();
    done = keys.empty();
    return dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    err = done ? "trailing JSON" : ex.what();
    return false;
  }
};

struct contractReader {
  std::string err;

  bool fail(std::string why) {
    if (err.empty()) err = std::move(why);
    return false;
  }
  // Every key of the object by its lower-case name; unknown keys refused.
  bool fields(const json& j, std::string_view what, std::initializer_list<std::string_view> known,
              std::map<std::string, const json*>& out) {
    if (!j.is_object()) return fail("json: " + std::string(what) + " is not an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      std::string low;
      for (char c : it.key()) low += char(std::tolower(static_cast<unsigned char>(c)));
      bool found = false;
      for (auto k : known) {
        std::string kl;
        for (char c : k) kl += char(std::tolower(static_cast<unsigned char>(c)));
        found = found || kl == low;
      }
      if (!found) return fail("json: unknown field \"" + it.key() + "\"");
      out[low] = &*it;
    }
    return true;
  }
  static const json* at(const std::map<std::string, const json*>& f, std::string_view k) {
    std::string kl;
    for (char c : k) kl += char(std::tolower(static_cast<unsigned char>(c)));
    auto it = f.find(kl);
    return it == f.end() || it->second->is_null() ? nullptr : it->second;
  }
  bool text(const std::map<std::string, const json*>& f, std::string_view k, std::string& out) {
    const json* v = at(f, k);
    if (!v) return true;
    if (!v->is_string()) return fail("json: " + std::string(k) + " is not a string");
    out = v->get<std::string>();
    return true;
  }
  bool integer(const std::map<std::string, const json*>& f, std::string_view k, int64_t& out) {
    const json* v = at(f, k);
    if (!v) return true;
    if (!v->is_number_integer()) return fail("json: " + std::string(k) + " is not an integer");
    out = v->get<int64_t>();
    return true;
  }
  bool texts(const std::map<std::string, const json*>& f, std::string_view k, std::vector<std::string>& out) {
    const json* v = at(f, k);
    if (!v) return true;
    if (!v->is_array()) return fail("json: " + std::string(k) + " is not a list");
    for (const auto& e : *v) {
      if (!e.is_string()) return fail("json: " + std::string(k) + " holds a value that is not a string");
      out.push_back(e.get<std::string>());
    }
    return true;
  }

  bool expectation(const json& j, Expectation& e) {
    std::map<std::string, const json*> f;
    if (!fields(j, "expectation", {"observable", "equals", "changes", "tolerance"}, f)) return false;
    if (!text(f, "observable", e.Observable)) return false;
    auto eq = f.find("equals");
    if (eq != f.end()) e.Equals = eq->second->dump();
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
    std::map<std::string, const json*> f;
    if (!fields(j, "action", {"id", "field", "value", "scriptToggle", "expected", "keys", "frames", "inputs", "visual"}, f))
      return false;
    if (!text(f, "id", a.ID) || !text(f, "field", a.Field) || !texts(f, "keys", a.Keys) || !integer(f, "frames", a.Frames))
      return false;
    if (auto v = f.find("value"); v != f.end()) a.Value = v->second->dump();
    if (const json* t = at(f, "scriptToggle")) {
      std::map<std::string, const json*> tf;
      if (!fields(*t, "scriptToggle", {"script", "enabled"}, tf)) return false;
      ScriptToggle st;
      if (!text(tf, "script", st.Script)) return false;
      if (const json* en = at(tf, "enabled")) {
        if (!en->is_boolean()) return fail("json: enabled is not a boolean");
        st.Enabled = en->get<bool>();
      } else {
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
        std::map<std::string, const json*> sf;
        InputStep step;
        if (!fields(s, "input step", {"keys", "frames"}, sf) || !texts(sf, "keys", step.Keys) ||
            !integer(sf, "frames", step.Frames))
          return false;
        a.Inputs.push_back(std::move(step));
      }
    }
    if (const json* v = at(f, "visual")) {
      std::map<std::string, const json*> vf;
      VisualExpectation ve;
      if (!fields(*v, "visual", {"minChangedPixels", "maxResetDifferencePixels"}, vf) ||
          !integer(vf, "minChangedPixels", ve.MinChangedPixels) ||
          !integer(vf, "maxResetDifferencePixels", ve.MaxResetDifferencePixels))
        return false;
      a.Visual = ve;
    }
    return true;
  }
  bool contract(const json& j, Contract& c) {
    std::map<std::string, const json*> f;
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
      for (auto it = ls->begin(); it != ls->end(); ++it) {
        std::map<std::string, const json*> tf;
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
        std::map<std::string, const json*> ef;
        Environment e;
        if (!fields(*it, "environment", {"mode", "reason"}, ef) || !text(ef, "mode", e.Mode)) return false;
        if (const json* r = at(ef, "reason")) {
          if (!r->is_object()) return fail("json: reason is not an object");
          for (auto ri = r->begin(); ri != r->end(); ++ri) {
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
  if (!sax.err.empty()) return std::unexpected(errs::Plain(sax.err));
  contractReader r;
  Contract c;
  if (!r.contract(j, c)) return std::unexpected(errs::Plain(r.err));
  return c;
}

}  // namespace vorn::engine::docs::democheck
