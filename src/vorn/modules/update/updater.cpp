// The updater's part that a game's update module needs: versions, signed release
// documents, verified downloads, old downloads cleaned, installation detection, and the
// desktop transport (HTTP to the loopback address, HTTPS with the peer checked).
#include "vorn/modules/update/updater.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "vorn/core/dynlib/dynlib.hpp"
#include "vorn/core/strs/strs.hpp"

// Finds, proves and fetches a release. Check gets release.json and its .sig from the channel's
// folder, verifies the signature over the raw bytes and then parses them; Newer and Pick tell
// whether the release matters and which asset fits, and Download gives the file its final name
// once its SHA-256 agrees. The checksum comes from the signed document, so a file is accepted on
// the strength of the key and not of the server. Requests go through the Updater interface, whose
// desktop class opens a new connection for each Get.
extern char** environ;

namespace vorn::modules::update {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

namespace updaterdetail {

// The TLS library is opened with the first https connection (see core/dynlib): most
// commands and games never make one, and need not map it. libcrypto stays linked (the
// engine's digests use it).
#define VORN_LIBSSL_FUNCS(X) \
  X(SSL_CTX_ctrl) \
  X(SSL_CTX_free) \
  X(SSL_CTX_new) \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_verify) \
  X(SSL_connect) \
  X(SSL_ctrl) \
  X(SSL_free) \
  X(SSL_new) \
  X(SSL_read) \
  X(SSL_set1_host) \
  X(SSL_set_fd) \
  X(SSL_shutdown) \
  X(SSL_write) \
  X(TLS_client_method)

// Has its members from the list above, so a call to a further libssl function needs its name added
// there first.
struct libsslFuncs {
  VORN_LIBSSL_FUNCS(VORN_DYNLIB_MEMBER)
};

libsslFuncs libsslTable;

// "" once the table is whole, else why TLS cannot be used; opened once per process.
const std::string& loadLibssl() {
  // A static local is initialised once even when several threads arrive together. A failure is
  // kept too: later connections get the same reason without another try.
  static const std::string why = [] {
    libsslFuncs& t = libsslTable;
    constexpr const char* kFiles[] = {"libssl.so.3", "libssl.so"};
    const core::dynlib::Symbol symbols[] = {VORN_LIBSSL_FUNCS(VORN_DYNLIB_SYMBOL)};
    std::string err = core::dynlib::Open(kFiles, symbols);
    // Drops what a failed load may have filled in, so the table is either whole or empty.
    if (!err.empty()) t = libsslFuncs{};
    return err;
  }();
  return why;
}

// The table; called only by a connection that loaded it.
const libsslFuncs& libssl() { return libsslTable; }

// An empty pre marks a full release, which Compare ranks above its pre-releases.
struct version {
  int64_t n[3] = {0, 0, 0};
  std::string pre;
};

// Accepts exactly three numbers with an optional leading v, pre-release and build part. For
// "v1.2.3-rc.1+b-7" the v and "+b-7" go first, then "rc.1" becomes pre and "1.2.3" is left for the
// loop.
std::optional<version> parseVersion(std::string_view s) {
  if (s.starts_with('v')) s.remove_prefix(1);
  // The build part is cut before the dash is looked for, since it may contain a dash itself.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  for (int i = 0; i < 3; ++i) {
    const size_t dot = s.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view part = s.substr(0, dot);
    if (part.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v.n[i]);
    // Refuses a number too large for int64_t, and one with trailing characters such as "3x".
    if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  }
  return v;
}

// Decodes standard base64 and ignores white space, so a signature file may end in a newline. Empty
// text, or a length that is no multiple of 4, sets ok to false.
std::vector<uint8_t> fromBase64(std::string_view text, bool& ok) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') t.push_back(c);
  ok = !t.empty() && t.size() % 4 == 0;
  if (!ok) return {};
  std::vector<uint8_t> out(t.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()), int(t.size()));
  if (n < 0) {
    ok = false;
    return {};
  }
  // EVP_DecodeBlock yields three bytes for every four characters and counts padding as zero bytes.
  // A 32-byte key has 44 characters with one "=", which decode to 33 bytes, so one is cut.
  size_t pad = 0;
  if (t.ends_with("==")) pad = 2;
  else if (t.ends_with('=')) pad = 1;
  out.resize(size_t(n) - pad);
  return out;
}

