// The least of the updater that a game's update module needs: release documents signed
// with Ed25519, version comparison, picking a release's file for this system, downloads
// verified against their SHA-256 sum, the cleaning of old downloads and how the running
// copy was installed. The network and the installer sit behind the narrow interface
// Updater, so tests play the update server in process; the default one fetches over
// HTTP(S) (peers checked against the system's certificates) and installs nothing it has
// not verified.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::modules::update {

// One downloadable file of a release.
struct Asset {
  std::string OS;    // "linux"
  std::string Arch;  // "amd64"; empty: any
  std::string Kind;  // "tarball", "appimage", "app", ...
  std::string URL;
  int64_t Size = 0;
  std::string SHA256;  // hexadecimal
};

struct Release {
  std::string Version;
  std::string Channel;
  std::string Published;  // RFC 3339 text; empty when not given
  std::string Notes;
  std::string MinVersion;
  std::vector<Asset> Assets;

  // The first file for the system, architecture (or any) and kind.
  core::errs::Result<update::Asset> Pick(std::string_view os, std::string_view arch, std::string_view kind) const;
};

// Where a release feed is and the key that signs it.
struct Source {
  std::string BaseURL;
  std::string Channel;  // empty: "stable"
  std::string Key;      // standard base64 of a 32-byte Ed25519 public key
};

// How the running copy is installed.
struct Install {
  std::string Kind;  // "tarball", "appimage", "app"
  std::string Exe;
  std::string Root;
  std::string Launch;
  bool Folder = false;
  std::vector<std::string> Keep;
};

// Compares MAJOR.MINOR.PATCH versions with an optional leading "v", pre-release after
// "-" and build data after "+" (ignored): negative, 0 or positive. Two unparsable texts
// are equal; an unparsable text is lower than a parsable one.
int Compare(std::string_view a, std::string_view b);
// Whether the release is newer than the running version (no publication time: only a
// greater version is).
bool Newer(const Release& r, std::string_view running);
// Parses a release document; "release.json names no version" without one.
core::errs::Result<Release> ParseRelease(std::span<const uint8_t> json);
// Removes every sub-folder "restore" and every sub-folder whose name is not a version
// newer than the given one; keeps "previous", "cache" and plain files. A folder that
// cannot be read is left alone; an empty folder path does nothing.
void Clean(const std::string& dir, std::string_view version);
// How the executable at the path was installed.
Install DetectGame(const std::string& exe);
// The hexadecimal SHA-256 of a file; empty when it cannot be read.
std::string FileSHA256(const std::string& path);

// The answer to one GET.
struct Response {
  int Status = 0;
  std::vector<uint8_t> Body;
};

// The network and the installer, as the update module uses them.
class Updater {
 public:
  virtual ~Updater() = default;
  // GET of a URL from a byte offset (a Range request when positive); a body longer than
  // limit fails. Network failures are errors; HTTP statuses come back in the response.
  virtual core::errs::Result<Response> Get(const std::string& url, int64_t offset, int64_t limit) = 0;
  // Installs a downloaded and verified file as the version into the installation.
  virtual core::errs::Status Apply(const Install& in, const std::string& file, const std::string& version) = 0;
  // Starts the program with the arguments, the same environment and working folder and
  // no standard streams, without waiting for it.
  virtual core::errs::Status Launch(const std::string& program, std::span<const std::string> args) = 0;
};

// The desktop updater: HTTP to the loopback address, HTTPS elsewhere with the peer's
// certificate checked; installs copies unpacked into a folder by replacing the
// executable.
std::shared_ptr<Updater> NewUpdater();

// Fetches the channel's release.json and release.json.sig below the base address and
// verifies the signature with the source's key, retrying transient failures.
core::errs::Result<Release> Check(Updater& u, const Source& s);
// Downloads the file into the folder, resuming a ".part" file, and verifies its SHA-256
// sum; returns the file's path.
core::errs::Result<std::string> Download(Updater& u, const Asset& a, const std::string& dir);

}  // namespace vorn::modules::update
