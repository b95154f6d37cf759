// The updater's inner steps, shared by its source files and their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vorn/update/update.hpp"

namespace vorn::update::internal {

// ---- files ---------------------------------------------------------------------------

// A whole file of at most limit bytes.
core::errs::Result<std::string> readAll(const std::string& path, size_t limit);
// Writes a file whole (created or truncated) with the permission bits.
core::errs::Status writeFile(const std::string& path, std::string_view data, unsigned mode);

// ---- release documents ---------------------------------------------------------------

// A version as semantic versioning writes it: three numbers, then "-" and a pre-release and
// "+" and build metadata, each of dot-separated letters, digits and "-". Nothing else
// (no "v", no white space, no "/"), since it names folders.
bool plainVersion(std::string_view s);

// ---- the feed ------------------------------------------------------------------------

struct Fetched {
  std::string Body, ETag;
  core::errs::Error Err;
  bool Transient = false;
  bool Missing = false;  // the server answered 404
};
bool transientCheckError(const core::errs::Error& err);
Fetched getOnce(const Context& ctx, const Source& s, const std::string& url, const std::string& etag);
Fetched get(const Context& ctx, const Source& s, const std::string& url, const std::string& etag);
Fetched fetchRelease(const Context& ctx, const Source& s, const std::string& url);
std::pair<std::string, std::string> cacheFiles(const Source& s);
std::pair<std::string, std::string> addresses(const Source& s);

// ---- downloads -----------------------------------------------------------------------

// The local name of an asset's address: its last path element before "?" or "#".
std::string fileName(std::string_view url);
core::errs::Result<bool> matches(const std::string& path, std::string_view want);

// ---- archives ------------------------------------------------------------------------

// What unpacking may write in total; tests lower it.
inline uint64_t MaxUnpacked = uint64_t(4) << 30;

core::errs::Result<std::string> inside(const std::string& dir, std::string_view name);
core::errs::Status untar(const std::string& archive, const std::string& dir);
core::errs::Status unzip(const std::string& archive, const std::string& dir);
core::errs::Result<std::string> single(const std::string& dir);
core::errs::Status copyFile(const std::string& from, const std::string& to, unsigned mode);

// ---- installations -------------------------------------------------------------------

// The installation, or one with an empty kind and the resolved path with the error.
std::pair<Install, core::errs::Error> detectPlatform(const std::string& exe, std::string_view os);
std::string safe(std::string_view version);
std::string previousOf(const std::string& root);
core::errs::Status relink(const std::string& root, const std::string& link, const std::string& target);
void prune(const std::string& root, std::initializer_list<std::string> keep);
core::errs::Status swap(const std::string& path, const std::string& kept);
inline constexpr std::string_view NotInstalled =
    "this copy was not installed by an Vorn installer, so it cannot update itself";

// ---- the trial -----------------------------------------------------------------------

// The lock beside "trial.json" that the process running a trial holds until it confirms
// or ends; a start that cannot take it leaves the trial to its owner.
inline constexpr std::string_view TrialLock = "trial.lock";
// Lets go of this process's trial lock, as its end would (tests stand for a killed start).
void releaseTrialOwner();

}  // namespace vorn::update::internal
