#include "vorn/app/export/webdeps.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

namespace wdfs = std::filesystem;

// Raised whenever the recipes below change what they build, so older prefixes are not taken.
constexpr std::string_view webDepsRecipeVersion = "1";
// Release code for every library; no -pthread: a page without cross-origin isolation has
// no threads, and the player runs without them.
constexpr std::array<std::string_view, 3> webDepsCommonFlags = {"-O3", "-DNDEBUG", "-g0"};
// The file in a published prefix that holds what it was built from.
constexpr std::string_view webDepsStampName = ".vorn-web-deps";
// Lines of a failed build's log that its error carries.
constexpr size_t webDepsTailLines = 20;

// How one library is built: its own build system is not run (its configure checks would
// probe the host, and each would run Emscripten dozens of times); the library's sources
// are compiled as its Debian build compiles them, with the definitions its configure
// step would have found true for Emscripten's C library.
struct webDepsRecipe {
  std::string_view Package;    // the Debian source package, and its folder
  std::string_view Name;       // the library, as errors and the licence list name it
  std::string_view PkgConfig;  // the .pc file, named as Debian's development package names it
  std::string_view Archive;    // under lib/
  std::string_view Description;
  std::vector<std::string_view> Sources;  // relative to the source tree
  std::vector<std::string_view> Flags;    // beyond the common ones; "@tree" and "@include" expand
  std::vector<std::pair<std::string_view, std::string_view>> Headers;  // tree path, include/ path
  std::string_view Cflags;    // beyond -I${includedir}
  std::string_view Requires;  // a static-only prefix links its dependencies always
};

const std::vector<webDepsRecipe>& webDepsRecipes() {
  static const std::vector<webDepsRecipe> recipes{
      {.Package = "zlib",
       .Name = "zlib",
       .PkgConfig = "zlib",
       .Archive = "libz.a",
       .Description = "zlib compression library",
       .Sources = {"adler32.c", "compress.c", "crc32.c", "deflate.c", "gzclose.c", "gzlib.c", "gzread.c", "gzwrite.c",
                   "infback.c", "inffast.c", "inflate.c", "inftrees.c", "trees.c", "uncompr.c", "zutil.c"},
       // What zlib's configure finds on Emscripten; the installed zconf.h says the same.
       .Flags = {"-DHAVE_UNISTD_H", "-DHAVE_STDARG_H", "-I@tree"},
       .Headers = {{"zlib.h", "zlib.h"}, {"zconf.h", "zconf.h"}}},
      {.Package = "utf8proc",
       .Name = "utf8proc",
       .PkgConfig = "libutf8proc",
       .Archive = "libutf8proc.a",
       .Description = "UTF8 processing",
       .Sources = {"utf8proc.c"},
       .Flags = {"-DUTF8PROC_STATIC", "-I@tree"},
       .Headers = {{"utf8proc.h", "utf8proc.h"}},
       .Cflags = " -DUTF8PROC_STATIC"},
      {.Package = "re2",
       .Name = "re2",
       .PkgConfig = "re2",
       .Archive = "libre2.a",
       .Description = "RE2 is a fast, safe, thread-friendly regular expression engine.",
       // The library's objects of RE2's own makefile; its Unicode tables were made from
       // Debian's Unicode data when the source package was unpacked.
       .Sources = {"util/rune.cc",         "util/strutil.cc",      "re2/bitstate.cc",      "re2/compile.cc",
                   "re2/dfa.cc",           "re2/filtered_re2.cc",  "re2/mimics_pcre.cc",   "re2/nfa.cc",
                   "re2/onepass.cc",       "re2/parse.cc",         "re2/perl_groups.cc",   "re2/prefilter.cc",
                   "re2/prefilter_tree.cc", "re2/prog.cc",         "re2/re2.cc",           "re2/regexp.cc",
                   "re2/set.cc",           "re2/simplify.cc",      "re2/stringpiece.cc",   "re2/tostring.cc",
                   "re2/unicode_casefold.cc", "re2/unicode_groups.cc"},
       // RE2 reports errors by value and throws nothing of its own.
       .Flags = {"-std=c++11", "-fno-exceptions", "-I@tree"},
       .Headers = {{"re2/filtered_re2.h", "re2/filtered_re2.h"},
                   {"re2/re2.h", "re2/re2.h"},
                   {"re2/set.h", "re2/set.h"},
                   {"re2/stringpiece.h", "re2/stringpiece.h"}}},
      {.Package = "libspng",
       .Name = "spng",
       .PkgConfig = "spng",
       .Archive = "libspng.a",
       .Description = "PNG decoding and encoding library",
       .Sources = {"spng/spng.c"},
       // Against the zlib built here (its installed headers), as Debian builds it.
       .Flags = {"-DSPNG_STATIC", "-I@include"},
       .Headers = {{"spng/spng.h", "spng.h"}},
       .Cflags = " -DSPNG_STATIC",
       .Requires = "zlib"},
  };
  return recipes;
}

