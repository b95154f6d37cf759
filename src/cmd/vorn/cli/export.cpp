// The export command: one export request to the game exporter, its report as text or
// JSON, and for desktop targets the release packing into a signed archive that installed
// copies update from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/export/export.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/art/zip.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/update/internal.hpp"
#include "vorn/update/update.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
namespace exporter = vorn::app::exporter;

namespace exportdetail {

constexpr std::string_view usageText =
    "usage: vorn export [dir] [flags]\n"
    "\n"
    "  --target host|linux|windows|darwin[/amd64|/arm64]|web   default host\n"
    "                   macos means darwin; js, wasm and js/wasm mean web\n"
    "  --development | --release                           default development\n"
    "                   development keeps debug information; --release builds what you ship\n"
    "  --out dir        output directory, default <project>/exports/<os>-<arch>-<profile>\n"
    "  --cc compiler    C compiler for a cross target, or CC_<OS>_<ARCH>\n"
    "  --check          run the pre-export checks only\n"
    "  --json           print the report as JSON\n"
    "  --engine dir     path to the vorn source tree\n"
    "  --jobs n         compilers a build runs at once, default VORN_BUILD_JOBS or the machine's cores\n"
    "  --release-json   pack the export and write the signed release.json its copies update from\n"
    "  --channel c      update channel of that release: stable or nightly\n"
    "  --base-url url   where the archive is downloaded from, update.url/<channel> by default\n"
    "  --key-file file  private key that signs release.json, from vorn release keygen\n"
    "\n"
    "exit status: 0 exported, 1 the export failed, 2 a usage error or an export the checks blocked";

errs::Error exportFail(std::string text) { return errs::Plain(std::move(text)); }

// Visits the folder and everything below it without following links, each folder
// before its contents and the entries of a folder in name order; name is the entry's
// name inside the archive (the prefix, then its path below the folder).
using visitFn = std::function<errs::Status(const std::string& path, const std::string& name, const struct stat& st)>;
errs::Status walk(const std::string& dir, const std::string& prefix, const visitFn& visit) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(exportFail("lstat " + dir + ": " + std::strerror(errno)));
  if (auto ok = visit(dir, prefix, st); !ok) return ok;
  if (!S_ISDIR(st.st_mode)) return {};
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  if (ec) return std::unexpected(exportFail("read " + dir + ": " + ec.message()));
  std::sort(names.begin(), names.end());
  for (const auto& n : names)
    if (auto ok = walk(strs::Join({dir, n}), prefix + "/" + n, visit); !ok) return ok;
  return {};
}

// One ustar header; long names use the prefix field, and a name that fits in neither
// is refused rather than cut.
errs::Status tarHeader(gzFile gz, const std::string& name, const struct stat& st, char type, const std::string& link) {
  char h[512] = {};
  std::string n = name, pre;
  if (n.size() > 100) {
    const auto cut = n.rfind('/', 155);
    if (cut == std::string::npos || n.size() - cut - 1 > 100)
      return std::unexpected(exportFail("the name " + name + " is too long for the archive"));
    pre = n.substr(0, cut);
    n = n.substr(cut + 1);
  }
  if (link.size() > 100) return std::unexpected(exportFail("the link " + name + " points too far for the archive"));
  std::memcpy(h, n.data(), n.size());
  std::snprintf(h + 100, 8, "%07o", unsigned(st.st_mode & 07777));
  std::snprintf(h + 108, 8, "%07o", unsigned(st.st_uid & 07777777));
  std::snprintf(h + 116, 8, "%07o", unsigned(st.st_gid & 07777777));
  std::snprintf(h + 124, 12, "%011llo", type == '0' ? static_cast<unsigned long long>(st.st_size) : 0ULL);
  std::snprintf(h + 136, 12, "%011llo", static_cast<unsigned long long>(st.st_mtime));
  std::memset(h + 148, ' ', 8);
  h[156] = type;
  std::memcpy(h + 157, link.data(), link.size());
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  std::memcpy(h + 345, pre.data(), pre.size());
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  h[155] = ' ';
  if (gzwrite(gz, h, sizeof h) != int(sizeof h)) return std::unexpected(exportFail("cannot write the archive"));
  return {};
}

