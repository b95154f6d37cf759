// Release documents, versions and their order, keys and signatures.
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "vorn/core/base64/base64.hpp"
#include "vorn/core/ed25519/ed25519.hpp"
#include "vorn/core/strictjson/strictjson.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/update/internal.hpp"

namespace vorn::update {

namespace errs = vorn::core::errs;
namespace ed = vorn::core::ed25519;
namespace b64 = vorn::core::base64;
namespace chr = std::chrono;

// Base64 text that Source::Check hands to ParseKey when a source sets no key of its own, so it
// must decode to exactly ed::PublicKeySize bytes.
const std::string_view BuiltinKey = "wuXt8GFibZyDt/aUPXlONR4n0Cbdx0D7kDug6BuqhfU=";

// ---- time ----------------------------------------------------------------------------

Time Time::Now() {
  const auto ns = chr::duration_cast<chr::nanoseconds>(chr::system_clock::now().time_since_epoch()).count();
  return Time{.Unix = ns / 1000000000, .Nano = int32_t(ns % 1000000000)};
}

// Seconds and nanoseconds are added apart, then one carry or borrow brings Nano back to
// 0..999999999. A single step is enough because both nanosecond parts are below one second in
// size. Division truncates toward zero, so a negative argument leaves a negative remainder: adding
// -1 to a whole second gives n = -1, which becomes 999999999 with s one lower.
Time Time::Add(int64_t nanos) const {
  int64_t s = Unix + nanos / 1000000000, n = Nano + nanos % 1000000000;
  if (n < 0) {
    n += 1000000000;
    --s;
  } else if (n >= 1000000000) {
    n -= 1000000000;
    ++s;
  }
  return Time{.Unix = s, .Nano = int32_t(n)};
}

std::string FormatRFC3339(Time t, bool fraction) {
  // The day number is rounded down, not toward zero, so times before 1970 keep a time of day that
  // is not negative. For Unix = -1 the day is -((1 + 86399) / 86400) = -1 and secs is 86399, which
  // prints as 23:59:59. The zero Time, which prints as year 1, depends on this branch.
  const int64_t days = t.Unix >= 0 ? t.Unix / 86400 : -((-t.Unix + 86399) / 86400);
  const int64_t secs = t.Unix - days * 86400;
  const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                        unsigned(ymd.day()), int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
  std::string out(buf, size_t(n));
  // A zero fraction is left out whole. The check also guarantees a digit other than 0 in the text,
  // so trimming stops there and never reaches the dot: 250000000 prints as ".250000000" and is cut
  // to ".25".
  if (fraction && t.Nano != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.Nano);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

// Reads the date and time at fixed positions, then an optional fraction and a mandatory zone, and
// returns the moment in UTC. Text left over after the zone fails the parse.
std::optional<Time> ParseRFC3339(std::string_view s) {
  // Takes exactly len digits at the given position; a sign, a space or a text that ends too early
  // fails, so callers need no bounds check of their own for the digits.
  auto num = [&](size_t at, size_t len, int& v) {
    if (at + len > s.size()) return false;
    v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // The length test must come before the separators are indexed. The shortest accepted form,
  // "2026-01-02T03:04:05Z", has 20 characters.
  if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, se))
    return std::nullopt;
  size_t i = 19;
  int64_t nano = 0;
  if (i < s.size() && s[i] == '.') {
    size_t digits = 0;
    // Digits after the ninth are consumed but dropped, so finer fractions are truncated, not
    // rounded. Shorter ones are scaled up below: ".25" gives 25, then seven multiplications by ten
    // make 250000000.
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
      if (digits < 9) nano = nano * 10 + (s[i] - '0');
    if (digits == 0) return std::nullopt;
    for (size_t k = digits; k < 9; ++k) nano *= 10;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted at the end:
    // 05:04:05+02:00 has offset 7200 and becomes 03:04:05 UTC.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const chr::year_month_day ymd{chr::year{y}, chr::month{unsigned(mo)}, chr::day{unsigned(d)}};
  // ok() refuses dates the calendar lacks, such as 30 February or month 13, before they are turned
  // into days. Second 60 is let through for leap seconds and counts as the first second of the
  // next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  const int64_t days = chr::sys_days{ymd}.time_since_epoch().count();
  return Time{.Unix = days * 86400 + h * 3600 + mi * 60 + se - offset, .Nano = int32_t(nano)};
}

// ---- versions ------------------------------------------------------------------------

namespace releasedetail {

struct version {
  uint64_t n[3] = {0, 0, 0};
  std::string label;
};

// Reads a version leniently: surrounding space and one leading "v" are dropped, and the label is
// kept unchecked. plainVersion adds the strict rules for versions that come from a document.
std::optional<version> parse(std::string_view s) {
  s = core::strs::TrimSpace(s);
  if (s.starts_with('v')) s.remove_prefix(1);
  // Build metadata goes first, so a dash inside it is not taken for the start of a label:
  // "1.2.3+b-2" has no label, while "1.2.3-rc.1+b-2" has "rc.1".
  s = s.substr(0, s.find('+'));
  version v;
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    v.label = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
  }
  for (int i = 0; i < 3; ++i) {
    const size_t dot = s.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view part = s.substr(0, dot);
    if (part.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v.n[i]);
    // A number too large for 64 bits fails through ec, and trailing characters fail through p.
    // Leading zeros pass, so "1.02.3" equals "1.2.3".
    if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  }
  return v;
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dot-separated identifiers of letters, digits and "-", none empty.
bool identifiers(std::string_view s) {
  for (;;) {
    const size_t dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    // Also catches a trailing dot: after "a." the rest is empty and the next round ends here.
    if (id.empty()) return false;
    for (const char c : id)
      if (!alnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// A channel is a plain name: it is printed to the user.
bool plainName(std::string_view s) {
  // An empty name passes, so a document may leave its channel out here; Source::Check later
  // compares the channel with the one it asked for.
  if (s.size() > 64) return false;
  for (const char c : s)
    if (!alnum(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace releasedetail

// Accepts only versions fit to be folder names. parse proves the three numbers but looks at
// neither label nor metadata, so a label like "a/../x" has to be stopped by the identifier checks
// below.
bool internal::plainVersion(std::string_view s) {
  if (s.empty() || s.size() > 128 || s.front() == 'v' || !releasedetail::parse(s)) return false;
  // parse trims its input, so surrounding space has to be refused separately.
  if (core::strs::TrimSpace(s).size() != s.size()) return false;
  const size_t plus = s.find('+');
  if (plus != std::string_view::npos && !releasedetail::identifiers(s.substr(plus + 1))) return false;
  const std::string_view head = s.substr(0, plus);
  const size_t dash = head.find('-');
  return dash == std::string_view::npos || releasedetail::identifiers(head.substr(dash + 1));
}

// Returns -1, 0 or 1. A text that is no version ranks below every real version and equal to any
// other such text, so the order holds for arbitrary input.
int Compare(std::string_view a, std::string_view b) {
  const auto va = releasedetail::parse(a), vb = releasedetail::parse(b);
  if (!va || !vb) return int(bool(va)) - int(bool(vb));
  for (int i = 0; i < 3; ++i)
    if (va->n[i] != vb->n[i]) return va->n[i] < vb->n[i] ? -1 : 1;
  if (va->label == vb->label) return 0;
  // With equal numbers, a version without a label ranks above a labelled one: 1.2.3 is above
  // 1.2.3-rc1. Two labels compare as plain strings, which puts "rc.10" below "rc.9".
  if (va->label.empty()) return 1;
  if (vb->label.empty()) return -1;
  return va->label < vb->label ? -1 : 1;
}

bool Release::Newer(const Build& b) const {
  if (const int c = Compare(Version, b.Version); c != 0) return c > 0;
  const auto v = releasedetail::parse(Version);
  // At equal rank the publishing time decides, but only for labelled versions such as a nightly
  // that keeps its version text, and only if the build knows when it was made.
  if (!v || v->label.empty() || b.Time.IsZero()) return false;
  // The release must be more than 60 seconds younger than the build; exactly 60 seconds does not
  // count.
  return Published > b.Time.Add(int64_t(60) * 1000000000);
}

// Without a minimum every build may update. A build version that does not parse ranks below any
// valid minimum and is refused.
bool Release::Allowed(const Build& b) const { return MinVersion.empty() || Compare(b.Version, MinVersion) >= 0; }

errs::Result<Asset> Release::Asset(std::string_view os, std::string_view arch, const Kind& kind) const {
  for (const update::Asset& a : Assets) {
    // An asset with an empty Arch fits every architecture. The first match in document order wins,
    // even if a later entry names the architecture exactly.
    if (a.OS != os || (!a.Arch.empty() && a.Arch != arch) || a.Kind != kind) continue;
    // A match without address or checksum ends the search with an error instead of falling through
    // to a later entry.
    if (a.URL.empty() || a.SHA256.empty())
      return std::unexpected(errs::Plain("the download does not match the release's checksum"));
    return a;
  }
  return std::unexpected(errs::Plain("the release has nothing for this system"));
}

// ---- the document --------------------------------------------------------------------

std::string EncodeRelease(const Release& r) {
  // The ordered type writes keys in the order they are set here. Signatures cover the exact bytes,
  // so changing this order changes what gets signed.
  nlohmann::ordered_json j;
  j["version"] = r.Version;
  j["channel"] = r.Channel;
  j["published"] = FormatRFC3339(r.Published, true);
  if (!r.Notes.empty()) j["notes"] = r.Notes;
  if (!r.MinVersion.empty()) j["minVersion"] = r.MinVersion;
  // Starts as null and becomes an array with the first push_back, so a release without assets is
  // written as "assets": null, which DecodeRelease accepts.
  nlohmann::ordered_json assets = nullptr;
  for (const update::Asset& a : r.Assets) {
    nlohmann::ordered_json o;
    o["os"] = a.OS;
    o["arch"] = a.Arch;
    o["kind"] = a.Kind;
    o["url"] = a.URL;
    o["size"] = a.Size;
    o["sha256"] = a.SHA256;
    assets.push_back(std::move(o));
  }
  j["assets"] = std::move(assets);
  return j.dump(2) + "\n";
}

namespace releasedetail {

// A field of an object: absent or null leaves the value as it is; another type fails.
errs::Status text(const nlohmann::ordered_json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(errs::Plain(std::string("field \"") + key + "\" is not a string"));
  out = it->get<std::string>();
  return {};
}

}  // namespace releasedetail

// Turns document text into a Release, stopping at the first field that breaks a rule. Unknown keys
// are ignored, and a missing version is left for Verify to refuse.
errs::Result<Release> DecodeRelease(std::string_view json) {
  namespace rd = releasedetail;
  // The document is JSON text without a byte order mark.
  if (json.starts_with("\xEF\xBB\xBF")) return std::unexpected(errs::Plain("the document begins with a byte order mark"));
  auto j = core::strictjson::Parse(json);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(errs::Plain("the document is not a JSON object"));
  Release r;
  std::string published;
  for (auto [key, out] : {std::pair{"version", &r.Version}, {"channel", &r.Channel}, {"published", &published},
                          {"notes", &r.Notes}, {"minVersion", &r.MinVersion}})
    if (auto ok = rd::text(*j, key, *out); !ok) return std::unexpected(ok.error());
  // The version names the folders a release is downloaded and installed into.
  if (!r.Version.empty() && !internal::plainVersion(r.Version))
    return std::unexpected(errs::Plain("field \"version\" is not a plain semantic version"));
  if (!rd::plainName(r.Channel))
    return std::unexpected(errs::Plain("field \"channel\" is not a plain name"));
  if (!published.empty()) {
    auto t = ParseRFC3339(published);
    if (!t) return std::unexpected(errs::Plain("field \"published\" is not an RFC 3339 time: " + published));
    r.Published = *t;
  }
  if (auto it = j->find("assets"); it != j->end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(errs::Plain("field \"assets\" is not a list"));
    for (const auto& a : *it) {
      if (!a.is_object()) return std::unexpected(errs::Plain("an asset is not a JSON object"));
      update::Asset x;
      for (auto [key, out] : {std::pair{"os", &x.OS}, {"arch", &x.Arch}, {"kind", &x.Kind}, {"url", &x.URL},
                              {"sha256", &x.SHA256}})
        if (auto ok = rd::text(a, key, *out); !ok) return std::unexpected(ok.error());
      if (auto s = a.find("size"); s != a.end() && !s->is_null()) {
        if (!s->is_number_integer()) return std::unexpected(errs::Plain("field \"size\" is not an integer"));
        // Such a value would not fit the signed Size, so it is refused before the conversion.
        if (s->is_number_unsigned() && s->get<uint64_t>() > uint64_t(INT64_MAX))
          return std::unexpected(errs::Plain("field \"size\" is out of range"));
        x.Size = s->get<int64_t>();
      }
      r.Assets.push_back(std::move(x));
    }
  }
  return r;
}

// ---- keys and signatures -------------------------------------------------------------

errs::Result<std::vector<uint8_t>> ParseKey(std::string_view text) {
  if (text.empty()) return std::unexpected(errs::Plain("this build has no key to verify updates with"));
  auto raw = b64::Decode(core::strs::TrimSpace(text));
  // Valid base64 is not enough: "AAAA" decodes to three bytes and is refused by its length.
  if (!raw || raw->size() != ed::PublicKeySize)
    return std::unexpected(errs::Plain("the update key is not a base64 Ed25519 public key"));
  return *raw;
}

// The signature is checked over the raw bytes before any parsing, so DecodeRelease is reached only
// with a document the key has signed. Reformatting the JSON breaks the signature even if its
// meaning stays the same.
errs::Result<Release> Verify(std::span<const uint8_t> doc, std::span<const uint8_t> sig, std::span<const uint8_t> key) {
  if (key.size() != ed::PublicKeySize)
    return std::unexpected(errs::Plain("this build has no key to verify updates with"));
  // The signature arrives as base64 text; trimming removes the newline that Sign appends.
  auto raw = b64::Decode(core::strs::TrimSpace(std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size())));
  if (!raw || !ed::Verify(key, doc, *raw))
    return std::unexpected(errs::Plain("the release is not signed, or not by the key this build trusts"));
  auto r = DecodeRelease(std::string_view(reinterpret_cast<const char*>(doc.data()), doc.size()));
  if (!r) return std::unexpected(errs::Plain("release.json: " + r.error().Text(), r.error()));
  if (r->Version.empty()) return std::unexpected(errs::Plain("release.json names no version"));
  return r;
}

// The public key comes first and the private key second, both as base64 in the form ParseKey and
// Sign read.
errs::Result<std::pair<std::string, std::string>> GenerateKey() {
  auto kp = ed::GenerateKey();
  if (!kp) return std::unexpected(kp.error());
  return std::pair{b64::Encode(kp->Public), b64::Encode(kp->Private)};
}

errs::Result<std::string> Sign(std::span<const uint8_t> doc, std::string_view privateKey) {
  auto raw = b64::Decode(core::strs::TrimSpace(privateKey));
  if (!raw || raw->size() != ed::PrivateKeySize)
    return std::unexpected(errs::Plain("the signing key is not a base64 Ed25519 private key"));
  ed::PrivateKey k{};
  // The length check above is what makes this copy fit the fixed-size key.
  std::copy(raw->begin(), raw->end(), k.begin());
  auto sig = ed::Sign(k, doc);
  if (!sig) return std::unexpected(sig.error());
  return b64::Encode(*sig) + "\n";
}

}  // namespace vorn::update