struct webDepsSource {
  const webDepsRecipe* Recipe = nullptr;
  std::string Tree;
  std::string Version;  // the Debian version, from the tree's changelog
};

// The version in the first line of a Debian changelog ("zlib (1:1.2.13.dfsg-1) unstable; …"),
// or empty when the line does not name package.
std::string webDepsChangelogVersion(std::string_view text, std::string_view package) {
  const std::string_view line = text.substr(0, text.find('\n'));
  const size_t open = line.find(" (");
  const size_t close = line.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  if (line.substr(0, open) != package) return {};
  return std::string(line.substr(open + 2, close - open - 2));
}

// The last lines of a log.
std::string webDepsTail(std::string_view log) {
  log = strs::TrimSpace(log);
  size_t start = log.size();
  for (size_t lines = 0; start > 0; --start) {
    if (log[start - 1] == '\n' && ++lines == webDepsTailLines) break;
  }
  return std::string(log.substr(start));
}

// A temporary build folder, removed with all it holds when the build ends.
struct webDepsScratch {
  std::string path;
  ~webDepsScratch() {
    if (path.empty()) return;
    std::error_code ec;
    wdfs::remove_all(path, ec);
  }
};

// The prefix's own zconf.h: zlib's configure step turns the two "may be set" tests on, so
// programs that include it see the types the library was compiled with.
std::string webDepsZconf(std::string text) {
  for (std::string_view name : {"HAVE_UNISTD_H", "HAVE_STDARG_H"}) {
    const std::string from = "#ifdef " + std::string(name) + "    /* may be set to #if 1 by ./configure */";
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "#if 1    /* " + std::string(name) + " */");
  }
  return text;
}

std::string webDepsPc(const webDepsRecipe& r, const std::string& version) {
  std::string archive(r.Archive);
  archive = archive.substr(3, archive.size() - 5);  // "libz.a" gives "z"
  std::string pc = "prefix=${pcfiledir}/../..\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\n";
  pc += "Name: " + std::string(r.PkgConfig) + "\n";
  pc += "Description: " + std::string(r.Description) + "\n";
  pc += "Version: " + webDepsUpstream(version) + "\n";
  if (!r.Requires.empty()) pc += "Requires: " + std::string(r.Requires) + "\n";
  pc += "Libs: -L${libdir} -l" + archive + "\n";
  pc += "Cflags: -I${includedir}" + std::string(r.Cflags) + "\n";
  return pc;
}

errs::Error webDepsIO(std::string what, const std::string& path, const errs::Error& cause) {
  return errs::Wrap("vfs.io", std::move(what), cause, errs::F("path", path));
}

// Copies the recipe's headers and licence text into the staged prefix and writes its .pc file.
errs::Status webDepsStage(const webDepsSource& s, const std::string& stage) {
  const webDepsRecipe& r = *s.Recipe;
  for (const auto& [from, to] : r.Headers) {
    const std::string src = strs::Join({s.Tree, std::string(from)});
    auto text = project::ReadFile(src);
    if (!text) return std::unexpected(webDepsIO("cannot read a header of " + std::string(r.Name), src, text.error()));
    const std::string dst = strs::Join({stage, "include", std::string(to)});
    if (auto ok = project::MakeDirs(wdfs::path(dst).parent_path().string()); !ok)
      return std::unexpected(webDepsIO("cannot create the web libraries' include folder", dst, ok.error()));
    if (auto ok = project::WriteFile(dst, to == "zconf.h" ? webDepsZconf(*text) : *text); !ok)
      return std::unexpected(webDepsIO("cannot write a header of " + std::string(r.Name), dst, ok.error()));
  }
  const std::string copyright = strs::Join({s.Tree, "debian", "copyright"});
  auto licence = project::ReadFile(copyright);
  if (!licence) return std::unexpected(webDepsIO("cannot read the licence of " + std::string(r.Name), copyright, licence.error()));
  const std::string licences = strs::Join({stage, "share", "licenses"});
  const std::string pkgconfig = strs::Join({stage, "lib", "pkgconfig"});
  for (const auto& dir : {licences, pkgconfig})
    if (auto ok = project::MakeDirs(dir); !ok) return std::unexpected(webDepsIO("cannot create a web libraries folder", dir, ok.error()));
  const std::string licenceFile = strs::Join({licences, std::string(r.Name) + ".txt"});
  if (auto ok = project::WriteFile(licenceFile, *licence); !ok)
    return std::unexpected(webDepsIO("cannot write the licence of " + std::string(r.Name), licenceFile, ok.error()));
  const std::string pc = strs::Join({pkgconfig, std::string(r.PkgConfig) + ".pc"});
  if (auto ok = project::WriteFile(pc, webDepsPc(r, s.Version)); !ok)
    return std::unexpected(webDepsIO("cannot write the pkg-config file of " + std::string(r.Name), pc, ok.error()));
  return {};
}