// Returns false for a key or signature of the wrong length as well as for a mismatch.
bool verifyEd25519(std::span<const uint8_t> key, std::span<const uint8_t> sig, std::span<const uint8_t> msg) {
  EVP_PKEY* pk = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pk) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes the message itself, so no digest is named and the whole message goes in with
  // one call.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pk) == 1 &&
            EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pk);
  return ok;
}

std::string hex(const unsigned char* p, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

// The cast is needed because tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The last element of a URL's path, without query or fragment.
std::string fileName(std::string_view url) {
  // Cuts at whichever of "?" and "#" comes first; with neither, npos keeps the whole text.
  // ".../game.tar.gz?x=1" gives "game.tar.gz".
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// A URL split for a request.
struct target {
  bool tls = false;
  std::string host, port, path;
};

std::optional<target> splitURL(std::string_view url) {
  target t;
  if (url.starts_with("https://")) {
    t.tls = true;
    url.remove_prefix(8);
    t.port = "443";
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
    t.port = "80";
  } else {
    return std::nullopt;
  }
  const size_t slash = url.find('/');
  std::string_view hostport = url.substr(0, slash);
  t.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (auto colon = hostport.rfind(':'); colon != std::string_view::npos && hostport.find(']') == std::string_view::npos) {
    t.port = std::string(hostport.substr(colon + 1));
    hostport = hostport.substr(0, colon);
  }
  t.host = std::string(hostport);
  // The path is copied as it stands into the request line, where a space or line break would end
  // it early.
  if (t.host.empty() || t.path.find_first_of("\r\n ") != std::string::npos) return std::nullopt;
  return t;
}

// An exact match on two spellings: other loopback forms, such as ::1, do not count.
bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost"; }

// One connection: a socket, with TLS over it for https.
class conn {
 public:
  // The order matters: SSL_shutdown still writes to the socket, so the descriptor is closed last.
  // This also cleans up after an open that failed halfway.
  ~conn() {
    if (ssl_) {
      libssl().SSL_shutdown(ssl_);
      libssl().SSL_free(ssl_);
    }
    if (ctx_) libssl().SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  // Tries the host's addresses in the order getaddrinfo gives them and keeps the first that
  // connects. Call it once per conn, since it overwrites the handles without releasing earlier
  // ones.
  errs::Status open(const target& t) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (int e = ::getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &res); e != 0)
      return std::unexpected(errs::Plain("cannot find " + t.host + ": " + ::gai_strerror(e)));
    for (addrinfo* a = res; a; a = a->ai_next) {
      // SOCK_CLOEXEC keeps a program started by Launch from inheriting the connection.
      fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ < 0) continue;
      // The limit applies to each single socket call, so a long body may take more than 4 seconds
      // in total while bytes keep arriving.
      timeval tv{.tv_sec = 4, .tv_usec = 0};  // each request's time limit
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) break;
      ::close(fd_);
      // Marks the descriptor as closed, so the check after the loop sees the failure and the
      // destructor does not close it again.
      fd_ = -1;
    }
    ::freeaddrinfo(res);
    if (fd_ < 0) return std::unexpected(errs::Plain("cannot connect to " + t.host + ":" + t.port));
    if (!t.tls) return {};
    // The peer must prove it is the host: its certificate chain is checked against the
    // system's certificates and its name against the host.
    if (const std::string& why = loadLibssl(); !why.empty())
      return std::unexpected(errs::Plain("cannot start TLS: " + why));
    const libsslFuncs& tls = libssl();
    ctx_ = tls.SSL_CTX_new(tls.TLS_client_method());
    if (!ctx_) return std::unexpected(errs::Plain("cannot start TLS"));
    tls.SSL_CTX_set_default_verify_paths(ctx_);
    // With SSL_VERIFY_PEER a client handshake fails when the certificate chain cannot be verified,
    // so SSL_connect below reports it.
    tls.SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // SSL_CTX_set_min_proto_version and SSL_set_tlsext_host_name are macros over the
    // control calls.
    tls.SSL_CTX_ctrl(ctx_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    ssl_ = tls.SSL_new(ctx_);
    tls.SSL_set_fd(ssl_, fd_);
    // Sends the host name in the handshake, so a server with several names can choose the right
    // certificate. This and the expected name below have to be set before SSL_connect.
    tls.SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(t.host.c_str()));
    tls.SSL_set1_host(ssl_, t.host.c_str());
    if (tls.SSL_connect(ssl_) != 1) {
      char buf[256];
      ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
      return std::unexpected(errs::Plain("TLS with " + t.host + " failed: " + buf));
    }
    return {};
  }
  bool write(std::string_view s) {
    while (!s.empty()) {
      // Either call may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into an error return instead of a SIGPIPE that would end the process.
      const long n = ssl_ ? libssl().SSL_write(ssl_, s.data(), int(s.size())) : ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(size_t(n));
    }
    return true;
  }
  // Bytes read, 0 at the end, negative on an error.
  long read(char* buf, size_t n) { return ssl_ ? libssl().SSL_read(ssl_, buf, int(n)) : ::recv(fd_, buf, n, 0); }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

