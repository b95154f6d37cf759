// Player bindings: the input settings, the service's reaction to their changes,
// interactive rebinding and the one-time import of the old per-user bindings file.
#include <cmath>
#include <map>
#include <string>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace pin = vorn::platform::input;
namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;

namespace rebinddetail {

// Packs binding texts into the list form the settings store. The position in the list is the slot
// number, so the order has to be kept.
schema::Value textList(const std::vector<std::string>& texts) {
  auto items = std::make_shared<std::vector<schema::Value>>();
  for (const auto& t : texts) items->push_back(schema::Value{.Kind = schema::Kind::String, .S = t});
  return schema::Value{.Kind = schema::Kind::List, .List = std::move(items)};
}

// The texts come from Binding::String and are read back with ParseBinding in userBindings, so the
// two have to agree on the format.
std::vector<std::string> texts(const Action& a) {
  std::vector<std::string> out;
  for (const auto& b : a.Bindings) out.push_back(b.String());
  return out;
}

}  // namespace rebinddetail

// ---- the service side ---------------------------------------------------------------------

void Service::settingChanged(settings::Key k) {
  if (!keys.Store) return;
  const settings::Desc* d = keys.Store->Desc(k);
  // The owner is the one registerSettings writes into its settings. Any of them, a binding as well
  // as the sensitivity, leads to a full rebuild, while settings of other modules are ignored.
  if (d && d->Owner == "input") build();
}

// Replaces an action's bindings with the player's list. Actions without a setting, or whose value
// comes from a layer below the player's, keep what the configuration gave them.
void Service::userBindings(Action& a) {
  settings::Store* st = keys.Store;
  if (!st) return;
  auto it = keys.Bind.find(a.Name);
  if (it == keys.Bind.end() || it->second == 0) return;
  if (st->Source(it->second) < settings::LayerUser) return;
  const schema::Value& v = st->Value(it->second);
  std::vector<Binding> kept;
  if (v.List)
    for (const auto& item : *v.List) {
      Binding b;
      // Unreadable entries and controls that do not suit the action's kind are dropped one by one.
      // Later entries move up, so slots can shift, and a list with no usable entry leaves the
      // action without bindings.
      if (ParseBinding(item.S, &b) && b.Fits(a.Kind)) kept.push_back(std::move(b));
    }
  a.Bindings = std::move(kept);
}

// Starts waiting for a control. A slot equal to the number of bindings means append, so an action
// with two accepts 0 to 2. Starting again replaces a rebinding in progress and clears the last
// conflict text.
bool Service::BeginRebind(std::string_view action, int slot) {
  const int a = actionIndex(action);
  if (a < 0 || slot < 0 || size_t(slot) > cfg.Actions[size_t(a)].Bindings.size()) return false;
  rb = detail::rebind{true, a, slot, ""};
  return true;
}

// Picks by fixed order, not by time: keys, then mouse buttons, then pads from 0 to 3, with a pad's
// buttons ahead of its axes. Bit n of pads lets pad n take part.
std::pair<Control, bool> FirstPressed(const pin::State* in, uint8_t pads) {
  if (!in) return {{}, false};
  // Code 41 is Escape, which pollRebind uses to cancel, so it is left out here and cannot be bound
  // this way.
  for (uint16_t k = 1; k < 512; ++k)
    if (k != 41 && in->KeyPressed(pin::Scancode{k})) return {{DeviceKey, k}, true};
  for (uint8_t b = 0; b < 8; ++b)
    if (in->ButtonPressed(pin::Button{b})) return {{DeviceMouseButton, b}, true};
  for (int n = 0; n < 4; ++n) {
    if (!(pads & (1 << n))) continue;
    for (uint8_t b = 0; b < 15; ++b)
      if (in->PadPressed(n, pin::PadButton{b})) return {{DevicePadButton, b}, true};
    // Axes have no pressed edge, so their current value is tested. The sign is dropped: -0.8
    // counts, 0.5 does not, and a stick already pushed past 0.6 is taken at once.
    for (uint8_t a = 0; a < 6; ++a)
      if (std::fabs(in->PadAxisValue(n, pin::PadAxis{a})) > 0.6f) return {{DevicePadAxis, a}, true};
  }
  return {{}, false};
}