// One compiler or archiver run of the build.
struct webDepsStep {
  size_t lib = 0;  // index into the sources
  std::string program;
  std::vector<std::string> args;
};

// The object file of one source, inside the scratch folder.
std::string webDepsObject(const std::string& scratch, const webDepsRecipe& r, std::string_view source) {
  std::string name(source);
  std::replace(name.begin(), name.end(), '/', '_');
  return strs::Join({scratch, "obj", std::string(r.Package), name + ".o"});
}

// Runs steps, at most jobs at once, appending each one's command and output to its
// library's log. Stops starting steps after the first failure, which it returns (with
// the library's index) once the running ones have ended.
struct webDepsFailure {
  size_t lib = 0;
  std::string cause;
  std::string output;  // the failed step's command and output
};
std::optional<webDepsFailure> webDepsRun(const std::vector<webDepsStep>& steps, int jobs, const std::string& dir,
                                         std::vector<std::string>& logs) {
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::optional<webDepsFailure> failure;
  auto work = [&] {
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (failure) return;
      }
      const size_t i = next.fetch_add(1);
      if (i >= steps.size()) return;
      const webDepsStep& s = steps[i];
      const bootstrap::ToolRun r = bootstrap::runTool(s.program, s.args, dir);
      std::string entry = s.program;
      for (const auto& a : s.args) entry += " " + a;
      entry += "\n" + r.Output;
      if (!r.Output.empty() && r.Output.back() != '\n') entry += "\n";
      std::lock_guard lock(mu);
      logs[s.lib] += entry;
      if ((r.Err || r.Status != 0) && !failure)
        failure = webDepsFailure{s.lib, r.Err ? r.Err.Text() : "exit status " + std::to_string(r.Status), std::move(entry)};
    }
  };
  const size_t n = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1, std::max<size_t>(steps.size(), 1));
  std::vector<std::thread> workers;
  for (size_t i = 1; i < n; ++i) workers.emplace_back(work);
  work();
  for (auto& t : workers) t.join();
  return failure;
}

// Removes the build folders that killed builds left in cache. A running build writes into
// its folder within seconds of starting it, so one untouched for an hour is abandoned.
void webDepsSweep(const std::string& cache) {
  std::error_code ec;
  const auto cutoff = wdfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (auto dir = wdfs::directory_iterator(cache, ec); !ec && dir != wdfs::directory_iterator(); dir.increment(ec)) {
    std::error_code one;
    if (!dir->path().filename().string().starts_with(".build-") || dir->is_symlink(one)) continue;
    // Files are added to its folders as it goes, so the newest folder tells its last work.
    auto newest = wdfs::last_write_time(dir->path(), one);
    for (auto it = wdfs::recursive_directory_iterator(dir->path(), one); !one && it != wdfs::recursive_directory_iterator();
         it.increment(one))
      if (it->symlink_status(one).type() == wdfs::file_type::directory)
        newest = std::max(newest, wdfs::last_write_time(it->path(), one));
    if (!one && newest < cutoff) wdfs::remove_all(dir->path(), one);
  }
}

// The stamp of a published prefix equals want.
bool webDepsBuilt(const std::string& prefix, const std::string& want) {
  auto have = project::ReadFile(strs::Join({prefix, std::string(webDepsStampName)}));
  return have && *have == want;
}

}  // namespace

