// The agent's playtests inside the editor: scene.run plays what the user sees without
// touching the game in the editor. A scene with unsaved edits runs from a temporary copy of
// it; unsaved scripts (or asset texts, or a prefab) run in an isolated copy of the project
// with the editor's buffers laid over it. The child run, the copies and the wait happen on
// the request task; editor state is read on the main thread.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "vorn/app/agent/run.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlayCancelled = "the agent conversation was cancelled; nothing was applied";
constexpr std::string_view kPlayPlanOnly =
    "the user turned on Plan only: describe the changes and their order instead of making them";

// Removes a file or a folder with its contents when it goes.
struct playRemove {
  // An empty path makes the destructor do nothing, so sceneRun can declare a guard first and give
  // it a path once there is something to delete.
  std::string path;
  bool folder = false;
  ~playRemove() {
    if (path.empty()) return;
    // Taking an error code keeps the removal from throwing inside a destructor; a failed clean-up
    // is ignored.
    std::error_code ec;
    if (folder)
      fs::remove_all(path, ec);
    else
      fs::remove(path, ec);
  }
};

std::string playScenePath(std::string rel) {
  // Lets callers leave out the extension: "levels/one" becomes "levels/one.vnscene", while a name
  // that already ends in it passes through unchanged.
  if (!rel.ends_with(".vnscene")) rel += ".vnscene";
  return rel;
}

}  // namespace

errs::Result<Bridge::sceneToRun> Bridge::runScene(std::string_view file) {
  sceneToRun out;
  std::string rel;
  if (!file.empty()) {
    auto r = agent::RelIn(ctx_->Project->Root, file);
    if (!r) return std::unexpected(r.error());
    rel = playScenePath(*r);
  } else {
    // Without a file and without a main scene to look up, the result keeps an empty path and no
    // error, and sceneRun passes that empty path on in the request.
    if (ctx_->Pipeline == nullptr) return out;
    auto [path, ok] = ctx_->Pipeline->PathOf(ctx_->Project->MainScene);
    if (!ok) return out;
    rel = path;
  }
  const std::string full = (fs::path(ctx_->Project->Root) / rel).string();
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Find(rel) : nullptr;
  // A scene that is not open, or is open without edits, matches its file on disk, so that file is
  // run directly and stays non-temporary.
  if (d == nullptr || !d->Dirty()) {
    std::error_code ec;
    if (!fs::exists(full, ec)) return std::unexpected(errs::Plain("no scene " + rel));
    out.path = full;
    return out;
  }
  const std::string dir = (fs::path(ctx_->Project->Root) / ".vorn/tmp/agent").string();
  auto root = project::confined::OpenRoot(ctx_->Project->Root);
  if (!root) return std::unexpected(root.error());
  if (auto made = project::confined::MakeDirs(root->Get(), ".vorn/tmp/agent", 0755); !made)
    return std::unexpected(made.error());
  std::string tmp = dir + "/scene-XXXXXX.vnscene";
  // The 8 is the length of ".vnscene", which mkstemps must leave alone after the six X's. It
  // rewrites the X's in place, so tmp holds the real file name from here on.
  const int fd = ::mkstemps(tmp.data(), 8);
  if (fd < 0) return std::unexpected(errs::Plain("create " + tmp + ": " + std::error_code(errno, std::generic_category()).message()));
  const std::string bytes = ctx_->Docs->Snapshot(*d);
  std::string failed;
  // One write may take only part of the bytes: if 4 of 10 are accepted, rest shrinks to the
  // remaining 6 and the loop goes on. An interrupted call is repeated without moving forward.
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = "write " + tmp + ": " + std::error_code(errno, std::generic_category()).message();
      break;
    }
    rest.remove_prefix(size_t(n));
  }
  // Some write errors only surface at close, so a failure here counts too and is added to an
  // earlier one instead of replacing it.
  if (::close(fd) != 0) {
    if (!failed.empty()) failed += "; ";
    failed += "close " + tmp + ": " + std::error_code(errno, std::generic_category()).message();
  }
  // The half-written copy is removed here because no caller learns its path when an error is
  // returned.
  if (!failed.empty()) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return std::unexpected(errs::Plain(failed));
  }
  out.path = tmp;
  // Hands ownership of the copy to the caller: sceneRun puts a temporary path in a playRemove,
  // which deletes it once the run is over.
  out.temporary = true;
  out.notes.push_back("ran " + rel + " as it is in the editor, with its unsaved changes");
  return out;
}

