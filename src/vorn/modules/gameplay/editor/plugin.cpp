// The hook: the five area gizmos, the three inspectors (their errors joined), both
// overlays, the profiler section, and with an editor the "gameplay.areas" switch and its
// command.
#include <string>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/gameplay/editor/editor.hpp"
#include "vorn/modules/gameplay/editor/plugin.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::gameplay::editor {

namespace ext = vorn::editor::ext;

// Registers in two stages: gizmos and inspectors first, gathering their errors, then the overlays,
// profiler section and command, which are reached only when the first stage had no error.
errs::Status RunHook(ext::Registry& r) {
  auto p = std::make_shared<plugin>();
  p->ed = r.Editor();
  struct areaRow {
    std::string_view type;
    Color col;
  };
  // The colours repeat the kArea constants in overlay.cpp; change both together or a gizmo and its
  // play outline will differ.
  static constexpr areaRow rows[] = {
      {"gameplay.Hitbox2D", {0.95f, 0.3f, 0.3f, 0.9f}},   {"gameplay.Hurtbox2D", {0.3f, 0.9f, 0.45f, 0.9f}},
      {"gameplay.KillZone2D", {0.85f, 0.2f, 0.6f, 0.9f}}, {"gameplay.Checkpoint2D", {0.35f, 0.7f, 1.0f, 0.9f}},
      {"gameplay.Pickup2D", {1.0f, 0.8f, 0.2f, 0.9f}},
  };
  std::vector<errs::Error> failed;
  for (const auto& row : rows) {
    const schema::TypeDescriptor* td = r.Schema() != nullptr ? r.Schema()->ByName(row.type) : nullptr;
    // A type the schema does not know is skipped without an error, as is every row when there is
    // no schema.
    if (td == nullptr) continue;
    // The last argument turns on the knockback part, which is wanted for hit boxes alone.
    if (auto st = r.Gizmo(row.type, newAreaGizmo(td, row.col, row.type == "gameplay.Hitbox2D")); !st)
      failed.push_back(st.error());
  }
  const std::pair<std::string_view, std::shared_ptr<const ext::inspect::Custom>> inspectors[] = {
      {"gameplay.Motion2D", motionInspector()},
      {"gameplay.Health", healthInspector()},
      {"gameplay.StateMachine", fsmInspector()},
  };
  for (const auto& [name, insp] : inspectors)
    if (auto st = r.Inspector(name, insp); !st) failed.push_back(st.error());
  if (!failed.empty()) {
    std::string text;
    // One message per line, with no newline before the first: two errors a and b become "a\nb".
    for (const auto& e : failed) text += (text.empty() ? "" : "\n") + e.Text();
    return std::unexpected(errs::New("editor.panel", text));
  }
  // Each callback holds the shared record, so it outlives this function and the profiler finds its
  // previous counters at the next draw.
  r.Overlay([p](const shape::OverlayCtx& c) { p->sceneOverlay(c); });
  r.GameOverlay([p](const shape::OverlayCtx& c) { p->gameOverlay(c); });
  r.Profiler({"i18n.gameplay.profiler", "Gameplay"}, true, [p](EditorCtx& e) { p->profile(e); });
  EditorCtx* ed = r.Editor();
  // Without an editor the overlays stay registered but draw nothing, since both return when ed is
  // null.
  if (ed == nullptr) return {};
  // The areas are shown from the start. The overlays test this same key, so it must match in all
  // places.
  ed->Overlay.Set("gameplay.areas", true);
  vorn::editor::core::command::Desc d;
  d.ID = "gameplay.areas";
  d.Name = "Gameplay Areas";
  d.Category = "Gameplay";
  d.Order = 100;
  d.Checked = [ed] { return ed->Overlay.On("gameplay.areas"); };
  // The command holds the plain editor pointer, so the editor must outlive it.
  d.Run = [ed]() -> errs::Status {
    ed->Overlay.Toggle("gameplay.areas");
    return {};
  };
  return r.Command(std::move(d));
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::gameplay::editor
