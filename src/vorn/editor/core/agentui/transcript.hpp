// Agent transcripts: one JSON-lines file per conversation in the project's
// ".vorn/user/agent" folder, named by the local time the conversation started, appended to
// as it goes on, listed newest first and read back read-only. And the compact JSON form
// shared by the agent records the editor writes ("<", ">", "&", U+2028 and U+2029
// escaped, so the text can sit in any page). Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"

namespace vorn::editor::core::agentui {

namespace errs = vorn::core::errs;

using WallTime = std::chrono::system_clock::time_point;

// One line of a transcript. Every key but "time" and "kind" is left out when empty.
struct Entry {
  std::vector<std::string> Images{};
  WallTime Time{};  // the zero time: stamped with the current time when appended
  std::string Kind{}, Text{}, Tool{}, CallID{}, Args{};
  bool Failed = false;
  int64_t Card = 0;
  std::string State{}, Provider{};
  bool Delta = false;
  std::string MessageID{};
};

class Transcript {
 public:
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  std::string ID;  // the file name without ".jsonl"
  errs::Status Append(Entry e);
  errs::Status Close();

 private:
  friend errs::Result<std::unique_ptr<Transcript>> NewTranscript(std::string_view root, WallTime start);
  Transcript() = default;
  int fd_ = -1;
};

// Creates the folder and a new transcript file named by the local time of start.
errs::Result<std::unique_ptr<Transcript>> NewTranscript(std::string_view root, WallTime start);
// The transcript ids of the project, newest first; none without the folder.
errs::Result<std::vector<std::string>> List(std::string_view root);
// The entries of one transcript, skipping lines that are not entries; the read error when
// reading stopped early, with the entries before it.
errs::WithPartial<std::vector<Entry>> Load(std::string_view root, std::string_view id);

// The entry as one compact JSON object (no line break).
std::string EncodeEntry(const Entry& e);
// RFC 3339 with up to nine fraction digits and the local zone's offset.
std::string FormatWallTime(WallTime t);
// Compact JSON text with "<", ">", "&", U+2028 and U+2029 escaped.
std::string SafeJSON(std::string_view compact);

}  // namespace vorn::editor::core::agentui
