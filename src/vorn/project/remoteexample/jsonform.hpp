// The JSON forms of manifests, receipts and results (only the package's .cpp files include
// this: it brings in nlohmann).
#pragma once

#include <nlohmann/json.hpp>

#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample::internal {

using json = nlohmann::ordered_json;

json manifestValue(const Manifest& m);
errs::Result<Manifest> decodeManifest(const json& v);
// JSON text: compact (indent < 0) or indented, with <, >, & and U+2028/U+2029 escaped.
std::string dumpJSON(const json& v, int indent);

// Decodes one object member by member: keys match field names without regard to case,
// and a key that names no field is an error.
struct memberDecoder {
  std::string_view name;
  std::function<errs::Status(const json&)> decode;
};
errs::Status decodeObject(const json& v, std::string_view what, std::initializer_list<memberDecoder> fields);
errs::Status decodeString(const json& v, std::string_view key, std::string& out);
errs::Status decodeInt(const json& v, std::string_view key, int64_t& out);

}  // namespace vorn::project::remoteexample::internal
