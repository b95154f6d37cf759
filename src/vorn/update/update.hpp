// The self-updater's core: signed release documents and their versions, the release feed
// with its entity-tag cache and retries, verified downloads that resume, the installation
// kinds with apply and restore, the start-up trial that confirms a new version or rolls
// it back, and the user's update policy. Failures are plain errors carrying an English
// message. The engine's glue is vorn/app/updates; the game update module uses the same
// package with a feed and key of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/update/http.hpp"

namespace vorn::update {

using Kind = std::string;     // "tarball", "appimage", "app", "installer", "zip"
using Channel = std::string;  // "stable", "nightly"
using Mode = std::string;     // "auto", "ask", "off"

// A moment: seconds and nanoseconds since the Unix epoch. The zero time is January 1 of
// year 1, 00:00:00 UTC.
struct Time {
  static constexpr int64_t ZeroUnix = -62135596800;
  int64_t Unix = ZeroUnix;
  int32_t Nano = 0;

  static Time Now();
  bool IsZero() const { return Unix == ZeroUnix && Nano == 0; }
  Time Add(int64_t nanos) const;
  friend auto operator<=>(const Time&, const Time&) = default;
};
// RFC 3339 in UTC: whole seconds, or with the fraction to nanoseconds (trailing zeros
// dropped).
std::string FormatRFC3339(Time t, bool fraction);
// RFC 3339 with any offset and fraction; none when malformed.
std::optional<Time> ParseRFC3339(std::string_view s);

struct Asset {
  std::string OS;
  std::string Arch;
  update::Kind Kind;
  std::string URL;
  int64_t Size = 0;
  std::string SHA256;
};

// The running program: its version and build time (the zero time when not recorded).
struct Build {
  std::string Version;
  update::Time Time;
};

// The release document "release.json".
struct Release {
  std::string Version;
  update::Channel Channel;
  update::Time Published;
  std::string Notes;
  std::string MinVersion;
  std::vector<update::Asset> Assets;

  // Whether the release should replace the build.
  bool Newer(const Build& b) const;
  // Whether the build may update to the release directly.
  bool Allowed(const Build& b) const;
  // The first asset for the system, architecture (an empty one matches all) and kind.
  core::errs::Result<update::Asset> Asset(std::string_view os, std::string_view arch, const Kind& kind) const;
};

// The document as the release tooling writes it: indented by two spaces, keys in order,
// one final newline; no assets are written as null.
std::string EncodeRelease(const Release& r);
// Reads a document's JSON (strictly: one object, no key twice).
core::errs::Result<Release> DecodeRelease(std::string_view json);

// -1, 0 or 1 as a ranks below, equal to or above b.
int Compare(std::string_view a, std::string_view b);

// The public key of the engine's releases, standard base64.
extern const std::string_view BuiltinKey;

core::errs::Result<std::vector<uint8_t>> ParseKey(std::string_view text);
core::errs::Result<Release> Verify(std::span<const uint8_t> doc, std::span<const uint8_t> sig,
                                   std::span<const uint8_t> key);
// A new key pair as texts: the public key (44 characters) and the private key (88).
core::errs::Result<std::pair<std::string, std::string>> GenerateKey();
// The content of "release.json.sig" for the document.
core::errs::Result<std::string> Sign(std::span<const uint8_t> doc, std::string_view privateKey);

// One update feed.
struct Source {
  std::string BaseURL;
  update::Channel Channel;  // empty: "stable"
  std::string Key;          // empty: BuiltinKey
  std::string Cache;        // empty: no cache
  std::shared_ptr<update::Client> Client;  // null: a new client with a 4-second time-out

  core::errs::Result<Release> Check(const Context& ctx) const;
};

// Progress of a download: bytes so far and the asset's size.
using Progress = std::function<void(int64_t done, int64_t total)>;

// Downloads the asset into the folder, resuming "<file>.part"; the verified file's path.
core::errs::Result<std::string> Download(const Context& ctx, std::shared_ptr<Client> client, const Asset& a,
                                         const std::string& dir, const Progress& progress);
struct Summed {
  std::string SHA256;
  int64_t Size = 0;
};
// The SHA-256 and size of a file; on a failure part-way, the digest of what was read.
std::pair<Summed, core::errs::Error> Sum(const std::string& path);

// A prepared process that is not started yet.
struct Command {
  std::string Program;
  std::vector<std::string> Args;
};

// Starts a prepared command without waiting; its standard streams are the null device
// unless inherit is set.
core::errs::Status StartDetached(const Command& c, bool inherit);

struct Applied {
  std::string Version;
  std::string Previous;
  std::optional<Command> Exit;
};

struct Install {
  update::Kind Kind;
  std::string Exe;
  std::string Root;
  std::string Launch;
  bool Folder = false;
  std::string Keep;

  core::errs::Result<Applied> Apply(const std::string& file, const std::string& version) const;
  core::errs::Result<Applied> Restore() const;
  bool HasPrevious() const;
};

// How an exported game's executable was installed.
Install DetectGame(const std::string& exe);

// The start-up trial in an updates folder.
core::errs::Status BeginTrial(const std::string& dir, const Applied& a);
struct Started {
  std::string RolledBack;        // the version rolled back, empty when none
  std::optional<Command> Exit;   // what completes the rollback (an installer)
};
core::errs::Result<Started> Start(const std::string& dir, std::string_view running, Time now, const Install& in);
void Confirm(const std::string& dir, std::string_view running);
void Clean(const std::string& dir, std::string_view running);

// The user's update choices.
struct Policy {
  update::Mode Mode = "auto";
  update::Channel Channel = "stable";
  std::vector<std::string> Skipped;
  update::Time LastCheck;

  bool Due(Time now, bool later) const;
  bool Wants(const Release* r, const Build& b) const;
  void Skip(const std::string& version);
};

}  // namespace vorn::update
