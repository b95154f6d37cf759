// The JSON form of drawing batches.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/pixelart/json_error.hpp"
#include "vorn/format/pixelart/fail.hpp"
#include "vorn/format/pixelart/pixelart.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::pixelart {

namespace {

using json = nlohmann::json;

using detail::fail;

// Ties a JSON key to the field it fills, so that DecodeOps and EncodeOps work from the same table.
struct intField {
  const char* key;
  int64_t Op::*member;
};
// The order here is also the order of the keys written. A new field needs an entry here for both
// directions, and a term in operator== for comparisons to notice it.
constexpr intField kInts[] = {{"x", &Op::X},     {"y", &Op::Y},     {"x2", &Op::X2},
                              {"y2", &Op::Y2},   {"w", &Op::W},     {"h", &Op::H},
                              {"toX", &Op::ToX}, {"toY", &Op::ToY}};
struct boolField {
  const char* key;
  bool Op::*member;
};
constexpr boolField kBools[] = {{"flipX", &Op::FlipX}, {"flipY", &Op::FlipY}};

// Reads one member into op; false with a message when the key or its value is wrong.
errs::Status member(Op& op, const std::string& k, const json& v) {
  auto wrongType = [&](const char* want) {
    return std::unexpected(fail(fmt::format("json: {} must be {}", strs::Quote(k), want)));
  };
  if (k == "op" || k == "color") {
    // A null leaves the default in place, exactly as if the key were absent.
    if (v.is_null()) return {};
    if (!v.is_string()) return wrongType("a string");
    (k == "op" ? op.Op : op.Color) = v.get<std::string>();
    return {};
  }
  for (const auto& f : kInts) {
    if (k != f.key) continue;
    if (v.is_null()) return {};
    // Without this test 9223372036854775808 would wrap to INT64_MIN in the conversion below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
      return wrongType("an integer");
    // Goes by how the number is written: 2.0 is a float to the library and is refused.
    if (!v.is_number_integer()) return wrongType("an integer");
    op.*f.member = v.get<int64_t>();
    return {};
  }
  for (const auto& f : kBools) {
    if (k != f.key) continue;
    if (v.is_null()) return {};
    if (!v.is_boolean()) return wrongType("true or false");
    op.*f.member = v.get<bool>();
    return {};
  }
  // Unknown keys fail instead of being skipped, so a misspelling such as "tox" is reported.
  return std::unexpected(fail(fmt::format("json: unknown field {}", strs::Quote(k))));
}

}  // namespace

// Gives the whole batch or the first error. Kinds, colours and bounds are not judged here;
// detail::apply does that when the batch is painted.
errs::Result<std::vector<Op>> DecodeOps(std::string_view text) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(jsonError(e));
  }
  if (!j.is_array()) return std::unexpected(fail("json: drawing operations are an array"));
  std::vector<Op> out;
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    const json& o = j[i];
    // Positions count from 1, as in the errors of Paint.
    auto at = [&](errs::Error e) {
      return std::unexpected(errs::Plain(fmt::format("operation {}: {}", i + 1, e.Text()), e));
    };
    if (!o.is_object()) return at(fail("json: an operation is an object"));
    Op op;
    // The library's default object is sorted by key, so with several bad members the one reported
    // is first by key, not by place in the text.
    for (const auto& [k, v] : o.items()) {
      if (auto st = member(op, k, v); !st) return at(st.error());
    }
    out.push_back(std::move(op));
  }
  return out;
}

// Leaves out zero, false and empty fields, which DecodeOps restores as defaults; "op" is written
// even when empty. The ordered type keeps the keys in insertion order.
std::string EncodeOps(std::span<const Op> ops) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const Op& op : ops) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["op"] = op.Op;
    for (const auto& f : kInts)
      if (op.*f.member != 0) o[f.key] = op.*f.member;
    for (const auto& f : kBools)
      if (op.*f.member) o[f.key] = true;
    if (!op.Color.empty()) o["color"] = op.Color;
    arr.push_back(std::move(o));
  }
  // Text that is not UTF-8 has each bad byte replaced by U+FFFD rather than failing.
  return arr.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vorn::format::pixelart
