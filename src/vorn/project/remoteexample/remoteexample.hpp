// Remote example projects, fetched as data only: deep links that name a manifest, strict
// manifests bounded by limits and tied to one HTTPS origin, a client that talks only to
// approved public origins, the rules for safe resource paths, a ZIP preflight, and the
// local store of independent copies with their receipts. Nothing in an example is run.
// Every failure is a plain error that carries only its English message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/update/http.hpp"

namespace vorn::project::remoteexample {

namespace errs = vorn::core::errs;
using Context = update::Context;

// ---- addresses and links -------------------------------------------------------------

// The canonical origin of an HTTPS address: "https://", the host in lower case (an IPv6
// address in brackets), and ":port" unless the port is absent or "443".
errs::Result<std::string> Origin(std::string_view address);

struct Link {
  std::string Manifest;  // the manifest's HTTPS address
  std::string Mode;      // "project" or "scene"
};
// Reads "vorn://example?manifest=…&mode=…"; reading fetches and trusts nothing.
errs::Result<Link> ParseLink(std::string_view link);
errs::Result<std::string> MakeLink(std::string_view manifest, std::string_view mode);

// ---- manifests -----------------------------------------------------------------------

// The bounds of remote examples; zero or negative fields take the defaults, and a field can
// only lower its default, never raise it.
struct Limits {
  int64_t ManifestBytes = 0;    // 1 MiB
  int64_t ArchiveBytes = 0;     // 64 MiB
  int64_t ExpandedBytes = 0;    // 256 MiB, all listed files together
  int64_t FileBytes = 0;        // 32 MiB, one listed file
  int64_t Files = 0;            // 8192 listed files
  uint64_t ExpansionRatio = 0;  // 500, expanded to stored size of one archive entry
};

struct Compatibility {
  std::string Min, MaxExclusive;
};
struct File {
  std::string Path;
  int64_t Size = 0;
  std::string SHA256;
};
struct Archive {
  std::string URL;
  int64_t Size = 0;
  std::string SHA256;
};

struct Manifest {
  int64_t Format = 0;
  std::string ExampleID, Version;
  Compatibility Engine;
  std::string EntryScene;
  std::optional<std::vector<std::string>> Modules;  // absent is written as null
  std::vector<std::string> AssetRefs;
  std::vector<File> Files;
  remoteexample::Archive Archive;
  std::string License, Origin;

  // The first rule the manifest breaks for the address it was fetched from, or none.
  errs::Status Validate(std::string_view manifestURL, const Limits& limits) const;
  // Whether the example runs on this engine with these modules installed.
  errs::Status CheckEngine(std::string_view engineVersion, const std::vector<std::string>& installed) const;
};

// Reads a manifest strictly (size, structure, keys, types) and validates it.
errs::Result<Manifest> ParseManifest(std::string_view doc, std::string_view manifestURL, const Limits& limits);
// The manifest's JSON form, keys in their fixed order, compact.
std::string ManifestJSON(const Manifest& m);

// ---- the client ----------------------------------------------------------------------

struct Policy {
  std::vector<std::string> TrustedOrigins;
  std::string EngineVersion;
  std::vector<std::string> InstalledModules;
  remoteexample::Limits Limits;
};

struct Update;
struct Copy;

// The only way remote-example code reaches the network. Safe for use by several tasks.
class Client {
 public:
  virtual ~Client() = default;
  // Fetches, reads and validates a manifest from a trusted or confirmed origin and checks
  // that it fits the running engine.
  virtual errs::Result<Manifest> FetchManifest(const Context& ctx, std::string_view url,
                                               std::string_view confirmedOrigin) = 0;
  // Fetches the copy's manifest again and tells whether a newer version is published.
  virtual errs::Result<Update> CheckUpdate(const Context& ctx, std::string_view approvedOrigin, const Copy& copy) = 0;
  // Releases idle connections; the client goes on working.
  virtual void Close() = 0;

  // The streamed GET behind both: the body into write, at most limit bytes.
  virtual errs::Result<int64_t> get(const Context& ctx, std::string_view url, int64_t limit,
                                    const std::function<errs::Status(std::string_view)>& write) = 0;
  virtual const remoteexample::Policy& policy() const = 0;
};

errs::Result<std::shared_ptr<Client>> NewClient(Policy p);

// ---- the store -----------------------------------------------------------------------

// One local copy of a remote example.
struct Copy {
  std::string ID, ManifestURL;
  remoteexample::Manifest Manifest;
  std::chrono::system_clock::time_point Created;
  std::string Directory, Entry;  // not stored: the copy's folder and its entry scene
};

struct Update {
  bool Available = false;
  std::string Current, Remote;
  remoteexample::Manifest Manifest;
};
std::string UpdateJSON(const Update& u, int indent);

// The folder of downloaded archives and local copies. Installs exclude each other through
// the install lock, across processes too; readers take no lock.
class Store {
 public:
  // Opens or creates the store's folders (0700); every path is refused when it or an
  // ancestor is a symbolic link, and when a store folder is writable by group or others.
  static errs::Result<Store> New(std::string_view root, const Limits& limits);

  // A new independent copy of the published example.
  errs::Result<Copy> Clone(const Context& ctx, Client* client, std::string_view manifestURL,
                           std::string_view approvedOrigin) const;
  // The store's valid copies, newest first.
  errs::Result<std::vector<Copy>> Copies() const;
  // One copy, verified again.
  errs::Result<Copy> Reopen(std::string_view id) const;
  // The newest valid copy made from exactly that address; an error for which
  // NotFound is true when there is none.
  errs::Result<Copy> OpenRecent(std::string_view manifestURL) const;

  const std::string& Root() const { return root_; }
  const remoteexample::Limits& Limits() const { return limits_; }

  // ---- inner steps (the package's own and its tests) ----
  errs::Status verifyDirectories() const;
  errs::Result<std::function<void()>> lock() const;
  // Removes what a clone stopped by a kill left: the store's own staging names
  // ("projects/.extract-*", "cache/.download-*", and the abandoned locks set aside as
  // ".install-lock.stale-*"). Only under the install lock, which every clone holds while
  // it writes the first two.
  void removeStaging() const;
  errs::Result<std::string> archive(const Context& ctx, Client& client, const Manifest& m) const;
  errs::Result<Copy> reopenVerified(std::string_view id) const;

 private:
  std::string root_;
  remoteexample::Limits limits_;
};

inline errs::Result<Store> NewStore(std::string_view root, const Limits& limits) { return Store::New(root, limits); }

// Whether the error says that no local copy matched.
bool NotFound(const errs::Error& err);

// Where the command line and the editor keep their store: "vorn/remote-examples" in the
// user configuration folder.
errs::Result<std::string> DefaultRoot();

}  // namespace vorn::project::remoteexample
