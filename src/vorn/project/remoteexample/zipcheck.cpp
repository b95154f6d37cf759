// The raw structure of an example archive, checked before any ZIP reader sees it: one
// volume, no ZIP64, nothing in front of the first local header, the central directory
// ending where the end record begins, a bounded number of entries, and local headers
// inside the data area. Only the tail and the fixed parts of the directory are read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample::internal {

namespace {

// Builds the value byte by byte, so neither the machine's byte order nor the alignment of p
// matters: 50 4b reads as 0x4b50.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Fills all n bytes or fails. A short read continues where it stopped, an interrupted one is
// repeated, and the end of the file inside the range is an error.
errs::Status readAt(int fd, uint8_t* buf, size_t n, off_t at, const std::string& path) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, at + off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(sysError("read", path, errno));
    if (r == 0) return std::unexpected(errs::Plain("read " + path + ": unexpected EOF"));
    got += size_t(r);
  }
  return {};
}

}  // namespace

errs::Status preflightZip(const std::string& path, int64_t entryLimit, int64_t sizeLimit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("open", path, errno));
  // Closes the descriptor on each of the many early returns below.
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(sysError("stat", path, errno));
  const int64_t size = st.st_size;
  const auto fail = [](const char* why) { return std::unexpected(errs::Plain(why)); };
  if (!S_ISREG(st.st_mode) || size < 22 || size > sizeLimit) return fail("invalid archive size");
  // The end record has 22 fixed bytes and a comment of up to 65535, so it must begin within the
  // last 65557 bytes.
  const int64_t t = std::min<int64_t>(size, 65557);
  std::vector<uint8_t> tail(static_cast<size_t>(t));
  if (auto ok = readAt(fd, tail.data(), tail.size(), off_t(size - t), path); !ok) return ok;
  // Searches backwards and accepts a signature only if its comment length reaches exactly to the
  // end of the file, so the same four bytes inside a comment are normally passed over.
  int64_t p = t - 22;
  for (; p >= 0; --p)
    if (le32(&tail[size_t(p)]) == 0x06054b50 && int64_t(le16(&tail[size_t(p) + 20])) == t - p - 22) break;
  if (p < 0) return fail("ZIP end record missing");
  const uint8_t* e = &tail[size_t(p)];
  const uint32_t disk = le16(e + 4), cdDisk = le16(e + 6), onDisk = le16(e + 8), total = le16(e + 10);
  const uint32_t cdSize = le32(e + 12), cdOffset = le32(e + 16);
  if (disk != 0 || cdDisk != 0 || onDisk != total || total == 0xFFFF || int64_t(total) > entryLimit ||
      cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
    return fail("multi-volume, ZIP64 or excessive ZIP entry count");
  // Turns the position in the tail into one in the file: with size 100000 and p = 65535, 100000 -
  // 65557 + 65535 = 99978.
  const int64_t endAt = size - t + p;
  // Added as 64-bit values, since two large 32-bit fields could wrap around and seem to fit.
  if (total == 0 || int64_t(cdOffset) + int64_t(cdSize) != endAt) return fail("invalid ZIP central directory");
  uint8_t sig[4];
  if (auto ok = readAt(fd, sig, 4, 0, path); !ok) return ok;
  if (le32(sig) != 0x04034b50) return fail("self-extracting/prefixed archive rejected");
  int64_t c = 0, i = 0;
  uint8_t rec[46];
  for (;;) {
    // Succeeds only when the records fill the directory exactly and their number equals the one in
    // the end record.
    if (c >= int64_t(cdSize)) {
      if (i == int64_t(total)) return {};
      return fail("ZIP directory count mismatch");
    }
    if (int64_t(cdSize) - c < 46) return fail("truncated central directory");
    if (auto ok = readAt(fd, rec, 46, off_t(cdOffset + c), path); !ok) return ok;
    if (le32(rec) != 0x02014b50) return fail("invalid central-directory record");
    if (++i > entryLimit) return fail("ZIP entry count exceeds limit");
    // The name, extra field and comment follow the 46 fixed bytes; their lengths are added to
    // reach the next record, and their contents are not read.
    const int64_t v = int64_t(le16(rec + 28)) + le16(rec + 30) + le16(rec + 32);
    c += 46 + v;
    if (c > int64_t(cdSize)) return fail("central-directory fields exceed boundary");
    const uint32_t csize = le32(rec + 20), usize = le32(rec + 24), local = le32(rec + 42);
    if (le16(rec + 34) != 0 || csize == 0xFFFFFFFF || usize == 0xFFFFFFFF || local == 0xFFFFFFFF)
      return fail("ZIP64 or split entry rejected");
    // Local headers must lie before the directory, so an entry cannot point into the directory
    // itself.
    if (local >= cdOffset) return fail("local file header is outside data area");
  }
}

}  // namespace vorn::project::remoteexample::internal
