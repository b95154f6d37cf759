// The Play Changes dialog: after Play stops, the field and transform differences between
// the edited scene and the game grouped by node, each ticked or not, applied to the edit
// document as one undo step or discarded. It waits while another modal dialog is open and
// stays open when applying fails, so play changes are never lost without a word. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "vorn/editor/core/playdiff/playdiff.hpp"
#include "vorn/editor/core/services/services.hpp"

namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::panels::playdiff {

namespace services = vorn::editor::core::services;
namespace diff = vorn::editor::core::playdiff;

struct Deps {
  services::DocumentAccess* Docs = nullptr;
  services::Notices* Notices = nullptr;
  std::function<bool()> ShowAll{};
  std::function<void(bool)> SetShowAll{};
};

// One line of the list: a node heading over changes [First, Last), or one change.
struct Line {
  bool Header = false;
  size_t First = 0, Last = 0;
};
// A heading for each run of changes of one node, followed by a line per change.
std::vector<Line> Lines(const diff::Result& r);

class Dialog {
 public:
  explicit Dialog(Deps d);

  bool Active() const { return open_; }
  // Shows the results of a stop for a document; waits for another open modal first.
  void Open(ui::core::Context& c, uint32_t doc, diff::Result hist, diff::Result full);
  void Draw(ui::core::Context& c);

  // The list shown, its document, and applying it, as the dialog's buttons do.
  diff::Result& Shown() { return showAll_ ? full_ : hist_; }
  uint32_t Doc() const { return doc_; }
  bool ShowingAll() const { return showAll_; }
  void SetShowingAll(bool on);
  // Applies the ticked changes; true when the dialog may close.
  bool Apply();
  void Close(ui::core::Context& c);
  uint64_t ModalID() const { return id_; }

 private:
  // 0 none, 1 all, 2 some of the changes [first, last) ticked.
  int state(size_t first, size_t last) const;
  void setAll(size_t first, size_t last, bool on);
  bool box(ui::core::Context& c, uint64_t id, float x, float y, float size, int st);
  void drawLine(ui::core::Context& c, const Line& l, vorn::core::mathx::Rect r, size_t index);

  Deps d_;
  uint64_t id_;
  bool open_ = false;
  uint32_t doc_ = 0;
  diff::Result hist_, full_;
  bool showAll_ = false;
  float scroll_ = 0;
};

}  // namespace vorn::editor::panels::playdiff
