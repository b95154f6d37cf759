// Reading one documentation source: its page files in lexical walk order, each record
// turned into a page, an extension of a generated entry or a diagnostic code page, and
// then the source's translation files.
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// True for a page's translation, named by a dot and two lowercase ASCII letters before ".md":
// "guide.de.md" passes, "guide.md" and "guide.DE.md" do not. The minimum of six bytes leaves a
// stem of at least three, so the three reads from its end stay in range.
bool translationFile(std::string_view path) {
  if (!path.ends_with(".md") || path.size() < 6) return false;
  const std::string_view stem = path.substr(0, path.size() - 3);
  const char a = stem[stem.size() - 2], b = stem[stem.size() - 1];
  return stem[stem.size() - 3] == '.' && a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z';
}

namespace {
std::string pgJoinBodies(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\n\n" + b;
}
}  // namespace

// Applies one record. A record whose ID is taken extends a generated entry, fills its owner's
// section page, or is reported as a duplicate; a free ID makes a new page. Extending works because
// Assemble registers the generated entries before it reads the pages.
void page(State& st, const std::string& owner, const std::string& file, const std::string& disk, record& r) {
  const std::string where = owner + ":" + file;
  if (Entry* e = st.find(r.id)) {
    e->SearchNames.insert(e->SearchNames.end(), r.searchNames.begin(), r.searchNames.end());
    if (!r.params.empty()) documentParams(st, *e, r.params);
    if (e->Kind != Kind::Page) {
      // The generated text stays in front, and the record's body follows after a blank line.
      e->Body = pgJoinBodies(e->Body, r.body);
      e->Keys.insert(e->Keys.end(), r.keys.begin(), r.keys.end());
    } else if (r.id.starts_with("section/") && e->Owner == owner && e->Location.Path.empty()) {
      e->Body = pgJoinBodies(e->Body, r.body);
      // Filling in the location also marks the section as written: a second record for it finds a
      // path here and falls through to the duplicate problem.
      e->Location = Location{.Path = where, .Line = r.line, .Source = disk};
    } else {
      problem(st, r.id, true, "page declared twice, again in " + where);
      return;
    }
    // An extension replaces the icon and summary just where it gives its own; an empty field
    // leaves the entry's value.
    if (!r.icon.empty()) e->Icon = r.icon;
    if (!r.summary.empty()) e->Summary = r.summary;
    return;
  }
  // No entry has this ID, so there are no parameters to describe, and no page is made either.
  if (!r.params.empty()) {
    problem(st, r.id, true, "params refers to a method or function that is not registered");
    return;
  }
  Entry e;
  e.ID = r.id;
  e.Parent = r.parent;
  e.Kind = Kind::Page;
  e.Owner = owner;
  e.Group = r.group;
  // The record is not read again but for its try: its texts move into the entry.
  e.Title = !r.title.empty() ? std::move(r.title) : heading(r.body);
  if (e.Title.empty()) e.Title = r.id;
  e.Summary = std::move(r.summary);
  // Must come after the title, which may be read from this body's heading.
  e.Body = std::move(r.body);
  e.Keys = std::move(r.keys);
  e.SearchNames = std::move(r.searchNames);
  e.Requires = std::move(r.needs);
  e.Order = r.order;
  e.Icon = r.icon;
  e.EditorOnly = r.editorOnly;
  e.Location = Location{.Path = where, .Line = r.line, .Source = disk};
  if (!add(st, std::move(e))) return;
  // The ID and group were copied into the entry, not moved, because they are still needed here and
  // for the group declaration below.
  st.meta[r.id] = pageMeta{r.group, r.ordered, std::move(r.styleAllow), r.bodyLine};
  if (!r.groupTitle.empty())
    declareGroup(st, r.id,
                 Group{.ID = r.group, .Title = r.groupTitle, .Section = "guides", .Order = r.groupOrder,
                       .Icon = r.groupIcon, .Titles = {}});
}

// Reads one source. A file that cannot be read or parsed becomes a problem under "owner:path" and
// the loop goes on, so one bad page does not cost the others.
void pages(State& st, const module::DocSource& src) {
  std::vector<std::string> pageFiles, translated;
  errs::Status walked = src.FS ? vfs::WalkFiles(*src.FS, "",
                                                [&](const std::string& path) -> errs::Status {
                                                  if (!path.ends_with(".md")) return {};
                                                  (translationFile(path) ? translated : pageFiles).push_back(path);
                                                  return {};
                                                })
                               : errs::Status(std::unexpected(errs::Plain("the source has no file tree")));
  if (!walked) {
    problem(st, src.Owner, true, "docs source cannot be read: " + walked.error().Text());
    translations(st, src, translated);
    return;
  }
  for (const std::string& path : pageFiles) {
    const std::string id = src.Owner + ":" + path;
    auto bytes = src.FS->ReadFile(path);
    if (!bytes) {
      problem(st, id, true, bytes.error().Text());
      continue;
    }
    auto records = parseRecords(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!records) {
      problem(st, id, true, records.error().Text());
      continue;
    }
    const std::string disk = src.Dir.empty() ? std::string() : strs::Join({src.Dir, path});
    // Taken by mutable reference, since page moves the texts out of the record.
    for (record& r : *records) {
      if (!r.code.empty())
        codePage(st, src, path, disk, r);
      else {
        page(st, src.Owner, path, disk, r);
        if (!r.tryScene.empty()) pageTry(st, src, r);
      }
    }
  }
  translations(st, src, translated);
}

}  // namespace vorn::engine::docs
