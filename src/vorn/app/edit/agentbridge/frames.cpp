// What playtests rely on: the editor's unsaved inputs and the isolated copy of the project
// they are laid over (so a playtest runs what the user sees without writing into the
// project), the screenshots kept back from that copy, and the capture receipts through
// which two screenshots taken under the same settings are shown side by side.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "vorn/app/agent/run.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/visual.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace confined = vorn::project::confined;
namespace fs = std::filesystem;

namespace {

// The project folders that make up a play copy. materializePlay walks these on disk and also
// refuses unsaved inputs outside them, apart from project.vorn.
constexpr const char* kPlaySources[] = {"assets", "scenes", "scripts", "prefabs"};
constexpr size_t kKeptReceipts = 8;
// Size limit in bytes for one remembered PNG, 5 MiB. With eight receipts at most, the kept images
// stay within 40 MiB.
constexpr size_t kReceiptPNG = 5242880;

std::string framesDir(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

std::string framesBase(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// Reads errno, so it must be called straight after the failed system call, before anything else
// can overwrite it.
errs::Error framesErrno(std::string_view op, std::string_view path) {
  return errs::Plain(std::string(op) + " " + std::string(path) + ": " + std::error_code(errno, std::generic_category()).message());
}

// Writes one file of an isolated copy: a new file (never over one), its folders private.
class playWriter {
 public:
  playWriter(int target, const playLimits& limits) : target_(target), limits_(limits) {}

  // A file counted and created; its bytes come from fill, which is told how many bytes
  // it may still write before the budget is passed.
  errs::Status write(std::string_view rel, const std::function<errs::Status(int fd, int64_t room)>& fill) {
    // Order matters here: the path is checked before it reaches the file system, the folder is
    // made before the file, and the file is counted before it is created. With a limit of 3 files
    // the fourth call fails and leaves no file. A top-level path such as project.vorn has no
    // folder to make.
    if (!slashRelative(rel)) return std::unexpected(errs::Plain("invalid play input path"));
    // Each folder is made once; the copy is new, so nothing else makes or moves them.
    if (const std::string dir = framesDir(rel); !dir.empty() && made_.insert(dir).second)
      if (auto made = confined::MakeDirs(target_, dir, 0700); !made) return std::unexpected(made.error());
    if (++files_ > limits_.Files) return std::unexpected(errs::Plain("too many play inputs"));
    // O_EXCL makes a second write to the same path fail instead of replacing the first, so the
    // caller must skip a disk file that an unsaved input will supply.
    auto fd = confined::Open(target_, rel, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd) return std::unexpected(fd.error());
    // The room passed on is never negative as long as the caller stops at the first failed
    // count(). The filler doesn't update the total; the caller must call count() after each write.
    if (auto ok = fill(fd->Get(), limits_.Bytes - bytes_); !ok) return ok;
    // Closed by hand because close can report a write error that a destructor would swallow.
    // Release gives up ownership first, so the descriptor isn't closed twice.
    if (::close(fd->Release()) != 0) return std::unexpected(framesErrno("close", rel));
    return {};
  }
  // Adds written bytes to the running total.
  errs::Status count(int64_t n) {
    bytes_ += n;
    if (bytes_ > limits_.Bytes)
      return std::unexpected(errs::Plain("isolated play inputs exceed 512 MiB"));
    return {};
  }

 private:
  int target_;
  playLimits limits_;
  int64_t files_ = 0, bytes_ = 0;
  std::set<std::string> made_;
};

// write may accept only part of the bytes, so the rest is offered again until none is left. An
// interrupted call is simply repeated.
errs::Status framesWriteAll(int fd, std::string_view bytes, std::string_view rel) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(framesErrno("write", rel));
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

// Copies the open file in to out, reading at most room + 1 bytes; the count of what was
// written.
errs::Result<int64_t> framesCopy(int in, int out, int64_t room, std::string_view rel) {
  // Reading one byte past the room is how an oversized file is noticed without copying all of it.
  // With room 10 and a 25-byte file, the first read asks for 11 bytes, total becomes 11 and the
  // loop ends; the caller's count() then rejects it. A file of exactly 10 bytes reads 10, then
  // meets the end and passes.
  char buf[65536];
  int64_t total = 0;
  while (total <= room) {
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof buf), room + 1 - total));
    const ssize_t n = ::read(in, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(framesErrno("read", rel));
    if (n == 0) break;
    if (auto ok = framesWriteAll(out, std::string_view(buf, size_t(n)), rel); !ok) return std::unexpected(ok.error());
    total += n;
  }
  return total;
}

}  // namespace

