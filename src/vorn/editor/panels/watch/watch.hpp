// The Watch panel: live values of expressions over the game running in Play (a component
// field of a node, one lane of a vector field, a script field, a clock value); an
// expression compared with a number is also a pause condition that fires once each time
// it becomes true. The same values can be drawn over the Game view as a small display.
// Main thread only; Check is called from inside the play world's step.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::panels::watch {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

struct Deps {
  // The running game's world; null while Play is off.
  std::function<engine::World*()> World{};
  // The editor's script host, for fields of scripts; may be absent.
  std::function<services::ScriptHost*()> Scripts{};
};

// One watch.
struct Row {
  std::string Src;   // as entered, trimmed: what is stored and listed
  std::string Expr;  // what is evaluated
  std::string Op;    // ">=", "<=", "==", "!=", ">", "<"; empty for none
  double Limit = 0;
  bool Armed = true;
  std::string Text;  // the value as shown
  double Num = 0;
  bool IsNum = false;
  std::string Err;       // why there is no value
  std::string ParseErr;  // why the comparison is not one; kept apart from Err
};

// The row a text makes (trimmed; split at the first operator of the fixed order).
Row Parse(std::string_view text);
// A number in general notation with the given significant digits.
std::string General(double v, int digits);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d_(std::move(d)) {}

  std::string ID() const override { return "watch"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.watch"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Adds a row; a blank text is ignored.
  void Add(std::string_view text);
  std::vector<std::string> Exprs() const;
  void SetExprs(const std::vector<std::string>& texts);
  // The first armed condition that holds: its message and true.
  std::pair<std::string, bool> Check();
  // The values over the game image, when the display is on and Play runs.
  void DrawHUD(ui::core::Context& c, Rect r);

  const std::vector<Row>& Rows() const { return rows_; }
  // Evaluates every row against the world, or marks them "not playing".
  void Refresh();
  bool HUD() const { return hud_; }
  void SetHUD(bool on) { hud_ = on; }

 private:
  void eval(Row& r, engine::World& w);

  Deps d_;
  std::vector<Row> rows_;
  std::string input_;
  bool hud_ = true;
  float scroll_ = 0;
};

}  // namespace vorn::editor::panels::watch