class desktop final : public Updater {
 public:
  // Returns whatever status the server sends, redirects and errors included, and leaves the
  // judgement to the caller. A limit of 0 means the body may have any size.
  errs::Result<Response> Get(const std::string& url, int64_t offset, int64_t limit) override {
    auto t = splitURL(url);
    if (!t) return std::unexpected(errs::Plain("not an http or https address: " + url));
    // Plain HTTP only to this machine: elsewhere nothing proves who answers.
    if (!t->tls && !loopback(t->host)) return std::unexpected(errs::Plain("the url must be https: " + url));
    conn c;
    if (auto ok = c.open(*t); !ok) return std::unexpected(ok.error());
    // HTTP/1.0 keeps the reply simple: no chunked encoding, and the body runs until the server
    // closes the connection, which the read loop relies on.
    std::string req = "GET " + t->path + " HTTP/1.0\r\nHost: " + t->host + "\r\nUser-Agent: vorn-update\r\n";
    if (offset > 0) req += "Range: bytes=" + std::to_string(offset) + "-\r\n";
    req += "\r\n";
    if (!c.write(req)) return std::unexpected(errs::Plain("cannot send the request to " + t->host));
    std::string head;
    Response r;
    char buf[16384];
    bool inBody = false;
    for (;;) {
      const long n = c.read(buf, sizeof buf);
      if (n < 0) return std::unexpected(errs::Plain("the connection to " + t->host + " failed"));
      if (n == 0) break;
      if (inBody) {
        r.Body.insert(r.Body.end(), buf, buf + n);
      } else {
        head.append(buf, size_t(n));
        // The search covers all of head gathered so far, so a blank line split over two reads is
        // still found. Bytes after it already belong to the body.
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (head.size() > 65536) return std::unexpected(errs::Plain("the answer of " + t->host + " is not HTTP"));
          continue;
        }
        r.Body.assign(head.begin() + long(end) + 4, head.end());
        head.resize(end);
        inBody = true;
        // 12 characters is the length of "HTTP/1.0 200", the shortest start that holds a status.
        if (head.size() < 12 || !head.starts_with("HTTP/"))
          return std::unexpected(errs::Plain("the answer of " + t->host + " is not HTTP"));
        const size_t sp = head.find(' ');
        r.Status = std::atoi(head.c_str() + sp + 1);
      }
      // Checked after each read, so an oversized body is dropped early. fetch recognises this
      // error by its text, so the two have to change together.
      if (limit > 0 && int64_t(r.Body.size()) > limit) return std::unexpected(errs::Plain("response too large"));
    }
    if (!inBody) return std::unexpected(errs::Plain("the answer of " + t->host + " ended early"));
    return r;
  }

  errs::Status Apply(const Install& in, const std::string&, const std::string&) override {
    // Unpacking and swapping an installation belongs to the updater's installer, which
    // this build does not carry: nothing is changed.
    if (in.Kind.empty()) return std::unexpected(errs::Plain("this copy was not installed by an installer"));
    return std::unexpected(errs::Plain("installing " + in.Kind + " releases is not available in this build"));
  }

  errs::Status Launch(const std::string& program, std::span<const std::string> args) override {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer into words, which must not grow once they are taken.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 0 to 2 point at /dev/null, so the new process does not depend on this one's
    // terminal or pipes.
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno. The child gets this
    // process's environment.
    const int e = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return std::unexpected(errs::Plain("cannot start " + program + ": " + std::strerror(e)));
    return {};
  }
};

bool transient(int status) { return status == 408 || status == 429 || status >= 500; }

