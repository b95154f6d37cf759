// The Input Focus panel: while Play runs, the game's context stack, top first, and for each
// action of the first player the context it reads through, its state and what blocks it.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::input::editor {

namespace wd = vorn::ui::widgets;

namespace {

// Left edge of each column as a fraction of the row width: a row 400 wide starts its columns at 0,
// 100, 180 and 240, and focusRow adds a 4 unit inset to each.
constexpr float kFocusColumns[4] = {0, 0.25f, 0.45f, 0.6f};

// One row of four column texts in one colour.
void focusRow(UICtx& c, const std::string_view (&texts)[4], ui::core::Color col) {
  const auto r = c.Cursor().Next(c.Cursor().RowH);
  // The clip covers the whole row, not one column, so a long text can run into the next column but
  // never past the row's edge.
  c.PushClip(r);
  for (int i = 0; i < 4; ++i) c.Text(texts[i], r.X + kFocusColumns[i] * r.W + 4, c.TextY(r), col);
  c.PopClip();
}

class focusPanel final : public vorn::editor::core::workspace::Panel {
 public:
  explicit focusPanel(std::function<engine::World*()> world) : world_(std::move(world)) {}
  std::string ID() const override { return "input.focus"; }
  std::string Title() const override { return i18n::Tr("i18n.input.focus.title", "Input Focus"); }
  void Draw(vorn::editor::core::services::Frame& f, ui::core::Rect) override {
    if (f.UI == nullptr) return;
    // The accessor is called again on every draw, so the panel keeps no world pointer between
    // frames. The test guards an empty std::function, which would throw when called.
    DrawFocus(*f.UI, Of(world_ ? world_() : nullptr), player_);
  }

 private:
  std::function<engine::World*()> world_;
  // Nothing in the class changes this, so the rows are those of player index 0.
  int player_ = 0;
};

}  // namespace

void DrawFocus(UICtx& c, const Service* svc, int player) {
  if (svc == nullptr) {
    wd::LabelDim(c, i18n::Tr("i18n.input.the_context_stack_of_the",
                             "The context stack of the running game appears here while Play runs"));
    return;
  }
  wd::Label(c, i18n::Tr("i18n.input.context_stack_top_first", "Context stack, top first"));
  // Numbering starts at 1 and follows the order in which Stack() yields the contexts.
  int v = 1;
  for (const ContextInfo& x : svc->Stack()) {
    std::string line = i18n::Tr("i18n.input.v_name_priority_priority", "{v}. {name}   priority {priority}",
                                {i18n::Int("v", v++), i18n::Str("name", x.Name), i18n::Int("priority", x.Priority)});
    if (x.Consume) line += "   consumes its controls";
    wd::LabelDim(c, line);
  }
  wd::Separator(c);
  const auto& t = c.Theme;
  focusRow(c, {"action", "context", "state", "blocked by"}, t.TextDim);
  svc->Each(player, [&](const Info& i) {
    // Inactive is tested first, so an action that isn't active reads "inactive" even if its Down
    // flag is set.
    const std::string_view state = !i.Active ? "inactive" : i.Down ? "held" : "idle";
    // With Blocked "Menu" and Why "Escape" the cell reads "Menu consumes Escape"; an empty Blocked
    // leaves it blank.
    const std::string blocked = i.Blocked.empty() ? std::string() : i.Blocked + " consumes " + i.Why;
    // Same precedence as the state text: the disabled colour wins over the warning colour, so only
    // an active action that is blocked stands out.
    const auto col = !i.Active ? t.TextDisabled : !i.Blocked.empty() ? t.Warn : t.Text;
    focusRow(c, {i.Name, i.Context, state, blocked}, col);
  });
}

std::shared_ptr<vorn::editor::core::workspace::Panel> NewFocus(std::function<engine::World*()> world) {
  return std::make_shared<focusPanel>(std::move(world));
}

}  // namespace vorn::modules::input::editor
