// The shell's modal queue: one dialog at a time, the first queued one, drawn once a frame
// (recovery copies, outside changes, save as, quitting, closing, the editor lock, the
// hub's questions and About). Failures of the operations the dialogs start become error
// notices, never dialogs. Also the dialogs' own forms (the prompt over a question with
// fields, save as, About), which tests draw on their own. Main thread only.
//
// modal.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/lock.hpp"
#include "vorn/editor/core/document/recovery.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::document {
class Manager;
class SceneDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class Notices;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// The prompt form's geometry for a question, computed afresh every frame.
struct promptLayout {
  vorn::core::mathx::Rect Dialog{};
  vorn::core::mathx::Rect Content{};  // its height is the visible height
  float ContentH = 0;                 // the whole content's height
  std::vector<float> Offsets{};       // each field's input row from the content's top
  vorn::core::mathx::Rect OK{}, Cancel{};
  bool Scrolls() const { return ContentH > Content.H; }
};
promptLayout layoutPrompt(ui::core::Context& c, const editor::core::context::Question& q, std::string_view ok,
                          std::string_view cancel);
// One button of the prompt form; true on a click.
bool promptButton(ui::core::Context& c, uint64_t id, std::string_view label, bool destructive,
                  vorn::core::mathx::Rect r);
// Where the save-as and About dialogs stand in the window.
vorn::core::mathx::Rect saveAsRect(ui::core::Context& c);
vorn::core::mathx::Rect aboutRect(ui::core::Context& c);
// The save-as dialog: 0 Save, 1 Cancel, -1 no choice; the field edits input.
int saveAsDialog(ui::core::Context& c, uint64_t id, std::string& input);
// The About dialog: 0 Close (or Escape), 1 the developer's site, 2 the source repository,
// -1 no choice.
int aboutDialog(ui::core::Context& c, uint64_t id);
// What the About dialog's links open.
inline constexpr std::string_view kDeveloperURL = "https://vorn.dev";
inline constexpr std::string_view kRepositoryURL = "https://vorn.dev/source";

// The dialogs of the modal queue.
enum modalKind : uint8_t {
  modalRecovery = 0,
  modalExternal = 1,
  modalSaveAs = 2,
  modalQuit = 3,
  modalClose = 4,
  modalLock = 5,
  modalAsk = 6,
  modalAbout = 7,
};

// One queued dialog; which fields matter depends on the kind.
struct modal {
  modalKind kind = modalRecovery;
  uint32_t doc = 0;          // kinds 1, 2, 4
  std::string path{};          // kinds 1, 4
  bool removed = false;      // kind 1
  editor::core::document::Recovery rec{};   // kind 0
  editor::core::document::LockInfo lock{};  // kind 5
  std::string input{};         // kind 2
  editor::core::context::Question ask{};    // kind 6
  std::vector<std::string> vals{};  // kind 6
  bool focus = false;        // kind 6
  float scroll = 0;          // kind 6: the drag state of the prompt's scroll bar
};

// The prompt form of a question with fields, drawn on the record: 0 submitted (OK or a
// submitting Enter), 1 cancelled, -1 no choice yet.
int promptDialog(ui::core::Context& c, uint64_t id, modal& m);

class ModalQueue {
 public:
  struct Deps {
    ui::core::Context* UI = nullptr;
    editor::core::document::Manager* Docs = nullptr;
    editor::core::selection::Service* Selection = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    editor::core::services::Notices* Notices = nullptr;
    // Saves one scene document the way the shell does (a prefab through its service).
    std::function<errs::Status(editor::core::document::SceneDocument*)> SaveDoc{};
    // Drops the selected nodes of a document that are gone (after a reload).
    std::function<void(uint32_t doc)> PruneSelection{};
    // Ends the editor once the quit dialog let it go.
    std::function<void()> Quit{};
  };
  explicit ModalQueue(Deps d) : d_(std::move(d)) {}

  // The dialogs waiting, the first one shown.
  const std::vector<modal>& Queue() const { return modals_; }
  bool Empty() const { return modals_.empty(); }
  // Queues a dialog unless an equal one (kind, document, recovery file) is queued.
  void Push(modal m);
  void Pop();
  // Answers the first dialog as if its button had been clicked (the confirm dialog's index).
  void Answer(int button);
  // Draws the first dialog; a click answers it.
  void Draw();
  // The quit dialog's Discard: the open documents' recovery copies go at shutdown.
  bool Discarding() const { return discard_; }

 private:
  void act(modal m, int button);
  void drawSaveAs(uint64_t id);
  void drawAbout(uint64_t id);
  void drawPrompt(uint64_t id);

  Deps d_;
  std::vector<modal> modals_;
  bool discard_ = false;
};

}  // namespace vorn::editor::shell