errs::Status tarDir(const std::string& dir, const std::string& prefix, const std::string& archive) {
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(exportFail("create " + archive + ": " + std::strerror(errno)));
  gzFile gz = gzdopen(fd, "wb");
  if (!gz) {
    ::close(fd);
    return std::unexpected(exportFail("cannot open a gzip stream on " + archive));
  }
  auto ok = walk(dir, prefix, [&](const std::string& path, const std::string& name, const struct stat& st) -> errs::Status {
    if (S_ISDIR(st.st_mode)) return tarHeader(gz, name + "/", st, '5', "");
    if (S_ISLNK(st.st_mode)) {
      // A link is stored as a link, never followed: nothing outside the folder is packed.
      char buf[4096];
      const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      if (n < 0) return std::unexpected(exportFail("readlink " + path + ": " + std::strerror(errno)));
      return tarHeader(gz, name, st, '2', std::string(buf, size_t(n)));
    }
    if (!S_ISREG(st.st_mode)) return tarHeader(gz, name, st, '0', "");
    if (auto h = tarHeader(gz, name, st, '0', ""); !h) return h;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return std::unexpected(exportFail("open " + path + ": " + std::strerror(errno)));
    char buf[65536];
    int64_t total = 0;
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0) {
      if (gzwrite(gz, buf, unsigned(n)) != int(n)) {
        ::close(in);
        return std::unexpected(exportFail("cannot write the archive"));
      }
      total += n;
    }
    ::close(in);
    if (n < 0 || total != st.st_size) return std::unexpected(exportFail("read " + path + ": the file changed while packed"));
    const char zeros[512] = {};
    const size_t pad = size_t((512 - total % 512) % 512);
    if (pad && gzwrite(gz, zeros, unsigned(pad)) != int(pad)) return std::unexpected(exportFail("cannot write the archive"));
    return {};
  });
  if (ok) {
    const char zeros[1024] = {};
    if (gzwrite(gz, zeros, sizeof zeros) != int(sizeof zeros)) ok = std::unexpected(exportFail("cannot write the archive"));
  }
  if (gzclose(gz) != Z_OK && ok) ok = std::unexpected(exportFail("cannot finish the archive " + archive));
  return ok;
}

errs::Status zipDir(const std::string& dir, const std::string& prefix, const std::string& archive) {
  art::zip::Writer w;
  auto ok = walk(dir, prefix, [&](const std::string& path, const std::string& name, const struct stat& st) -> errs::Status {
    if (S_ISDIR(st.st_mode)) return {};
    if (!S_ISREG(st.st_mode))
      return std::unexpected(exportFail(name + " is not a plain file; a ZIP release holds files only"));
    auto bytes = project::ReadFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    return w.Add(name, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  });
  if (!ok) return ok;
  auto data = w.Finish();
  return project::WriteFile(archive, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0644);
}

std::string lastElement(const std::string& module) {
  const auto slash = module.rfind('/');
  return slash == std::string::npos ? module : module.substr(slash + 1);
}

errs::Status exportRelease(const project::Project& p, const exporter::Report& r, const std::string& channel,
                           const std::string& baseURL, const std::string& keyFile, const Stdio& io) {
  const auto slash = r.Target.find('/');
  if (slash == std::string::npos)
    return std::unexpected(exportFail("--release-json makes releases of desktop exports; a web export updates by itself"));
  const std::string os = r.Target.substr(0, slash), arch = r.Target.substr(slash + 1);
  const std::string chan = channel == "nightly" ? "nightly" : "stable";
  std::string base = baseURL;
  if (base.empty()) {
    std::string url;
    for (const auto& b : p.Extra)
      if (b && b->Head == "update")
        if (const auto* v = b->Field("url"); v && !v->Str().empty()) url = std::string(v->Str());
    if (url.empty()) return std::unexpected(exportFail("project.vorn has no update { url } and no --base-url was given"));
    if (url.ends_with('/')) url.pop_back();
    base = url + "/" + chan;
  }
  std::string key;
  if (const char* env = std::getenv("VORN_RELEASE_KEY"); env && *env) {
    key = env;
  } else {
    std::string file = keyFile;
    if (file.empty()) file = strs::Join({prefsDir(), "keys", "release.key"});
    auto k = update::internal::readAll(file, 1 << 16);
    if (!k)
      return std::unexpected(errs::Plain("no signing key: " + k.error().Text() + "; make one with vorn release keygen", k.error()));
    key = *k;
  }
  const std::string version = p.GameVersion.empty() ? "0.0.0" : p.GameVersion;
  const std::string prefix = lastElement(p.Module);
  const std::string name = prefix + "-" + version + "-" + os + "-" + arch + (os == "windows" ? ".zip" : ".tar.gz");
  const std::string folder = strs::Dir(r.Out);
  const std::string archive = strs::Join({folder, name});
  if (auto ok = os == "windows" ? zipDir(r.Out, prefix, archive) : tarDir(r.Out, prefix, archive); !ok) return ok;
  auto [sum, err] = update::Sum(archive);
  if (err) return std::unexpected(err);
  update::Release rel;
  rel.Version = version;
  rel.Channel = chan;
  rel.Published = update::Time{.Unix = update::Time::Now().Unix, .Nano = 0};
  std::string trimmed = base;
  if (trimmed.ends_with('/')) trimmed.pop_back();
  rel.Assets.push_back(update::Asset{.OS = os, .Arch = arch, .Kind = os == "windows" ? "zip" : "tarball",
                                     .URL = trimmed + "/" + name, .Size = sum.Size, .SHA256 = sum.SHA256});
  const std::string doc = update::EncodeRelease(rel);
  auto sig = update::Sign(std::span(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), key);
  if (!sig) return std::unexpected(sig.error());
  const std::string docPath = strs::Join({folder, "release.json"});
  if (auto ok = update::internal::writeFile(docPath, doc, 0644); !ok) return ok;
  if (auto ok = update::internal::writeFile(docPath + ".sig", *sig, 0644); !ok) return ok;
  io.Out << "release: " << name << ", release.json and release.json.sig; upload them to " << base << '\n';
  return {};
}

}  // namespace exportdetail