// A GET with up to three attempts for transient failures, waiting 200 ms times the
// attempt before the second and third; a 404 names the channel and the address.
errs::Result<std::vector<uint8_t>> fetch(Updater& u, const std::string& url, const std::string& channel) {
  // Each round either returns or sets last, so it holds a value when the loop is left.
  std::optional<errs::Error> last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt - 1)));
    auto r = u.Get(url, 0, 1 << 20);
    if (!r) {
      // An oversized answer would be the same next time, so it is not tried again, unlike other
      // transport errors.
      if (r.error().Text().find("response too large") != std::string::npos)
        return std::unexpected(errs::Plain("release response exceeds 1 MiB"));
      last = r.error();
      continue;
    }
    if (r->Status == 200) return std::move(r->Body);
    if (r->Status == 404) return std::unexpected(errs::Plain("no " + channel + " release at " + url));
    last = errs::Plain(url + ": " + std::to_string(r->Status));
    // Other statuses, such as 403 or an unfollowed 301, end the loop at once.
    if (!transient(r->Status)) break;
  }
  return std::unexpected(*last);
}

}  // namespace updaterdetail

using namespace updaterdetail;

// Returns -1, 0 or 1. "1.0.0-rc.1" ranks below "1.0.0", and two pre-releases of the same numbers
// are compared as plain text.
int Compare(std::string_view a, std::string_view b) {
  const auto va = parseVersion(a), vb = parseVersion(b);
  // Text that is no version ranks below any version, and two such texts count as equal.
  if (!va || !vb) return int(bool(va)) - int(bool(vb));
  for (int i = 0; i < 3; ++i)
    if (va->n[i] != vb->n[i]) return va->n[i] < vb->n[i] ? -1 : 1;
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  const int c = va->pre.compare(vb->pre);
  return (c > 0) - (c < 0);
}

// Strictly greater, so the running version is not offered again.
bool Newer(const Release& r, std::string_view running) { return Compare(r.Version, running) > 0; }

errs::Result<Asset> Release::Pick(std::string_view os, std::string_view arch, std::string_view kind) const {
  for (const Asset& a : Assets) {
    // The first match wins. An asset without an Arch fits every architecture, while OS and Kind
    // have to be equal.
    if (a.OS != os || (!a.Arch.empty() && a.Arch != arch) || a.Kind != kind) continue;
    // A matching asset without address or checksum ends the search with an error; later assets are
    // not tried.
    if (a.URL.empty() || a.SHA256.empty())
      return std::unexpected(errs::Plain("the download does not match the release's checksum"));
    return a;
  }
  return std::unexpected(errs::Plain("the release has nothing for this system"));
}

errs::Result<Release> ParseRelease(std::span<const uint8_t> bytes) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(errs::Plain("release.json: not a JSON object"));
  // A missing field and one that is no string both read as empty, so just the version is enforced
  // below.
  auto text = [](const nlohmann::json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release r;
  r.Version = text(j, "version");
  r.Channel = text(j, "channel");
  r.Published = text(j, "published");
  r.Notes = text(j, "notes");
  r.MinVersion = text(j, "minVersion");
  if (auto it = j.find("assets"); it != j.end() && it->is_array())
    for (const auto& a : *it) {
      if (!a.is_object()) continue;
      Asset x;
      x.OS = text(a, "os");
      x.Arch = text(a, "arch");
      x.Kind = text(a, "kind");
      x.URL = text(a, "url");
      x.SHA256 = text(a, "sha256");
      if (auto s = a.find("size"); s != a.end() && s->is_number_integer()) x.Size = s->get<int64_t>();
      r.Assets.push_back(std::move(x));
    }
  if (r.Version.empty()) return std::unexpected(errs::Plain("release.json names no version"));
  return r;
}

void Clean(const std::string& dir, std::string_view version) {
  if (dir.empty()) return;
  std::error_code ec;
  // A folder that does not exist yet ends up here as an error and means there is nothing to clean.
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    // is_directory follows links, so links are ruled out separately and left alone.
    if (!e.is_directory(ec) || e.is_symlink(ec) || name == "previous" || name == "cache") continue;
    if (name == "restore" || Compare(name, version) <= 0) fs::remove_all(e.path(), ec);
  }
}

Install DetectGame(const std::string& exe) {
  // The AppImage runtime sets APPIMAGE to the image's path. The image file is what gets replaced
  // and started, not the executable inside its mount.
  if (const char* img = std::getenv("APPIMAGE"); img && *img)
    return Install{.Kind = "appimage", .Exe = exe, .Root = img, .Launch = img, .Folder = false, .Keep = {}};
  std::error_code ec;
  // Resolves links, so the root is the folder that really holds the game and not the one holding a
  // link to it.
  std::string real = fs::canonical(exe, ec).string();
  if (ec) real = exe;
  if (const size_t at = real.find(".app/Contents/MacOS/"); at != std::string::npos) {
    // The 4 keeps ".app" itself: "/Applications/Game.app/Contents/MacOS/game" gives
    // "/Applications/Game.app".
    const std::string bundle = real.substr(0, at + 4);
    return Install{.Kind = "app", .Exe = real, .Root = bundle, .Launch = bundle, .Folder = false, .Keep = {}};
  }
  return Install{.Kind = "tarball", .Exe = real, .Root = fs::path(real).parent_path().string(), .Launch = real,
                 .Folder = true, .Keep = {}};
}

