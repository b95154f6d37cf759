// The user's editor preferences, shared by every project: theme, message language, how the
// editor follows the coding agent and the size limits of its answers, whether agent-proxy
// commands wait for confirmation, and the update policy. One vntext document,
// "prefs.vntext" in the preferences folder (the user configuration folder joined with
// "vorn"); with an empty folder nothing is read or written.
//
// Several writers share the file (the editor, the launcher, the update command, possibly
// in other processes). A writer that changes one preference uses Update, which reads the
// file as it is now, changes only what the writer owns and writes the result atomically
// under a lock, so it never writes back stale values of the others. Save writes a whole
// record and is for the first write of a fresh record only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::core::prefs {

namespace errs = vorn::core::errs;

// The update policy.
struct Policy {
  std::string Mode = "auto";       // "auto", "ask" or "off"
  std::string Channel = "stable";  // "stable" or "nightly"
  std::vector<std::string> Skipped{};
  // The last update check; unset when none was made.
  std::optional<std::chrono::sys_seconds> LastCheck{};
  friend bool operator==(const Policy&, const Policy&) = default;
};

// Size limits of the agent tools' answers.
struct Budgets {
  int64_t TreeNodes = 200;
  int64_t TreeDepth = 8;
  int64_t DocResults = 10;
  int64_t ScriptLines = 400;
  friend bool operator==(const Budgets&, const Budgets&) = default;
};

struct Prefs {
  ui::theme::Mode Theme = ui::theme::ModeSystem;
  std::string Language = "auto";
  bool AgentFollow = false;
  double AgentResume = 30;  // seconds; 0 never resumes by itself
  Budgets AgentBudgets{};
  bool ProxyConfirm = false;  // on, outside agents' writes through the editor wait for the user
  Policy Updates{};
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

struct Loaded {
  Prefs Value;
  errs::Error Err;  // informative only
};

Prefs Default();
// The preferences file's path in a folder.
std::string FilePath(std::string_view folder);
Loaded Load(std::string_view folder);
// Writes the whole record atomically; nothing with an empty folder.
errs::Status Save(std::string_view folder, const Prefs& p);
// Reads the file as it is now, lets change alter the record, and writes it back
// atomically, all under an exclusive lock of the folder's preferences; fields and blocks
// this version does not know are kept. A file that cannot be read or parsed is not
// overwritten: the error is returned and nothing is written. Nothing with an empty folder.
// The record as written (or as read, on failure) is returned through out when given.
errs::Status Update(std::string_view folder, const std::function<void(Prefs&)>& change, Prefs* out = nullptr);

// The document text of a record.
std::string Encode(const Prefs& p);
// Reads a document; "prefs.vntext" names it in parse errors.
Loaded Decode(std::string_view data);

}  // namespace vorn::editor::core::prefs