void Service::pollRebind() {
  // Checked first, so Escape cancels even when another control is pressed in the same frame. The
  // conflict text stays empty as BeginRebind left it.
  if (in->KeyPressed(pin::Scancode{41})) {
    rb.on = false;
    return;
  }
  // The shift drops bit 0 so that bit n stands for pad n: a mask of 6 becomes 3, which lets pads 0
  // and 1 take part.
  auto [c, ok] = FirstPressed(in, uint8_t(devs[0] >> 1));
  if (!ok) return;
  rb.on = false;
  Binding b;
  b.Parts[0] = c;
  // The part was written directly, so the binding is refreshed before Fits and String are asked
  // about it.
  b.Refresh();
  const Action& act = cfg.Actions[size_t(rb.action)];
  if (b.Fits(act.Kind)) {
    // The conflict is worked out against the bindings as they were, before setBinding changes
    // them. It is a notice and does not prevent the new binding.
    rb.conflict = conflictWith(rb.action, c);
    setBinding(rb.action, rb.slot, b);
  } else {
    rb.conflict = b.String() + " cannot drive " + act.Name;
  }
}

// Two actions clash when they share a context, so the same key in separate contexts is no
// conflict. The result is the first match in context and list order, or empty. With Play holding
// Jump, Fire and Look, giving Jump Key.F returns Fire.
std::string Service::conflictWith(int action, const Control& c) const {
  for (size_t ci = 0; ci < ctxActs.size(); ++ci) {
    const auto& list = ctxActs[ci];
    if (std::find(list.begin(), list.end(), action) == list.end()) continue;
    for (int o : list) {
      if (o == action) continue;
      for (const auto& b : cfg.Actions[size_t(o)].Bindings)
        if (b.Uses(c.Device, c.Code)) return cfg.Actions[size_t(o)].Name;
    }
  }
  return {};
}

void Service::setBinding(int action, int slot, const Binding& b) {
  Action& act = cfg.Actions[size_t(action)];
  auto it = keys.Bind.find(act.Name);
  // Pointer actions and names unfit for a setting path have no key, and without a store nothing
  // has one. The change then goes straight into this service's configuration.
  if (!keys.Store || it == keys.Bind.end() || it->second == 0) {
    if (size_t(slot) < act.Bindings.size())
      act.Bindings[size_t(slot)] = b;
    else
      act.Bindings.push_back(b);
    return;
  }
  // The setting holds the whole list, so the slots not being changed are written along with the
  // new one and become the player's values too.
  std::vector<std::string> list = rebinddetail::texts(act);
  if (size_t(slot) < list.size())
    list[size_t(slot)] = b.String();
  else
    list.push_back(b.String());
  settings::Tx tx = keys.Store->Begin();
  // The configuration is not touched here: the store's change comes back through settingChanged,
  // which rebuilds it.
  if (tx.Set(it->second, rebinddetail::textList(list))) (void)tx.Apply();
}

// Removes the player's value so the lower layers show through again. An action with no setting has
// nothing to remove, and a rebuild is run instead.
void Service::ResetBinding(std::string_view action) {
  auto it = keys.Bind.find(std::string(action));
  if (!keys.Store || it == keys.Bind.end() || it->second == 0) {
    build();
    return;
  }
  settings::Tx tx = keys.Store->Begin();
  tx.Reset(it->second);
  (void)tx.Apply();
}

void Service::ResetBindings() {
  if (!keys.Store) {
    build();
    return;
  }
  // One transaction covers the bindings together. Sensitivity, inversion and dead zone are not in
  // keys.Bind and keep the player's values.
  settings::Tx tx = keys.Store->Begin();
  for (const auto& [name, k] : keys.Bind)
    if (k) tx.Reset(k);
  (void)tx.Apply();
}

// Without a store there is nothing to save, which counts as success.
errs::Status Service::SaveBindings() { return keys.Store ? keys.Store->Save() : errs::Status{}; }

// ---- the module side ----------------------------------------------------------------------