std::string captureSetup::JSON() const {
  Json j = Json::object();
  j["Scene"] = Scene;
  j["Camera"] = Camera;
  j["View"] = View;
  j["Input"] = Input;
  j["Seed"] = Seed;
  j["Tick"] = Tick;
  j["Width"] = Width;
  j["Height"] = Height;
  j["Scale"] = Scale;
  // Angle brackets and ampersands are written escaped; outside texts the form has none.
  std::string out;
  for (char c : j.dump()) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

// Hashes the settings followed by the image, so the same picture under different settings gets a
// different ID, while an identical repeat gets the same one.
std::string captureIdentity(const captureSetup& s, std::string_view png) {
  core::digest::Sha256 sha;
  sha.Write(s.JSON());
  sha.Write(png);
  return hexDigits(sha.Sum());
}

// Collects unsaved editor contents by project path, or nothing when no isolated copy is needed.
// Dirty scripts, asset texts or prefabs call for a copy; dirty scenes alone don't.
std::optional<std::map<std::string, std::string>> Bridge::playOverlay() {
  std::map<std::string, std::string> in;
  auto* docs = ctx_->Docs;
  if (docs == nullptr) return std::nullopt;
  for (const auto& s : docs->Scripts())
    if (s->Code && s->Code->Dirty()) in.emplace(s->Path, s->Code->Bytes());
  for (const auto& a : docs->AssetDocuments())
    for (auto* text : {a->Source, a->Metadata})
      if (text != nullptr && text->Code && text->Code->Dirty()) in.emplace(text->Path, text->Code->Bytes());
  auto unsavedScenes = [&](bool prefabsOnly) {
    for (const auto& d : docs->Docs())
      if (d->Dirty() && (!prefabsOnly || d->Path.ends_with(".vnprefab"))) in[d->Path] = docs->Snapshot(*d);
  };
  // Prefabs are tried only when no text was dirty, to decide whether a copy is needed at all. Once
  // it is, every dirty scene and prefab is added below, and assigning by key makes the repeated
  // prefabs harmless.
  if (in.empty()) unsavedScenes(true);
  // Unsaved scenes alone run from a temporary copy of the scene instead.
  if (in.empty()) return std::nullopt;
  unsavedScenes(false);
  // The project file always comes from memory, since materializePlay doesn't copy it from disk: it
  // lies outside the source folders.
  in["project.vorn"] = ctx_->Project->Encode();
  return in;
}

// Fills the copy in two passes: files on disk that have no unsaved version, then the unsaved
// inputs. Both go through one playWriter, so they share the file and byte budgets. An error
// returns at once and leaves what was already written, so the target is usable only on success.
errs::Status materializePlay(std::string_view root, std::string_view target,
                             const std::map<std::string, std::string>& inputs, const playLimits& limits) {
  auto from = confined::OpenRoot(root);
  if (!from) return std::unexpected(from.error());
  auto to = confined::OpenRoot(target);
  if (!to) return std::unexpected(to.error());
  playWriter w(to->Get(), limits);
  for (const char* source : kPlaySources) {
    const fs::path top = fs::path(root) / source;
    std::error_code ec;
    const auto topStatus = fs::symlink_status(top, ec);
    // A project need not have all four folders; a missing one is skipped.
    if (ec && ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return std::unexpected(errs::Plain("walk " + top.string() + ": " + ec.message()));
    // The status is taken without following links, so a source folder that is itself a link is
    // refused too.
    if (!fs::is_directory(topStatus))
      return std::unexpected(errs::Plain(std::string("unsupported linked or special play input: ") + source));
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec), end;
    if (ec) return std::unexpected(errs::Plain("walk " + top.string() + ": " + ec.message()));
    for (; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(errs::Plain("walk " + top.string() + ": " + ec.message()));
      const std::string rel = std::string(source) + "/" + it->path().lexically_relative(top).generic_string();
      const auto st = it->symlink_status(ec);
      if (ec) return std::unexpected(errs::Plain("walk " + rel + ": " + ec.message()));
      // Folders are not copied as such; the writer makes those that hold a file, so empty ones
      // don't appear in the copy.
      if (fs::is_directory(st)) continue;
      // Needed because the second pass creates this path itself and would fail on an existing
      // file. It comes before the file type test, so a linked file with an unsaved version is
      // replaced by that version and not refused.
      if (inputs.count(rel) != 0) continue;
      if (!fs::is_regular_file(st)) return std::unexpected(errs::Plain("unsupported linked or special play input: " + rel));
      // Read beneath the project without following a link anywhere on the way.
      auto in = confined::Open(from->Get(), rel, O_RDONLY);
      if (!in) return std::unexpected(in.error());
      int64_t wrote = 0;
      if (auto ok = w.write(rel,
                            [&](int fd, int64_t room) -> errs::Status {
                              auto n = framesCopy(in->Get(), fd, room, rel);
                              if (!n) return std::unexpected(n.error());
                              wrote = *n;
                              return {};
                            });
          !ok)
        return ok;
      if (auto ok = w.count(wrote); !ok) return ok;
    }
  }
  for (const auto& [rel, bytes] : inputs) {
    if (rel != "project.vorn") {
      bool inside = false;
      // The added slash keeps a sibling such as "scripts2/a" from passing as part of "scripts".
      for (const char* source : kPlaySources) inside |= rel.starts_with(std::string(source) + "/");
      if (!inside) return std::unexpected(errs::Plain("unsaved input is outside the project's source folders: " + rel));
    }
    if (auto ok = w.write(rel,
                          [&](int fd, int64_t room) -> errs::Status {
                            // Writes at most one byte more than the room, yet count() below adds
                            // the full size. With room 10 and 25 bytes, 11 are written and the
                            // total then exceeds the limit, so the call fails.
                            if (int64_t(bytes.size()) > room)
                              return framesWriteAll(fd, std::string_view(bytes).substr(0, size_t(room) + 1), rel);
                            return framesWriteAll(fd, bytes, rel);
                          });
        !ok)
      return ok;
    if (auto ok = w.count(int64_t(bytes.size())); !ok) return ok;
  }
  return {};
}

// Copies screenshots out of the isolated copy into the project's own run cache and rewrites each
// shot's path to match. If one fails, the earlier shots already point to their kept files.
errs::Status keepShots(std::string_view root, std::string_view isolated, std::vector<agent::Shot>& shots) {
  auto from = confined::OpenRoot(isolated);
  if (!from) return std::unexpected(from.error());
  auto to = confined::OpenRoot(root);
  if (!to) return std::unexpected(to.error());
  constexpr std::string_view runs = ".vorn/cache/runs/";
  // The copy's folder name goes in front of the file name, so shots from different copies don't
  // clash. From "/tmp/play-7", ".vorn/cache/runs/a.png" is kept as
  // ".vorn/cache/runs/play-7-a.png".
  const std::string prefix = framesBase(fs::path(isolated).lexically_normal().generic_string());
  for (auto& shot : shots) {
    if (shot.Path.empty()) continue;
    if (!slashRelative(shot.Path) || !shot.Path.starts_with(runs)) return std::unexpected(errs::Plain("invalid shot path"));
    auto in = confined::Open(from->Get(), shot.Path, O_RDONLY);
    if (!in) return std::unexpected(in.error());
    if (auto made = confined::MakeDirs(to->Get(), runs.substr(0, runs.size() - 1), 0700); !made)
      return std::unexpected(made.error());
    const std::string kept = std::string(runs) + prefix + "-" + framesBase(shot.Path);
    auto out = confined::Open(to->Get(), kept, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!out) return std::unexpected(out.error());
    // One below the maximum, because framesCopy computes room + 1 and that must not overflow.
    if (auto n = framesCopy(in->Get(), out->Get(), INT64_MAX - 1, kept); !n) return std::unexpected(n.error());
    if (::close(out->Release()) != 0) return std::unexpected(framesErrno("close", kept));
    // Changed last, so the path names the kept file only once it is completely written and closed.
    shot.Path = kept;
  }
  return {};
}

// Stores a receipt for each shot and writes its ID into the report. The generation ties it to one
// conversation, and compareFrames ignores receipts from others.
void Bridge::rememberShots(agent::RunReport& r, uint64_t generation, std::string_view scene, const agent::RunRequest& req) {
  for (auto& shot : r.Shots) {
    // A skipped shot gets no ID here, so it can't be compared later.
    if (shot.PNG.empty() || shot.PNG.size() > kReceiptPNG) continue;
    captureSetup s{.Scene = std::string(scene),
                   .Camera = req.Camera,
                   .View = shot.ViewSignature,
                   .Input = req.Input,
                   .Seed = req.Seed == 0 ? 1 : req.Seed,
                   .Tick = shot.Frame,
                   .Width = shot.Width,
                   .Height = shot.Height,
                   .Scale = req.ShotWidth};
    std::string png(shot.PNG.begin(), shot.PNG.end());
    shot.CaptureID = captureIdentity(s, png);
    // The oldest receipt makes way, so a ninth shot drops the first and its ID then counts as
    // expired.
    if (captures_.size() >= kKeptReceipts) captures_.erase(captures_.begin());
    captures_.push_back(visualReceipt{.ID = shot.CaptureID, .Generation = generation, .Setup = std::move(s), .PNG = std::move(png)});
  }
}

// Finds both receipts on the main thread, then builds the answer from copies, so moving the PNGs
// out below leaves the stored receipts intact and the same ID can be compared again.
errs::Result<std::shared_ptr<Output>> Bridge::compareFrames(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  const Json& raw = a.Raw();
  auto argOf = [&](const char* k) -> std::optional<std::string> {
    if (raw.contains(k) && raw[k].is_string()) return raw[k].get<std::string>();
    return std::nullopt;
  };
  const auto before = argOf("before"), after = argOf("after");
  std::optional<visualReceipt> first, second;
  if (auto ok = main([&] {
        auto find = [&](const std::optional<std::string>& id) -> std::optional<visualReceipt> {
          if (!id) return std::nullopt;
          for (const auto& r : captures_)
            if (r.ID == *id && r.Generation == gen) return r;
          return std::nullopt;
        };
        first = find(before);
        second = find(after);
      });
      !ok)
    return std::unexpected(ok.error());
  // An argument that is absent or not a text ends up here as well, since find gives nothing for
  // it.
  if (!first || !second) return std::unexpected(errs::Plain("capture missing or expired; repeat scene_run with shot"));
  // Equal settings are required so that a visible difference comes from the project and not from
  // another camera, tick or size.
  if (!(first->Setup == second->Setup))
    return std::unexpected(
        errs::Plain("capture settings differ; replay with matching scene, camera, tick, seed, input and scale"));
  auto out = std::make_shared<Output>();
  out->OK = true;
  out->Value = Json{{"before", first->ID}, {"after", second->ID}, {"setup", Json::parse(first->Setup.JSON())}};
  out->Images.push_back(agent::Image{"image/png", std::move(first->PNG)});
  out->Images.push_back(agent::Image{"image/png", std::move(second->PNG)});
  return out;
}

// The handler holds a plain pointer to this Bridge, so the Bridge must outlive the tool.
mcp::Tool Bridge::compareTool() {
  Bridge* b = this;
  return outputTool("scene_compare_frames",
                    "See two PNGs from scene_run shots side by side in call order. Both captureIDs must come from this "
                    "conversation, with the same scene, camera, tick, seed, input and sizing.",
                    closedSchema(Json{{"before", {{"type", "string"}}}, {"after", {{"type", "string"}}}}, {"before", "after"}),
                    true, [b](const Args& a) { return b->compareFrames(a); });
}

}  // namespace vorn::app::edit::agentbridge
