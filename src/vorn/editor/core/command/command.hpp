// The editor's commands: every action a menu, the toolbar, a context menu, search or a
// keyboard chord can trigger is a named command. The registry keeps them in registration
// order, refuses chords that collide in one scope, resolves a pressed chord to the command
// of the current scope and runs commands behind their enabled check. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::platform::input {
class State;
struct Mods;
}  // namespace vorn::platform::input
namespace vorn::ui::core {
class Context;
}

namespace vorn::editor::core::command {

namespace errs = vorn::core::errs;

// The modifiers of a chord: 1 the primary modifier (Ctrl), 2 Shift, 4 Alt.
using Mods = uint8_t;
inline constexpr Mods ModPrimary = 1, ModShift = 2, ModAlt = 4;

// A chord: a physical key (scancode; 0 means none) and the modifiers held, compared exactly.
struct Shortcut {
  uint16_t Key = 0;
  command::Mods Mods = 0;

  bool IsZero() const { return Key == 0; }
  // The chord as text for an operating system ("darwin" uses symbols).
  std::string Format(std::string_view os) const;
  std::string String() const { return Format("linux"); }
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct Info {
  std::string ID, Icon, Tip;
};

struct Desc {
  std::string ID{};
  std::string Name{};
  std::string Category{};
  std::string Scope{};
  bool Toolbar = false;
  command::Shortcut Shortcut{};
  std::vector<command::Shortcut> Alt{};
  std::string Hint{};
  std::string Icon{};
  std::string Tip{};
  int64_t Order = 0;
  std::function<std::string()> Label{};
  std::function<std::string()> TipFunc{};
  std::function<bool()> Checked{};
  std::function<bool()> Enabled{};
  std::function<errs::Status()> Run{};
  std::function<errs::Status()> SearchRun{};
  std::string nameKey{};  // filled by the registry
  std::string tipKey{};

  std::string Title() const;
  std::string TipText() const;
  std::vector<command::Shortcut> Keys() const;
  bool Matches(const command::Shortcut& s) const;
  std::string KeysText() const;
};

// The platform's modifier set as chord modifiers; Super, Caps Lock and Num Lock drop out.
Mods FromInput(platform::input::Mods m);
bool isModifier(uint16_t scancode);

class Registry {
 public:
  static std::unique_ptr<Registry> New() { return std::make_unique<Registry>(); }

  // Told of every failure a command's action returns.
  std::function<void(std::string_view id, const errs::Error& err)> OnError;

  errs::Status Register(Desc d);
  errs::Status Rebind(std::string_view id, command::Shortcut s);
  void Unregister(std::string_view id);
  std::pair<Desc, bool> Get(std::string_view id) const;
  bool Enabled(std::string_view id) const;
  errs::Status Run(std::string_view id) { return run(id, false); }
  errs::Status RunFromSearch(std::string_view id) { return run(id, true); }
  std::string Shortcut(std::string_view id) const;
  std::pair<Desc, bool> Lookup(const command::Shortcut& s, std::string_view scope) const;
  // Runs the command of the first newly pressed or repeated chord; the state may be null.
  std::pair<std::string, bool> Dispatch(const platform::input::State* in, std::string_view scope);
  bool Pressed(std::string_view id, const platform::input::State* in) const;

  std::vector<Desc> All() const;
  std::vector<Desc> Search(std::string_view query) const;
  std::vector<Desc> Category(std::string_view category) const;
  std::vector<Desc> Toolbar(std::string_view scope) const;
  const std::vector<std::string>& Categories();
  bool HasCategory(std::string_view category) const;
  void Describe(std::string_view id, std::string_view icon, std::string_view tip);
  void DescribeAll(const std::vector<Info>& infos);

 private:
  errs::Status checkConflict(std::string_view id, const std::vector<command::Shortcut>& keys,
                             std::string_view scope) const;
  errs::Status run(std::string_view id, bool fromSearch);
  const Desc* resolve(const command::Shortcut& s, std::string_view scope, bool checkEnabled) const;

  std::map<std::string, Desc, std::less<>> byID;
  std::vector<std::string> order;
  std::vector<std::string> cats;
  bool catsOK = false;
};

// The editor's default chords of its built-in commands (a new map each call).
std::map<std::string, Shortcut, std::less<>> DefaultShortcuts();
// The default scope of a built-in command: "scene" for the single-key scene tools.
std::string ScopeOf(std::string_view id);
// Draws a registered command as a menu row; true when it was clicked and run.
bool MenuItem(ui::core::Context& c, Registry& r, std::string_view id, std::string_view label);

}  // namespace vorn::editor::core::command
