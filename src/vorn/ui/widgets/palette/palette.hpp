// The searchable picker: a search field over items grouped by category, with recent and
// favourite groups while the query is empty and ranked results while it is not; a
// selection driven by keys and pointer, favourite stars, disabled items with a reason and
// an optional description pane. The list form is a modal window; the caller applies the
// choice reported in each frame's Result.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ui/core/core.hpp"

namespace vorn::ui::widgets::palette {

struct Item {
  std::string Key;
  std::string Label;
  std::vector<std::string> Keywords;
  std::string Category;
  std::string Detail;
  std::string Icon;
  std::string Disabled;
  int64_t Uses = 0;
  bool Starred = false;
};

enum Tier : uint8_t { TierPrefix = 0, TierInitials = 1, TierWords = 2, TierInside = 3, TierNone = 4 };

struct Text {
  std::vector<char32_t> low;
  std::vector<int> off;
  std::vector<int> words;
};

bool separator(char32_t c);
Text Prepare(std::string_view s);
// The query form of a text: lower-cased, without separators or U+FFFD, over buf.
std::span<const char32_t> Lower(std::string_view s, std::vector<char32_t>& buf);
std::pair<Tier, std::span<const int>> Match(std::span<const char32_t> q, const Text& t, std::vector<int>& buf);

struct Result {
  int64_t Pick = -1;
  bool Keep = false;
  int64_t Star = -1;
  bool Close = false;
};

class Palette {
 public:
  enum rowKind : uint8_t { rowItem = 0, rowTitle = 1, rowCategory = 2 };
  struct row {
    rowKind kind = rowItem;
    int64_t item = -1;
    std::string label;
    std::pair<int, int> pos{0, 0};
    bool nested = false;
  };

  explicit Palette(core::ID id);

  std::vector<int64_t> Recent;
  std::map<std::string, bool> Open;
  std::string Title;
  std::string Hint;
  std::function<void(core::Context&, core::mathx::Rect, int64_t)> Describe;
  bool NoFavorites = false;
  std::function<std::string(std::string_view)> CategoryIcon;
  std::function<std::string(std::string_view)> CategoryTitle;
  std::string RecentTitle;
  std::string FavoritesTitle;

  void SetItems(std::vector<Item>* items);
  void SetQuery(std::string_view q);
  void Refresh();
  std::vector<Item>& Items() { return *items_; }
  Item& At(int64_t i) { return (*items_)[size_t(i)]; }
  std::string_view Query() const { return query_; }
  bool Active() const { return open_; }
  int64_t Selected() const;
  core::ID SearchID() const { return core::IDSeq(id_, 1); }

  void Show(core::Context& c);
  void ShowPopup(core::Context& c);
  void Hide(core::Context& c);
  Result Draw(core::Context& c, core::mathx::Rect r);
  // The popup form at the layout cursor, inside a popup the caller has begun.
  Result DrawPopup(core::Context& c, float maxListH);
  std::string_view SubCategory() const { return subCategory_; }
  int64_t SubSelected() const { return subSelected_; }

  // Reading the model (tests and tools).
  const std::vector<row>& Rows() const { return rows_; }
  int64_t SelectedRow() const { return sel_; }
  std::string_view Count() const { return count_; }
  std::span<const int> RowOffsets(const row& r) const {
    return std::span<const int>(pos_).subspan(size_t(r.pos.first), size_t(r.pos.second - r.pos.first));
  }
  void move(int64_t n);
  void toggle(int64_t rowIndex, float rowH);
  float Scroll() const { return scroll_; }

 private:
  struct hit {
    int64_t item;
    Tier tier;
    std::pair<int, int> pos;
  };
  void rebuild();
  void countText();
  void emptyRows();
  void search();
  int64_t next(int64_t from, int dir) const;
  bool selectable(int64_t r) const;
  std::string_view reason(core::Context& c, int64_t item, float w);
  std::string catTitle(std::string_view cat) const;
  Result keys(core::Context& c, int64_t page);
  void drawRow(core::Context& c, int64_t r, core::mathx::Rect rect);
  void takeFocus(core::Context& c);
  void show(core::Context& c, bool popup);
  Result popupKeys(core::Context& c, int64_t page);
  void drawPopupCategory(core::Context& c, int64_t r, core::mathx::Rect rect);
  void drawSub(core::Context& c, float h);
  void drawSubRow(core::Context& c, int64_t i, core::mathx::Rect rect);
  void selectCategory(std::string_view cat, bool keyboard);
  void moveSub(int64_t n);
  void closeSub(core::Context& c);
  Result combine(core::Context& c, const Result& k, float h);
  const std::string& hintFor(core::Context& c, float w);

  core::ID id_;
  std::vector<Item>* items_ = nullptr;
  std::vector<std::string> reasons_;
  float reasonW_ = -1;
  std::vector<Text> text_;
  std::vector<std::vector<Text>> keywords_;
  std::vector<std::string> cats_;
  std::string query_;
  std::string last_;
  std::vector<char32_t> q_;
  std::vector<hit> hits_;
  std::vector<int> pos_;
  std::vector<int> matchBuf_;
  std::vector<row> rows_;
  int64_t sel_ = -1;
  float scroll_ = 0;
  bool follow_ = false;
  bool focus_ = false;
  bool open_ = false;
  bool popup_ = false;
  std::string count_;
  int64_t enabled_ = 0;
  std::string available_ = "available";  // the count's word as last drawn
  std::string hintSrc_, hintOut_;
  float hintW_ = -1;
  int64_t clicked_ = -1, toggled_ = -1, starred_ = -1;
  float listH_ = 0;
  uint64_t opened_ = 0;
  core::Vec2 pointer_{};
  bool pointerMoved_ = false;
  std::string subCategory_;
  std::vector<int64_t> subItems_;
  int64_t subSelected_ = -1;
  float subScroll_ = 0;
  bool subKeyboard_ = false;
  bool subFollow_ = false;
  bool subPending_ = false;
  core::mathx::Rect subAnchor_{};
  core::mathx::Rect subList_{};
};

}  // namespace vorn::ui::widgets::palette
