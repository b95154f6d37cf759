// The log destination behind the editor's Console: the newest records as console entries
// in a ring of fixed size, a record that repeats the newest entry folded into it, counts
// per level, and consistent copies for the panel.
//
// Rules:
//  1. Write runs on whatever thread logs, inside the Logger's lock; the sink's own lock is
//     taken after it and Write never logs.
//  2. The record becomes an entry before the lock is taken (in a scratch entry of the
//     writing thread); under the lock only counters change and the scratch entry is
//     swapped into its slot, handing the slot's old strings back to the thread, so a warm
//     ring allocates nothing per record.
//  3. Identifiers come from the revision and are never reused, Clear included.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/services/services.hpp"

namespace vorn::editor::panels::console {

namespace log = vorn::core::log;

struct Entry {
  std::string Code;   // the record's field "code"
  std::string Cause;  // the first diagnostic code in the text of the field "err"
  std::string Asset;  // the record's field "asset"
  uint64_t ID = 0;    // the sink's revision when the entry was stored
  double Time = 0;    // of the latest repeat when folded
  log::Level Level = log::Level::INFO;
  std::string Channel;
  std::string Text;  // the message and its fields
  std::string Path;  // the field "path", else "file"
  int64_t Line = 0;
  int64_t Count = 1;

  core::services::ConsoleMessage Message() const;
};

class Sink final : public log::Sink {
 public:
  // The ring holds at least one slot.
  explicit Sink(size_t slots);

  // The entry is formatted here, outside the logger's lock; Write only stores it.
  void Prepare(const log::Record& r) override;
  void Write(const log::Record& r) override;
  uint64_t Revision() const;
  struct Tally {
    int64_t Info = 0, Warnings = 0, Errors = 0;
  };
  Tally Counts() const;
  // The held entries, oldest first, in the buffer's space.
  std::vector<Entry>& Snapshot(std::vector<Entry>& buf) const;
  void Clear();

  size_t Slots() const { return ring_.size(); }

 private:
  std::string validate() const;

  mutable std::mutex mu_;
  std::vector<Entry> ring_;
  size_t start_ = 0, n_ = 0;
  uint64_t rev_ = 0;
  std::array<int64_t, 6> counts_{};
};

// Exchanges two entries field by field (strings by their own swap).
void swapEntries(Entry& a, Entry& b) noexcept;
// The text of a record: the message, then " key=value" per field, nothing quoted.
void format(std::string& out, const log::Record& r);
// The entry of a record, its ID left 0; out's strings are reused.
void entryOf(Entry& out, const log::Record& r);
// The first diagnostic code (two to eight capitals then three to five digits, as a
// whole word) in the text, or empty.
std::string_view firstCode(std::string_view text);
// The entry's message as JSON indented by two spaces, "<", ">" and "&" escaped.
std::string details(const Entry& e);
// The first line of a text followed by " …" when it has more lines.
std::string firstLine(std::string_view text);

}  // namespace vorn::editor::panels::console
