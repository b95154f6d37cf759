// Verified, resumable downloads of one release file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <openssl/evp.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/update/internal.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::update {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

namespace internal {

errs::Result<std::string> readAll(const std::string& path, size_t limit) {
  // Only a regular file, judged on the open file: a named pipe put in its place would
  // hold the read for ever.
  auto opened = vfs::OpenRegular(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(errs::Plain("read " + path + ": " + std::strerror(e)));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > limit) {
      ::close(fd);
      return std::unexpected(errs::Plain(path + " is larger than " + std::to_string(limit) + " bytes"));
    }
  }
  ::close(fd);
  return out;
}

errs::Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errs::Plain("open " + path + ": " + std::strerror(errno)));
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(errs::Plain("write " + path + ": " + std::strerror(e)));
    }
    data.remove_prefix(size_t(n));
  }
  if (::close(fd) != 0) return std::unexpected(errs::Plain("close " + path + ": " + std::strerror(errno)));
  return {};
}

std::string fileName(std::string_view url) {
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

errs::Result<bool> matches(const std::string& path, std::string_view want) {
  auto [sum, err] = Sum(path);
  if (err) return std::unexpected(err);
  const std::string w = core::strs::LowerASCII(core::strs::TrimSpace(want));
  return sum.SHA256 == w;
}

}  // namespace internal

std::pair<Summed, errs::Error> Sum(const std::string& path) {
  Summed s;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  errs::Error err;
  auto opened = vfs::OpenRegular(path);
  const int fd = opened ? *opened : -1;
  if (!opened) {
    err = opened.error();
  } else {
    std::vector<char> buf(65536);
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errs::Plain("read " + path + ": " + std::strerror(errno));
        break;
      }
      if (n == 0) break;
      EVP_DigestUpdate(ctx, buf.data(), size_t(n));
      s.Size += n;
    }
    ::close(fd);
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    s.SHA256 += digits[md[i] >> 4];
    s.SHA256 += digits[md[i] & 15];
  }
  return {s, err};
}

errs::Result<std::string> Download(const Context& ctx, std::shared_ptr<Client> client, const Asset& a,
                                   const std::string& dir, const Progress& progress) {
  namespace in = internal;
  const errs::Error mismatch = errs::Plain("the download does not match the release's checksum");
  if (a.SHA256.empty()) return std::unexpected(mismatch);
  if (a.Size < 0) return std::unexpected(errs::Plain("the release gives the download a negative size"));
  // Without a name there is nothing to put in the folder: "" would name the folder
  // itself, "." and ".." a folder around it.
  const std::string name = in::fileName(a.URL);
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(errs::Plain("the download's address names no file: " + a.URL));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(errs::Plain("mkdir " + dir + ": " + ec.message()));
  const std::string file = core::strs::Join({dir, name}), part = file + ".part";
  if (auto ok = in::matches(file, a.SHA256); ok && *ok) return file;
  const std::string want = core::strs::LowerASCII(core::strs::TrimSpace(a.SHA256));

  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errs::Plain("open " + part + ": " + std::strerror(errno)));
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};
  // A partial file that failed its size or its checksum is of no use to a later resume.
  auto drop = [&](errs::Error e) -> errs::Result<std::string> {
    fs::remove(part, ec);
    return std::unexpected(std::move(e));
  };
  auto finish = [&]() -> errs::Result<std::string> {
    guard.fd = -1;
    if (::close(fd) != 0) return std::unexpected(errs::Plain("close " + part + ": " + std::strerror(errno)));
    fs::rename(part, file, ec);
    if (ec) return std::unexpected(errs::Plain("rename " + part + " " + file + ": " + ec.message()));
    return file;
  };
  auto restart = [&]() -> errs::Status {
    if (::ftruncate(fd, 0) != 0) return std::unexpected(errs::Plain("truncate " + part + ": " + std::strerror(errno)));
    return {};
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errs::Plain("stat " + part + ": " + std::strerror(errno)));
  int64_t offset = st.st_size;
  // A partial file as long as the asset was killed after its last byte: it is checked
  // here, since a range from its end has nothing left to ask for. One that is longer, or
  // whole and wrong, is started again.
  if (offset == a.Size) {
    auto [sum, err] = Sum(part);
    if (!err && sum.SHA256 == want) return finish();
  }
  if (offset >= a.Size && offset > 0) {
    if (auto ok = restart(); !ok) return std::unexpected(ok.error());
    offset = 0;
  }

  std::vector<Header> h;
  if (offset > 0) h.push_back(Header{"Range", "bytes=" + std::to_string(offset) + "-"});
  std::shared_ptr<Client> c = client ? std::move(client) : NewClient();
  auto r = c->Get(ctx, a.URL, h);
  if (!r) return std::unexpected(r.error());
  if (r->Status == 200 && offset > 0) {
    // The server ignored the range: the body is the whole file.
    if (auto ok = restart(); !ok) return std::unexpected(ok.error());
    offset = 0;
  } else if (r->Status != 200 && r->Status != 206) {
    return std::unexpected(errs::Plain(a.URL + ": " + r->StatusText));
  }
  // The checksum is taken while the bytes arrive (after those of a resumed part file),
  // so the file is not read again.
  struct digest {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    digest() { EVP_DigestInit_ex(c, EVP_sha256(), nullptr); }
    ~digest() { EVP_MD_CTX_free(c); }
  } sha;
  if (offset > 0) {
    auto opened = vfs::OpenRegular(part);
    if (!opened) return std::unexpected(opened.error());
    const int in = *opened;
    std::vector<char> b(65536);
    for (ssize_t n; (n = ::read(in, b.data(), b.size())) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(in);
        return std::unexpected(errs::Plain("read " + part + ": " + std::strerror(e)));
      }
      EVP_DigestUpdate(sha.c, b.data(), size_t(n));
    }
    ::close(in);
  }
  const std::string size = std::to_string(a.Size);
  int64_t count = offset;
  std::vector<char> buf(65536);
  for (;;) {
    auto n = r->Body->Read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    // The asset's size bounds what is written: a body that goes on is refused at once,
    // before it fills the disk.
    if (int64_t(*n) > a.Size - count)
      return drop(errs::Plain("the download is longer than the release's " + size + " bytes"));
    EVP_DigestUpdate(sha.c, buf.data(), *n);
    for (size_t done = 0; done < *n;) {
      const ssize_t w = ::write(fd, buf.data() + done, *n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(errs::Plain("write " + part + ": " + std::strerror(errno)));
      done += size_t(w);
    }
    count += int64_t(*n);
    if (progress) progress(count, a.Size);
  }
  // A body that ended whole but short is what the server holds: resuming it would only
  // ask past its end.
  if (count != a.Size)
    return drop(errs::Plain("the download ended after " + std::to_string(count) + " of the release's " + size + " bytes"));
  unsigned char md[32];
  unsigned int mdLen = 0;
  EVP_DigestFinal_ex(sha.c, md, &mdLen);
  if (core::strs::HexEncode(md, mdLen) != want) return drop(mismatch);
  return finish();
}

}  // namespace vorn::update
