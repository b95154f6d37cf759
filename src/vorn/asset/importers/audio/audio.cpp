#include "vorn/asset/importers/audio/audio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/audio/internal.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/format/vntext/model.hpp"

extern char** environ;

namespace vorn::asset::importers::audio {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
namespace codec = vorn::audio::codec;

namespace audioimp_detail {

errs::Error failed(const std::string& path, std::string text, errs::Error cause) {
  if (cause) return errs::Wrap("asset.import_failed", "AUD001: " + text, std::move(cause), errs::F("path", path));
  return errs::New("asset.import_failed", "AUD001: " + text, errs::F("path", path));
}

// A loop setting: an integer as it is, a float truncated, anything else -1.
int64_t loopSetting(const ImportSettings& s, std::string_view key) {
  const vntext::Value* v = s.Get(key);
  if (!v) return -1;
  if (v->Kind() == vntext::KindInt) return v->Int();
  if (v->Kind() == vntext::KindFloat) return v->AsInt();
  return -1;
}

float gainSetting(const ImportSettings& s) {
  const vntext::Value* v = s.Get("gain");
  if (v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat)) return float(v->AsFloat());
  return 1;
}

std::string busSetting(const ImportSettings& s) {
  const vntext::Value* v = s.Get("bus");
  if (v && v->Kind() == vntext::KindString) return std::string(v->Str());
  if (v && v->Kind() == vntext::KindIdent) return std::string(v->Ident());
  return "sfx";
}

bool isMP3(std::string_view path) {
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(last.substr(dot));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".mp3";
}

// The program's path: as given when it names a folder, else found on PATH.
errs::Result<std::string> lookPath(const std::string& name) {
  auto executable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return name;
    return std::unexpected(errs::Plain("exec: " + name + ": not an executable file"));
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  while (true) {
    const size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (executable(dir + "/" + name)) return dir + "/" + name;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::unexpected(errs::Plain("exec: \"" + name + "\": executable file not found in $PATH"));
}

std::string trimmed(const std::vector<uint8_t>& b) {
  std::string s(b.begin(), b.end());
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace audioimp_detail

namespace aid = audioimp_detail;

errs::Result<std::string> LookPath(const std::string& name) { return aid::lookPath(name); }

ImportSettings Importer::Defaults() const {
  ImportSettings s;
  s.Set("stream", vntext::Ident("auto"));
  s.Set("loopStart", vntext::Int(-1));
  s.Set("loopEnd", vntext::Int(-1));
  s.Set("gain", vntext::Float64(1.0));
  s.Set("bus", vntext::Ident("sfx"));
  return s;
}

bool streamed(const ImportSettings& s, int64_t size, int64_t frames, int64_t rate) {
  const vntext::Value* v = s.Get("stream");
  if (v && v->Kind() == vntext::KindBool) return v->Bool();
  std::string_view word = "auto";
  if (v && v->Kind() == vntext::KindString) word = v->Str();
  if (v && v->Kind() == vntext::KindIdent) word = v->Ident();
  if (word == "on" || word == "true") return true;
  if (word == "off" || word == "false") return false;
  return size > 2097152 || double(frames) > 10.0 * double(rate);
}

errs::Result<int64_t> count(codec::Decoder& d, int64_t channels) {
  std::vector<float> buf(size_t(std::max<int64_t>(channels, 1) * 4096));
  int64_t total = 0;
  while (true) {
    vfs::Counted r = d.Read(buf);
    total += r.N;
    if ((r.Err && codec::IsEnd(r.Err)) || (r.N == 0 && !r.Err)) {
      if (auto ok = d.SeekFrame(0); !ok) return std::unexpected(ok.error());
      return total;
    }
    if (r.Err) return std::unexpected(r.Err);
  }
}

RunOutput runProgram(const std::string& program, const std::vector<std::string>& args, std::span<const uint8_t> input,
                     std::chrono::milliseconds limit, int64_t max) {
  RunOutput out;
  int in[2] = {-1, -1}, so[2] = {-1, -1}, se[2] = {-1, -1};
  auto closeFd = [](int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(so, O_CLOEXEC) != 0 || ::pipe2(se, O_CLOEXEC) != 0) {
    out.Failure = errs::Plain(std::string("pipe: ") + std::strerror(errno));
    for (int* fd : {&in[0], &in[1], &so[0], &so[1], &se[0], &se[1]}) closeFd(*fd);
    return out;
  }
  // A reader that went away must not end this process with SIGPIPE: block it on this
  // thread while writing and take a pending one back before unblocking.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, so[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, se[1], STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeFd(in[0]);
  closeFd(so[1]);
  closeFd(se[1]);
  if (rc != 0) {
    out.Failure = errs::Plain("fork/exec " + program + ": " + std::strerror(rc));
    for (int* fd : {&in[1], &so[0], &se[0]}) closeFd(*fd);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return out;
  }
  for (int fd : {in[1], so[0], se[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (input.empty()) closeFd(in[1]);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t written = 0;
  std::string stopped;
  uint8_t chunk[65536];
  while (so[0] >= 0 || se[0] >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stopped = "the program ran longer than " + std::to_string(limit.count()) + " ms and was stopped";
      break;
    }
    pollfd fds[3];
    int n = 0;
    for (int fd : {so[0], se[0]})
      if (fd >= 0) fds[n++] = pollfd{.fd = fd, .events = POLLIN, .revents = 0};
    if (in[1] >= 0) fds[n++] = pollfd{.fd = in[1], .events = POLLOUT, .revents = 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (::poll(fds, nfds_t(n), int(std::min<int64_t>(left + 1, 1000))) < 0) {
      if (errno == EINTR) continue;
      stopped = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(in[1]);
        continue;
      }
      const bool isOut = fds[i].fd == so[0];
      const ssize_t r = ::read(fds[i].fd, chunk, sizeof chunk);
      if (r > 0) {
        auto& dst = isOut ? out.Out : out.Err;
        dst.insert(dst.end(), chunk, chunk + r);
        if (int64_t(dst.size()) > max) stopped = "the program wrote more than " + std::to_string(max) + " bytes";
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeFd(isOut ? so[0] : se[0]);
      }
    }
    if (!stopped.empty()) break;
  }
  if (!stopped.empty()) ::kill(pid, SIGKILL);
  for (int* fd : {&in[1], &so[0], &se[0]}) closeFd(*fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  timespec zero{};
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!stopped.empty())
    out.Failure = errs::Plain(stopped);
  else if (WIFSIGNALED(status))
    out.Failure = errs::Plain(std::string("signal: ") + strsignal(WTERMSIG(status)));
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    out.Failure = errs::Plain("exit status " + std::to_string(WEXITSTATUS(status)));
  return out;
}

errs::Result<std::vector<uint8_t>> Importer::convert(std::span<const uint8_t> mp3) const {
  auto prog = aid::lookPath(FFmpeg.empty() ? std::string("ffmpeg") : FFmpeg);
  if (!prog) return std::unexpected(prog.error());
  static const std::vector<std::string> kArgs = {"-hide_banner", "-loglevel", "error", "-i",  "pipe:0", "-vn",  "-c:a",
                                                 "libvorbis",    "-q:a",      "5",     "-f", "ogg",    "pipe:1"};
  RunOutput r = runProgram(*prog, kArgs, mp3, Limit, MaxOutput);
  if (r.Failure) return std::unexpected(errs::Plain(aid::trimmed(r.Err) + ": " + r.Failure.Text()));
  return std::move(r.Out);
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  static const ImportSettings kEmpty;
  const ImportSettings& s = ctx.Meta ? ctx.Meta->Settings : kEmpty;
  if (s.Has("audioEdit"))
    return std::unexpected(aid::failed(ctx.Path, "audio edit needs a supported versioned metadata envelope"));

  auto bytes = std::make_shared<std::vector<uint8_t>>(ctx.Source);
  if (aid::isMP3(ctx.Path)) {
    if (DisableExternal)
      return std::unexpected(aid::failed(ctx.Path, "mp3 conversion is disabled for this project; use WAV or Ogg instead"));
    auto ogg = convert(ctx.Source);
    if (!ogg)
      return std::unexpected(aid::failed(ctx.Path,
                                         "mp3 is converted with ffmpeg, which is not available; install it or convert "
                                         "the file: ffmpeg -i in.mp3 -c:a libvorbis out.ogg",
                                         ogg.error()));
    *bytes = std::move(*ogg);
  }

  auto opened = codec::Open(std::make_shared<codec::BytesFile>(std::shared_ptr<const std::vector<uint8_t>>(bytes)), ctx.Path);
  if (!opened)
    return std::unexpected(aid::failed(
        ctx.Path, "cannot read the sound; wav (PCM or float) and ogg vorbis, mono or stereo, are supported", opened.error()));
  std::unique_ptr<codec::Decoder> dec = std::move(*opened);
  struct closer {
    codec::Decoder* d;
    ~closer() { (void)d->Close(); }
  } closeOnExit{dec.get()};

  const codec::Info info = dec->Info();
  // The rates the engine's audio works at (its outputs and audio documents): a header
  // claiming 1 Hz would have the mixer make 48,000 frames of every one, and one beyond
  // the range is more than any output resamples.
  if (info.SampleRate < kMinSampleRate || info.SampleRate > kMaxSampleRate)
    return std::unexpected(aid::failed(ctx.Path, "unsupported sample rate of " + std::to_string(info.SampleRate) +
                                                     " Hz; sounds from " + std::to_string(kMinSampleRate) + " to " +
                                                     std::to_string(kMaxSampleRate) + " Hz are supported"));
  int64_t frames = info.Frames;
  if (frames < 0) {
    auto n = count(*dec, info.Channels);
    if (!n) return std::unexpected(aid::failed(ctx.Path, "cannot decode the sound", n.error()));
    frames = *n;
  }
  int64_t fileStart = 0, fileEnd = 0;
  if (auto* lp = dynamic_cast<codec::Looper*>(dec.get())) {
    auto [st, en, found] = lp->Loop();
    if (found) fileStart = st, fileEnd = en;
  }
  const int64_t ls = aid::loopSetting(s, "loopStart"), le = aid::loopSetting(s, "loopEnd");
  // A gain the mixer could not use (too large for a float, NaN) is refused here rather
  // than silencing or blowing up the sound at play.
  const float gain = aid::gainSetting(s);
  if (!std::isfinite(gain))
    return std::unexpected(aid::failed(ctx.Path, "invalid audio settings: the gain is not a finite number"));

  AudioArtifact a;
  a.Format = bytes->size() >= 4 && std::memcmp(bytes->data(), "OggS", 4) == 0 ? AudioVorbis : AudioWAV;
  a.Rate = info.SampleRate;
  a.Channels = info.Channels;
  a.Frames = frames;
  a.LoopStart = ls >= 0 ? ls : fileStart;
  a.LoopEnd = le >= 0 ? le : fileEnd;
  a.Gain = gain;
  a.Bus = aid::busSetting(s);
  a.Stream = streamed(s, int64_t(bytes->size()), frames, info.SampleRate);
  a.Data = *bytes;

  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "audio";
  res->Artifacts.push_back(pipeline::Produced{.Kind = "audio", .Name = "", .Data = EncodeAudio(a)});
  return res;
}

}  // namespace vorn::asset::importers::audio
