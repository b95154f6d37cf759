// The inner steps of remote examples, shared by the package's files and their tests.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/project/remoteexample/remoteexample.hpp"
#include "vorn/project/remoteexample/url.hpp"

namespace vorn::project::remoteexample::internal {

// ---- addresses -----------------------------------------------------------------------

errs::Result<URL> httpsURL(std::string_view address);
std::string originOf(const URL& u);

std::string formEscape(std::string_view s);

// ---- resource paths ------------------------------------------------------------------

errs::Status cleanPath(std::string_view p);
bool allowedFile(std::string_view p);
errs::Status validateResourcePath(std::string_view p);

// ---- manifests -----------------------------------------------------------------------

Limits normalizeLimits(const Limits& l);
errs::Result<std::array<uint32_t, 3>> version(std::string_view s);
struct EngineVersion {
  bool Pre = false;
  std::array<uint32_t, 3> Core{};
};
errs::Result<EngineVersion> engineVersion(std::string_view s);
errs::Status uniqueJSON(std::string_view doc);
bool digestOK(std::string_view s);
inline constexpr std::string_view ReceiptName = "remote-example.receipt.json";

// ---- the client ----------------------------------------------------------------------

bool redirectStatus(int status);
// Why a request could not reach its server, in a user's words, when the error (or its
// cause) is such a network failure; empty otherwise (a cancelled request included).
std::string unreachable(const core::errs::Error& err);
bool publicIP(const in6_addr& a);        // IPv4 as mapped addresses
bool publicIP(std::string_view literal);  // false for text that is no address
// The checked addresses of a name and the connection to the first that answers.
using Resolver = std::function<errs::Result<std::vector<in6_addr>>(const Context&, const std::string& host)>;
using Connector = std::function<errs::Result<int>(const Context&, const in6_addr&, const std::string& port)>;
errs::Result<int> publicDial(const Context& ctx, const std::string& host, const std::string& port,
                             const Resolver& resolve, const Connector& connect);
errs::Result<std::vector<in6_addr>> systemResolve(const Context& ctx, const std::string& host);
errs::Result<int> tcpConnect(const Context& ctx, const in6_addr& a, const std::string& port);

// What tests change in a client: the connection opener (for a loopback server under a
// test name) and the trusted roots.
struct ClientHooks {
  update::Dialer Dial;
  std::string CAFile;
};
errs::Result<std::shared_ptr<Client>> newClient(Policy p, ClientHooks hooks);

// ---- archives ------------------------------------------------------------------------

errs::Status preflightZip(const std::string& path, int64_t entryLimit, int64_t sizeLimit);
errs::Status extract(const Context& ctx, const std::string& archive, const std::string& dir, const Manifest& m,
                     const Limits& limits);

// ---- the store -----------------------------------------------------------------------

// "op path: reason" for a failed system call.
errs::Error sysError(const std::string& op, const std::string& path, int err);
errs::Status noLinks(const std::string& path);
errs::Status ensureDirectory(const std::string& path);
errs::Result<std::string> nonce();
errs::Result<std::string> hashFile(const Context& ctx, const std::string& path, int64_t size);
errs::Status writeNew(const std::string& path, std::string_view data);
std::string receiptJSON(const Copy& c);
std::string rfc3339(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view s);
// How long a lock without a readable holder is left alone before it counts as abandoned.
inline std::chrono::seconds UnclaimedLockAge{60};

}  // namespace vorn::project::remoteexample::internal
