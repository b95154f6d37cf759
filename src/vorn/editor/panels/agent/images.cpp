/*
 * Keeps PNG images as files named by the SHA-256 of their contents, in a folder under the project
 * root. Storing and reading both walk to that folder one component at a time, then open files
 * relative to its descriptor. Storing hashes an image, writes it under a temporary name and links
 * it to its final one; reading hashes the bytes again and returns them if they give the requested
 * key and pass the limits.
 */
#include "vorn/editor/panels/agent/images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vorn/core/digest/sha256.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;

namespace {

std::string agentImageKey(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : vorn::core::digest::Of(bytes)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A descriptor kept closed on every way out.
struct AgentImageFd {
  int fd = -1;
  ~AgentImageFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens (and with make, creates) each folder of ".vorn/user/agent/images" under the root
// without following links, so no step can lead out of the project.
int agentImageFolder(std::string_view root, bool make) {
  AgentImageFd dir{::open(std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return -1;
  for (const char* part : {".vorn", "user", "agent", "images"}) {
    // A component that exists already is no failure here; if it is a link or a plain file, the
    // openat below refuses it.
    if (make && ::mkdirat(dir.fd, part, 0700) != 0 && errno != EEXIST) return -1;
    const int next = ::openat(dir.fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    ::close(dir.fd);
    dir.fd = next;
  }
  // Clearing dir.fd hands the descriptor to the caller, as the destructor would otherwise close it
  // on return.
  const int fd = dir.fd;
  dir.fd = -1;
  return fd;
}

uint32_t agentImageBE32(std::string_view s, size_t at) {
  // The cast to uint8_t comes first because plain char may be signed, and a byte from 0x80 up
  // would then spread ones over the higher bits.
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

bool ImageWithinLimits(std::string_view png) {
  // The 24 bytes reach the end of the height: 8 of signature, 4 of chunk length, 4 of type, 4 of
  // width, 4 of height.
  if (png.size() > kAgentImageBytes || png.size() < 24) return false;
  if (png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || png.substr(12, 4) != "IHDR") return false;
  const uint64_t w = agentImageBE32(png, 16), h = agentImageBE32(png, 20);
  // For a width of 4096 the quotient is 4096, so a height of 4096 passes and 4097 does not. The
  // width is the divisor, so zero is ruled out first.
  return w > 0 && h > 0 && h <= kAgentImagePixels / w;
}

std::vector<std::string> StoreImages(std::string_view root, const std::vector<std::string>& pngs) {
  std::vector<std::string> keys;
  if (pngs.empty() || root.empty()) return keys;
  AgentImageFd dir{agentImageFolder(root, true)};
  if (dir.fd < 0) return keys;
  for (const auto& png : pngs) {
    if (png.size() > kAgentImageBytes) continue;
    std::string key = agentImageKey(png);
    const std::string name = key + ".png";
    // Written under a temporary name and linked into place, so a key's file is whole or
    // absent, and one that exists already is never rewritten.
    const std::string tmpName = "." + key + ".tmp-" + std::to_string(::getpid());
    AgentImageFd tmp{::openat(dir.fd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (tmp.fd < 0) continue;
    size_t done = 0;
    while (done < png.size()) {
      const ssize_t n = ::write(tmp.fd, png.data() + done, png.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    const bool whole = done == png.size() && ::fsync(tmp.fd) == 0;
    // EEXIST counts as placed: the name is the hash, so the image is already stored and its key is
    // still returned.
    const bool placed = whole && (::linkat(dir.fd, tmpName.c_str(), dir.fd, name.c_str(), 0) == 0 || errno == EEXIST);
    ::unlinkat(dir.fd, tmpName.c_str(), 0);
    if (!placed) continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

errs::Result<std::string> ReadImageBytes(std::string_view root, std::string_view key) {
  if (key.size() != 64) return std::unexpected(errs::Plain("invalid image key"));
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return std::unexpected(errs::Plain("invalid image key: not hexadecimal"));
  }
  AgentImageFd dir{agentImageFolder(root, false)};
  if (dir.fd < 0) return std::unexpected(errs::Plain(std::string("open the image folder: ") + std::strerror(errno)));
  const std::string name = std::string(key) + ".png";
  AgentImageFd f{::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errs::Plain("open " + name + ": " + std::strerror(errno)));
  // The extra byte lets a file above the limit show itself: it reads as more than
  // kAgentImageBytes, and ImageWithinLimits refuses that size.
  std::string bytes(kAgentImageBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errs::Plain("read " + name + ": " + std::strerror(errno)));
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  std::string lower(key);
  for (char& c : lower) c = char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  if (agentImageKey(bytes) != lower) return std::unexpected(errs::Plain("image attachment changed"));
  if (!ImageWithinLimits(bytes)) return std::unexpected(errs::Plain("invalid image attachment"));
  return bytes;
}

}  // namespace vorn::editor::panels::agent
