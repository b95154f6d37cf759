// The bars above a code panel's text. Bars (owned by its panel): the file bar with the
// path, the dirty mark, the document's note, the counts of errors and warnings and, when
// the scripts do not build, the build status linking to Problems; and the conflict bar
// with Reload and Keep mine while the file changed on disk under an edit. BuildStatus
// (owned by the host, shared by its panels): the build status the file bars show. Both on
// the main thread; an unchanged frame allocates nothing.
//
// bars.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class BuildStatus {
 public:
  explicit BuildStatus(Host::impl& host) : h_(host) {}

  // The status text (empty without a script host), worded again only when the script
  // host's state or the editor's language moved; bad when the scripts do not build.
  std::string_view Text(bool& bad);

 private:
  Host::impl& h_;
  uint64_t build_ = UINT64_MAX, rev_ = UINT64_MAX, lang_ = UINT64_MAX;
  bool failed_ = false, bad_ = false;
  std::string text_;
};

class Bars {
 public:
  explicit Bars(Panel::impl& panel) : p_(panel) {}

  void File(ui::core::Context& c, Rect r);
  void Conflict(ui::core::Context& c, Rect r);

 private:
  Panel::impl& p_;
  int errs_ = -1, warns_ = -1;
  uint64_t lang_ = UINT64_MAX;  // the language generation counts_ was worded in
  std::string counts_;  // the counts' words, made again only when a count or the language changes
};

}  // namespace vorn::editor::panels::scripteditor