int exportHelp(const Stdio& io) {
  io.Out << i18n::Lookup("cli.export.usage", exportdetail::usageText) << '\n';
  io.Out.flush();
  return 0;
}

int cmdExport(Words words, const Stdio& io) {
  namespace ed = exportdetail;
  const std::string dir = takeFolder(words);
  app::flags::Set fs("export", io.Err);
  auto* target = fs.String("target", "host", i18n::Tr("cli.export.flag.target", "target platform"));
  auto* release = fs.Bool("release", false, i18n::Tr("cli.export.flag.release", "release profile"));
  auto* development = fs.Bool("development", false, i18n::Tr("cli.export.flag.development", "development profile"));
  auto* out = fs.String("out", "", i18n::Tr("cli.export.flag.out", "output directory"));
  auto* cc = fs.String("cc", "", i18n::Tr("cli.export.flag.cc", "C compiler for the target"));
  auto* check = fs.Bool("check", false, i18n::Tr("cli.export.flag.check", "run the pre-export checks only"));
  auto* json = fs.Bool("json", false, i18n::Tr("cli.export.flag.json", "print the report as JSON"));
  auto* engine = fs.String("engine", "", i18n::Tr("cli.export.flag.engine", "path to the vorn source tree"));
  auto* jobs = fs.Int("jobs", 0,
                      i18n::Tr("cli.export.flag.jobs",
                               "compilers a build runs at once; VORN_BUILD_JOBS or the machine's cores by default"));
  auto* releaseJSON = fs.Bool("release-json", false,
                              i18n::Tr("cli.export.flag.release_json",
                                       "pack the export and write the signed release.json its copies update from"));
  auto* channel = fs.String("channel", "stable",
                            i18n::Tr("cli.export.flag.channel", "update channel of the release: stable or nightly"));
  auto* baseURL = fs.String("base-url", "",
                            i18n::Tr("cli.export.flag.base_url",
                                     "where the archive is downloaded from; update.url/<channel> by default"));
  auto* keyFile = fs.String("key-file", "", i18n::Tr("cli.export.flag.key_file", "private key that signs release.json"));
  if (!fs.Parse(words)) {
    io.Err << i18n::Lookup("cli.export.usage", ed::usageText) << '\n';
    io.Err.flush();
    return 2;
  }
  if (*release && *development) {
    io.Err << "vorn: "
           << i18n::Lookup("cli.export.profiles", "--release and --development cannot be used together") << '\n';
    io.Err.flush();
    return 2;
  }
  if (*jobs < 0 || *jobs > 1024) {
    io.Err << "vorn: " << i18n::Lookup("cli.export.jobs", "--jobs takes a number of compilers from 1 to 1024") << '\n';
    io.Err.flush();
    return 2;
  }
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());
  std::string root;
  if (!*check) {
    auto r = app::projects::EngineRoot(*engine);
    if (!r) return errorLine(io, r.error());
    root = *r;
  }
  exporter::Options o;
  o.Project = &*p;
  o.Engine = root;
  o.Target = *target;
  o.Profile = *release ? "release" : "development";
  o.Out = *out;
  o.Compiler = *cc;
  o.Jobs = int(*jobs);
  o.CheckOnly = *check;
  if (!*json) o.Log = &io.Err;
  auto [rep, err] = exporter::Export(o);
  io.Err.flush();
  if (!rep) return errorLine(io, err);
  if (*json) {
    if (auto ok = rep->JSON(io.Out); !ok) return errorLine(io, ok.error());
  } else {
    rep->Print(io.Out);
    if (err && !rep->Blocked) errorLine(io, err);
    // The default profile keeps the debug information: say so where the size is read.
    if (!err && !*check && rep->Profile == "development")
      io.Err << i18n::Lookup("cli.export.development",
                             "export: this is the development profile, which keeps debug information; "
                             "--release builds the smaller game you ship")
             << '\n';
  }
  io.Out.flush();
  if (rep->Blocked) return 2;
  if (err) return 1;
  if (*check && !*json) io.Out << "export check: ok\n";
  if (!*releaseJSON || *check) return 0;
  if (auto ok = ed::exportRelease(*p, *rep, *channel, *baseURL, *keyFile, io); !ok) return errorLine(io, ok.error());
  return 0;
}

}  // namespace vorn::cmd
