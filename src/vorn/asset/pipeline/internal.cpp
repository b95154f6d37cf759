/*
 * Hashing, whole-file reading and path joining for the asset pipeline. Both confined readers and
 * the confined hash open their file through one helper, which takes a path relative to a root and
 * accepts regular files only; ReadWhole takes a plain path instead. The whole-file readers then
 * share one bounded loop, which stops one byte past the limit so that its caller can tell a full
 * file from an oversized one. Hashing a confined file runs its own loop, so memory use stays fixed
 * whatever the file's size.
 */
#include "vorn/asset/pipeline/internal.hpp"

#include "vorn/core/pages/pages.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/vfs/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorn::asset::pipeline::pipedetail {

namespace errs = vorn::core::errs;

// Writes eight bytes, lowest first, whatever the machine's byte order: 258 goes in as 02 01 and
// six zeros. The fixed width keeps neighbouring numbers from running together in the hash.
void Hasher::WriteUint(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
  Write(std::span<const uint8_t>(b, 8));
}

// The digest as raw bytes, which may include zeros, so use the string's size; HexOf gives a
// printable form.
std::string Hasher::Sum() {
  core::digest::Sum256 out = h_.Sum();
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string Sha256(std::string_view data) {
  core::digest::Sum256 out = core::digest::Of(data);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

core::ids::AssetID DigestID(std::string_view space, std::string_view name) {
  Hasher h;
  h.Write(space);
  h.Write(name);
  std::string sum = h.Sum();
  core::ids::AssetID id{};
  // Byte 0 ends up in the top bits of Hi. The cast stops a negative char from being sign-extended
  // over the bits already shifted in.
  for (int i = 0; i < 8; ++i) id.Hi = (id.Hi << 8) | uint8_t(sum[size_t(i)]);
  for (int i = 8; i < 16; ++i) id.Lo = (id.Lo << 8) | uint8_t(sum[size_t(i)]);
  return id;
}

std::string HexOf(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(raw.size() * 2);
  // Unsigned, because a negative char would index before the digit table. Byte 0xAF gives "af".
  for (unsigned char c : raw) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

namespace readwhole_detail {

// Returns 0 or an errno value. Success does not mean the file fits: with a limit of 10, a file of
// 11 bytes or more leaves 11 bytes in out, and the caller must compare the size.
template <class Buf>
int readBoundedInto(int fd, int64_t limit, Buf& out) {
  out.clear();
  if (limit < 0) return EINVAL;
  const size_t cap = size_t(limit) + 1;
  // The stated size is a hint only: a file may grow while it is read, and kernel files
  // state 0. One byte past it lets a file of that size end in the first pass.
  struct ::stat st {};
  size_t room = 4096;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) room = size_t(st.st_size) + 1;
  out.reserve(std::min(room, cap));
  // Has to come between reserve and resize: the memory exists by then, but resize has not yet
  // touched its pages by zeroing them.
  core::pages::AdviseHuge(out.data(), out.capacity());  // a big file fills it from start to end
  out.resize(std::min(room, cap));
  size_t got = 0;
  for (;;) {
    // Full buffers double up to cap. With no stated size and a limit of 10000, the sizes run 4096,
    // 8192, 10001.
    if (got == out.size()) {
      if (got >= cap) break;
      out.resize(std::min(out.size() * 2, cap));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since later calls may change errno.
      const int e = errno;
      out.clear();
      return e;
    }
    // The buffer has room here, so zero can only mean the end of the file.
    if (n == 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return 0;
}

template <class Buf>
errs::Result<Buf> readFdInto(int fd, const std::string& path, int64_t limit) {
  const auto tooBig = [&] { return std::unexpected(errs::Plain(path + " exceeds " + std::to_string(limit) + " bytes")); };
  // A file that says it is longer than the limit is refused before a byte is read.
  struct ::stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > limit) return tooBig();
  Buf out;
  if (int e = readBoundedInto(fd, limit, out); e != 0) return std::unexpected(errs::Plain(path + ": " + std::strerror(e)));
  // Catches files that grew or understated their size; exactly limit bytes still pass.
  if (int64_t(out.size()) > limit) return tooBig();
  return out;
}

errs::Result<std::string> readFd(int fd, const std::string& path, int64_t limit) {
  return readFdInto<std::string>(fd, path, limit);
}

// A project file read whole: only a regular file. The open does not wait, so a named
// pipe put in place of a source cannot hold the reader, nor a device feed it forever.
errs::Result<project::confined::Fd> openConfinedFile(const std::string& root, std::string_view rel) {
  auto dir = project::confined::OpenRoot(root);
  if (!dir) return std::unexpected(dir.error());
  auto fd = project::confined::Open(dir->Get(), rel, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct ::stat st {};
  // Checks the open descriptor, not the path, so the file examined is the one later read.
  if (::fstat(fd->Get(), &st) != 0) return std::unexpected(errs::Plain(std::string(rel) + ": " + std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(errs::Plain(std::string(rel) + " is not a regular file"));
  return fd;
}

}  // namespace readwhole_detail

// notFound may be null; it becomes true only when the open fails with ENOENT, so other failures
// can be told from a missing file.
errs::Result<std::string> ReadWhole(const std::string& path, bool* notFound, int64_t limit) {
  if (notFound) *notFound = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (notFound) *notFound = e == ENOENT;
    return std::unexpected(errs::Plain(path + ": " + std::strerror(e)));
  }
  if (auto ok = vfs::RequireRegular(fd, path); !ok) {
    ::close(fd);
    return std::unexpected(ok.error());
  }
  auto out = readwhole_detail::readFd(fd, path, limit);
  ::close(fd);
  return out;
}

int ReadBounded(int fd, int64_t limit, std::string& out) { return readwhole_detail::readBoundedInto(fd, limit, out); }

int ReadBounded(int fd, int64_t limit, std::vector<uint8_t>& out) {
  return readwhole_detail::readBoundedInto(fd, limit, out);
}

errs::Result<std::string> ReadConfined(const std::string& root, std::string_view rel, int64_t limit) {
  auto fd = readwhole_detail::openConfinedFile(root, rel);
  if (!fd) return std::unexpected(fd.error());
  return readwhole_detail::readFd(fd->Get(), std::string(rel), limit);
}

errs::Result<std::vector<uint8_t>> ReadConfinedBytes(const std::string& root, std::string_view rel, int64_t limit) {
  auto fd = readwhole_detail::openConfinedFile(root, rel);
  if (!fd) return std::unexpected(fd.error());
  return readwhole_detail::readFdInto<std::vector<uint8_t>>(fd->Get(), std::string(rel), limit);
}

// Returns the number of bytes hashed. After an error h may already hold part of the file, so its
// sum must not be used.
errs::Result<int64_t> HashConfined(const std::string& root, std::string_view rel, Hasher& h, int64_t limit) {
  auto fd = readwhole_detail::openConfinedFile(root, rel);
  if (!fd) return std::unexpected(fd.error());
  const std::string path(rel);
  struct ::stat st {};
  if (::fstat(fd->Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > limit)
    return std::unexpected(errs::Plain(path + " exceeds " + std::to_string(limit) + " bytes"));
  uint8_t buf[65536];
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd->Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errs::Plain(path + ": " + std::strerror(errno)));
    }
    if (n == 0) return total;
    total += n;
    // Tested before the write, so h never takes in more than limit bytes from this file.
    if (total > limit) return std::unexpected(errs::Plain(path + " exceeds " + std::to_string(limit) + " bytes"));
    h.Write(std::span<const uint8_t>(buf, size_t(n)));
  }
}

// Puts one slash between the parts: "a/" and "/b" give "a/b". An empty part returns the other
// unchanged, and only one leading slash of b is dropped.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string s(a);
  if (s.back() != '/') s += '/';
  s += b.front() == '/' ? b.substr(1) : b;
  return s;
}

}  // namespace vorn::asset::pipeline::pipedetail
