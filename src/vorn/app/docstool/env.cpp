#include "vorn/app/docstool/env.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/docstool/proc.hpp"
#include "vorn/app/docstool/site.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/remoteexample/remoteexample.hpp"

namespace vorn::app::docstool {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace {

constexpr size_t kLicenseFileMax = 64 << 10;

bool onlySpace(std::string_view s) { return strs::TrimSpace(s).empty(); }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// An address with a scheme and host, no query and no fragment, whose path ends in "/".
bool siteRoot(std::string_view url) {
  if (url.find_first_of("?#") != std::string_view::npos) return false;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return false;
  const size_t path = url.find('/', scheme + 3);
  if (path == std::string_view::npos || path == scheme + 3) return false;
  return url.back() == '/';
}

errs::Result<std::string> readSmall(const std::string& path, size_t max) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errs::Plain("unreadable"));
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > max) {
    ::close(fd);
    return std::unexpected(errs::Plain("unreadable"));
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::unexpected(errs::Plain("unreadable"));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > max) break;  // the file grew while it was read
  }
  ::close(fd);
  if (out.size() > max) return std::unexpected(errs::Plain("too large"));
  return out;
}

// The temporary registry export, deleted on every way out of the build.
struct TempExport {
  std::string Path;
  ~TempExport() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
};

errs::Result<std::string> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::unexpected(errs::New("vfs.io", "cannot read", errs::F("path", path)));
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return std::unexpected(errs::New("vfs.io", "cannot read", errs::F("path", path)));
  return data;
}

errs::Status writeFile0644(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
    }
    done += size_t(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0)
    return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
  return {};
}

}  // namespace

std::string Env::git(const std::vector<std::string>& words) const {
  const std::string prog = LookPath("git");
  if (prog.empty() || Engine.empty()) return {};
  std::vector<std::string> argv{prog, "-C", Engine};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = RunCapture(argv, "", false);
  if (!r || r->Status != 0) return {};
  return std::string(strs::TrimSpace(r->Output));
}

std::string Env::commit() const {
  std::string c = git({"rev-parse", "--short", "HEAD"});
  if (!c.empty()) return c;
  const char* env = std::getenv("VORN_COMMIT");
  return env != nullptr ? env : "";
}

errs::Result<Publication> CheckPublication(const Env& env) {
  if (env.Engine.empty())
    return std::unexpected(errs::Plain("cannot locate the vorn source tree; pass --engine <dir> or set VORN_ROOT"));
  Publication pub;
  pub.License = std::string(strs::TrimSpace(env.ExamplesLicense));
  if (env.ExamplesProduction && (pub.License.empty() || equalFoldASCII(pub.License, "NOASSERTION")))
    return std::unexpected(
        errs::Plain("official example publication requires an explicit reviewed --examples-license"));
  if (env.ExamplesURL) {
    const std::string& url = *env.ExamplesURL;
    if (!url.empty()) {
      if (!siteRoot(url))
        return std::unexpected(
            errs::Plain("--examples-url must be an HTTPS site root ending in / without a query or fragment"));
      if (auto o = project::remoteexample::Origin(url); !o)
        return std::unexpected(errs::Plain("invalid --examples-url: " + o.error().Text()));
    } else if (env.ExamplesProduction) {
      return std::unexpected(errs::Plain("official example publication cannot disable --examples-url"));
    }
  }
  if (env.ExamplesLicenseFile.empty()) {
    if (env.ExamplesProduction)
      return std::unexpected(errs::Plain("official example publication requires --examples-license-file"));
  } else {
    std::error_code ec;
    const fs::path abs = fs::absolute(env.ExamplesLicenseFile, ec);
    if (ec) return std::unexpected(errs::Plain("example license file: " + ec.message()));
    auto text = readSmall(abs.string(), kLicenseFileMax);
    if (!text || text->empty() || !strs::ValidUTF8(*text) || onlySpace(*text))
      return std::unexpected(
          errs::Plain("example license file is unreadable, empty, invalid UTF-8, or larger than 64 KiB"));
    pub.LicenseFile = abs.string();
  }
  return pub;
}

