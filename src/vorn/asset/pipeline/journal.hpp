// The recovery journal of a source transaction: before any project file changes, the
// prior bytes of every file go into backups and a journal lists every file with the
// identity of its content before and after, so that any later process can put every
// file back. The folder ".vorn/source-transactions/active" exists exactly while a
// transaction is open or unresolved.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::pipeline::srcdetail {

inline constexpr std::string_view kActiveDir = ".vorn/source-transactions/active";
inline constexpr std::string_view kJournalFile = ".vorn/source-transactions/active/journal.jsonl";
inline constexpr size_t kMaxJournalEntries = 4096;
inline constexpr int64_t kMaxJournalBytes = int64_t(8) << 20;
std::string PendingMessage();

// The identity of a content: whether the file exists, and the hex SHA-256 of its bytes.
struct SourceVersion {
  bool Exists = false;
  std::string SHA256;
  static SourceVersion Of(const Content& c);
  bool Valid() const;
  friend bool operator==(const SourceVersion&, const SourceVersion&) = default;
};

struct JournalEntry {
  std::string Path;
  SourceVersion Before, After;
  std::string Backup;
  bool ReadOnly = false;
  int64_t GuardSize = 0;
};

// One file handed to Start: the content now on disk (its backup) and the one to write,
// or a fingerprint for a guard that is only compared.
struct JournalEdit {
  std::string Path;
  Content Current, Target;
  std::optional<Fingerprint> Guard;
};

// A step reached, for tests that stop the process there.
using CheckpointFunc = std::function<void(std::string_view step, std::string_view path)>;

class Journal {
 public:
  enum class State : uint8_t { Prepared, Committed, Restored };

  static core::errs::Result<std::unique_ptr<Journal>> Start(const Root& r, const std::vector<JournalEdit>& edits);
  // The journal on disk, validated. A folder whose journal never got a complete header
  // (nothing was published yet) comes back with Unprepared() true.
  static core::errs::Result<std::unique_ptr<Journal>> Load(const Root& r);

  core::errs::Status CheckDirectory() const;
  core::errs::Status Authorize(std::string_view path, const Content& c);
  // Appends the final record and removes the recovery files.
  core::errs::Status Finish(State s);
  core::errs::Status Cleanup();
  // Removes the files of a preparation that never completed its header.
  core::errs::Status RemoveUnprepared();

  bool Allowed(std::string_view path, const SourceVersion& v) const;
  const std::vector<JournalEntry>& Entries() const { return entries_; }
  const std::string& ID() const { return id_; }
  State GetState() const { return state_; }
  bool Unprepared() const { return unprepared_; }
  // Whether Finish wrote its record (a failure afterwards was only the cleanup).
  bool Finished() const { return state_ != State::Prepared; }
  CheckpointFunc Checkpoint;

 private:
  explicit Journal(const Root& r) : root_(&r) {}
  core::errs::Status append(const std::string& line);

  const Root* root_;
  struct ::stat dir_ {};
  std::string id_;
  int version_ = 1;
  std::vector<JournalEntry> entries_;
  std::map<std::string, std::vector<SourceVersion>, std::less<>> allowed_;
  State state_ = State::Prepared;
  std::string observed_;
  size_t torn_ = 0;  // bytes of an incomplete last line, cut off before the next append
  bool unprepared_ = false;
};

std::string_view StateName(Journal::State s);
// Whether the project folder has an active recovery folder.
core::errs::Result<bool> JournalPresent(const std::string& projectDir);

}  // namespace vorn::asset::pipeline::srcdetail
