// HTTPS addresses and their origins, and example deep links: every address that remote
// examples take from outside passes httpsURL, and origins compare as canonical texts.
#include <arpa/inet.h>

#include <charconv>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample {

namespace internal {

namespace {

// The first character must be a letter; digits, plus, minus and dot count only from the second on,
// so parseURL refuses "1a:x".
bool schemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The -1 for anything but a hex digit is what unescape tests for.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // For "/a/b/../d", "/a" and "/b" move to out, "/../d" becomes "/d" and cuts out back to "/a",
  // and then "/d" is appended, which gives "/a/d".
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Cutting at the last slash removes one segment together with its slash. With out already
      // empty there is nothing to cut, so "/../x" ends as "/x" and cannot climb above the root.
      const size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A leading slash is skipped in the search so that it moves with its segment; otherwise the
      // search would stop at position 0 and the loop would make no progress.
      const size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

errs::Error needHTTPS() { return errs::Plain("an absolute HTTPS URL without credentials or fragment is required"); }

// Expects the host without its brackets, because inet_pton does not read them. The buffer has the
// 16 bytes of an IPv6 address, the larger of the two results.
bool ipLiteral(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Underscores and non-ASCII bytes fail as well, so an international name has to arrive in its
// ASCII form.
bool dnsLabel(std::string_view l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  for (char c : l)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

// With plus set, '+' decodes to a space as in form data; paths pass false and keep it. After a
// false return, out holds only the part decoded so far.
bool unescape(std::string_view s, bool plus, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Two characters must follow the percent sign: "%4" gives 0 + 2 >= 2 and fails, "%41" gives
      // 0 + 2 >= 3 and goes on.
      if (i + 2 >= s.size()) return false;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += char(hi << 4 | lo);
      i += 2;
    } else if (plus && c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

// Cuts the text in a fixed order: fragment, scheme, query, authority, path. The fragment goes
// first because it may itself hold ':' or '?'. Apart from the lower-cased scheme the parts keep
// their spelling, escapes included, and the Has flags tell an empty part from an absent one.
std::optional<URL> parseURL(std::string_view s) {
  URL u;
  if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
    u.HasFragment = true;
    u.Fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  // A colon ends a scheme only before the first slash or question mark, so "a/b:c" stays a
  // relative path.
  if (const size_t colon = s.find(':'); colon != std::string_view::npos && colon < s.find_first_of("/?")) {
    if (colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
      if (!schemeChar(s[i], i == 0)) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) u.Scheme += vorn::core::strs::LowerASCII(char(s[i]));
    s.remove_prefix(colon + 1);
  }
  if (const size_t q = s.find('?'); q != std::string_view::npos) {
    u.HasQuery = true;
    u.Query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  // "https:example.com" lands here: a scheme followed by no slash. There is no host to take out,
  // and Opaque lets httpsURL and ParseLink refuse it.
  if (!u.Scheme.empty() && !s.empty() && s.front() != '/') {
    u.Opaque = true;
    u.Path = std::string(s);
    return u;
  }
  if (s.starts_with("//")) {
    u.HasAuthority = true;
    s.remove_prefix(2);
    const size_t slash = s.find('/');
    std::string_view auth = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    if (const size_t at = auth.rfind('@'); at != std::string_view::npos) {
      u.HasUser = true;
      u.User = std::string(auth.substr(0, at));
      auth.remove_prefix(at + 1);
    }
    // HostPart keeps brackets and port, and format writes it back; Host is the bare name or
    // address that the host checks and originOf use.
    u.HostPart = std::string(auth);
    std::string_view host = auth;
    if (auth.starts_with('[')) {
      const size_t close = auth.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = auth.substr(1, close - 1);
      std::string_view rest = auth.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        u.HasPort = true;
        u.Port = std::string(rest.substr(1));
      }
    } else if (const size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
      host = auth.substr(0, colon);
      u.HasPort = true;
      u.Port = std::string(auth.substr(colon + 1));
    }
    if (!allDigits(u.Port)) return std::nullopt;
    u.Host = std::string(host);
  }
  std::string scratch;
  // The decoded path is thrown away. Only the validity of its escapes matters here, and Path keeps
  // the raw text so that format can reproduce it.
  if (!unescape(s, false, scratch)) return std::nullopt;
  u.Path = std::string(s);
  return u;
}

// Takes over from base only what the reference leaves out, in the order scheme, authority, path,
// query. Both arguments stay untouched, and the result is not checked: an http reference comes out
// as http.
URL resolveReference(const URL& base, const URL& ref) {
  URL t;
  if (!ref.Scheme.empty()) {
    t = ref;
    t.Path = removeDotSegments(ref.Path);
    return t;
  }
  t.Scheme = base.Scheme;
  if (ref.HasAuthority) {
    t = ref;
    t.Scheme = base.Scheme;
    t.Path = removeDotSegments(ref.Path);
    return t;
  }
  t.HasAuthority = base.HasAuthority;
  t.HasUser = base.HasUser;
  t.User = base.User;
  t.HostPart = base.HostPart;
  t.Host = base.Host;
  t.HasPort = base.HasPort;
  t.Port = base.Port;
  if (ref.Path.empty()) {
    t.Path = base.Path;
    t.HasQuery = ref.HasQuery || base.HasQuery;
    t.Query = ref.HasQuery ? ref.Query : base.Query;
  } else {
    if (ref.Path.front() == '/') {
      t.Path = removeDotSegments(ref.Path);
    } else {
      // The reference replaces what follows the last slash of the base path: "/a/b/c.json" with
      // "../d" merges to "/a/b/../d" and resolves to "/a/d". A host with an empty path needs the
      // added slash, or host and path would run together.
      std::string merged;
      if (base.HasAuthority && base.Path.empty())
        merged = "/" + ref.Path;
      else
        merged = base.Path.substr(0, base.Path.rfind('/') + 1) + ref.Path;
      t.Path = removeDotSegments(merged);
    }
    t.HasQuery = ref.HasQuery;
    t.Query = ref.Query;
  }
  t.HasFragment = ref.HasFragment;
  t.Fragment = ref.Fragment;
  return t;
}

// The Has flags decide the delimiters, not the texts, so a bare "?" or "#" survives parsing and
// formatting.
std::string format(const URL& u) {
  std::string s;
  if (!u.Scheme.empty()) s += u.Scheme + ":";
  if (u.HasAuthority) {
    s += "//";
    if (u.HasUser) s += u.User + "@";
    s += u.HostPart;
  }
  s += u.Path;
  if (u.HasQuery) s += "?" + u.Query;
  if (u.HasFragment) s += "#" + u.Fragment;
  return s;
}

// The order of the checks decides which error a caller sees. On success the parsed URL is returned
// as written, not canonical; originOf does that part.
errs::Result<URL> httpsURL(std::string_view address) {
  if (address.size() > 8192) return std::unexpected(errs::Plain("URL too long"));
  auto u = parseURL(address);
  // The fragment's text is tested, not HasFragment, so a bare "#" at the end passes.
  if (!u || u->Scheme != "https" || u->Host.empty() || u->HasUser || !u->Fragment.empty() || u->Opaque)
    return std::unexpected(needHTTPS());
  // Origins compare as texts, so "example.com." with its final dot would count as a different
  // origin from "example.com".
  if (u->HostPart.find_first_of("\\% \t\r\n") != std::string::npos || u->Host.back() == '.')
    return std::unexpected(errs::Plain("ambiguous HTTPS host"));
  if (!ipLiteral(u->Host)) {
    // A trailing colon already fails a DNS name here, so the empty-port error further down is
    // reached by IP literals only.
    bool ok = u->Host.size() <= 253 && u->HostPart.back() != ':';
    // Checks the name label by label. For "a..b" the second round starts at 2, finds the next dot
    // at 2 and refuses the empty label between them.
    for (size_t at = 0; ok;) {
      const size_t dot = u->Host.find('.', at);
      ok = dnsLabel(std::string_view(u->Host).substr(at, dot == std::string::npos ? std::string::npos : dot - at));
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    if (!ok) return std::unexpected(errs::Plain("invalid HTTPS hostname"));
  }
  if (u->HostPart.back() == ':') return std::unexpected(errs::Plain("empty HTTPS port"));
  // parseURL has already ensured digits, so what can fail here is the range, or an overflow of 32
  // bits, which from_chars reports in ec. "0443" reads as 443 and passes.
  if (u->HasPort && u->Port != "443") {
    uint32_t port = 0;
    auto [p, ec] = std::from_chars(u->Port.data(), u->Port.data() + u->Port.size(), port);
    if (ec != std::errc() || p != u->Port.data() + u->Port.size() || port < 1 || port > 65535)
      return std::unexpected(errs::Plain("invalid HTTPS port"));
  }
  return *u;
}

// Expects a URL that passed httpsURL, since the scheme is written as a constant. A colon in the
// bare host means IPv6 and brings the brackets back. The port is compared as text: ":443" is
// dropped, while ":0443" stays and makes a separate origin.
std::string originOf(const URL& u) {
  std::string host = vorn::core::strs::LowerASCII(u.Host);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string o = "https://" + host;
  if (u.HasPort && !u.Port.empty() && u.Port != "443") o += ":" + u.Port;
  return o;
}

std::string formEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char shifted right would index before the start of
  // kHex.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace internal

errs::Result<std::string> Origin(std::string_view address) {
  auto u = internal::httpsURL(address);
  if (!u) return std::unexpected(u.error());
  return internal::originOf(*u);
}

errs::Result<Link> ParseLink(std::string_view link) {
  if (link.size() > 8192) return std::unexpected(errs::Plain("deep link too long"));
  const auto invalid = [] { return std::unexpected(errs::Plain("invalid example deep link")); };
  auto u = internal::parseURL(link);
  if (!u || u->Scheme != "vorn" || !u->HasAuthority || u->HostPart != "example" || u->HasUser || !u->Path.empty() ||
      !u->Fragment.empty() || u->Opaque)
    return invalid();
  std::string manifest, mode;
  bool seenManifest = false, seenMode = false;
  std::string_view q = u->Query;
  if (q.find(';') != std::string_view::npos)
    return std::unexpected(errs::Plain("invalid semicolon separator in query"));
  // Splitting comes before unescaping, so a "%26" or "%3D" inside the manifest address stays part
  // of its value. Empty pieces, as in "?&&mode=scene", are skipped.
  while (!q.empty()) {
    const size_t amp = q.find('&');
    const std::string_view seg = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (seg.empty()) continue;
    const size_t eq = seg.find('=');
    std::string key, value;
    const std::string_view rawKey = seg.substr(0, eq);
    const std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : seg.substr(eq + 1);
    if (!internal::unescape(rawKey, true, key))
      return std::unexpected(errs::Plain("invalid URL escape \"" + std::string(rawKey) + "\""));
    if (!internal::unescape(rawValue, true, value))
      return std::unexpected(errs::Plain("invalid URL escape \"" + std::string(rawValue) + "\""));
    // Keys are compared after decoding and by case. The flags, not the values, detect repeats, so
    // a second "mode" is refused even after an empty one.
    bool* seen = key == "manifest" ? &seenManifest : key == "mode" ? &seenMode : nullptr;
    if (!seen || *seen) return std::unexpected(errs::Plain("unsupported or repeated deep-link parameter"));
    *seen = true;
    (key == "manifest" ? manifest : mode) = std::move(value);
  }
  if (mode.empty()) mode = "project";
  if (mode != "project" && mode != "scene") return std::unexpected(errs::Plain("unsupported example operation"));
  if (auto ok = internal::httpsURL(manifest); !ok) return std::unexpected(ok.error());
  return Link{std::move(manifest), std::move(mode)};
}

// Unlike ParseLink, an empty mode is refused here rather than read as "project". The mode needs no
// escaping because only two plain words get through.
errs::Result<std::string> MakeLink(std::string_view manifest, std::string_view mode) {
  if (auto ok = internal::httpsURL(manifest); !ok) return std::unexpected(ok.error());
  if (mode != "project" && mode != "scene") return std::unexpected(errs::Plain("unsupported example operation"));
  return "vorn://example?manifest=" + internal::formEscape(manifest) + "&mode=" + std::string(mode);
}

}  // namespace vorn::project::remoteexample