// Returns lower-case hex, or an empty string when the file cannot be opened, which never equals a
// real checksum.
std::string FileSHA256(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // The last, short read fails but still counts its bytes. A file of 70000 bytes is hashed as
  // 65536 and then 4464.
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) EVP_DigestUpdate(ctx, buf, size_t(f.gcount()));
  unsigned char md[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  return hex(md, n);
}

std::shared_ptr<Updater> NewUpdater() { return std::make_shared<desktop>(); }

errs::Result<Release> Check(Updater& u, const Source& s) {
  bool ok = false;
  const std::vector<uint8_t> key = fromBase64(s.Key, ok);
  // The key is checked before the first request, so a wrong key in the project fails without
  // network traffic.
  if (!ok || key.size() != 32) return std::unexpected(errs::Plain("the update key is not a base64 Ed25519 public key"));
  std::string base = s.BaseURL;
  if (base.ends_with('/')) base.pop_back();
  const std::string channel = s.Channel.empty() ? "stable" : s.Channel;
  const std::string url = base + "/" + channel + "/release.json";
  auto doc = fetch(u, url, channel);
  if (!doc) return std::unexpected(doc.error());
  auto sig = fetch(u, url + ".sig", channel);
  if (!sig) return std::unexpected(sig.error());
  const std::vector<uint8_t> signature =
      fromBase64(std::string_view(reinterpret_cast<const char*>(sig->data()), sig->size()), ok);
  // Verification covers the bytes as received and comes before parsing, so unsigned JSON never
  // reaches ParseRelease.
  if (!ok || !verifyEd25519(key, signature, *doc))
    return std::unexpected(errs::Plain("the release is not signed, or not by the key this build trusts"));
  return ParseRelease(*doc);
}

errs::Result<std::string> Download(Updater& u, const Asset& a, const std::string& dir) {
  const errs::Error mismatch = errs::Plain("the download does not match the release's checksum");
  if (a.SHA256.empty()) return std::unexpected(mismatch);
  const std::string name = fileName(a.URL);
  // The name is joined to dir, and "." or ".." would point at a folder instead of a file in it.
  if (name.empty() || name == "." || name == "..") return std::unexpected(errs::Plain("the download has no file name"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::permissions(dir, fs::perms(0755), ec);
  const std::string file = (fs::path(dir) / name).string(), part = file + ".part";
  // FileSHA256 gives lower-case hex, so a checksum written in capitals has to be lowered to
  // compare equal.
  const std::string want = lower(a.SHA256);
  // A finished file with the right checksum is returned without a request, so calling Download
  // again is cheap.
  if (fs::is_regular_file(file, ec) && FileSHA256(file) == want) return file;
  // The size of an earlier part becomes the offset: 1000 bytes on disk ask for "bytes=1000-", and
  // a 206 answer is appended to them.
  const int64_t have = fs::is_regular_file(part, ec) ? int64_t(fs::file_size(part, ec)) : 0;
  auto r = u.Get(a.URL, have, 0);
  if (!r) return std::unexpected(r.error());
  if (r->Status != 200 && r->Status != 206) return std::unexpected(errs::Plain(a.URL + ": " + std::to_string(r->Status)));
  {
    // A plain 200 answer is the whole file: start the part over.
    std::ofstream out(part, std::ios::binary | (r->Status == 206 ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(r->Body.data()), std::streamsize(r->Body.size()));
    // Flushing here brings out a full disk as a write error, before the part is hashed.
    if (!out.flush()) return std::unexpected(errs::Plain("cannot write " + part));
  }
  fs::permissions(part, fs::perms(0644), ec);
  // Hashes the whole part, older bytes included. On a mismatch it is removed, so the next try
  // starts from zero instead of resuming on bad data.
  if (FileSHA256(part) != want) {
    fs::remove(part, ec);
    return std::unexpected(mismatch);
  }
  // The final name appears after the checksum has passed, and the rename stays within one folder,
  // so a half-written file is not seen under it.
  fs::rename(part, file, ec);
  if (ec) return std::unexpected(errs::Plain("cannot move " + part + ": " + ec.message()));
  return file;
}

}  // namespace vorn::modules::update
