/*
 * Builds the documentation website into a folder. Env::Build checks the publication settings,
 * compiles and publishes the browser programs when asked, writes a temporary JSON export of the
 * registry, and hands its path to the site generator in the flag list made by GeneratorArgs. The
 * web steps come before the generator because the versions they return, content hashes from
 * versionOf, become generator flags. Files are mostly loaded whole into memory and written with
 * mode 0644. A failing step ends the build with an error result, and whatever was already written
 * stays in the output folder.
 */
#include "vorn/app/docstool/env.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/export/web.hpp"
#include "vorn/app/export/webaudio/webaudio.hpp"
#include "vorn/app/export/webdeps.hpp"
#include "vorn/app/export/webplayer.hpp"
#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/docstool/proc.hpp"
#include "vorn/app/docstool/site.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/proc/proc.hpp"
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

// The bound is inclusive: a file of exactly 65536 bytes passes, 65537 is refused. CheckPublication
// spells the limit out as 64 KiB in its message, so the two change together.
constexpr size_t kLicenseFileMax = 64 << 10;

bool onlySpace(std::string_view s) { return strs::TrimSpace(s).empty(); }

// An address with a scheme and host, no query and no fragment, whose path ends in "/".
bool siteRoot(std::string_view url) {
  if (url.find_first_of("?#") != std::string_view::npos) return false;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return false;
  // The search starts behind the three characters of "://". A slash found right there means an
  // empty host, and no slash at all means the address stops at the host without a path; both are
  // refused.
  const size_t path = url.find('/', scheme + 3);
  if (path == std::string_view::npos || path == scheme + 3) return false;
  return url.back() == '/';
}

// Reads a regular file of at most max bytes. Type and size are taken from the open descriptor, so
// they describe the very file that is read. The size is only a snapshot, which is why the loop
// checks the limit again; the text never passes max by more than one buffer.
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

// Replaces the file in place: the old content is gone as soon as the open succeeds, and a failure
// part way leaves a shortened file behind. Callers must therefore have finished reading the target
// before they write it.
errs::Status writeFile0644(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
  size_t done = 0;
  while (done < data.size()) {
    // A write may accept fewer bytes than offered, so each round continues at the first byte not
    // yet taken.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
    }
    done += size_t(n);
  }
  // The mode given to open is narrowed by the umask and ignored for a file that already exists, so
  // it is set again here. The result of close counts too, since some file systems report a failed
  // write only then.
  if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0)
    return std::unexpected(errs::New("vfs.io", "cannot write", errs::F("path", path)));
  return {};
}

// Counts occurrences that do not overlap. The search text must not be empty, because the position
// would then never advance and the loop would not end.
size_t envCount(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Creates the folder with its parents; one that already exists is no error. The mode is set
// afterwards because creation is subject to the umask.
errs::Status makeWebDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot create " + dir + ": " + ec.message()));
  fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
  return {};
}

