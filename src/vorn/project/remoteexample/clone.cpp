// Cloning a published example into a new local copy: the manifest fetched and checked,
// the store's install lock, the archive from the cache or downloaded and verified, every
// entry checked against the manifest while it is unpacked into a private staging folder,
// the receipt written last, and the folder renamed into place.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample {

namespace fs = std::filesystem;

namespace {

std::string hexSum(const core::digest::Sha256& h) {
  const auto d = h.Sum();
  return core::strs::HexEncode(d.data(), d.size());
}

// Owns one descriptor for a scope. Code that needs the result of close copies the number out, sets
// fd to -1 and calls close itself, so the destructor does not close the same number twice.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take fewer bytes than offered, so the loop moves p on by what was accepted and
// repeats until n is zero. An interrupted call is tried again with nothing lost. The path serves
// only the error text.
errs::Status writeAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return std::unexpected(internal::sysError("write", path, errno));
    p += w;
    n -= size_t(w);
  }
  return {};
}

// The read-only mapping of an archive.
struct mapped {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ~mapped() {
    if (data) ::munmap(const_cast<uint8_t*>(data), size);
  }
};

enum class entryType { regular, folder, link, device, pipe, socket };

// Works from the high byte of MadeBy, which tells how External is to be read. For example, MadeBy
// 0x0314 gives host 3, and External 0xA1FF0000 shifts to 0xA1FF, masks to 0xA000 and yields link.
// Hosts not listed count as regular files.
entryType typeOf(const vorn::core::zip::Entry& e) {
  // The trailing slash is tested before any attribute, so "x/" is a folder even when its mode bits
  // say link. extract writes nothing for such a name.
  if (!e.Name.empty() && e.Name.back() == '/') return entryType::folder;
  const unsigned host = e.MadeBy >> 8;
  if (host == 0 || host == 11 || host == 14) return (e.External & 0x10) ? entryType::folder : entryType::regular;
  if (host == 3 || host == 19) {
    switch ((e.External >> 16) & 0xF000) {
      case 0x1000:
        return entryType::pipe;
      case 0x2000:
      case 0x6000:
        return entryType::device;
      case 0x4000:
        return entryType::folder;
      case 0xA000:
        return entryType::link;
      case 0xC000:
        return entryType::socket;
      default:
        return entryType::regular;
    }
  }
  return entryType::regular;
}

// Unpacks one entry's data into fd, at most limit + 1 bytes, every byte into the digest;
// the CRC is checked when the data was read to its end.
errs::Result<int64_t> unpackEntry(const Context& ctx, const mapped& a, const vorn::core::zip::Entry& e, uint64_t limit,
                                  int fd, const std::string& path, core::digest::Sha256& sum) {
  auto n = vorn::core::zip::Unpack(std::span(a.data, a.size), e, limit, [&](std::span<const uint8_t> b) -> errs::Status {
    // Asked for every block handed over, so cancelling does not have to wait until a large entry
    // has been unpacked completely.
    if (auto err = ctx.Err()) return std::unexpected(err);
    sum.Write(b);
    return writeAll(fd, reinterpret_cast<const char*>(b.data()), b.size(), path);
  });
  if (!n) return std::unexpected(n.error());
  return int64_t(*n);
}

}  // namespace

namespace internal {

// Writes UTC with up to nine fractional digits, in a form that parseRFC3339 reads back when a
// receipt is opened again.
std::string rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000, frac = ns % 1000000000;
  // Division truncates towards zero, so times before 1970 leave a negative remainder. Half a
  // second before the epoch gives secs 0 and frac -500000000, which becomes secs -1 and frac
  // 500000000 and prints as 1969-12-31T23:59:59.5Z.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  const auto day = floor<days>(sys_seconds(seconds(secs)));
  const year_month_day ymd(day);
  const hh_mm_ss hms(seconds(secs) - day.time_since_epoch());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  std::string s = buf;
  // Trailing zeros are cut, so 500000000 becomes ".5" and 1500 becomes ".0000015". Because frac is
  // not zero here, the cutting stops at a digit before it can reach the point.
  if (frac) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return s + "Z";
}

