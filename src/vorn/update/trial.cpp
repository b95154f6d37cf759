// The start-up trial of a new version: "trial.json" in the updates folder, and the lock
// beside it that the process running the trial holds, so only a start whose trial owner
// ended without confirming rolls back.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "vorn/core/strictjson/strictjson.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/update/internal.hpp"

namespace vorn::update {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace trialdetail {

struct trial {
  std::string version, previous;
  Time started;
};

std::optional<trial> decode(const std::string& text) {
  auto j = core::strictjson::Parse(text);
  if (!j || !j->is_object()) return std::nullopt;
  trial t;
  auto str = [&](const char* k, std::string& out) {
    auto it = j->find(k);
    if (it == j->end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  std::string started;
  if (!str("version", t.version) || !str("previous", t.previous) || !str("started", started)) return std::nullopt;
  if (!started.empty()) {
    auto at = ParseRFC3339(started);
    if (!at) return std::nullopt;
    t.started = *at;
  }
  return t;
}

std::string encode(const trial& t) {
  nlohmann::ordered_json j;
  j["version"] = t.version;
  j["previous"] = t.previous;
  j["started"] = FormatRFC3339(t.started, true);
  return j.dump();
}

// This process's hold on the trial lock.
std::mutex ownerMu;
int ownerFd = -1;

// The trial lock taken, or -1 when another live process holds it.
int takeLock(const std::string& dir) {
  const std::string path = strs::Join({dir, std::string(internal::TrialLock)});
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -2;  // no lock to be had: the trial has no owner record
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace trialdetail

void internal::releaseTrialOwner() {
  std::lock_guard lk(trialdetail::ownerMu);
  if (trialdetail::ownerFd >= 0) ::close(trialdetail::ownerFd);
  trialdetail::ownerFd = -1;
}

errs::Status BeginTrial(const std::string& dir, const Applied& a) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(errs::Plain("mkdir " + dir + ": " + ec.message()));
  return internal::writeFile(strs::Join({dir, "trial.json"}),
                             trialdetail::encode({.version = a.Version, .previous = a.Previous, .started = {}}), 0644);
}

errs::Result<Started> Start(const std::string& dir, std::string_view running, Time now, const Install& in) {
  namespace td = trialdetail;
  const std::string file = strs::Join({dir, "trial.json"});
  auto text = internal::readAll(file, 1 << 16);
  if (!text) return Started{};
  std::error_code ec;
  auto t = td::decode(*text);
  if (!t || Compare(t->version, running) != 0) {
    fs::remove(file, ec);
    return Started{};
  }
  const int lock = td::takeLock(dir);
  // Another start of this version holds the trial: it is still running it, so nothing
  // here speaks against the update.
  if (lock == -1) return Started{};
  if (!t->started.IsZero()) {
    fs::remove(file, ec);
    if (lock >= 0) ::close(lock);
    auto r = in.Restore();
    if (!r) return std::unexpected(r.error());
    return Started{.RolledBack = t->version, .Exit = r->Exit};
  }
  t->started = now;
  auto ok = internal::writeFile(file, td::encode(*t), 0644);
  if (lock >= 0) {
    std::lock_guard lk(td::ownerMu);
    if (td::ownerFd >= 0) ::close(td::ownerFd);
    td::ownerFd = lock;
  }
  if (!ok) return std::unexpected(ok.error());
  return Started{};
}

void Confirm(const std::string& dir, std::string_view running) {
  // The trial is its owner's to confirm while the owner runs.
  {
    std::lock_guard lk(trialdetail::ownerMu);
    if (trialdetail::ownerFd < 0) {
      const int lock = trialdetail::takeLock(dir);
      if (lock == -1) return;
      if (lock >= 0) ::close(lock);
    }
  }
  const std::string file = strs::Join({dir, "trial.json"});
  auto text = internal::readAll(file, 1 << 16);
  if (!text) return;
  std::error_code ec;
  auto t = trialdetail::decode(*text);
  if (!t || (Compare(t->version, running) == 0 && !t->started.IsZero())) {
    fs::remove(file, ec);
    internal::releaseTrialOwner();
  }
}

void Clean(const std::string& dir, std::string_view running) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory(ec) || e.is_symlink(ec) || name == "previous" || name == "cache") continue;
    if (name == "restore" || Compare(name, running) <= 0) fs::remove_all(e.path(), ec);
  }
}

// ---- policy ----------------------------------------------------------------------------

bool Policy::Due(Time now, bool later) const {
  if (Mode == "off") return false;
  if (!later) return true;
  return now >= LastCheck.Add(int64_t(21600) * 1000000000);
}

bool Policy::Wants(const Release* r, const Build& b) const {
  if (!r || !r->Newer(b)) return false;
  return std::find(Skipped.begin(), Skipped.end(), r->Version) == Skipped.end();
}

void Policy::Skip(const std::string& version) {
  if (std::find(Skipped.begin(), Skipped.end(), version) == Skipped.end()) Skipped.push_back(version);
}

}  // namespace vorn::update
