/*
 * Reads and writes gzip-compressed tar archives as one forward stream, without seeking or holding
 * a whole entry in memory. For reading, Open is followed by Next for each header and Read for its
 * data; whatever the caller leaves unread is skipped by the following Next. For writing, Create is
 * followed by Add for each entry, Write until exactly the announced size has arrived, and finally
 * Close, which alone writes the end blocks. Both sides track their place with left and pad, the
 * data and padding bytes outstanding for the current entry.
 */
#include "vorn/core/tarball/tarball.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorn::core::tarball {

namespace {

// Headers fill one block, and data is padded with zeros to a multiple of it.
constexpr size_t kTarBlock = 512;

errs::Error tarCorrupt(std::string what) { return errs::Plain("archive/tar: " + what); }

// A numeric header field: octal digits (spaces and NULs around them), or GNU base-256
// with the high bit of the first byte set.
std::optional<int64_t> tarNumber(const uint8_t* p, size_t n) {
  if (n > 0 && (p[0] & 0x80) != 0) {
    // The second highest bit is the sign, so the number starts with the low six bits of the first
    // byte.
    if ((p[0] & 0x40) != 0) return std::nullopt;  // negative
    uint64_t v = p[0] & 0x3F;
    for (size_t i = 1; i < n; ++i) {
      // Testing before the shift keeps the result in range: at most 2^55 - 1 shifted by 8 plus 255
      // is INT64_MAX.
      if (v > (uint64_t(INT64_MAX) >> 8)) return std::nullopt;
      v = v << 8 | p[i];
    }
    return int64_t(v);
  }
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
  int64_t v = 0;
  bool any = false;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
    // The same guard for octal: 2^60 - 1 times 8 plus 7 is exactly INT64_MAX.
    if (v > (INT64_MAX >> 3)) return std::nullopt;
    v = v * 8 + (p[i] - '0');
    any = true;
  }
  // Only filler may follow the digits, so "0000644" ended by NUL gives 420 but "12a" or "128"
  // fails.
  for (; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return std::nullopt;
  // A field of nothing but filler reads as 0 rather than failing.
  return any ? v : 0;
}

std::string tarString(const uint8_t* p, size_t n) {
  // A text that fills its field has no closing NUL, hence the bound n.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

struct Reader::state {
  FILE* file = nullptr;
  // zlib's inflate state points back at this struct, so it must not change address; moving a
  // Reader hands over the heap-allocated state and leaves it in place.
  z_stream z{};
  bool zOpen = false, zEnd = false;
  // out counts all decompressed bytes, headers, padding and skipped data included, over the life
  // of the reader; cap is its limit.
  uint64_t out = 0, cap = 0;
  std::vector<uint8_t> in = std::vector<uint8_t>(65536);
  int64_t left = 0;  // bytes of the current entry not yet read
  int64_t pad = 0;   // padding after them

  // Open can fail halfway, so each resource is released only if it was obtained.
  ~state() {
    if (zOpen) inflateEnd(&z);
    if (file) std::fclose(file);
  }

  // Fills buf completely from the decompressed stream; false at a clean end before any
  // byte of it.
  errs::Result<bool> fill(uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
      // Running out is a clean end only on a boundary between requests; a partly filled buffer
      // means a cut archive.
      if (zEnd) {
        if (got == 0) return false;
        return std::unexpected(tarCorrupt("unexpected end of archive"));
      }
      if (z.avail_in == 0) {
        const size_t r = std::fread(in.data(), 1, in.size(), file);
        // No more input while a gzip member is unfinished is a truncated file, unlike the end
        // handled below.
        if (r == 0) {
          if (std::ferror(file)) return std::unexpected(errs::Plain(std::string("read: ") + std::strerror(errno)));
          return std::unexpected(errs::Plain("gzip: unexpected EOF"));
        }
        z.next_in = in.data();
        z.avail_in = uInt(r);
      }
      z.next_out = buf + got;
      z.avail_out = uInt(n - got);
      const int rc = inflate(&z, Z_NO_FLUSH);
      // inflate may stop early for lack of input, so progress is measured by the room left. It can
      // be 0 with Z_STREAM_END: after the last data byte filled an earlier buffer, the trailer is
      // only read by the next call, which then reports the clean end.
      const size_t made = (n - got) - z.avail_out;
      got += made;
      out += made;
      // Exactly cap bytes are still accepted. The check follows each inflate call, so at most one
      // buffer is produced beyond the limit.
      if (out > cap) return std::unexpected(errs::Plain("the archive unpacks to more than " + std::to_string(cap) + " bytes"));
      if (rc == Z_STREAM_END) {
        // Another gzip member may follow; the end of the file ends the stream.
        if (z.avail_in == 0) {
          const size_t r = std::fread(in.data(), 1, in.size(), file);
          z.next_in = in.data();
          z.avail_in = uInt(r);
        }
        if (z.avail_in == 0) zEnd = true;
        else if (inflateReset(&z) != Z_OK) return std::unexpected(errs::Plain("gzip: invalid header"));
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // Z_BUF_ERROR only means no progress was possible, and the loop refills and tries again;
        // the remaining codes end the read. zlib may leave msg null.
        return std::unexpected(errs::Plain(std::string("gzip: ") + (z.msg ? z.msg : "invalid data")));
      }
    }
    return true;
  }

  // Compressed data cannot be jumped over, so the bytes are unpacked and thrown away, and they
  // count towards cap.
  errs::Status skip(int64_t n) {
    uint8_t buf[4096];
    while (n > 0) {
      const size_t k = size_t(std::min<int64_t>(n, sizeof buf));
      auto ok = fill(buf, k);
      if (!ok) return std::unexpected(ok.error());
      // Bytes are still owed here, so even a clean end of the stream is an error.
      if (!*ok) return std::unexpected(tarCorrupt("unexpected end of archive"));
      n -= int64_t(k);
    }
    return {};
  }

  // The whole data of a metadata entry (pax records, GNU long names), bounded.
  errs::Result<std::string> slurp(int64_t size) {
    // The size comes from the archive, so it is limited to 1 MiB before memory is allocated for
    // it. Next has already refused negative sizes.
    if (size > (1 << 20)) return std::unexpected(tarCorrupt("header metadata too large"));
    std::string s(size_t(size), '\0');
    auto ok = fill(reinterpret_cast<uint8_t*>(s.data()), s.size());
    if (!ok) return std::unexpected(ok.error());
    if (!*ok && size > 0) return std::unexpected(tarCorrupt("unexpected end of archive"));
    // Leaves the stream at the next header. For 700 bytes the padding is 512 - 188 = 324; for 512
    // the outer remainder turns 512 into 0.
    if (auto sk = skip((kTarBlock - size % kTarBlock) % kTarBlock); !sk) return std::unexpected(sk.error());
    return s;
  }
};

Reader::Reader(std::unique_ptr<state> s) : s_(std::move(s)) {}
// Defaulted here and not in the class, since destroying the state needs its full definition.
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

errs::Result<Reader> Reader::Open(const std::string& path, uint64_t maxBytes) {
  auto s = std::make_unique<state>();
  s->cap = maxBytes;
  // The "e" keeps the descriptor from passing to programs started with exec.
  s->file = std::fopen(path.c_str(), "rbe");
  if (!s->file) return std::unexpected(errs::Plain("open " + path + ": " + std::strerror(errno)));
  // 16 + the window size: a gzip wrapper is required (no raw or zlib streams).
  if (inflateInit2(&s->z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(errs::Plain("gzip: cannot start"));
  // Set only after success, so the destructor ends no stream that was never started. Nothing has
  // been read yet: a file that is not gzip fails at the first Next.
  s->zOpen = true;
  return Reader(std::move(s));
}

// Reads header blocks until one describes a real entry. Metadata blocks on the way only fill the
// overrides below and loop again; an empty optional means the end of the archive.
errs::Result<std::optional<Header>> Reader::Next() {
  state& s = *s_;
  if (auto ok = s.skip(s.left + s.pad); !ok) return std::unexpected(ok.error());
  s.left = s.pad = 0;
  // Declared outside the loop so they reach the header that follows their metadata, and local to
  // the call so they apply to that one entry only. When two sources set the same name, the later
  // one wins.
  std::optional<std::string> longName, longLink;
  std::optional<int64_t> paxSize;
  for (;;) {
    uint8_t b[kTarBlock];
    auto got = s.fill(b, kTarBlock);
    if (!got) return std::unexpected(got.error());
    if (!*got) return std::optional<Header>();  // no end blocks: the stream ended cleanly
    bool zero = true;
    for (uint8_t c : b) zero = zero && c == 0;
    // One zero block is enough to end the archive; the second is not required.
    if (zero) return std::optional<Header>();
    // The checksum counts the checksum field as eight spaces.
    int64_t sum = 0;
    for (size_t i = 0; i < kTarBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
    auto stored = tarNumber(b + 148, 8);
    if (!stored || *stored != sum) return std::unexpected(tarCorrupt("invalid header"));
    // Read before the flag is looked at, because metadata entries need their size as well.
    auto size = tarNumber(b + 124, 12);
    auto mode = tarNumber(b + 100, 8);
    if (!size || !mode || *size < 0) return std::unexpected(tarCorrupt("invalid header"));
    const char flag = char(b[156]);
    if (flag == 'x' || flag == 'g') {
      auto recs = s.slurp(*size);
      if (!recs) return std::unexpected(recs.error());
      // Global records are not applied, but their data had to be read to reach the next header.
      if (flag == 'g') continue;
      // Records "<length> <key>=<value>\n".
      std::string_view r = *recs;
      while (!r.empty()) {
        const size_t sp = r.find(' ');
        size_t len = 0;
        for (size_t i = 0; i < sp && i < r.size(); ++i) len = len * 10 + size_t(r[i] - '0');
        // The length counts the whole record with its own digits, the space and the newline: in
        // "12 path=a/b\n" sp is 2 and kv takes the 12 - 2 - 2 = 8 bytes "path=a/b". These bounds
        // keep that subtraction from wrapping and the slice inside r.
        if (sp == std::string_view::npos || len <= sp + 1 || len > r.size() || r[len - 1] != '\n')
          return std::unexpected(tarCorrupt("invalid pax record"));
        std::string_view kv = r.substr(sp + 1, len - sp - 2);
        r.remove_prefix(len);
        // Splits at the first "=", so a value may contain more of them.
        const size_t eq = kv.find('=');
        if (eq == std::string_view::npos) return std::unexpected(tarCorrupt("invalid pax record"));
        const std::string_view k = kv.substr(0, eq), v = kv.substr(eq + 1);
        if (k == "path") longName = std::string(v);
        else if (k == "linkpath") longLink = std::string(v);
        else if (k == "size") {
          int64_t x = 0;
          for (char c : v) {
            // Stops slightly before the limit, so that x * 10 plus a digit cannot overflow.
            if (c < '0' || c > '9' || x > INT64_MAX / 10 - 1) return std::unexpected(tarCorrupt("invalid pax size"));
            x = x * 10 + (c - '0');
          }
          if (v.empty()) return std::unexpected(tarCorrupt("invalid pax size"));
          paxSize = x;
        }
      }
      continue;
    }
    if (flag == 'L' || flag == 'K') {
      auto text = s.slurp(*size);
      if (!text) return std::unexpected(text.error());
      // The long text is usually stored with a closing NUL, which is not part of the name.
      std::string t = *text;
      while (!t.empty() && t.back() == '\0') t.pop_back();
      (flag == 'L' ? longName : longLink) = t;
      continue;
    }
    Header h;
    h.Flag = flag;
    // Keeps the permission, setuid, setgid and sticky bits.
    h.Mode = uint32_t(*mode & 07777);
    // A pax size takes precedence, as it exists for sizes the header field cannot hold.
    h.Size = paxSize ? *paxSize : *size;
    if (longName) {
      h.Name = *longName;
    } else {
      // Comparing five bytes of the magic accepts both the POSIX form, ended by NUL, and the GNU
      // form, ended by a space. A prefix "a/b" with the name "c" gives "a/b/c".
      h.Name = tarString(b, 100);
      // ustar splits long names into a prefix and the name.
      if (std::memcmp(b + 257, "ustar", 5) == 0)
        if (std::string prefix = tarString(b + 345, 155); !prefix.empty()) h.Name = prefix + "/" + h.Name;
    }
    h.Linkname = longLink ? *longLink : tarString(b + 157, 100);
    switch (flag) {
      case '0':
      // Old archives mark a regular file with NUL instead of "0".
      case '\0':
        h.Kind = Type::File;
        break;
      case '5':
        h.Kind = Type::Dir;
        break;
      case '2':
        h.Kind = Type::Symlink;
        break;
      default:
        h.Kind = Type::Other;
        break;
    }
    // Only regular files and contiguous files carry data; a link or folder that claims a
    // size has its bytes skipped all the same, as the stream demands.
    const int64_t data = (flag == '1' || flag == '2' || flag == '3' || flag == '4' || flag == '5' || flag == '6') ? 0 : h.Size;
    // Flags "1" to "6" leave both counters at 0, whatever h.Size says; a file of 700 bytes sets
    // 700 and 324.
    s.left = data;
    s.pad = (int64_t(kTarBlock) - data % int64_t(kTarBlock)) % int64_t(kTarBlock);
    return std::optional<Header>(std::move(h));
  }
}

// Gives up to buf.size() bytes, and fewer only when the entry ends; 0 means its end or an empty
// buf. Padding stays in the stream for Next to skip.
errs::Result<size_t> Reader::Read(std::span<uint8_t> buf) {
  state& s = *s_;
  const size_t n = size_t(std::min<int64_t>(s.left, int64_t(buf.size())));
  if (n == 0) return size_t(0);
  auto ok = s.fill(buf.data(), n);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return std::unexpected(tarCorrupt("unexpected end of archive"));
  s.left -= int64_t(n);
  return n;
}

// ---- writing ----------------------------------------------------------------------------

struct Writer::state {
  gzFile gz = nullptr;
  std::string path;
  int64_t left = 0;  // bytes of the current file still to come
  int64_t pad = 0;   // zero bytes after them
  ~state() {
    // Reached when Close was not called, for instance after an error: the descriptor is freed, but
    // no end blocks are written and no failure is reported.
    if (gz) gzclose(gz);
  }
  errs::Status put(const void* p, size_t n) {
    // gzwrite buffers, so a full disk may show only in a later call or when the stream is closed.
    if (n > 0 && gzwrite(gz, p, unsigned(n)) != int(n)) return std::unexpected(errs::Plain("cannot write the archive"));
    return {};
  }
  // Ends the current file: all of it written, then its padding.
  errs::Status finishEntry() {
    // Going on with bytes missing would make a reader take the next header for file data.
    if (left != 0) return std::unexpected(errs::Plain("an entry of " + path + " was written short"));
    static const char zeros[kTarBlock] = {};
    auto ok = put(zeros, size_t(pad));
    // Cleared so that a second call writes no padding again; before the first entry both counters
    // are 0 and nothing happens.
    pad = 0;
    return ok;
  }
};

Writer::Writer(std::unique_ptr<state> s) : s_(std::move(s)) {}
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

errs::Result<Writer> Writer::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errs::Plain("create " + path + ": " + std::strerror(errno)));
  auto s = std::make_unique<state>();
  s->path = path;
  // From here gzclose also closes fd; only when gzdopen fails must it be closed by hand.
  s->gz = gzdopen(fd, "wb");
  if (!s->gz) {
    ::close(fd);
    return std::unexpected(errs::Plain("cannot open a gzip stream on " + path));
  }
  return Writer(std::move(s));
}

errs::Status Writer::Add(const Entry& e) {
  state& s = *s_;
  // Ends the previous entry first. The checks below run before any header byte goes out, so a
  // refused name or size leaves the archive on a block boundary.
  if (auto ok = s.finishEntry(); !ok) return ok;
  char h[kTarBlock] = {};
  std::string n = e.Name, pre;
  if (n.size() > 100) {
    // Looks for the last slash at index 155 or before, so the prefix fits its 155 bytes and the
    // rest must fit 100. A name of 150 bytes cut at 60 gives a prefix of 60 and a name of 89; the
    // slash itself is not stored.
    const auto cut = n.rfind('/', 155);
    if (cut == std::string::npos || n.size() - cut - 1 > 100)
      return std::unexpected(errs::Plain("the name " + e.Name + " is too long for the archive"));
    pre = n.substr(0, cut);
    n = n.substr(cut + 1);
  }
  if (e.Linkname.size() > 100) return std::unexpected(errs::Plain("the link " + e.Name + " points too far for the archive"));
  // The size field holds eleven octal digits: a larger (or negative) size would be cut to a
  // wrong one, and every entry after it would be read from the wrong place.
  constexpr int64_t kTarMaxSize = 077777777777;
  if (e.Size < 0 || e.Size > kTarMaxSize)
    return std::unexpected(errs::Plain("the size of " + e.Name + " does not fit the archive"));
  // Kinds other than folder and symlink are written as a regular file, but only Type::File keeps
  // its size.
  const char type = e.Kind == Type::Dir ? '5' : e.Kind == Type::Symlink ? '2' : '0';
  const int64_t size = e.Kind == Type::File ? e.Size : 0;
  // A name of exactly 100 bytes has no closing NUL; a shorter one is ended by the zeros already in
  // h.
  std::memcpy(h, n.data(), n.size());
  // The masks hold these values to the seven octal digits that fit beside the NUL.
  std::snprintf(h + 100, 8, "%07o", unsigned(e.Mode & 07777));
  std::snprintf(h + 108, 8, "%07o", unsigned(e.UID & 07777777));
  std::snprintf(h + 116, 8, "%07o", unsigned(e.GID & 07777777));
  std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h + 136, 12, "%011llo", static_cast<unsigned long long>(e.MTime));
  // The checksum is taken with its own field as spaces, as Next does, so this must precede the
  // sum.
  std::memset(h + 148, ' ', 8);
  h[156] = type;
  std::memcpy(h + 157, e.Linkname.data(), e.Linkname.size());
  // Six bytes include the NUL of the magic; the version "00" after it has none.
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  std::memcpy(h + 345, pre.data(), pre.size());
  unsigned sum = 0;
  // Bytes count as unsigned, or names with non-ASCII characters would give a sum that Next
  // refuses. At most 512 * 255 = 130560, it fits six octal digits.
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  h[155] = ' ';
  if (auto ok = s.put(h, sizeof h); !ok) return ok;
  s.left = size;
  s.pad = (int64_t(kTarBlock) - size % int64_t(kTarBlock)) % int64_t(kTarBlock);
  return {};
}

// Data may come in several pieces. Too much is refused before any of the piece is written; too
// little is noticed by the next Add or Close.
errs::Status Writer::Write(std::span<const uint8_t> b) {
  state& s = *s_;
  if (int64_t(b.size()) > s.left) return std::unexpected(errs::Plain("an entry of " + s.path + " was written long"));
  if (auto ok = s.put(b.data(), b.size()); !ok) return ok;
  s.left -= int64_t(b.size());
  return {};
}

errs::Status Writer::Close() {
  state& s = *s_;
  auto ok = s.finishEntry();
  if (ok) {
    // Two zero blocks mark the end of a tar archive.
    static const char zeros[2 * kTarBlock] = {};
    ok = s.put(zeros, sizeof zeros);
  }
  // Runs even after an earlier error, so the descriptor is released. It flushes the buffered data
  // and writes the gzip trailer, so its failure means an incomplete file; an earlier error is kept
  // in preference.
  const int closed = gzclose(s.gz);
  // Stops the destructor from closing the stream a second time.
  s.gz = nullptr;
  if (closed != Z_OK && ok) ok = std::unexpected(errs::Plain("cannot finish the archive " + s.path));
  return ok;
}

}  // namespace vorn::core::tarball