// The engine tree's own web build of an entry program: the third-party libraries, the
// documentation set and the program linked with Emscripten in .cache/web/release, the
// configuration the exporter's release web builds use, so both share one tree.
errs::Result<WebProgram> engineWebProgram(const std::string& engine, std::string_view program, std::ostream* log) {
  // Looked up first so that a machine without the compiler fails at once with a hint, before any
  // dependency is built.
  if (!core::proc::LookPath("emcc"))
    return std::unexpected(errs::Plain("the web builds need Emscripten's emcc in PATH (scripts/install-deps.sh)"));
  auto root = exporter::toolchainRoot();
  if (!root) return std::unexpected(root.error());
  auto deps = exporter::BuildWebDeps(exporter::WebToolchain{}, engine);
  if (!deps) return std::unexpected(deps.error());
  auto sdk = bootstrap::FindSDK(project::Project{});
  if (!sdk) return std::unexpected(sdk.error());
  const bool play = program == "playground";
  exporter::WebLibraries w{.Engine = engine,
                           .Profile = "release",
                           .HostBuild = strs::Dir(sdk->Dir),
                           .HostIdentity = sdk->Identity,
                           .ToolchainFile = strs::Join({*root, "cmake", "Modules", "Platform", "Emscripten.cmake"}),
                           .Deps = *deps,
                           .Target = "vorn_web_" + std::string(program)};
  // A first build compiles the documentation set (minutes): a line every tenth.
  int shown = -1;
  // The callback refers to local variables of this function, so it may run only while the function
  // does.
  if (log != nullptr)
    w.Progress = [&, log](int done, int total) {
      // Prints only when the tenth changes. With 200 steps, step 37 gives 1 and prints 10%, steps
      // 38 and 39 stay silent, and step 40 prints 20%. As shown starts at -1, a report from the
      // first tenth prints 0%. Builds of fewer than 20 steps print nothing.
      if (total < 20 || done * 10 / total == shown) return;
      shown = done * 10 / total;
      *log << "docs: building the " << program << " for the web: " << shown * 10 << "% (" << done << " of " << total
           << " steps)\n";
      log->flush();
    };
  // Taken before the libraries are built, since other builds of this engine tree use the same
  // output. The callback tells the user why nothing seems to happen.
  auto lock = exporter::LockWebLibraries(w, [&] {
    if (log != nullptr) *log << "docs: waiting for another web build of this engine tree to finish\n";
  });
  if (!lock) return std::unexpected(lock.error());
  auto tree = exporter::BuildWebLibraries(w);
  if (!tree) return std::unexpected(tree.error());
  // Output names do not follow the program name: "playground" yields vorn.wasm and vorn.js, every
  // other program vorn-docs.wasm and vorn-docs.js. A further program with its own output needs a
  // case here.
  const std::string name = play ? "vorn" : "vorn-docs";
  // The lock travels with the paths, so the shared tree stays locked until the caller has copied
  // the files and dropped the result. Releasing it here would let another build replace them in
  // the middle of a copy.
  return WebProgram{strs::Join({*tree, name + ".wasm"}), strs::Join({*tree, name + ".js"}),
                    std::make_shared<exporter::WebBuildLock>(std::move(*lock))};
}

// Builds one web entry program and publishes its module as dir/wasm with its gzip copy
// (whose size is returned) and its glue as dir/"wasm_exec.js".
errs::Result<int64_t> publishWebProgram(const Env& env, std::string_view program, const std::string& dir,
                                        const std::string& wasm, std::string_view failure) {
  // A builder supplied in Web.Program takes the place of the Emscripten build. The result is kept
  // in a local until the function returns, which keeps the lock it may carry for both copies
  // below.
  auto built = env.Web.Program ? env.Web.Program(program) : engineWebProgram(env.Engine, program, env.Stdout);
  if (!built) return std::unexpected(errs::Plain(std::string(failure) + ": " + built.error().Text()));
  const std::string mod = (fs::path(dir) / wasm).string();
  if (auto ok = copyFile(built->Wasm, mod); !ok) return std::unexpected(ok.error());
  // Compresses the published copy rather than the build output, so the .gz file lands beside the
  // module in the site folder.
  auto gz = gzipCopy(mod);
  if (!gz) return std::unexpected(gz.error());
  if (auto ok = copyFile(built->Glue, (fs::path(dir) / "wasm_exec.js").string()); !ok)
    return std::unexpected(ok.error());
  return *gz;
}

}  // namespace

// Runs git on the engine tree and returns its trimmed output. A missing git, an unset engine
// folder, a failed start and a non-zero exit all give an empty string, so callers treat empty as
// "not known" and the build goes on.
std::string Env::git(const std::vector<std::string>& words) const {
  const std::string prog = core::proc::LookPath("git").value_or("");
  if (prog.empty() || Engine.empty()) return {};
  std::vector<std::string> argv{prog, "-C", Engine};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = RunCapture(argv, "", false);
  if (!r || r->Status != 0) return {};
  return std::string(strs::TrimSpace(r->Output));
}

// The repository wins over the environment: VORN_COMMIT is read only when git yields nothing, as
// in a source tree without its history. With neither, the result is empty and GeneratorArgs leaves
// the flag out.
std::string Env::commit() const {
  std::string c = git({"rev-parse", "--short", "HEAD"});
  if (!c.empty()) return c;
  const char* env = std::getenv("VORN_COMMIT");
  return env != nullptr ? env : "";
}

