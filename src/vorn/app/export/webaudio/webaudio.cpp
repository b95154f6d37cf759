/*
 * Compiles the audio reactor to WebAssembly and copies the two scripts that go with it into an
 * export's output folder. Build resolves both folders, has emcc write to a temporary file in the
 * output folder, checks the result and only then publishes it as audio-mixer.wasm. An earlier
 * module therefore stays in place when a build fails. Scripts is independent of Build and hands
 * the script texts back to its caller. Errors are returned with the failed step in front of the
 * cause.
 */
#include "vorn/app/export/webaudio/webaudio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter::webaudio {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace {

// The audio worker program and the scripts, relative to the engine tree.
constexpr const char* audioSource = "src/cmd/vorn_audio_worker/mixer.c";
// Unlike the C source, which emcc finds through its working directory, the scripts are joined to
// the engine path before they are read.
constexpr const char* audioHostScript = "src/vorn/platform/web/audio_worker_host.js";
constexpr const char* audioWorkerScript = "src/vorn/platform/web/audio_worker.js";

// Reads errno, so it has to be called directly after the system call that failed.
errs::Error audioSys(const std::string& what) { return errs::Plain(what + ": " + std::strerror(errno)); }

// Makes the path independent of the working directory, which matters because emcc runs in the
// engine tree and would place a relative output there. The "." and ".." parts are removed by text
// alone, so the path need not exist.
errs::Result<std::string> audioAbs(const std::string& p, const char* what) {
  std::error_code ec;
  auto abs = fs::absolute(p, ec);
  if (ec) return std::unexpected(errs::Plain(std::string(what) + ": " + ec.message()));
  return abs.lexically_normal().string();
}

// Removes the temporary module on every way out.
struct audioTemp {
  std::string path;
  ~audioTemp() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Whether the module at path is a WebAssembly module of an acceptable size.
bool audioValid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  unsigned char magic[4] = {};
  // A module of exactly MaxModule bytes is still accepted.
  const bool sized = ::fstat(fd, &st) == 0 && st.st_size <= MaxModule;
  const bool read = ::read(fd, magic, 4) == 4;
  // The three results are taken separately so that the descriptor is closed even when the size or
  // the read was bad; chaining the calls with && would skip the close.
  const bool closed = ::close(fd) == 0;
  return sized && read && closed && magic[0] == 0x00 && magic[1] == 0x61 && magic[2] == 0x73 && magic[3] == 0x6D;
}

}  // namespace

// The source is named relative to the engine tree, so the command must run with that tree as its
// working directory.
std::vector<std::string> buildArgs(const std::string& engine, const std::string& path, bool release) {
  // A reactor (no main routine; its functions are exported to the worklet), standalone
  // (WASI preview 1 imports, no JavaScript glue, so nothing from C reaches out of it).
  std::vector<std::string> args{"-O2", "--no-entry", "-sSTANDALONE_WASM=1", "-sERROR_ON_UNDEFINED_SYMBOLS=1",
                                "-sFILESYSTEM=0"};
  if (release) {
    // Replaces the engine's folder by "." in recorded paths. With /src/vorn as the engine,
    // /src/vorn/a.c becomes ./a.c, so the module does not reveal or vary with the build machine's
    // folders.
    args.push_back("-ffile-prefix-map=" + engine + "=.");
    args.push_back("-g0");
    args.push_back("-Wl,--strip-all");
  }
  args.push_back("-o");
  args.push_back(path);
  args.push_back(audioSource);
  return args;
}

errs::Status Build(const std::string& engine, const std::string& out, bool release) {
  if (engine.empty() || out.empty()) return std::unexpected(errs::Plain("web audio needs an engine and output directory"));
  auto eng = audioAbs(engine, "resolve web audio engine");
  if (!eng) return std::unexpected(eng.error());
  auto dir = audioAbs(out, "resolve web audio output");
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(errs::Plain("create web audio output: " + ec.message()));
  ::chmod(dir->c_str(), 0755);

  std::string pattern = strs::Join({*dir, ".vorn-audio-XXXXXX.wasm"});
  // The 5 is the length of ".wasm", which mkstemps leaves alone while it fills in the X characters
  // inside pattern itself. The suffix must stay, since emcc chooses its output format by the
  // extension.
  const int fd = ::mkstemps(pattern.data(), 5);
  if (fd < 0) return std::unexpected(audioSys("create temporary web audio reactor"));
  // Set up only after the file exists, so from here on each return removes it.
  audioTemp tmp{pattern};
  // Only the reserved name is needed; emcc opens the file itself.
  if (::close(fd) != 0) return std::unexpected(audioSys("close temporary web audio reactor"));

  const auto args = buildArgs(*eng, tmp.path, release);
  const bootstrap::ToolRun r = bootstrap::runTool("emcc", args, *eng);
  // Err and a non-zero Status are separate failures. Without an Err, the status becomes the cause,
  // and the tool's trimmed output follows it in the message.
  if (r.Err || r.Status != 0) {
    const errs::Error cause = r.Err ? r.Err : errs::Plain("exit status " + std::to_string(r.Status));
    return std::unexpected(errs::Plain(
        "build web audio reactor: " + cause.Text() + ": " + std::string(strs::TrimSpace(r.Output)), cause));
  }
  if (::access(tmp.path.c_str(), R_OK) != 0) return std::unexpected(audioSys("open built web audio reactor"));
  if (!audioValid(tmp.path)) return std::unexpected(errs::Plain("built web audio reactor is invalid or too large"));
  // The compiler's output is published through the one replacing writer (the temporary
  // file it wrote goes with the guard).
  auto built = project::ReadFile(tmp.path);
  if (!built) return std::unexpected(errs::Plain("open built web audio reactor", built.error()));
  // mkstemps creates its file readable by the owner alone. Writing the bytes anew with 0644 gives
  // the published module a mode a web server can read.
  if (auto ok = project::WriteAtomicMode(strs::Join({*dir, "audio-mixer.wasm"}), *built, 0644); !ok)
    return std::unexpected(errs::Plain("publish web audio reactor", ok.error()));
  return {};
}

// Both scripts are read and checked before either is written, so a missing or empty source leaves
// the output folder unchanged. If the second write fails, the host script is already there.
errs::Result<std::pair<std::string, std::string>> Scripts(const std::string& engine, const std::string& out) {
  auto host = project::ReadFile(strs::Join({engine, audioHostScript}));
  if (!host) return std::unexpected(errs::Plain("read web audio host: " + host.error().Text(), host.error()));
  auto worker = project::ReadFile(strs::Join({engine, audioWorkerScript}));
  if (!worker) return std::unexpected(errs::Plain("read web audio worker: " + worker.error().Text(), worker.error()));
  if (host->empty() || worker->empty()) return std::unexpected(errs::Plain("web audio scripts must not be empty"));
  if (auto ok = project::WriteFile(strs::Join({out, "audio-worker-host.js"}), *host, 0644); !ok)
    return std::unexpected(errs::Plain("write web audio host: " + ok.error().Text(), ok.error()));
  if (auto ok = project::WriteFile(strs::Join({out, "audio-worker.js"}), *worker, 0644); !ok)
    return std::unexpected(errs::Plain("write web audio worker: " + ok.error().Text(), ok.error()));
  return std::pair{std::move(*host), std::move(*worker)};
}

}  // namespace vorn::app::exporter::webaudio