std::string webDepsUpstream(std::string_view v) {
  if (const size_t colon = v.find(':'); colon != std::string_view::npos) v.remove_prefix(colon + 1);
  if (const size_t dash = v.rfind('-'); dash != std::string_view::npos) v = v.substr(0, dash);
  for (std::string_view repack : {"+dfsg", ".dfsg", "+ds", "~dfsg"})
    if (const size_t at = v.find(repack); at != std::string_view::npos) v = v.substr(0, at);
  return std::string(v);
}

errs::Result<std::string> BuildWebDeps(const WebToolchain& tc, std::string_view engineRoot, const WebDepsOptions& opt) {
  if (engineRoot.empty()) return std::unexpected(errs::New("web.deps.engine", "the web libraries need the engine tree"));
  std::error_code ec;
  const std::string engine = wdfs::absolute(std::string(engineRoot), ec).lexically_normal().string();
  if (ec) return std::unexpected(errs::New("web.deps.engine", "cannot resolve the engine tree: " + ec.message()));

  // Every source package first, so one error names all that are missing.
  std::vector<webDepsSource> sources;
  std::vector<std::string> missing;
  for (const webDepsRecipe& r : webDepsRecipes()) {
    webDepsSource s{.Recipe = &r, .Tree = strs::Join({opt.Sources, std::string(r.Package)})};
    auto changelog = project::ReadFile(strs::Join({s.Tree, "debian", "changelog"}));
    if (changelog) s.Version = webDepsChangelogVersion(*changelog, r.Package);
    if (s.Version.empty()) {
      missing.emplace_back(r.Package);
      continue;
    }
    sources.push_back(std::move(s));
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return std::unexpected(errs::New("web.deps.missing",
                                     "the Debian source packages of the web runtime's libraries are missing from " +
                                         opt.Sources + ": " + names +
                                         " (scripts/install-deps.sh fetches and unpacks them)",
                                     errs::F("folder", opt.Sources), errs::F("packages", names)));
  }

  const bootstrap::ToolRun ver = bootstrap::runTool(tc.Emcc, std::vector<std::string>{"-dumpversion"}, "");
  const std::string emVersion(strs::TrimSpace(ver.Output));
  if (ver.Err || ver.Status != 0 || emVersion.empty())
    return std::unexpected(errs::New("web.deps.toolchain",
                                     "Emscripten's compiler " + tc.Emcc + " cannot be run: " +
                                         (ver.Err ? ver.Err.Text() : std::string(strs::TrimSpace(ver.Output))),
                                     errs::F("program", tc.Emcc)));

  std::string stamp = "vorn web libraries " + std::string(webDepsRecipeVersion) + "\nemscripten " + emVersion + "\nflags";
  for (auto f : webDepsCommonFlags) stamp += " " + std::string(f);
  stamp += "\n";
  for (const auto& s : sources) {
    stamp += std::string(s.Recipe->Package) + " " + s.Version;
    for (auto f : s.Recipe->Flags) stamp += " " + std::string(f);
    stamp += "\n";
  }
  const auto sum = core::digest::Of(stamp);
  const std::string key = strs::HexEncode(sum.data(), 8);
  const std::string cache = strs::Join({engine, ".cache", "web", "deps"});
  const std::string prefix = strs::Join({cache, key});
  if (webDepsBuilt(prefix, stamp)) return prefix;

  if (auto ok = project::MakeDirs(cache); !ok)
    return std::unexpected(webDepsIO("cannot create the web libraries' cache", cache, ok.error()));
  webDepsSweep(cache);
  std::string pattern = strs::Join({cache, ".build-XXXXXX"});
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(errs::New("vfs.io", "cannot create the web libraries' build folder: " + std::string(std::strerror(errno)),
                                     errs::F("path", cache)));
  webDepsScratch scratch{pattern};
  const std::string stage = strs::Join({scratch.path, "prefix"});
  const std::string include = strs::Join({stage, "include"});

  for (const auto& s : sources)
    if (auto ok = webDepsStage(s, stage); !ok) return std::unexpected(ok.error());

  std::vector<webDepsStep> compiles, archives;
  for (size_t i = 0; i < sources.size(); ++i) {
    const webDepsRecipe& r = *sources[i].Recipe;
    const std::string objDir = strs::Join({scratch.path, "obj", std::string(r.Package)});
    if (auto ok = project::MakeDirs(objDir); !ok)
      return std::unexpected(webDepsIO("cannot create the web libraries' build folder", objDir, ok.error()));
    webDepsStep ar{.lib = i, .program = tc.Emar, .args = {"rcs", strs::Join({stage, "lib", std::string(r.Archive)})}};
    for (std::string_view src : r.Sources) {
      webDepsStep c{.lib = i, .program = tc.Emcc};
      for (auto f : webDepsCommonFlags) c.args.emplace_back(f);
      for (std::string_view f : r.Flags) {
        std::string flag(f);
        if (const size_t at = flag.find("@tree"); at != std::string::npos) flag.replace(at, 5, sources[i].Tree);
        if (const size_t at = flag.find("@include"); at != std::string::npos) flag.replace(at, 8, include);
        c.args.push_back(std::move(flag));
      }
      // Paths inside the objects are relative to the source tree, whichever folder holds it.
      c.args.push_back("-ffile-prefix-map=" + sources[i].Tree + "=" + std::string(r.Package));
      const std::string obj = webDepsObject(scratch.path, r, src);
      c.args.insert(c.args.end(), {"-c", strs::Join({sources[i].Tree, std::string(src)}), "-o", obj});
      ar.args.push_back(obj);
      compiles.push_back(std::move(c));
    }
    archives.push_back(std::move(ar));
  }

  std::vector<std::string> logs(sources.size());
  auto failure = webDepsRun(compiles, opt.Jobs, scratch.path, logs);
  if (!failure) failure = webDepsRun(archives, opt.Jobs, scratch.path, logs);
  const std::string logDir = strs::Join({cache, "logs"});
  if (failure) {
    const webDepsRecipe& r = *sources[failure->lib].Recipe;
    const std::string logFile = strs::Join({logDir, std::string(r.Name) + ".log"});
    std::string where = "its build log is lost";
    if (project::MakeDirs(logDir) && project::WriteFile(logFile, logs[failure->lib])) where = "its whole build log is " + logFile;
    return std::unexpected(errs::New("web.deps.build",
                                     "building the web library " + std::string(r.Name) + " (Debian source " +
                                         std::string(r.Package) + " " + sources[failure->lib].Version + ") failed: " +
                                         failure->cause + "; " + where + ", ending:\n" + webDepsTail(failure->output),
                                     errs::F("library", std::string(r.Name)), errs::F("log", logFile)));
  }
  for (const auto& s : sources) wdfs::remove(strs::Join({logDir, std::string(s.Recipe->Name) + ".log"}), ec);

  // The stamp last, then one rename: a prefix without its stamp was never finished.
  const std::string stampFile = strs::Join({stage, std::string(webDepsStampName)});
  if (auto ok = project::WriteFile(stampFile, stamp); !ok)
    return std::unexpected(webDepsIO("cannot write the web libraries' stamp", stampFile, ok.error()));
  for (int attempt = 0;; ++attempt) {
    if (::rename(stage.c_str(), prefix.c_str()) == 0) return prefix;
    const int err = errno;
    // Another export published the same build meanwhile.
    if (webDepsBuilt(prefix, stamp)) return prefix;
    if ((err != EEXIST && err != ENOTEMPTY) || attempt > 0)
      return std::unexpected(errs::New("vfs.io", "cannot publish the web libraries: " + std::string(std::strerror(err)),
                                       errs::F("path", prefix)));
    // An unfinished or damaged prefix under the same key: replaced, its links not followed.
    wdfs::remove_all(prefix, ec);
  }
}

std::vector<runtime::bundle::Lib> WebDepsLibs(const std::string& prefix, const std::string& out) {
  std::vector<runtime::bundle::Lib> libs;
  const std::string dir = strs::Join({out, "licenses"});
  for (const webDepsRecipe& r : webDepsRecipes()) {
    runtime::bundle::Lib lib{.Name = std::string(r.Name), .Link = "static"};
    const std::string file = std::string(r.Name) + ".txt";
    auto text = project::ReadFile(strs::Join({prefix, "share", "licenses", file}));
    if (text && project::MakeDirs(dir) && project::WriteFile(strs::Join({dir, file}), *text)) lib.License = "licenses/" + file;
    libs.push_back(std::move(lib));
  }
  return libs;
}

}  // namespace vorn::app::exporter