errs::Status Module::registerSettings(engine::module::InitContext& ctx) {
  std::vector<errs::Error> failed;
  keys.Store = ctx.Settings;
  auto reg = [&](settings::Desc d) -> settings::Key {
    d.Owner = "input";
    d.Category = "Input";
    auto k = ctx.Setting(std::move(d));
    if (!k) {
      failed.push_back(k.error());
      // 0 marks a setting that could not be registered; the code that uses binding keys treats it
      // as no setting.
      return 0;
    }
    return *k;
  };
  auto number = [](double v) { return schema::Value{.Kind = schema::Kind::Float64, .F = v}; };
  const settings::Flags both = settings::FlagUser | settings::FlagProject;
  keys.Sensitivity = reg({.ID = "input.sensitivity", .Kind = schema::Kind::Float64, .Default = number(1),
                          .Title = "Look Sensitivity", .Order = 10, .Flags = both, .Min = 0.1, .Max = 10,
                          .HasMin = true, .HasMax = true, .Step = 0.05});
  keys.InvertX = reg({.ID = "input.invertX", .Kind = schema::Kind::Bool, .Default = {.Kind = schema::Kind::Bool},
                      .Title = "Invert Look X", .Order = 20, .Flags = both});
  keys.InvertY = reg({.ID = "input.invertY", .Kind = schema::Kind::Bool, .Default = {.Kind = schema::Kind::Bool},
                      .Title = "Invert Look Y", .Order = 21, .Flags = both});
  // The default is taken from the project's configuration, so a player who changed nothing gets
  // the project's dead zone.
  keys.Deadzone = reg({.ID = "input.deadzone", .Kind = schema::Kind::Float64, .Default = number(double(cfg.Deadzone)),
                       .Title = "Stick Dead Zone", .Order = 30, .Flags = both, .Min = 0, .Max = 0.95, .HasMin = true,
                       .HasMax = true, .Step = 0.01});
  keys.Bind.clear();
  for (size_t i = 0; i < cfg.Actions.size(); ++i) {
    const Action& a = cfg.Actions[i];
    // The action's name becomes part of the setting's ID, so a name that is no valid path is left
    // out. Pointer kinds offer no rebinding through settings.
    if (a.Kind == KindPointer || a.Kind == KindPointerDelta || !settings::ValidPath(a.Name)) continue;
    // Starting at 100 lists the bindings after the settings above, in the order of the actions:
    // the third action gets 102.
    const settings::Key k = reg({.ID = "input.bind." + a.Name, .Kind = schema::Kind::List,
                                 .Default = rebinddetail::textList(rebinddetail::texts(a)), .Title = a.Name,
                                 .Order = int64_t(100 + i), .Flags = settings::Flags{65}});
    if (k) keys.Bind[a.Name] = k;
  }
  if (auto err = errs::Join(std::move(failed))) return std::unexpected(err);
  return {};
}

// Turns the old bindings file into player settings. The file itself is not changed; what keeps it
// from being imported again is the first check, which stops as soon as one binding has a player
// value.
void Module::migrateUserFile() {
  settings::Store* st = keys.Store;
  if (!st || !files) return;
  for (const auto& [name, k] : keys.Bind)
    if (st->UserValue(k)) return;
  auto bytes = files->ReadFile("user://input.vntext");
  if (!bytes) return;
  auto doc = vntext::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "input.vntext");
  if (!doc) return;
  std::map<std::string, std::vector<std::string>> work;
  std::vector<std::string> orderSeen;
  bool took = false;
  for (const auto& b : doc->Blocks) {
    if (b.Head != "bind") continue;
    const vntext::Value* av = b.Field("action");
    const vntext::Value* sv = b.Field("slot");
    const vntext::Value* tv = b.Field("to");
    const std::string action(av ? av->Str() : std::string_view());
    const std::string to(tv ? tv->Str() : std::string_view());
    // A missing slot, or one that is no number, counts as 0. A fraction is cut off, so 1.9 means
    // slot 1.
    int64_t slot = 0;
    if (sv && sv->Kind() == vntext::KindInt) slot = sv->Int();
    if (sv && sv->Kind() == vntext::KindFloat) slot = core::strs::SatCast<int64_t>(sv->Float());
    const Action* act = nullptr;
    for (const auto& a : cfg.Actions)
      if (a.Name == action) act = &a;
    // Entries for actions the project no longer has, or without a target control, are passed over.
    if (!act || to.empty()) continue;
    took = true;
    auto it = work.find(action);
    if (it == work.end()) {
      // Begins with the action's current bindings, so slots the file does not mention keep their
      // control. Later entries for the same action go on editing this list.
      it = work.emplace(action, rebinddetail::texts(*act)).first;
      orderSeen.push_back(action);
    }
    auto& list = it->second;
    // A slot inside the list replaces, one equal to its length appends, and others change nothing.
    // The action still counts as taken over, so its unchanged list is stored as well.
    if (slot >= 0 && size_t(slot) < list.size())
      list[size_t(slot)] = to;
    else if (slot >= 0 && size_t(slot) == list.size())
      list.push_back(to);
  }
  if (!took) return;
  settings::Tx tx = st->Begin();
  for (const auto& name : orderSeen) {
    auto k = keys.Bind.find(name);
    if (k == keys.Bind.end()) continue;
    // Returning before Apply drops the transaction, so a single refused list means that none is
    // imported.
    if (!tx.Set(k->second, rebinddetail::textList(work[name]))) return;
  }
  // Saved right away so the import survives a restart, and just when the values were accepted.
  if (tx.Apply()) (void)st->Save();
}

}  // namespace vorn::modules::input