std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view s) {
  using namespace std::chrono;
  int y, mo, d, h, mi, se;
  // Twenty characters are the 19 of date and time plus at least one for the zone. The widths given
  // to sscanf are upper bounds, so a three-digit year would match too; the checks at positions 4
  // and 7 hold the dashes in place.
  if (s.size() < 20 || std::sscanf(std::string(s.substr(0, 19)).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h,
                                   &mi, &se) != 6 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't'))
    return std::nullopt;
  std::string_view rest = s.substr(19);
  int64_t frac = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      // Digits after the ninth are read but dropped, since the result counts nanoseconds. Shorter
      // fractions are padded below: ".5" gives 5 and then 500000000.
      if (digits < 9) frac = frac * 10 + (rest.front() - '0'), ++digits;
      rest.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; ++digits) frac *= 10;
  }
  int64_t offset = 0;
  if (rest == "Z" || rest == "z") {
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    const int oh = (rest[1] - '0') * 10 + (rest[2] - '0'), om = (rest[4] - '0') * 10 + (rest[5] - '0');
    // The offset is how far local time is ahead of UTC, so it is subtracted later: "+02:30" gives
    // 9000 seconds, and 12:00:00+02:30 becomes 09:30:00 UTC.
    offset = (rest[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // ymd.ok() refuses days the month does not have, such as 30 February. A leap second written as
  // 60 is refused as well.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  const auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - seconds(offset);
  // The cast drops digits finer than the tick of system_clock, on platforms where that tick is
  // longer than a nanosecond.
  return system_clock::time_point(duration_cast<system_clock::duration>(t.time_since_epoch() + nanoseconds(frac)));
}

// Holds the four members that decodeCopy reads back. Directory and Entry are left out because
// reopenVerified derives them from the store's root, so a receipt has no local path in it.
std::string receiptJSON(const Copy& c) {
  json v = {{"id", c.ID}, {"manifestURL", c.ManifestURL}};
  v["manifest"] = manifestValue(c.Manifest);
  v["created"] = rfc3339(c.Created);
  return dumpJSON(v, -1);
}

// O_EXCL makes this fail if the name is already taken, so an existing file is not overwritten. On
// failure a partly written file can remain; Clone removes it together with the staging folder.
errs::Status writeNew(const std::string& path, std::string_view data) {
  fdCloser f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (f.fd < 0) return std::unexpected(internal::sysError("open", path, errno));
  if (auto ok = writeAll(f.fd, data.data(), data.size(), path); !ok) return ok;
  if (::fsync(f.fd) != 0) return std::unexpected(internal::sysError("sync", path, errno));
  // Closed by hand because a late write error may only show in the result of close, which the
  // destructor would discard.
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return std::unexpected(internal::sysError("close", path, errno));
  return {};
}

// Yields the digest only if the file is regular and has exactly the given size; comparing it with
// the expected digest is left to the caller.
errs::Result<std::string> hashFile(const Context& ctx, const std::string& path, int64_t size) {
  if (auto ok = noLinks(path); !ok) return std::unexpected(ok.error());
  fdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) return std::unexpected(internal::sysError("open", path, errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
    return std::unexpected(errs::Plain("cached size mismatch"));
  core::digest::Sha256 h;
  std::vector<char> buf(256 << 10);
  int64_t total = 0;
  while (total <= size) {
    if (auto e = ctx.Err()) return std::unexpected(e);
    // Asks for up to one byte beyond size so that growth shows. With size 10, a file that has
    // grown gives total 11, which ends the loop and fails the check below; otherwise the extra
    // request returns 0 at the end.
    const ssize_t n = ::read(f.fd, buf.data(), size_t(std::min<int64_t>(int64_t(buf.size()), size + 1 - total)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(internal::sysError("read", path, errno));
    if (n == 0) break;
    h.Write(buf.data(), size_t(n));
    total += n;
  }
  if (total != size) return std::unexpected(errs::Plain("file changed while reading"));
  return hexSum(h);
}

// Fills dir, which must already exist. An error leaves the files written so far in place, so the
// caller has to discard the folder, as Clone does through its cleanup object.
errs::Status extract(const Context& ctx, const std::string& archive, const std::string& dir, const Manifest& m,
                     const Limits& limits) {
  // Leaves room for folder entries beside the files: a limit of 100 files allows 232 entries. The
  // same number is applied again to the parsed list below.
  const int64_t n = 2 * limits.Files + 32;
  if (auto ok = preflightZip(archive, n, limits.ArchiveBytes); !ok) return ok;
  fdCloser af{::open(archive.c_str(), O_RDONLY | O_CLOEXEC)};
  if (af.fd < 0) return std::unexpected(internal::sysError("open", archive, errno));
  struct stat st {};
  if (::fstat(af.fd, &st) != 0) return std::unexpected(internal::sysError("stat", archive, errno));
  mapped a;
  a.size = size_t(st.st_size);
  void* p = ::mmap(nullptr, a.size, PROT_READ, MAP_PRIVATE, af.fd, 0);
  if (p == MAP_FAILED) return std::unexpected(internal::sysError("mmap", archive, errno));
  // Set only after mmap has succeeded, so the destructor of mapped does not pass MAP_FAILED to
  // munmap.
  a.data = static_cast<const uint8_t*>(p);
  auto entries = vorn::core::zip::List(std::span(a.data, a.size));
  if (!entries) return std::unexpected(entries.error());
  if (int64_t(entries->size()) > n) return std::unexpected(errs::Plain("archive has too many entries"));
  std::map<std::string, const File*> declared;
  std::unordered_set<std::string> folders;
  // Records every parent folder of a declared file: "a/b/c.txt" adds "a" and "a/b". Folder entries
  // outside this set are refused later.
  for (const File& f : m.Files) {
    declared[f.Path] = &f;
    for (size_t slash = f.Path.find('/'); slash != std::string::npos; slash = f.Path.find('/', slash + 1))
      folders.insert(f.Path.substr(0, slash));
  }
  // seen holds lower-cased entry names and made holds the folder paths already handled, which
  // spares repeated mkdir calls.
  std::unordered_set<std::string> seen, made;
  size_t written = 0;
  for (const vorn::core::zip::Entry& e : *entries) {
    if (auto err = ctx.Err()) return std::unexpected(err);
    std::string name = e.Name;
    const bool folderEntry = !name.empty() && name.back() == '/';
    if (folderEntry) name.pop_back();
    if (auto ok = cleanPath(name); !ok) return ok;
    // Compared without ASCII case, because "A.txt" and "a.txt" would be one file on a file system
    // that ignores case. As the slash is already removed, a folder "a/" also collides with a file
    // "a".
    std::string lowered = vorn::core::strs::LowerASCII(name);
    if (!seen.insert(lowered).second) return std::unexpected(errs::Plain("duplicate archive entry: " + name));
    const entryType t = typeOf(e);
    // Bit 0 of the ZIP flags marks an encrypted entry, which is refused along with the special
    // types.
    if (t == entryType::link || t == entryType::device || t == entryType::pipe || t == entryType::socket ||
        (e.Flags & 1))
      return std::unexpected(errs::Plain("unsafe archive entry type: " + name));
    if (folderEntry) {
      if (t != entryType::folder || !folders.contains(name) || e.Size != 0)
        return std::unexpected(errs::Plain("unexpected archive directory: " + name));
      // Nothing is created for a folder entry. Folders are made from the paths of the files below,
      // so an archive without folder entries unpacks the same way.
      continue;
    }
    // Still catches an entry whose attributes say folder although its name has no trailing slash.
    if (t != entryType::regular) return std::unexpected(errs::Plain("not a regular resource: " + name));
    auto it = declared.find(name);
    if (it == declared.end()) return std::unexpected(errs::Plain("unlisted archive file: " + name));
    const File& f = *it->second;
    if (uint64_t(f.Size) != e.Size) return std::unexpected(errs::Plain("file header size mismatch: " + name));
    // The zero test comes first to keep the division from dividing by zero. The quotient is
    // truncated: 1099 bytes from 10 counts as 109, so it passes a limit of 109. Empty files skip
    // the check.
    if (f.Size > 0 && (e.CompressedSize == 0 || e.Size / e.CompressedSize > limits.ExpansionRatio))
      return std::unexpected(errs::Plain("excessive compression ratio: " + name));
    const std::string target = dir + "/" + name;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      const std::string sub = dir + "/" + name.substr(0, slash);
      if (made.insert(sub).second && ::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(internal::sysError("mkdir", sub, errno));
    }
    fdCloser out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (out.fd < 0) return std::unexpected(internal::sysError("open", target, errno));
    core::digest::Sha256 sum;
    // The limit is the declared size, and one byte more may be let through. An entry declared as
    // 10 bytes that holds more therefore reports 11 and fails the size comparison below.
    auto copied = unpackEntry(ctx, a, e, uint64_t(f.Size), out.fd, target, sum);
    const int synced = copied ? ::fsync(out.fd) : 0;
    const int fd = out.fd;
    out.fd = -1;
    // The file is closed before any result is examined, so the descriptor is released on every
    // path. The unpacking error is reported ahead of a sync or close error.
    const int closed = ::close(fd);
    if (!copied) return std::unexpected(copied.error());
    if (synced != 0) return std::unexpected(internal::sysError("sync", target, errno));
    if (closed != 0) return std::unexpected(internal::sysError("close", target, errno));
    if (*copied != f.Size || hexSum(sum) != f.SHA256)
      return std::unexpected(errs::Plain("file size or SHA-256 mismatch: " + name));
    ++written;
  }
  // Each counted entry was declared and its name was not seen before, so comparing the counts is
  // enough to show that no declared file was left out.
  if (written < m.Files.size()) return std::unexpected(errs::Plain("archive is missing declared files"));
  return {};
}

}  // namespace internal

// Cached archives are named by their digest but hashed again on each use. Any failure of that
// check counts as a cache miss and leads to a download. Clone calls this with the install lock
// held.
errs::Result<std::string> Store::archive(const Context& ctx, Client& client, const Manifest& m) const {
  const std::string cache = root_ + "/cache/" + m.Archive.SHA256 + ".zip";
  if (auto h = internal::hashFile(ctx, cache, m.Archive.Size); h && *h == m.Archive.SHA256) return cache;
  // hashFile also fails when the context is cancelled, which must end the call here and not start
  // a download.
  if (auto e = ctx.Err()) return std::unexpected(e);
  if (auto ok = internal::noLinks(root_ + "/cache"); !ok) return std::unexpected(ok.error());
  auto suffix = internal::nonce();
  if (!suffix) return std::unexpected(suffix.error());
  // Placed in the cache folder itself so that the final rename stays within one directory. The
  // prefix is one that removeStaging looks for, so a file left by an interrupted run is cleared by
  // a later clone.
  const std::string temp = root_ + "/cache/.download-" + *suffix;
  fdCloser f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (f.fd < 0) return std::unexpected(internal::sysError("open", temp, errno));
  struct remover {
    std::string path;
    ~remover() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } cleanup{temp};
  core::digest::Sha256 sum;
  auto got = client.get(ctx, m.Archive.URL, m.Archive.Size, [&](std::string_view b) -> errs::Status {
    sum.Write(b);
    return writeAll(f.fd, b.data(), b.size(), temp);
  });
  if (!got) return std::unexpected(got.error());
  if (*got != m.Archive.Size || hexSum(sum) != m.Archive.SHA256)
    return std::unexpected(errs::Plain("archive size or SHA-256 mismatch"));
  if (::fsync(f.fd) != 0) return std::unexpected(internal::sysError("sync", temp, errno));
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return std::unexpected(internal::sysError("close", temp, errno));
  struct stat st {};
  // rename would replace whatever regular file is there, which is wanted when the cached one
  // failed its check. Anything else under that name stops the call.
  if (::lstat(cache.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(errs::Plain("unsafe existing cache entry"));
  if (::rename(temp.c_str(), cache.c_str()) != 0) return std::unexpected(internal::sysError("rename", temp, errno));
  // The temporary name is gone after the rename, so the remover is disarmed.
  cleanup.path.clear();
  return cache;
}

// Clears what interrupted runs left behind. It must run under the install lock, because it goes by
// name alone and would also delete the staging folder of a clone still at work. Failures to delete
// are ignored.
void Store::removeStaging() const {
  const std::pair<const char*, std::string_view> kinds[] = {
      {"/projects", ".extract-"}, {"/cache", ".download-"}, {"", ".install-lock.stale-"}};
  for (const auto& [folder, prefix] : kinds) {
    const std::string dir = root_ + folder;
    if (!internal::noLinks(dir)) continue;
    std::error_code ec;
    // Paths are collected first so that nothing is deleted while the directory is being read.
    std::vector<fs::path> stale;
    for (const auto& d : fs::directory_iterator(dir, ec))
      if (d.path().filename().string().starts_with(prefix)) stale.push_back(d.path());
    // remove_all removes a link itself, never what it points to.
    for (const auto& p : stale) fs::remove_all(p, ec);
  }
}

// The manifest is fetched and validated before the lock is taken, so that wait does not hold up
// other clones; the archive download does happen under the lock. The copy gets its final name only
// at the closing rename, so earlier failures leave no folder under that name.
errs::Result<Copy> Store::Clone(const Context& ctx, Client* client, std::string_view manifestURL,
                                std::string_view approvedOrigin) const {
  if (!client) return std::unexpected(errs::Plain("remote client required"));
  auto m = client->FetchManifest(ctx, manifestURL, approvedOrigin);
  if (!m) return std::unexpected(m.error());
  if (auto ok = m->Validate(manifestURL, limits_); !ok) return std::unexpected(ok.error());
  auto release = lock();
  if (!release) return std::unexpected(release.error());
  struct unlocker {
    std::function<void()> f;
    ~unlocker() { f(); }
  } unlock{*release};
  removeStaging();
  auto cached = archive(ctx, *client, *m);
  if (!cached) return std::unexpected(cached.error());
  const std::string projects = root_ + "/projects";
  if (auto ok = internal::noLinks(projects); !ok) return std::unexpected(ok.error());
  auto suffix = internal::nonce();
  if (!suffix) return std::unexpected(suffix.error());
  // Inside projects, so the last step is a rename within one directory. Copies skips names that
  // start with a dot, which keeps an unfinished folder out of the list.
  const std::string staging = projects + "/.extract-" + *suffix;
  if (::mkdir(staging.c_str(), 0700) != 0) return std::unexpected(internal::sysError("mkdir", staging, errno));
  struct remover {
    std::string path;
    ~remover() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{staging};
  if (auto ok = internal::extract(ctx, *cached, staging, *m, limits_); !ok) return std::unexpected(ok.error());
  auto id = internal::nonce();
  if (!id) return std::unexpected(id.error());
  Copy c;
  // Must be read before the manifest is moved into the copy below.
  c.ID = m->ExampleID + "-" + *id;
  c.ManifestURL = std::string(manifestURL);
  c.Manifest = std::move(*m);
  c.Created = std::chrono::system_clock::now();
  // Written after extract, and writeNew insists on a new file, so an archive that brought its own
  // file of this name makes the clone fail.
  if (auto ok = internal::writeNew(staging + "/" + std::string(internal::ReceiptName), internal::receiptJSON(c)); !ok)
    return std::unexpected(ok.error());
  const std::string final = projects + "/" + c.ID;
  struct stat st {};
  // errno is looked at only when lstat failed, and ENOENT is the one result that lets the clone go
  // on. The check matters because rename can replace an existing empty folder.
  if (::lstat(final.c_str(), &st) == 0 || errno != ENOENT)
    return std::unexpected(errs::Plain("local copy path already exists"));
  if (auto e = ctx.Err()) return std::unexpected(e);
  // After this the staging path no longer exists, so the cleanup object finds nothing to remove
  // and the finished copy stays.
  if (::rename(staging.c_str(), final.c_str()) != 0) return std::unexpected(internal::sysError("rename", staging, errno));
  c.Directory = final;
  c.Entry = final + "/" + c.Manifest.EntryScene;
  return c;
}

}  // namespace vorn::project::remoteexample
