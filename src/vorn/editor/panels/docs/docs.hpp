// The Documentation panel: a searchable tree of documentation groups and entries on the
// left, the page of the selected entry on the right with back and forward, breadcrumbs,
// links between entries, links that open script sources and generated stubs, and script
// examples run in place. Pages are composed on the fly from the documentation registry and
// drawn as rich text; script code is coloured by Highlight. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/ui/richtext/richtext.hpp"

namespace vorn::editor::core::services {
class Navigation;
class Notices;
}  // namespace vorn::editor::core::services

namespace vorn::editor::panels::docs {

namespace services = vorn::editor::core::services;
namespace edocs = vorn::engine::docs;
using vorn::core::mathx::Rect;

// What the panel asks of the assembled documentation: a second view of the registry the
// agent kit reads, narrow so tests give their own.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::vector<edocs::GroupNav> GroupNavigation() const = 0;
  virtual std::optional<edocs::Entry> Resolve(std::string_view ref) const = 0;
  virtual std::vector<edocs::Entry> Search(std::string_view query, int64_t limit) const = 0;
  virtual std::optional<edocs::Entry> Link(std::string_view text) const = 0;
  virtual std::optional<edocs::Entry> Get(std::string_view id) const = 0;
  virtual std::vector<edocs::Entry> Children(std::string_view id) const = 0;
  virtual std::string NavigationTaskIcon(std::string_view id) const = 0;
  virtual std::string NavigationReferenceIcon(std::string_view id) const = 0;
};

// The registry view over the engine's documentation registry; null for a null registry.
std::shared_ptr<Registry> Over(std::shared_ptr<const edocs::Registry> reg);

// Script code split into coloured tokens: comments, strings, numbers, attributes, keywords
// and types. A language other than "vns" or empty gives none.
std::vector<ui::richtext::Token> Highlight(std::string_view lang, std::string_view line);
// The icon of a tree row or search hit; may be empty.
std::string EntryIcon(const Registry& reg, const edocs::Entry& e);
std::string FieldIcon(std::string_view name, std::string_view type);
// The icon to draw for a row, or empty when there is no room or no such icon.
std::string TreeIcon(ui::core::Context& c, int depth, std::string_view wanted, float rowW);

// One row of the tree.
struct Row {
  std::string ID;  // entry ID, "group:" + group ID, or empty for a section heading
  int Depth = 0;
  std::string Title, Icon;
  bool Kids = false, Group = false, Head = false;
};

// The documentation's page on the script language.
inline constexpr std::string_view kLanguagePage = "script";

class Panel final : public core::workspace::Panel {
 public:
  Panel(std::shared_ptr<Registry> reg, services::Navigation* nav, services::Notices* notes);

  std::string ID() const override { return "reference"; }
  std::string Title() const override;
  std::string Icon() const override { return "help.book"; }
  std::string Scope() const override { return "docs"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Runs a script example and returns its output lines; absent: no run buttons.
  std::function<std::vector<std::string>(std::string_view script)> Run{};

  const std::string& Current() const { return current_; }
  // The page shown first: the script language's guide, else the first page of the first
  // group's tree; empty without a registry or pages.
  std::string Home() const;
  // Shows the page of a reference, else the best hit of a search text.
  void Show(std::string_view ref, std::string_view text);

  // For the shell and tests.
  void Back() { step(back_, fwd_); }
  void Forward() { step(fwd_, back_); }
  size_t BackSize() const { return back_.size(); }
  size_t ForwardSize() const { return fwd_.size(); }
  const std::string& Query() const { return query_; }
  void SetQuery(std::string q) { query_ = std::move(q); }
  const std::vector<Row>& Rows();
  const std::vector<ui::richtext::Block>& Page() const { return text_.Blocks(); }
  float PageScroll() const { return text_.Scroll; }
  // Follows a link target as a click on it does.
  void Follow(std::string_view target);
  // Runs the page's code block as its Run button does.
  void RunBlock(int block);
  void Toggle(const std::string& id);

 private:
  std::optional<edocs::Entry> get(std::string_view id) const;
  void navigate(const std::string& id, bool history);
  void step(std::vector<std::string>& from, std::vector<std::string>& to);
  std::vector<ui::richtext::Block> compose(const edocs::Entry& e) const;
  void rebuild();
  void drawTree(ui::core::Context& c, Rect r);
  void drawPage(ui::core::Context& c, Rect r);
  void crumbs(ui::core::Context& c, Rect r);

  std::shared_ptr<Registry> reg_;
  services::Navigation* nav_;
  services::Notices* notes_;
  std::string query_, shown_, lang_;
  std::vector<Row> rows_;
  std::set<std::string, std::less<>> open_;
  std::string current_;
  std::vector<std::string> back_, fwd_;
  ui::richtext::Text text_;
  float scroll_ = 0;
  float split_ = 0.3f;
  bool dirty_ = true, reveal_ = false;
  std::vector<edocs::GroupNav> groups_;
};

// The body without its leading title line.
std::string StripTitle(std::string_view body);

}  // namespace vorn::editor::panels::docs