// Validates the example settings and returns the license name trimmed and the license file as an
// absolute path. Build calls it before it creates or compiles anything, so a wrong option costs no
// build time. Production mode turns several optional settings into required ones.
errs::Result<Publication> CheckPublication(const Env& env) {
  if (env.Engine.empty())
    return std::unexpected(errs::Plain("cannot locate the vorn source tree; pass --engine <dir> or set VORN_ROOT"));
  Publication pub;
  pub.License = std::string(strs::TrimSpace(env.ExamplesLicense));
  if (env.ExamplesProduction && (pub.License.empty() || strs::EqualFoldASCII(pub.License, "NOASSERTION")))
    return std::unexpected(
        errs::Plain("official example publication requires an explicit reviewed --examples-license"));
  // Three cases are kept apart: an unset option is accepted as it is, an empty one switches the
  // address off and is refused in production, and any other text must be a site root that Origin
  // also accepts.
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
    // Length, encoding and content are checked here, so a file holding only blanks and newlines is
    // refused like an empty one. Only the path is kept; the text itself is not passed on.
    if (!text || text->empty() || !strs::ValidUTF8(*text) || onlySpace(*text))
      return std::unexpected(
          errs::Plain("example license file is unreadable, empty, invalid UTF-8, or larger than 64 KiB"));
    pub.LicenseFile = abs.string();
  }
  return pub;
}

// Turns the settings into the generator's command-line words. A flag whose value is not known is
// left out rather than passed empty, apart from -examples-url and -icons.
std::vector<std::string> GeneratorArgs(const Env& env, const Publication& pub, const SiteWeb& web,
                                       const std::string& in, const std::string& out, const std::string& version) {
  std::vector<std::string> a{"-in", in, "-out", out, "-version", version};
  // Tests whether the option was given, not whether it has text, so an explicitly empty address
  // still reaches the generator as an empty value.
  if (env.ExamplesURL) a.insert(a.end(), {"-examples-url", *env.ExamplesURL});
  if (!env.ExamplesVersion.empty()) a.insert(a.end(), {"-examples-version", env.ExamplesVersion});
  if (!pub.License.empty()) a.insert(a.end(), {"-examples-license", pub.License});
  if (!pub.LicenseFile.empty()) a.insert(a.end(), {"-examples-license-file", pub.LicenseFile});
  if (env.ExamplesProduction) a.push_back("-examples-production");
  if (web.Playground) a.insert(a.end(), {"-playground", "-play-version", web.PlayVersion, "-try-version", web.TryVersion});
  if (web.Pixelry) a.push_back("-pixelry");
  if (!web.PixelryURL.empty()) a.insert(a.end(), {"-pixelry-url", web.PixelryURL, "-pixelry-guides"});
  if (env.Demo) a.push_back("-demo");
  if (!env.Repo.empty()) {
    // Only the edit address needs the trailing slashes removed, since a path is appended to it;
    // -repo gets the text unchanged. A Repo ending in "repo//" on branch main gives an edit base
    // ending in "repo/src/branch/main".
    std::string base = env.Repo;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string branch = env.git({"rev-parse", "--abbrev-ref", "HEAD"});
    if (branch.empty() || branch == "HEAD") branch = "master";  // detached or outside version control
    a.insert(a.end(), {"-repo", env.Repo, "-edit", base + "/src/branch/" + branch});
  }
  if (std::string c = env.commit(); !c.empty()) a.insert(a.end(), {"-commit", c});
  // The generator takes all icon folders as one argument, joined by commas in the order
  // IconSources lists them.
  std::string icons;
  for (const auto& folder : assembly::builtin::IconSources()) {
    if (!icons.empty()) icons += ',';
    icons += (fs::path(env.Engine) / folder).string();
  }
  a.insert(a.end(), {"-icons", icons});
  const fs::path docs = fs::path(env.Engine) / "docs";
  // One known picture stands for the whole folder: without demo.png the generator is not told of
  // any shots, even if others are there.
  if (fileExists((docs / "shots" / "demo.png").string())) a.insert(a.end(), {"-shots", (docs / "shots").string()});
  if (std::string poster = demoPoster(env.Engine); !poster.empty()) a.insert(a.end(), {"-poster", poster});
  if (fileExists((docs / "hero.png").string())) a.insert(a.end(), {"-hero", (docs / "hero.png").string()});
  return a;
}

