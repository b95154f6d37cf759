#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "vorn/app/run/run.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

// The reader outlives nothing it points to: the run marks it inactive when it closes.
struct supervisedState {
  std::mutex mu;
  bool active = true;
  engine::Jobs* jobs = nullptr;
  std::function<void()> onRestart;
};

namespace superviseddetail {

// Reads standard input line by line until "restart", the end of input, an error or a
// line longer than 64 KiB; a "restart" queues the save on the main thread.
void readCommands(std::shared_ptr<supervisedState> st) {
  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line.push_back(buf[i]);
        if (line.size() > 64 * 1024) return;
        continue;
      }
      if (strs::TrimSpace(line) == "restart") {
        std::lock_guard lk(st->mu);
        if (st->active) st->jobs->OnMain([fn = st->onRestart] { fn(); });
        return;
      }
      line.clear();
    }
  }
}

}  // namespace superviseddetail

void App::superviseStdin() {
  std::string path = strs::Join({Host->Project.Root, ".vorn", "run-state.vnscene"});
  supervised_ = std::make_shared<supervisedState>();
  supervised_->jobs = Engine()->Jobs();
  supervised_->onRestart = [this, path] { SaveStateAndQuit(path); };
  std::thread(superviseddetail::readCommands, supervised_).detach();
}

void App::stopSupervised() {
  if (!supervised_) return;
  std::lock_guard lk(supervised_->mu);
  supervised_->active = false;
}

void App::SaveStateAndQuit(const std::string& path) {
  if (Scene) {
    if (auto ok = project::MakeDirs(strs::Dir(path)); !ok) {
      log_.Error("cannot create the state directory", F("err", ok.error()));
    } else if (auto w = project::WriteFile(path, scene::sceneio::Save(*Scene), 0644); !w) {
      log_.Error("cannot save the run state", F("err", w.error()));
    } else {
      log_.Info("run state saved for restart", F("path", path));
    }
  }
  Engine()->Quit();
}

}  // namespace vorn::app::run
