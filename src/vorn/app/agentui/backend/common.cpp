// The back ends' shared pieces: provider lookup, images of tool results, JSON member
// lookup without regard to case, token redaction, base64, and the endpoint client.
#include <openssl/evp.h>

#include <cstring>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/core/http/http.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agentui::backend {

namespace strs = vorn::core::strs;

// An empty name selects the same back end as the first known name. Names are compared exactly, so
// one in another letter case is an error.
errs::Result<std::shared_ptr<Backend>> ForProvider(std::string_view name) {
  if (name.empty() || name == "claude") return NewClaude();
  if (name == "codex") return NewCodex();
  return std::unexpected(errs::Plain("unknown agent provider " + strs::Quote(name)));
}

// An exact match wins; only when there is none does the scan run, returning the first key in
// iteration order that matches without regard to ASCII case. The pointer refers into o, so it must
// not outlive o or a change to it.
const Json* Member(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  if (auto it = o.find(key); it != o.end()) return &*it;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    if (strs::EqualFoldASCII(k, key)) return &*it;
  }
  return nullptr;
}

// A missing, null or non-string member reads as the empty string, so callers cannot tell these
// from a member that is really empty.
std::string StrOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t IntOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  if (v == nullptr || !v->is_number()) return 0;
  // A floating-point value goes through SatCast because converting an out-of-range double to
  // int64_t directly is undefined behaviour.
  return v->is_number_float() ? strs::SatCast<int64_t>(v->get<double>()) : v->get<int64_t>();
}

bool BoolOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string Redact(std::string_view text, std::string_view token) {
  // An empty token would be found at position 0 every time and remove nothing, so the loop below
  // would never end.
  if (token.empty()) return std::string(text);
  std::string out;
  for (;;) {
    const size_t at = text.find(token);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out += "[redacted]";
    // The search resumes after the match in the source text, so the inserted marker is never
    // scanned, even if the token occurs within it.
    text.remove_prefix(at + token.size());
  }
  out.append(text);
  return out;
}

std::string Trimmed(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\v\f");
  if (a == std::string_view::npos) return {};
  // A non-blank character exists by now, so the second search succeeds. For two spaces, "ab" and
  // one space, a is 2 and the last index is 3, giving length 2.
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\v\f") - a + 1));
}

std::string Base64(std::string_view bytes) {
  // Every started group of three bytes takes four characters, and EVP_EncodeBlock also writes a
  // terminating NUL, hence the extra one. Four bytes need 9 here; the returned count is 8, and the
  // resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::string> Unbase64(std::string_view text) {
  // Standard alphabet, padded to whole groups of four, padding only at the end.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding may stand only in the last two positions: in "TQ==" index 2 passes since 2 + 2 is
      // not below 4, while a '=' at index 1 is refused.
      if (i + 2 < text.size()) return std::nullopt;
      ++pad;
      continue;
    }
    // Catches a character after padding, as in "TQ=A", which the position test alone lets through.
    if (pad > 0) return std::nullopt;
    if (!(std::isalnum((unsigned char)c) || c == '+' || c == '/')) return std::nullopt;
  }
  if (pad > 2) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts three bytes for every group, padding included. "TQ==" returns 3, and
  // taking off its two pads leaves the one real byte.
  out.resize(size_t(n) - pad);
  return out;
}

namespace {

// An image of 5242880 bytes encodes to 6990508 characters, so the encoded limit refuses nothing
// that the decoded limit would accept.
constexpr size_t kImageEncodedMax = 7340032, kImageMax = 5242880;

// Width and height from a PNG file's signature and header chunk.
bool backendPNGSize(std::string_view png, uint32_t& w, uint32_t& h) {
  static constexpr unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes cover the signature, the chunk's length and type, and the two four-byte sizes.
  // Testing the length first keeps the reads below in range.
  if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0 || png.substr(12, 4) != "IHDR") return false;
  // Reads a big-endian number: 00 00 01 00 gives 256. The uint8_t cast stops bytes of 0x80 and
  // above from sign-extending where char is signed.
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  w = be(16);
  h = be(20);
  return true;
}

}  // namespace

std::vector<std::string> toolImages(std::string_view content) {
  std::vector<std::string> out;
  Json v = Json::parse(content, nullptr, false);
  if (v.is_discarded()) return out;
  if (!content.empty() && content.front() == '{') {
    const Json* c = Member(v, "content");
    if (c == nullptr) return out;
    // c points into v, so this relies on the assignment copying the source before v's old value is
    // released.
    v = *c;
  }
  if (!v.is_array()) return out;
  for (const auto& item : v) {
    // Counts accepted images, not items seen, so skipped items do not use up the limit.
    if (out.size() == 3) break;
    if (StrOf(item, "type") != "image") continue;
    std::string data = StrOf(item, "data"), mime = StrOf(item, "mimeType");
    // A base64 source object replaces both direct fields, even when its own are missing and read
    // as empty.
    if (const Json* src = Member(item, "source"); src != nullptr && StrOf(*src, "type") == "base64") {
      data = StrOf(*src, "data");
      mime = StrOf(*src, "media_type");
    }
    if (mime != "image/png" || data.size() > kImageEncodedMax) continue;
    auto png = Unbase64(data);
    uint32_t w = 0, h = 0;
    if (!png || png->size() > kImageMax || !backendPNGSize(*png, w, h)) continue;
    // Zero is tested before the division. Dividing avoids the 32-bit overflow w * h could have: a
    // width of 16384 allows a height of 1024 and refuses 1025.
    if (w == 0 || h == 0 || w > 16384 || h > 16777216u / w) continue;
    out.push_back(std::move(*png));
  }
  return out;
}

// ---- the endpoint client -------------------------------------------------------------------

errs::Result<std::string> Client::CallRawContext(wait::Scope* ctx, std::string_view tool, const Json& args) {
  const int64_t id = ++counter_;
  Json req{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
  const std::string body = req.dump();
  namespace http = vorn::core::http;
  auto u = http::ParseLoopback(URL);
  if (!u) return std::unexpected(errs::Plain("mcp: the endpoint is not a loopback HTTP address"));
  // A Timeout of zero or less means no deadline.
  const auto until = Timeout.count() > 0 ? wait::Clock::now() + Timeout : wait::Clock::time_point::max();
  auto a = http::Post(*u, body, http::PostOptions{.Headers = {{"Authorization", "Bearer " + Token}}, .Until = until, .Scope = ctx});
  if (!a) {
    switch (a.error().At) {
      case http::PostFailure::TooLarge: return std::unexpected(errs::Plain("mcp: the answer is larger than 64 MiB"));
      case http::PostFailure::NotHTTP: return std::unexpected(errs::Plain("mcp: the answer is not HTTP"));
      default: return std::unexpected(errs::Plain("mcp: " + a.error().Why));
    }
  }
  if (a->Status != 200) return std::unexpected(errs::Plain("mcp: " + a->StatusLine));
  Json r = Json::parse(a->Body, nullptr, false);
  if (r.is_discarded() || !r.is_object()) return std::unexpected(errs::Plain("mcp: the answer is not a JSON object"));
  // An error object takes precedence over a result; an error member that is not an object, such as
  // null, is passed over.
  if (const Json* e = Member(r, "error"); e != nullptr && e->is_object()) return std::unexpected(errs::Plain(StrOf(*e, "message")));
  const Json* res = Member(r, "result");
  // The result is returned as JSON text, so a string keeps its quotes, and a missing result looks
  // the same as an explicit null.
  return res != nullptr ? res->dump() : std::string("null");
}

}  // namespace vorn::app::agentui::backend