// Order matters here: settings are checked first, the browser programs are published next, and the
// generator runs last because it needs their versions and the export. The path is made absolute
// early, so every later step names the same folder.
errs::Status Env::Build(const std::string& out, bool playground) const {
  auto pub = CheckPublication(*this);
  if (!pub) return std::unexpected(pub.error());
  std::error_code ec;
  const fs::path abs = fs::absolute(out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot resolve the site folder: " + ec.message()));
  fs::create_directories(abs, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot create the site folder: " + ec.message()));
  fs::permissions(abs, fs::perms(0755), fs::perm_options::replace, ec);

  SiteWeb web;
  // An empty variable counts as unset. This step does not depend on the playground option, so
  // guides can be added to a site without browser programs.
  if (const char* artifact = std::getenv("PIXELRY_ARTIFACT"); artifact != nullptr && *artifact != 0) {
    auto url = integratePixelryGuides(artifact, abs.string());
    if (!url) return std::unexpected(url.error());
    web.PixelryURL = *url;
  }
  if (playground) {
    auto play = this->playground((abs / "play").string());
    if (!play) return std::unexpected(play.error());
    auto tried = tryApp((abs / "try").string());
    if (!tried) return std::unexpected(tried.error());
    // The whole struct is replaced, so the address found above is passed back in; without that the
    // guides would vanish from the generator's flags. The false keeps -pixelry out of them.
    web = SiteWeb{true, *play, *tried, false, web.PixelryURL};
    // The editor's own web build is not in this tree: pixelry says so, and the site is
    // not told of an editor it does not carry.
    if (web.PixelryURL.empty())
      if (auto ok = pixelry((abs / "pixelry").string()); !ok) return ok;
  }

  std::string tmpl = (fs::temp_directory_path(ec) / "vorn-docs-XXXXXX.json").string();
  // mkstemps replaces the six X characters in place, so tmpl holds the real name afterwards. The 5
  // is the length of ".json", the suffix it must leave alone, and changes if the suffix does.
  const int fd = ::mkstemps(tmpl.data(), 5);
  if (fd < 0) return std::unexpected(errs::New("vfs.io", "cannot create the temporary registry export"));
  ::close(fd);
  // Declared in the function's own scope, so the file outlives the generator's run and is removed
  // on the early returns as well. The descriptor is already closed because the export is written
  // by path.
  TempExport tmp{tmpl};
  // A Native callback receives the command words and must write the export to the given path
  // itself; Project and Modules are then not used here. Otherwise the registry is built in this
  // process.
  if (Native) {
    const std::vector<std::string> words{"docs", "export", "--out", tmp.Path};
    if (auto ok = Native(words); !ok) return ok;
  } else {
    std::span<const std::shared_ptr<engine::module::Module>> extra(Modules);
    const std::string title = Project != nullptr ? Project->Name + " · Vorn" : "Vorn";
    // The site shows no findings: the export leaves out the checks (they compile every
    // native code block), which keeps a rebuild of the served site fast. With the
    // playground, every script block that compiles on its own gets its Run link.
    std::optional<engine::docs::Export> doc;
    if (playground) {
      auto ex = SiteExport(Project, extra, title);
      if (!ex) return std::unexpected(ex.error());
      doc = std::move(*ex);
    } else {
      auto reg = Registry(Project, extra);
      if (!reg) return std::unexpected(reg.error());
      doc = (*reg)->Export(title, false);
    }
    if (auto ok = writeFile0644(tmp.Path, engine::docs::ExportJSON(*doc)); !ok) return ok;
  }
  const auto args = GeneratorArgs(*this, *pub, web, tmp.Path, abs.string(), std::string(engine::Version));
  if (auto ok = site::Generate(args); !ok) return std::unexpected(errs::Plain("gendocs failed: " + ok.error().Text()));
  return {};
}

// Derives a short version from file contents: equal parts in equal order give the same text, so an
// unchanged build keeps its addresses and browser caches stay valid. The order of the parts is
// part of the result, so callers must keep it fixed.
std::string versionOf(std::span<const std::string> parts) {
  core::digest::Sha256 h;
  for (const auto& p : parts) h.Write(p);
  const auto sum = h.Sum();
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  // Five bytes of the digest become ten hex digits, high half first: a byte of 0x3f gives "3f".
  for (size_t i = 0; i < 5; ++i) {
    out += hex[sum[i] >> 4];
    out += hex[sum[i] & 15];
  }
  return out;
}

// Follows symbolic links, and reports true for anything that is not a folder. A path that cannot
// be examined counts as absent.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Copies content only: the target gets mode 0644 whatever the source had.
errs::Status copyFile(const std::string& source, const std::string& target) {
  auto data = readAll(source);
  if (!data) return std::unexpected(data.error());
  return writeFile0644(target, *data);
}

// Writes the compressed form to path plus ".gz" and returns its size in bytes, which the
// playground page shows as the download size.
errs::Result<int64_t> gzipCopy(const std::string& path) {
  auto data = readAll(path);
  if (!data) return std::unexpected(data.error());
  z_stream z{};
  // 16 + the window size: a gzip wrapper rather than a zlib one.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(errs::Plain("gzip: cannot start"));
  // deflateBound gives the largest size the output can reach for this input, so a single deflate
  // call with Z_FINISH is enough and no output loop is needed.
  std::string out(deflateBound(&z, uLong(data->size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(data->data());
  z.avail_in = uInt(data->size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  deflateEnd(&z);
  // Any other code means the stream was not completed, so nothing is written. The size was read
  // before deflateEnd released the stream's state.
  if (rc != Z_STREAM_END) return std::unexpected(errs::Plain("gzip: cannot finish the stream"));
  out.resize(n);
  if (auto ok = writeFile0644(path + ".gz", out); !ok) return std::unexpected(ok.error());
  return int64_t(n);
}

// Prefers the dedicated poster and falls back to the demo screenshot. An empty result makes
// GeneratorArgs leave out -poster.
std::string demoPoster(const std::string& engine) {
  for (const char* rel : {"docs/demo-poster.png", "docs/shots/demo.png"}) {
    const std::string p = (fs::path(engine) / rel).string();
    if (fileExists(p)) return p;
  }
  return {};
}

}  // namespace vorn::app::docstool

namespace vorn::app::docstool {

// Fills in the placeholders of the play page. They are matched as exact text, so a page that
// spells one differently keeps it unchanged and no error is raised.
std::string stampPlayPage(std::string page, int64_t wasmSize, int64_t wasmGzip, std::string_view version) {
  page = strs::ReplaceAll(page, "data-wasm-size=\"0\"", "data-wasm-size=\"" + std::to_string(wasmSize) + "\"");
  page = strs::ReplaceAll(page, "data-wasm-gzip=\"0\"", "data-wasm-gzip=\"" + std::to_string(wasmGzip) + "\"");
  page = strs::ReplaceAll(page, "data-version=\"dev\"", "data-version=\"" + std::string(version) + "\"");
  // The closing quote belongs to the pattern, so only a complete value matches: ?v=dev" is
  // replaced, while ?v=dev2" stays.
  page = strs::ReplaceAll(page, "?v=dev\"", "?v=" + std::string(version) + "\"");
  return page;
}

// Publishes the playground into dir and returns its version. The program and the audio files come
// first, because the mixer and the module are read back from dir for the hash, and the pages are
// written last because they carry the finished version.
errs::Result<std::string> Env::playground(const std::string& dir) const {
  if (auto ok = makeWebDir(dir); !ok) return std::unexpected(ok.error());
  auto gz = publishWebProgram(*this, "playground", dir, "vorn.wasm", "playground build failed");
  if (!gz) return std::unexpected(gz.error());
  auto audio = Web.Audio ? Web.Audio(dir) : exporter::webaudio::Build(Engine, dir, true);
  if (!audio) return std::unexpected(errs::Plain("playground audio worker build failed: " + audio.error().Text()));
  auto scripts = exporter::webaudio::Scripts(Engine, dir);
  if (!scripts) return std::unexpected(scripts.error());
  const std::string mixer = (fs::path(dir) / "audio-mixer.wasm").string();
  auto mixerBytes = readAll(mixer);
  if (!mixerBytes) return std::unexpected(mixerBytes.error());
  if (auto ok = gzipCopy(mixer); !ok) return std::unexpected(ok.error());

  // The page folder's top-level files in byte order of their names; its sub-folders are
  // neither hashed nor published.
  const fs::path pages = fs::path(Engine) / "src" / "cmd" / "vorn_playground" / "web";
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(pages, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot list the playground's pages: " + ec.message(),
                                           errs::F("path", pages.string())));
  // Folder listings come in no fixed order. Without sorting, the same files could hash to
  // different versions on two machines.
  std::sort(names.begin(), names.end());
  auto wasm = readAll((fs::path(dir) / "vorn.wasm").string());
  if (!wasm) return std::unexpected(wasm.error());
  // Four entries come before the pages, and the write loop below relies on it with its offset of
  // 4. An entry added here must change that offset too.
  std::vector<std::string> hashed{*wasm, scripts->first, scripts->second, *mixerBytes};
  for (const auto& n : names) {
    auto text = readAll((pages / n).string());
    if (!text) return std::unexpected(text.error());
    hashed.push_back(std::move(*text));
  }
  // Hashed over the pages as they are in the source tree, placeholders included: the version
  // cannot depend on text that contains the version.
  const std::string version = versionOf(hashed);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& page = hashed[4 + i];
    const std::string to = (fs::path(dir) / names[i]).string();
    // Only index.html is stamped; the other pages are published byte for byte.
    const std::string text = names[i] == "index.html" ? stampPlayPage(page, int64_t(wasm->size()), *gz, version) : page;
    if (auto ok = writeFile0644(to, text); !ok) return std::unexpected(ok.error());
  }
  return version;
}

// The try runtime links the documentation set as the playground does: it has no editor
// variant, nothing of the editor is built into it.
errs::Result<std::string> Env::tryApp(const std::string& dir) const {
  if (auto ok = makeWebDir(dir); !ok) return std::unexpected(ok.error());
  if (auto gz = publishWebProgram(*this, "try", dir, "vorn-docs.wasm", "docs runtime build failed"); !gz)
    return std::unexpected(gz.error());
  // Both files are read back from the site folder, so the version describes what was published.
  // The compressed size is not needed here, and publishWebProgram's result serves only as an error
  // check.
  auto wasm = readAll((fs::path(dir) / "vorn-docs.wasm").string());
  if (!wasm) return std::unexpected(wasm.error());
  auto glue = readAll((fs::path(dir) / "wasm_exec.js").string());
  if (!glue) return std::unexpected(glue.error());
  const std::vector<std::string> hashed{std::move(*wasm), std::move(*glue)};
  return versionOf(hashed);
}

errs::Status Env::pixelry(const std::string&) const {
  // The pixel-art editor's web program is not part of this engine tree: nothing is built
  // and the site carries no editor.
  if (Stdout != nullptr) *Stdout << "docs: the site leaves out the pixel-art editor, which this engine tree does not include\n";
  return {};
}

// Publishes the editor's pages into target with versioned references. Target must already hold
// both WASM modules, which are read for the hash but not rewritten. All checks come before the
// first write, so a page that does not fit leaves target untouched.
errs::Status packagePixelryWeb(const std::string& src, const std::string& target, std::string_view wasmExec) {
  static constexpr const char* pages[] = {"index.html", "pixelry.css", "pixelry.js", "recovery.js", "gpu-preview.js",
                                          "vorn.png"};
  std::vector<std::string> hashed;
  for (const char* m : {"pixelry.wasm", "preview.wasm"}) {
    auto b = readAll((fs::path(target) / m).string());
    if (!b) return std::unexpected(b.error());
    hashed.push_back(std::move(*b));
  }
  hashed.emplace_back(wasmExec);
  for (const char* p : pages) {
    auto b = readAll((fs::path(src) / p).string());
    if (!b) return std::unexpected(b.error());
    hashed.push_back(std::move(*b));
  }
  const std::string version = versionOf(hashed);
  // The positions follow the order of the pushes above: 0 and 1 are the modules, 2 is the glue,
  // and the pages start at 3 in the order of the pages array. So 5 is pixelry.js and 7 is
  // gpu-preview.js; reordering the array breaks these numbers.
  std::string index = hashed[3], js = hashed[5], gpu = hashed[7];
  static constexpr std::pair<const char*, const char*> stamped[] = {
      {"href", "pixelry.css"},  {"href", "vorn.png"},    {"src", "vorn.png"},    {"src", "wasm_exec.js"},
      {"src", "recovery.js"},   {"src", "gpu-preview.js"}, {"src", "pixelry.js"}};
  for (const auto& [name, value] : stamped) {
    const std::string attr = std::string(name) + "=\"" + value + "\"";
    // Exactly one match is required. Zero would leave a file without its version in the address,
    // and more than one means the page has changed in a way this table does not describe.
    if (envCount(index, attr) != 1) return std::unexpected(errs::Plain("pixelry index needs exactly one " + attr));
    index = strs::ReplaceAll(index, attr, std::string(name) + "=\"" + value + "?v=" + version + "\"");
  }
  const std::string wasmFetch = "fetch(window.VornPixelryRelease?.wasmURL || 'pixelry.wasm')";
  if (envCount(js, wasmFetch) != 1) return std::unexpected(errs::Plain("pixelry needs exactly one WASM fetch"));
  // Only the fallback name gets the version; an address supplied through VornPixelryRelease is
  // used by the page as it stands.
  js = strs::ReplaceAll(js, wasmFetch, "fetch(window.VornPixelryRelease?.wasmURL || 'pixelry.wasm?v=" + version + "')");
  const std::string previewFetch = "fetch(window.VornPixelryRelease?.previewWasmURL || 'preview.wasm')";
  if (envCount(gpu, previewFetch) != 1)
    return std::unexpected(errs::Plain("pixelry needs exactly one GPU preview WASM fetch"));
  gpu = strs::ReplaceAll(gpu, previewFetch,
                "fetch(window.VornPixelryRelease?.previewWasmURL || 'preview.wasm?v=" + version + "')");
  // The views point into hashed and the three edited copies, all of which live until the function
  // returns. The copies are used for the stamped files, the unchanged bytes for the rest.
  const std::pair<const char*, std::string_view> out[] = {
      {"index.html", index},   {"pixelry.css", hashed[4]},   {"pixelry.js", js}, {"recovery.js", hashed[6]},
      {"gpu-preview.js", gpu}, {"vorn.png", hashed[8]},      {"wasm_exec.js", wasmExec}};
  for (const auto& [name, text] : out)
    if (auto ok = writeFile0644((fs::path(target) / name).string(), text); !ok) return ok;
  return {};
}

// Accepts the tool's JSON answer only if Status is PASS and both other fields are non-empty
// strings. The manifest argument is set only on success and keeps its old value on error.
errs::Result<std::string> pixelryReply(std::string_view reply, std::string& manifest) {
  const auto bad = [] { return std::unexpected(errs::Plain("invalid Pixelry guide integration response")); };
  // The last argument turns parse exceptions off: malformed text comes back as a discarded value
  // and takes the same error path as an answer that is not an object.
  const auto j = nlohmann::json::parse(reply, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return bad();
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto status = text("Status"), url = text("EditorURL"), sha = text("ManifestSHA256");
  if (!status || *status != "PASS" || !url || url->empty() || !sha || sha->empty()) return bad();
  manifest = *sha;
  return *url;
}

// Runs the release tool of the engine tree to add the guides to the site folder, and returns the
// editor address it reports. Build passes that address on to the generator.
errs::Result<std::string> Env::integratePixelryGuides(const std::string& artifact, const std::string& site) const {
  core::proc::Spec spec;
  spec.Program = (fs::path(Engine) / "tools" / "pixelry" / "release" / "pixelry-release").string();
  spec.Args = {"integrate-docs", "-dir", artifact, "-out", site};
  // The checksum is handed to the tool only if the variable is set and not empty; no comparison
  // takes place here.
  if (const char* sha = std::getenv("PIXELRY_MANIFEST_SHA256"); sha != nullptr && *sha != 0)
    spec.Args.insert(spec.Args.end(), {"-sha256", sha});
  spec.Dir = Engine;
  const core::proc::Output r = core::proc::Run(std::move(spec), {}, std::chrono::minutes(10), size_t(1) << 20);
  // Passed on before the failure check, so the tool's own messages are seen when the run fails
  // too.
  if (Stderr != nullptr) *Stderr << r.Err;
  if (r.Failure) return std::unexpected(errs::Plain("integrate pinned Pixelry guides: " + r.Failure.Text()));
  std::string manifest;
  auto url = pixelryReply(r.Out, manifest);
  if (!url) return url;
  if (Stdout != nullptr) *Stdout << "Pixelry guides: " << *url << " (manifest " << manifest << ")\n";
  return url;
}

}  // namespace vorn::app::docstool
