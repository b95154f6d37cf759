// Recovery files: copies of unsaved documents in the project's .vorn/recovery folder, so
// that work survives a crash, and the export of all unsaved documents into a private
// folder when that folder cannot be written. This is the file layer the document manager
// builds its recovery operations on: names, the ownership record, listing, reading and the
// export.
//
// Rules:
// 1. A recovery file is owned when this store wrote (or restored) it and the file on disk
//    still holds exactly those bytes (same file, same SHA-256). Only owned files are
//    overwritten or removed by Write and DiscardOwned; a foreign or changed file stays
//    until the user discards it (Discard ignores ownership).
// 2. Find lists every well-named copy, also those of open documents and those older than
//    their document's file (marked), so a copy that blocks writing a new one can always be
//    reached, restored or discarded.
// 3. Files are examined without following symbolic links.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::document {

// One copy offered for restoring.
struct Recovery {
  std::string Path;       // the document's project-relative path
  std::string File;       // the copy's full path
  int64_t Time = 0;       // the copy's modification time, nanoseconds since 1970
  bool Stale = false;     // the document's file was saved after the copy was taken
  bool Open = false;      // the document is open now
};

// The answer of the ownership check: whether a file exists at the path, and why it may
// not be touched.
struct Owned {
  bool Exists = false;
  vorn::core::errs::Error Err;
};

// One unsaved document for the export: the copy's file name and a producer of its bytes.
struct Unsaved {
  std::string Name;
  std::function<vorn::core::errs::Result<std::string>()> Bytes;
};

struct CopyResult {
  std::string Folder;  // empty until the first file was written
  int Count = 0;       // document files written
  vorn::core::errs::Error Err;
};

// Whether a path is project-relative as documents name them: not empty, not absolute, in
// cleaned form and not leading out with "..".
bool ProjectRelative(std::string_view path);

class RecoveryFiles {
 public:
  explicit RecoveryFiles(std::string root) : root_(std::move(root)) {}

  const std::string& Root() const { return root_; }
  std::string Folder() const;
  // The copies' full paths: the path's bytes in lowercase hexadecimal plus ".vnscene" or
  // ".vns"; "asset-" plus the id plus ".recovery".
  std::string SceneFile(std::string_view docPath) const;
  std::string ScriptFile(std::string_view docPath) const;
  std::string AssetFile(vorn::core::ids::AssetID id) const;

  Owned CheckOwned(const std::string& full) const;
  // Writes a file that is absent or owned unchanged, and owns the bytes written.
  vorn::core::errs::Status Write(const std::string& full, std::string_view bytes);
  // Removes a file that is owned unchanged; a file never owned is left alone.
  vorn::core::errs::Status DiscardOwned(const std::string& full);
  // Owns bytes restored from a file (written by someone else) without writing them.
  void Track(const std::string& full, std::string_view bytes);
  bool Tracked(const std::string& full) const { return written_.contains(full); }

  // The copies with that suffix (".vnscene", ".vns"), sorted by Path; isOpen tells which
  // document paths are open.
  std::vector<Recovery> Find(std::string_view suffix, const std::function<bool(std::string_view)>& isOpen) const;
  // Removes the copy whoever wrote it; errors are ignored.
  void Discard(const Recovery& r);
  // The file's bytes, refused ("recovery exceeds size limit") beyond limit bytes.
  vorn::core::errs::Result<std::string> Read(const std::string& full, int64_t limit) const;
  // Whether anything is at the path (links not followed).
  static vorn::core::errs::Result<bool> Exists(const std::string& full);

  // Exports the documents into a new private folder "vorn-recovery-<id>" (0700, files 0600)
  // under the absolute directory dest, with a README.txt.
  CopyResult WriteCopy(std::string_view dest, std::span<const Unsaved> docs) const;

 private:
  std::string root_;
  std::unordered_map<std::string, vorn::core::digest::Sum256> written_;
};

}  // namespace vorn::editor::core::document
