/*
 * Parses JSON with an nlohmann callback that adds two refusals: duplicate keys within one object
 * and nesting beyond MaxDepth. Both the callback's refusals and the library's own errors leave
 * Parse as an error result.
 */
#include "vorn/core/strictjson/strictjson.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace vorn::core::strictjson {

namespace {

// Thrown to stop the parse, since returning false from the callback would only discard a value and
// carry on.
struct strictRefusal {
  std::string why;
};

}  // namespace

errs::Result<nlohmann::ordered_json> Parse(std::string_view text) {
  using json = nlohmann::ordered_json;
  // The keys seen in each open object, innermost last.
  std::vector<std::set<std::string>> open;
  auto check = [&](int depth, json::parse_event_t ev, json& parsed) -> bool {
    switch (ev) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        [[fallthrough]];
      case json::parse_event_t::array_start:
        // The outermost container has depth 0, so exactly MaxDepth levels are accepted.
        if (depth >= MaxDepth) throw strictRefusal{"nesting deeper than " + std::to_string(MaxDepth) + " levels"};
        break;
      case json::parse_event_t::object_end:
        open.pop_back();
        break;
      case json::parse_event_t::key:
        // Only the innermost object's set is consulted, so {"a":{"a":1}} passes and {"a":1,"a":2}
        // does not.
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
          throw strictRefusal{"duplicate key \"" + parsed.get<std::string>() + "\""};
        break;
      default:
        break;
    }
    return true;
  };
  try {
    // The flags turn exceptions on and leave comments in the text as syntax errors.
    return json::parse(text.begin(), text.end(), check, true, false);
  } catch (const strictRefusal& r) {
    return std::unexpected(errs::Plain(r.why));
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." without its tag.
    std::string why = e.what();
    if (const size_t tag = why.find("] "); why.starts_with("[json.") && tag != std::string::npos)
      why.erase(0, tag + 2);
    return std::unexpected(errs::Plain(why));
  }
}

}  // namespace vorn::core::strictjson