std::vector<std::string> GeneratorArgs(const Env& env, const Publication& pub, const std::string& in,
                                       const std::string& out, const std::string& version) {
  std::vector<std::string> a{"-in", in, "-out", out, "-version", version};
  if (env.ExamplesURL) a.insert(a.end(), {"-examples-url", *env.ExamplesURL});
  if (!env.ExamplesVersion.empty()) a.insert(a.end(), {"-examples-version", env.ExamplesVersion});
  if (!pub.License.empty()) a.insert(a.end(), {"-examples-license", pub.License});
  if (!pub.LicenseFile.empty()) a.insert(a.end(), {"-examples-license-file", pub.LicenseFile});
  if (env.ExamplesProduction) a.push_back("-examples-production");
  if (env.Demo) a.push_back("-demo");
  if (!env.Repo.empty()) {
    std::string base = env.Repo;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string branch = env.git({"rev-parse", "--abbrev-ref", "HEAD"});
    if (branch.empty() || branch == "HEAD") branch = "master";  // detached or outside version control
    a.insert(a.end(), {"-repo", env.Repo, "-edit", base + "/src/branch/" + branch});
  }
  if (std::string c = env.commit(); !c.empty()) a.insert(a.end(), {"-commit", c});
  std::string icons;
  for (const auto& folder : assembly::builtin::IconSources()) {
    if (!icons.empty()) icons += ',';
    icons += (fs::path(env.Engine) / folder).string();
  }
  a.insert(a.end(), {"-icons", icons});
  const fs::path docs = fs::path(env.Engine) / "docs";
  if (fileExists((docs / "shots" / "demo.png").string())) a.insert(a.end(), {"-shots", (docs / "shots").string()});
  if (std::string poster = demoPoster(env.Engine); !poster.empty()) a.insert(a.end(), {"-poster", poster});
  if (fileExists((docs / "hero.png").string())) a.insert(a.end(), {"-hero", (docs / "hero.png").string()});
  return a;
}

errs::Status Env::Build(const std::string& out, bool playground) const {
  auto pub = CheckPublication(*this);
  if (!pub) return std::unexpected(pub.error());
  std::error_code ec;
  const fs::path abs = fs::absolute(out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot resolve the site folder: " + ec.message()));
  fs::create_directories(abs, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot create the site folder: " + ec.message()));
  fs::permissions(abs, fs::perms(0755), fs::perm_options::replace, ec);

  std::string tmpl = (fs::temp_directory_path(ec) / "vorn-docs-XXXXXX.json").string();
  const int fd = ::mkstemps(tmpl.data(), 5);
  if (fd < 0) return std::unexpected(errs::New("vfs.io", "cannot create the temporary registry export"));
  ::close(fd);
  TempExport tmp{tmpl};
  if (Native) {
    const std::vector<std::string> words{"docs", "export", "--out", tmp.Path};
    if (auto ok = Native(words); !ok) return ok;
  } else {
    std::span<const std::shared_ptr<engine::module::Module>> extra(Modules);
    auto reg = playground ? ExportRegistry(Project, extra) : Registry(Project, extra);
    if (!reg) return std::unexpected(reg.error());
    const std::string title = Project != nullptr ? Project->Name + " · Vorn" : "Vorn";
    // The site shows no findings: the export leaves out the checks (they compile every
    // native code block), which keeps a rebuild of the served site fast.
    if (auto ok = writeFile0644(tmp.Path, engine::docs::ExportJSON((*reg)->Export(title, false))); !ok) return ok;
  }
  const auto args = GeneratorArgs(*this, *pub, tmp.Path, abs.string(), std::string(engine::Version));
  if (auto ok = site::Generate(args); !ok) return std::unexpected(errs::Plain("gendocs failed: " + ok.error().Text()));
  return {};
}

std::string versionOf(std::span<const std::string> parts) {
  core::digest::Sha256 h;
  for (const auto& p : parts) h.Write(p);
  const auto sum = h.Sum();
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 5; ++i) {
    out += hex[sum[i] >> 4];
    out += hex[sum[i] & 15];
  }
  return out;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

errs::Status copyFile(const std::string& source, const std::string& target) {
  auto data = readAll(source);
  if (!data) return std::unexpected(data.error());
  return writeFile0644(target, *data);
}

errs::Result<int64_t> gzipCopy(const std::string& path) {
  auto data = readAll(path);
  if (!data) return std::unexpected(data.error());
  z_stream z{};
  // 16 + the window size: a gzip wrapper rather than a zlib one.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(errs::Plain("gzip: cannot start"));
  std::string out(deflateBound(&z, uLong(data->size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(data->data());
  z.avail_in = uInt(data->size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected(errs::Plain("gzip: cannot finish the stream"));
  out.resize(n);
  if (auto ok = writeFile0644(path + ".gz", out); !ok) return std::unexpected(ok.error());
  return int64_t(n);
}

std::string demoPoster(const std::string& engine) {
  for (const char* rel : {"docs/demo-poster.png", "docs/shots/demo.png"}) {
    const std::string p = (fs::path(engine) / rel).string();
    if (fileExists(p)) return p;
  }
  return {};
}

}  // namespace vorn::app::docstool
