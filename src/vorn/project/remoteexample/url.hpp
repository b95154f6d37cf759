// An address read as an RFC 3986 reference, with every part kept as written; the
// remote-example rules and the desktop's file requests judge addresses from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::project::remoteexample::internal {

// One address read as an RFC 3986 reference, the parts as written.
struct URL {
  std::string Scheme;        // lower case; empty for a relative reference
  bool HasAuthority = false;  // "//" followed
  bool HasUser = false;       // an "@" in the authority
  std::string User;           // the user information, without the "@"
  std::string HostPart;       // host and port as written, brackets kept
  std::string Host;           // without brackets and port
  bool HasPort = false;       // a ":" after the host
  std::string Port;
  std::string Path;           // still escaped
  bool HasQuery = false;
  std::string Query;
  bool HasFragment = false;
  std::string Fragment;
  bool Opaque = false;        // the scheme followed by something other than "/"
};
// Fails only where a reference cannot be read at all (a bad scheme, an unclosed bracket,
// a port that is not all digits).
std::optional<URL> parseURL(std::string_view s);
// The address a reference names from base (RFC 3986 section 5.2).
URL resolveReference(const URL& base, const URL& ref);
std::string format(const URL& u);

// "%XX" decoded into out; false for a bad escape. plus: "+" is a space too.
bool unescape(std::string_view s, bool plus, std::string& out);

}  // namespace vorn::project::remoteexample::internal
