/*
 * Keeps a project's playtest permission as a small JSON file named by a hash of the project's path
 * and kind. NewPlaytestTrust resolves the root and sets the strings from which the methods derive
 * the file and its expected content. Allowed reads the disk on each call, so a grant or withdrawal
 * made through one object is seen by others for the same project and kind.
 */
#include "vorn/editor/core/agentui/trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/agentui/transcript.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::agentui {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

constexpr int64_t kTrustMax = 16384;

errs::Error trustErrno(std::string what, int e) { return errs::Plain(what + ": " + std::strerror(e)); }

std::string trustRecord(const PlaytestTrust& t) {
  // Allowed checks these three keys, so a change here must be matched there or saved permissions
  // stop counting.
  nlohmann::ordered_json j{{"version", 1}, {"project", t.project}, {"kind", t.kind}};
  return SafeJSON(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

std::shared_ptr<const PlaytestTrust> NewPlaytestTrust(std::string_view configDir, std::string_view root, bool native) {
  if (configDir.empty() || root.empty()) return nullptr;
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(std::string(root), ec);
  if (ec) return nullptr;
  char resolved[PATH_MAX];
  // Follows links and fails for a path that does not exist, so a project has one spelling however
  // it was reached.
  if (::realpath(abs.c_str(), resolved) == nullptr) return nullptr;
  auto t = std::make_shared<PlaytestTrust>();
  t->dir = strs::Join({configDir, "agent-playtests"});
  t->project = strs::Clean(resolved);
  t->kind = native ? "native" : "scripts";
  return t;
}

std::string PlaytestTrust::File() const {
  vorn::core::digest::Sha256 h;
  h.Write(project);
  // The zero byte keeps the two parts apart, so "ab" with "c" and "a" with "bc" hash differently.
  // Its length is given because a view made from the bare literal would be empty.
  h.Write(std::string_view("\0", 1));
  h.Write(kind);
  const auto sum = h.Sum();
  return dir + "/" + strs::HexEncode(sum.data(), sum.size()) + ".json";
}

bool PlaytestTrust::Allowed() const {
  const std::string path = File();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kTrustMax) return false;
  // The file may change after the lstat, so links are refused again here, and a pipe put in its
  // place cannot block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // One byte more than the limit: filling the buffer shows that the file is too large, even if it
  // grew after the size check.
  std::string text(size_t(kTrustMax) + 1, '\0');
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    if (got >= text.size()) break;
  }
  ::close(fd);
  if (got > size_t(kTrustMax)) return false;
  text.resize(got);
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  auto v = j.find("version"), p = j.find("project"), k = j.find("kind");
  // The record must name this very project and kind, so a permission file copied to another
  // project's name does not count.
  return v != j.end() && v->is_number_integer() && v->get<int64_t>() == 1 && p != j.end() && p->is_string() &&
         p->get<std::string>() == project && k != j.end() && k->is_string() && k->get<std::string>() == kind;
}

errs::Status PlaytestTrust::Allow() const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(errs::Plain("mkdir " + dir + ": " + ec.message()));
  ::chmod(dir.c_str(), 0700);
  // Owner-only, like its folder.
  return vorn::vfs::WriteAtomicMode(File(), trustRecord(*this), 0600);
}

errs::Status PlaytestTrust::Revoke() const {
  if (::unlink(File().c_str()) != 0 && errno != ENOENT) return std::unexpected(trustErrno("remove " + File(), errno));
  return {};
}

bool Allowed(const PlaytestTrust* t) { return t != nullptr && t->Allowed(); }

errs::Status Allow(const PlaytestTrust* t) {
  if (t == nullptr)
    return std::unexpected(errs::Plain("cannot save the playtest permission without a user configuration directory"));
  return t->Allow();
}

errs::Status Revoke(const PlaytestTrust* t) { return t == nullptr ? errs::Status{} : t->Revoke(); }

}  // namespace vorn::editor::core::agentui