errs::Result<std::shared_ptr<Output>> Bridge::sceneRun(const Args& a) {
  // The conversation's generation is fixed at the start, so every later check is against the
  // conversation that asked, even if the panel moves on during the run.
  const uint64_t gen = panelGeneration_.load();
  if (cancelled(gen)) return std::unexpected(errs::Plain(std::string(kPlayCancelled)));
  if (cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlayPlanOnly)));
  // The grant stores the generation it was given for. A conversation is therefore asked once, and
  // a new one, having another generation, is asked again.
  if (cfg_.ConfirmPlay && playGrant_.load() != gen) {
    const std::string question =
        ctx_->Project->Native
            ? i18n::Tr("editor.agent.allow_native_playtests",
                       "Allow playtests with this project's native modules? Native code can change between runs.")
            : i18n::Tr("editor.agent.allow_playtests", "Allow isolated playtests of this project's scripts?");
    if (auto ok = permitPlaytest(question, gen); !ok) return std::unexpected(ok.error());
    playGrant_.store(gen);
  }
  auto frames = a.Int("frames", 120);
  if (!frames) return std::unexpected(frames.error());
  auto seed = a.Int("seed", 1);
  if (!seed) return std::unexpected(seed.error());
  auto req = agent::RunRequestOf(a, *frames, uint64_t(*seed));
  if (!req) return std::unexpected(req.error());

  // Stays empty when playOverlay has nothing to lay over the project; that single fact decides
  // between running in the project itself and running in an isolated copy.
  std::optional<std::map<std::string, std::string>> overlay;
  std::string sceneRel, activePath;
  sceneToRun scene;
  // The hopped lambda returns nothing, so its refusals travel through this variable and are
  // checked after the hop's own error.
  errs::Error failed;
  if (auto ok = main([&] {
        auto* docs = ctx_->Docs;
        auto* active = docs != nullptr ? docs->Active() : nullptr;
        if (active != nullptr) activePath = active->Path;
        std::string file = a.Str("file");
        // With no file argument the active document is played, except a prefab, which is not a
        // scene; the main scene is then the fallback.
        if (file.empty() && active != nullptr && !active->Path.ends_with(".vnprefab")) file = active->Path;
        overlay = playOverlay();
        if (overlay) {
          if (!file.empty()) {
            auto rel = agent::RelIn(ctx_->Project->Root, file);
            if (!rel) {
              failed = rel.error();
              return;
            }
            sceneRel = playScenePath(*rel);
          } else if (ctx_->Pipeline != nullptr) {
            if (auto [path, found] = ctx_->Pipeline->PathOf(ctx_->Project->MainScene); found) sceneRel = path;
          }
          scene.notes.push_back("ran the editor's unsaved source buffers in an isolated project");
          return;
        }
        auto picked = runScene(file);
        if (!picked) {
          failed = picked.error();
          return;
        }
        scene = std::move(*picked);
      });
      !ok)
    return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  // Declared before the run so that the copy outlives it and is still deleted on every early
  // return below.
  playRemove tmpScene{scene.temporary ? scene.path : std::string()};
  if (!overlay) req->Scene = scene.path;

  // Declared before copy, so it is destroyed after it: the loaded project goes first, then the
  // folder it was loaded from.
  playRemove isolated;
  std::optional<project::Project> copy;
  if (overlay) {
    std::string dir = (fs::temp_directory_path() / "vorn-play-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr)
      return std::unexpected(errs::Plain("mkdtemp " + dir + ": " + std::error_code(errno, std::generic_category()).message()));
    // Set only once mkdtemp has made the folder; from here a failed materialize or load also
    // removes it.
    isolated.path = dir;
    isolated.folder = true;
    if (auto ok = materializePlay(ctx_->Project->Root, dir, *overlay); !ok) return std::unexpected(ok.error());
    auto loaded = project::Load(dir);
    if (!loaded) return std::unexpected(loaded.error());
    copy = std::move(*loaded);
    if (!sceneRel.empty()) req->Scene = (fs::path(dir) / sceneRel).string();
  }
  auto report = cfg_.Run(copy ? *copy : *ctx_->Project, *req);
  // The shots of an isolated run must be dealt with before this function returns, because isolated
  // then deletes the whole folder. If keeping them fails, the run as a whole is reported as
  // failed.
  if (report && *report && copy && !(*report)->Shots.empty())
    if (auto kept = keepShots(ctx_->Project->Root, isolated.path, (*report)->Shots); !kept)
      report = std::unexpected(kept.error());
  if (!report) return std::unexpected(report.error());
  if (!*report) return std::unexpected(errs::Plain("the run gave no report"));
  agent::RunReport& r = **report;
  if (!r.Shots.empty()) {
    // sceneRel is filled only for overlay runs, so other runs fall back to the file argument and
    // then to the document that was active at the start.
    std::string name = sceneRel;
    if (name.empty()) name = a.Str("file");
    if (name.empty()) name = activePath;
    if (auto ok = main([&] {
          // A conversation cancelled during the run leaves no remembered shots, though the report
          // is still returned to the caller.
          if (!cancelled(gen)) rememberShots(r, gen, name, *req);
        });
        !ok)
      return std::unexpected(ok.error());
  }
  auto out = agent::RunOutput(r);
  for (auto& n : scene.notes) out->Notes.push_back(std::move(n));
  return out;
}

}  // namespace vorn::app::edit::agentbridge
