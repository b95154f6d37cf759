// Finding text. The in-file find bar of a code panel (FindBar, owned by its panel): the
// query and replacement fields, next and previous match with wrapping, Match case,
// Replace (only over a match) and All. The Find and Usages panel (FindPanel, owned by the
// host): Find in Scripts over every script of the workspace in the background (regular
// expressions, case, whole words; at most 2,000 matches), the usages of a symbol the
// language service found, the list by file, and Replace All across the listed files.
// Both on the main thread.
//
// find.cpp implements all of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

struct findState {
  bool open = false, replace = false, matchCase = false, focus = false;
  std::string query, repl;
};

class FindBar {
 public:
  explicit FindBar(Panel::impl& panel) : p_(panel) {}

  bool Open() const { return find_.open; }
  void Close() { find_.open = false; }
  // Opens the bar (with the replace row), its query the selection when that is one line.
  void Show(bool replace);
  // What the bar searches for, as typing in its field and toggling "Aa" set it.
  void Search(std::string query, bool matchCase);
  // The bar's height for a row height.
  float Height(float row) const { return find_.replace ? 2 * row + 8 : row + 4; }
  // The bar in r; gives its height.
  float Draw(ui::core::Context& c, Rect r);
  // Selects the next match after the selection (before it, back), wrapping around.
  void Next(bool back);
  // Replaces every match in the file; the number replaced.
  int64_t ReplaceAll();
  const findState& State() const { return find_; }

 private:
  Panel::impl& p_;
  findState find_;
};

struct findOpts {
  bool Regexp = false, Case = false, Word = false;
};

struct findMatch {
  std::string Path;
  int64_t Line = 0, Col = 0;  // 1-based; Col in characters
  int64_t Offset = 0;         // byte column within the line
  int64_t Len = 0;
  std::string Text;
};

struct findRow {
  bool file = false;
  std::string path;
  int64_t count = 0;
  int64_t match = -1;  // index in matches
};

class FindPanel final : public core::workspace::Panel {
 public:
  explicit FindPanel(Host::impl* h) : host_(h) {}
  void Draw(services::Frame& frame, Rect rect) override;
  std::string ID() const override { return "find"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.find"; }

  // Once a frame: starts the search a quarter of a second after the query last changed.
  void Tick(double now);
  // Find in Scripts: the query (unless empty) searched again at once, the field focused.
  void Start(std::string_view query);
  // The usages of a symbol (name), listed from the snapshot's sources.
  void ShowUsages(std::string_view name, const std::vector<langsvc::Location>& locs, const Snap& s);
  // A script was replaced under the editor: the list is dropped and searched again.
  void Forget();
  // Replaces every listed match in the editor's documents (opening those not open);
  // files outside the list stay untouched. Returns the number of replacements.
  int64_t ReplaceAll();
  // The search options and the replacement, as the toggles and the field set them.
  void SetOptions(findOpts o) { opts_ = o; }
  void SetReplacement(std::string text) { repl_ = std::move(text); }

  const std::vector<findMatch>& Matches() const { return matches_; }
  // The number of files the matches are in.
  int64_t Files() const { return files_; }
  const std::string& Error() const { return err_; }
  // Whether the list shows usages (titled "Usages of ..."), not a text search.
  bool Usages() const { return usages_; }
  const std::string& Heading() const { return title_; }

 private:
  // The rows: the matches sorted by file and place, a header row per file, the matches
  // of files not collapsed.
  void build();
  // A press on a row: a file's row collapses or expands it, a match's opens it.
  void open(int64_t row);

  Host::impl* host_ = nullptr;
  std::string query_, repl_;
  findOpts opts_;
  std::string title_;
  bool usages_ = false;
  std::vector<findMatch> matches_;
  std::vector<findRow> rows_;
  int64_t files_ = 0;
  std::map<std::string, bool, std::less<>> collapsed_;
  bool truncated_ = false;
  std::string err_;
  bool dirty_ = false;
  double editedAt_ = 0;
  uint64_t gen_ = 0;
  bool running_ = false;
  bool focus_ = false;
  float scroll_ = 0;
  int64_t sel_ = -1;
};

}  // namespace vorn::editor::panels::scripteditor
