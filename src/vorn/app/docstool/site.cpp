/*
 * Turns a documentation registry export into a folder of static HTML pages with a search index.
 * Generate parses the flags, ReadExport decodes the JSON into a docs::Export, and Write renders
 * it. For an entry, Write joins the output of Markdown and siteWebParts into a body, wraps it with
 * sitePage and stores it with siteFile. PagePath decides both the file names and the links, so the
 * two agree. Write builds in a hidden sibling folder, fills in the web program folders from the
 * old site, and then swaps; the filling must come first, while the old site is still under its own
 * name.
 */
#include "vorn/app/docstool/site.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "vorn/app/brand/brand.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/docs.hpp"

namespace vorn::app::docstool::site {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace docs = vorn::engine::docs;
namespace fs = std::filesystem;

// Cleans the id one path element at a time, so "/" keeps its meaning as a folder separator. For
// example "a/../b c" becomes "a/_../b_c.html". Files, child links, landing links and search
// addresses all come from here, so a change to the mapping moves them together.
std::string PagePath(std::string_view id) {
  std::string out;
  for (const auto& part : strs::Split(id, "/")) {
    std::string p;
    // The cast matters because isalnum is undefined for negative char values. The test is by byte,
    // so in the C locale a two-byte UTF-8 letter turns into two underscores.
    for (char c : part)
      p += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    // The underscore goes in front, so an empty element becomes "_" and ".." becomes "_..", a
    // plain name that no longer climbs a folder.
    if (p.empty() || p == "." || p == "..") p = "_" + p;
    if (!out.empty()) out += '/';
    out += p;
  }
  // Reached when the split gives no parts at all, since each part adds at least one character.
  if (out.empty()) out = "_";
  // Write cuts these five characters off again to make the clean addresses; a different suffix
  // length would need its "size() - 5" changed too.
  return out + ".html";
}

namespace {

// Inline code spans of one line; the rest escaped as text.
std::string siteInline(std::string_view line) {
  // Walks the line in alternating pieces: a closed backtick pair becomes a code element, and the
  // text up to the next backtick is escaped. Emphasis and links have no handling and come out as
  // plain text.
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '`') {
      const size_t end = line.find('`', i + 1);
      if (end != std::string_view::npos) {
        out += "<code>" + strs::EscapeHTML(line.substr(i + 1, end - i - 1)) + "</code>";
        i = end + 1;
        continue;
      }
    }
    // Searching from i + 1 keeps the loop moving when line[i] is a backtick without a partner, and
    // std::min turns npos into the end of the line. For "a `b" the first pass writes "a " and the
    // second writes "`b" as text.
    const size_t next = std::min(line.find('`', i + 1), line.size());
    out += strs::EscapeHTML(line.substr(i, next - i));
    i = next;
  }
  return out;
}

}  // namespace

// Works line by line with three pieces of state: para collects the open paragraph, inList tells
// that a ul is open, and inCode that a pre block is open. A paragraph and a list are not open
// together, because starting one closes the other.
std::string Markdown(std::string_view md) {
  std::string out, para;
  bool inList = false, inCode = false;
  // Closes whatever paragraph or list is open. With nothing open it writes nothing, so it can be
  // called before any new block.
  auto flush = [&] {
    if (!para.empty()) out += "<p>" + para + "</p>\n";
    para.clear();
    if (inList) out += "</ul>\n";
    inList = false;
  };
  for (const auto& raw : strs::Split(md, "\n")) {
    std::string_view line = raw;
    // Tested on the untrimmed line, so an indented fence is not a fence. It also comes before the
    // code branch, because inside a block this is the line that ends it.
    if (line.starts_with("```")) {
      if (inCode) {
        out += "</code></pre>\n";
        inCode = false;
      } else {
        flush();
        const std::string lang(strs::TrimSpace(line.substr(3)));
        // Keeps the first word after the fence: "```vns run" gives the class "lang-vns". Without a
        // space, find returns npos and the whole text is kept.
        const std::string word = lang.substr(0, lang.find(' '));
        out += "<pre><code class=\"lang-" + strs::EscapeHTML(word) + "\">";
        inCode = true;
      }
      continue;
    }
    // Code lines skip the trimming and block rules below, so their indentation survives and a "#"
    // or "- " at their start stays code.
    if (inCode) {
      out += strs::EscapeHTML(line) + "\n";
      continue;
    }
    const std::string_view t = strs::TrimSpace(line);
    if (t.empty()) {
      flush();
      continue;
    }
    if (t.starts_with("#")) {
      flush();
      size_t level = 0;
      while (level < t.size() && t[level] == '#') ++level;
      // One "#" gives h2 and two give h3; six would give 7 and are capped at h6.
      level = std::min<size_t>(std::max<size_t>(level + 1, 2), 6);  // the page title is the one h1
      out += "<h" + std::to_string(level) + ">" + siteInline(strs::TrimSpace(t.substr(t.find_first_not_of('#')))) +
             "</h" + std::to_string(level) + ">\n";
      continue;
    }
    if (t.starts_with("- ") || t.starts_with("* ")) {
      // Closes the paragraph by hand instead of calling flush, which would also end the list and
      // put each item in a ul of its own.
      if (!para.empty()) {
        out += "<p>" + para + "</p>\n";
        para.clear();
      }
      if (!inList) out += "<ul>\n";
      inList = true;
      out += "<li>" + siteInline(t.substr(2)) + "</li>\n";
      continue;
    }
    // A text line directly after an item ends the list and starts a paragraph; it does not
    // continue the item.
    if (inList) flush();
    // Consecutive source lines form one paragraph, so a space stands in for the line break between
    // them.
    if (!para.empty()) para += ' ';
    para += siteInline(t);
  }
  // A fence left open at the end of the text is closed here, so the tags stay balanced for the
  // markup that follows the body.
  if (inCode) out += "</code></pre>\n";
  flush();
  return out;
}

namespace {

// Wraps a body in the shared page frame. The body goes in as it is, so callers must hand over
// finished HTML, while titles and options are escaped here. The depth is put before each address
// of a file at the site root.
std::string sitePage(std::string_view title, std::string_view siteTitle, std::string_view depth,
                     const std::string& body, const Options& opt) {
  // The landing page's title is the site's own: it is not said twice.
  const std::string full = title == siteTitle ? strs::EscapeHTML(siteTitle) : strs::EscapeHTML(title) + " · " + strs::EscapeHTML(siteTitle);
  std::string page = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + full +
                     "</title>\n<link rel=\"icon\" type=\"image/png\" href=\"" + std::string(depth) +
                     "favicon.png\">\n<link rel=\"stylesheet\" href=\"" + std::string(depth) + "site.css\">\n</head>\n<body>\n<header><a href=\"" + std::string(depth) + "index.html\">" +
                     strs::EscapeHTML(siteTitle) + "</a> · <a href=\"" + std::string(depth) + "search.html\">Search</a>";
  if (!opt.Repo.empty()) page += " · <a href=\"" + strs::EscapeHTML(opt.Repo) + "\">Source</a>";
  page += "</header>\n<main>\n" + body + "</main>\n";
  // The footer appears when either value is known, and the separating dot when both are.
  if (!opt.Version.empty() || !opt.Commit.empty()) {
    page += "<footer>";
    if (!opt.Version.empty()) page += "Vorn " + strs::EscapeHTML(opt.Version);
    if (!opt.Version.empty() && !opt.Commit.empty()) page += " · ";
    if (!opt.Commit.empty()) page += "<code>" + strs::EscapeHTML(opt.Commit) + "</code>";
    page += "</footer>\n";
  }
  return page + "</body>\n</html>\n";
}

// "../" once for every folder the page lies in.
std::string siteDepth(std::string_view page) {
  // "script/example.html" gives "../", so "../site.css" reaches the root; a page at the root gives
  // an empty prefix.
  std::string d;
  for (char c : page)
    if (c == '/') d += "../";
  return d;
}

// Creates the missing folders and replaces the file's content. The result of create_directories is
// not looked at, because a missing folder makes the open fail and the check below reports it.
errs::Status siteFile(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
  // Closing before the check flushes the buffer, so a write that fails late, as on a full disk, is
  // still seen in the stream's state.
  f.close();
  if (!f) return std::unexpected(errs::New("vfs.io", "cannot write the site", errs::F("path", path.string())));
  return {};
}

constexpr std::string_view kSiteCSS =
    "body{font-family:sans-serif;max-width:60em;margin:0 auto;padding:1em;line-height:1.5}"
    "header{border-bottom:1px solid #ccc;padding-bottom:.5em;margin-bottom:1em}"
    "pre{background:#f4f4f4;padding:.7em;overflow:auto}code{font-family:monospace}\n";

// The search page: the index is loaded and the query of the address (or of the box) is
// matched against titles, identifiers and summaries; results are made as DOM text nodes.
constexpr std::string_view kSiteSearchJS =
    "(async function(){\n"
    "  const box=document.getElementById('q'), list=document.getElementById('results');\n"
    "  const index=await (await fetch('search-index.json')).json();\n"
    "  function run(q){\n"
    "    list.textContent=''; const words=q.toLowerCase().split(/\\s+/).filter(Boolean);\n"
    "    if(!words.length) return;\n"
    "    for(const e of index){\n"
    "      const hay=(e.title+' '+e.id+' '+e.summary).toLowerCase();\n"
    "      if(!words.every(w=>hay.includes(w))) continue;\n"
    "      const li=document.createElement('li'), a=document.createElement('a');\n"
    "      a.href=e.url; a.textContent=e.title; li.appendChild(a); list.appendChild(li);\n"
    "    }\n"
    "    document.body.dataset.searched=String(list.children.length);\n"
    "  }\n"
    "  const q=new URLSearchParams(location.search).get('q')||''; box.value=q; run(q);\n"
    "  box.addEventListener('input',()=>run(box.value));\n"
    "})();\n";

// The children of every entry in the order of the navigation trees; an entry the trees
// leave out lists its children in registry order.
std::map<std::string, std::vector<std::string>, std::less<>> siteChildren(const docs::Export& doc) {
  // Fills kids in two passes: the trees first, then the Parent fields of the entries. The set seen
  // holds the parents that got their list from a tree, and those take nothing from the second
  // pass.
  std::map<std::string, std::vector<std::string>, std::less<>> kids;
  std::set<std::string, std::less<>> seen;
  // A lambda cannot name itself, so it receives itself as the first argument in order to recurse.
  auto walk = [&](auto&& self, const std::vector<docs::Node>& nodes) -> void {
    for (const auto& n : nodes) {
      // The first tree that shows a node with children decides its list. The same node met again,
      // say in a group's tree after the main one, adds no duplicates.
      if (!n.Children.empty() && seen.insert(n.ID).second) {
        auto& list = kids[n.ID];
        for (const auto& c : n.Children) list.push_back(c.ID);
      }
      // Descends even below a node already seen, since a deeper node may have its children listed
      // here for the first time.
      self(self, n.Children);
    }
  };
  walk(walk, doc.Nav);
  for (const auto& g : doc.Groups) walk(walk, g.Nav);
  // Parents found here are not put into seen, so several entries with the same parent gather in
  // one list. If a tree lists B under A, an entry C with parent A that the tree omits is not
  // added.
  for (const auto& e : doc.Entries)
    if (!e.Parent.empty() && !seen.contains(e.Parent)) kids[e.Parent].push_back(e.ID);
  return kids;
}

// Copies a file into the site; a missing source is an error.
errs::Status siteCopy(const fs::path& from, const fs::path& to) {
  // The copy sets ec anew, so a folder that could not be created shows up as the copy's error.
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot copy into the site: " + ec.message(),
                                           errs::F("path", from.string())));
  return {};
}

// An icon name as a file name: letters, digits, "-", "_" and "." only, never "." or "..".
bool siteIconName(std::string_view name) {
  // The name becomes part of a path in Write. Without a slash it stays a single element below the
  // icon folder and below the site's "icons" folder.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Text for the fragment of an address: every byte but letters, digits and "-._~" as %XX.
std::string siteFragment(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps c >> 4 within 0 to 15, the range of the digit table. A
  // space, 0x20, splits into 2 and 0 and is written "%20".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The try page's player: the payload goes to the try runtime when the reader asks for it
// (its button, or a Run link of the scene's own script); the page's body records the
// start ("data-try-started") or the failure ("data-try-failed").
constexpr std::string_view kSiteTryJS =
    "(function(){\n"
    "  const sec=document.querySelector('section.try'); if(!sec) return;\n"
    "  const btn=sec.querySelector('button.try-start'), status=sec.querySelector('.try-status');\n"
    "  const fail=(m)=>{document.body.dataset.tryFailed=m; status.textContent=m;};\n"
    "  document.querySelectorAll('a.try-run').forEach((a)=>a.addEventListener('click',()=>{if(!btn.disabled) btn.click();}));\n"
    "  btn.addEventListener('click',async()=>{\n"
    "    btn.disabled=true; status.textContent='Loading…';\n"
    "    const base=sec.dataset.runtime, v=sec.dataset.version;\n"
    "    globalThis.vornTry=JSON.parse(sec.querySelector('script.try-payload').textContent);\n"
    "    globalThis.vornStarted=()=>{document.body.dataset.tryStarted='1'; status.textContent='Running';};\n"
    "    globalThis.vornFail=fail;\n"
    "    try{\n"
    "      await new Promise((ok,bad)=>{const s=document.createElement('script');\n"
    "        s.src=base+'wasm_exec.js?v='+v; s.onload=ok; s.onerror=()=>bad(new Error('cannot load the try runtime'));\n"
    "        document.head.appendChild(s);});\n"
    "      await VornDocs({canvas:sec.querySelector('canvas'),locateFile:(f)=>base+f+'?v='+v});\n"
    "    }catch(e){fail(String(e&&e.message||e));}\n"
    "  });\n"
    "})();\n";

// The try scene's payload as the try runtime reads it.
std::string siteTryPayload(const docs::Entry& e) {
  // Builds the JSON object by hand, with keys and values quoted by JSONString. The player script
  // parses it from the page and hands it over as globalThis.vornTry.
  std::string j = "{\"name\":" + strs::JSONString(e.ID) + ",\"scene\":" + strs::JSONString(e.Try) + ",\"code\":" + strs::JSONString(e.TryCode) +
                  ",\"prefabs\":{";
  bool first = true;
  for (const auto& [k, v] : e.TryPrefabs) {
    if (!first) j += ',';
    first = false;
    j += strs::JSONString(k) + ":" + strs::JSONString(v);
  }
  // Views the string's bytes as uint8_t without copying them. They are encoded as base64 because a
  // JSON string holds text, not arbitrary bytes.
  const std::span<const uint8_t> art(reinterpret_cast<const uint8_t*>(e.TryArtifacts.data()), e.TryArtifacts.size());
  return j + "},\"artifacts\":" + strs::JSONString(core::base64::Encode(art)) + "}";
}

// What a page adds for the web programs: Run links for its runnable code examples and
// the try scene's player.
std::string siteWebParts(const docs::Entry& e, const std::string& depth, const Options& opt) {
  // With the playground off, even an entry that has a try scene gets no player; Write leaves out
  // try.js on the same condition.
  if (!opt.Playground) return {};
  std::string out;
  int n = 0;
  // Both scripts are compared after trimming, so a trailing newline in the snippet does not hide
  // that it is the scene's own.
  const std::string_view tryScript = strs::TrimSpace(e.TryScript);
  for (const auto& sn : e.Snippets) {
    if (!sn.Run) continue;
    // Counts runnable snippets and not all snippets: if the first of three cannot run, the other
    // two are still examples 1 and 2.
    ++n;
    // The script that the page's try scene plays is shown running in that scene: the
    // console playground would only count its frames.
    if (!e.Try.empty() && !e.TryCode.empty() && strs::TrimSpace(sn.Code) == tryScript) {
      // The "#try" target is the section added below, which exists because this branch requires a
      // non-empty e.Try. The player script finds the link by its "try-run" class and presses the
      // start button.
      out += "<p class=\"run\"><a class=\"run try-run\" href=\"#try\">Run example " + std::to_string(n) +
             " in the scene</a></p>\n";
      continue;
    }
    // The code travels in the fragment, which a browser does not send to the server; the version
    // goes in the query, so a new version is a new address to a cache.
    out += "<p class=\"run\"><a class=\"run\" href=\"" + depth + "play/?v=" + strs::EscapeHTML(opt.PlayVersion) + "#code=" +
           siteFragment(sn.Code) + "\">Run example " + std::to_string(n) + "</a></p>\n";
  }
  // The script tag follows the section because try.js looks for "section.try" as soon as it runs
  // and returns when there is none.
  if (!e.Try.empty())
    out += "<section class=\"try\" id=\"try\" data-runtime=\"" + depth + "try/\" data-version=\"" + strs::EscapeHTML(opt.TryVersion) +
           "\">\n<canvas id=\"game\" width=\"960\" height=\"540\"></canvas>\n"
           "<p><button class=\"try-start\" type=\"button\">Try it</button> <span class=\"try-status\"></span></p>\n"
           "<script type=\"application/json\" class=\"try-payload\">" +
           siteTryPayload(e) + "</script>\n</section>\n<script src=\"" + depth + "try.js?v=" + strs::EscapeHTML(opt.TryVersion) +
           "\"></script>\n";
  return out;
}

// Carries a web program's folder from the old site into the new one: hard links where
// the file system allows (the old site keeps serving until the swap), else copies.
errs::Status siteKeep(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // A web program that was not built, or a folder the new site already has, counts as success and
  // nothing is touched.
  if (!fs::is_directory(from, ec) || fs::exists(to, ec)) return {};
  // The iterator reports trouble through ec instead of throwing; the loop stops at the first error
  // and the check after it turns that into the status.
  for (fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), from, ec);
    if (ec) break;
    const fs::path dst = to / rel;
    // Symbolic links are left behind; the tests that follow would otherwise look through the link
    // at its target.
    if (it->is_symlink(ec)) continue;
    if (it->is_directory(ec)) {
      fs::create_directories(dst, ec);
    } else if (it->is_regular_file(ec)) {
      fs::create_directories(dst.parent_path(), ec);
      // Both names refer to the same file content, so deleting the old site later leaves the new
      // site's file whole.
      fs::create_hard_link(it->path(), dst, ec);
      if (ec) {
        // A refused link, for example one across file systems, is not yet a failure; ec is cleared
        // so that the copy alone decides.
        ec.clear();
        fs::copy_file(it->path(), dst, fs::copy_options::overwrite_existing, ec);
      }
    }
    if (ec) break;
  }
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot carry the web programs into the new site: " + ec.message(),
                                           errs::F("path", from.string())));
  return {};
}

}  // namespace

// Default options mean no footer, edit links, demo or playground parts; the web program folders of
// an existing site are still carried over.
errs::Status Write(const docs::Registry& reg, std::string_view title, const std::string& out) {
  return Write(reg.Export(title, false), Options{}, out);
}

// Writes the entry pages and collects the search index on the way, then the landing page with its
// images, the fixed files and the web program folders, and puts the result in place last. The
// error returns after the build folder is named go through fail, which leaves the old site as it
// was.
errs::Status Write(const docs::Export& doc, const Options& opt, const std::string& out) {
  std::error_code ec;
  // An absolute path gives a bare name such as "site" a real parent folder, which the build
  // folder's name below depends on.
  const fs::path target = fs::absolute(out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot resolve the site folder", errs::F("path", out)));
  // With the process id this makes the folder name unique across processes and across calls:
  // "/srv/site" may build in "/srv/.site.build-4321-1". Lying beside the target keeps both in one
  // parent folder, which the final rename relies on.
  static std::atomic<uint64_t> serial{0};
  const fs::path fresh = target.parent_path() / ("." + target.filename().string() + ".build-" +
                                                 std::to_string(::getpid()) + "-" + std::to_string(++serial));
  // An earlier process with the same id may have left a folder behind; its files must not end up
  // in this site.
  fs::remove_all(fresh, ec);
  auto cleanup = [&] { fs::remove_all(fresh, ec); };
  auto fail = [&](errs::Status st) {
    cleanup();
    return st;
  };
  const std::string& title = doc.Title;
  // Keys and pointers refer into doc.Entries, which stays unchanged during the call. For a
  // repeated ID, emplace keeps the first entry.
  std::map<std::string_view, const docs::Entry*, std::less<>> byID;
  for (const auto& e : doc.Entries) byID.emplace(e.ID, &e);
  const auto children = siteChildren(doc);
  // An id without an entry or without a title is shown as the id itself, so a navigation node that
  // has no page still gets a readable link.
  auto titleOf = [&](std::string_view id) -> std::string {
    auto it = byID.find(id);
    return it != byID.end() && !it->second->Title.empty() ? it->second->Title : std::string(id);
  };
  // A member (a field, method, signal, constant or enumeration) is named with what it
  // belongs to, so "Order" reads "SpriteRenderer.Order" in search results and tabs.
  auto labelOf = [&](const docs::Entry& e) -> std::string {
    std::string t = e.Title.empty() ? e.ID : e.Title;
    const bool member = e.Kind == docs::Kind::Field || e.Kind == docs::Kind::Method || e.Kind == docs::Kind::Signal ||
                        e.Kind == docs::Kind::Const || e.Kind == docs::Kind::Enum;
    if (!member || e.Parent.empty()) return t;
    const std::string owner = titleOf(e.Parent);
    // A title that already begins with its owner is left alone: "SpriteRenderer.Order" does not
    // become "SpriteRenderer.SpriteRenderer.Order".
    return owner.empty() || t.starts_with(owner + ".") ? t : owner + "." + t;
  };
  // Trailing slashes are dropped so that appending "/src/vorn/" below gives a single slash.
  std::string edit = opt.Edit;
  while (!edit.empty() && edit.back() == '/') edit.pop_back();
  std::string index = "[";
  for (const auto& e : doc.Entries) {
    const std::string page = PagePath(e.ID);
    const std::string depth = siteDepth(page);
    // The heading shows the bare title; the longer label with the owner is kept for the browser
    // tab and the search index.
    std::string body = "<h1>" + strs::EscapeHTML(e.Title.empty() ? e.ID : e.Title) + "</h1>\n";
    if (!e.Summary.empty()) body += "<p class=\"summary\">" + strs::EscapeHTML(e.Summary) + "</p>\n";
    if (!e.Signature.empty()) body += "<pre><code class=\"lang-vns\">" + strs::EscapeHTML(e.Signature) + "</code></pre>\n";
    body += Markdown(e.Body);
    body += siteWebParts(e, depth, opt);
    if (auto it = children.find(e.ID); it != children.end()) {
      body += "<ul class=\"children\">\n";
      for (const auto& c : it->second) {
        const std::string cp = PagePath(c);
        // Drops ".html" for the clean address: "audio.AudioSource2D.html" is linked as
        // "audio.AudioSource2D". The server of the folder has to map that back to the file.
        body += "<li><a href=\"" + depth + strs::EscapeHTML(cp.substr(0, cp.size() - 5)) + "\">" + strs::EscapeHTML(titleOf(c)) +
                "</a></li>\n";
      }
      body += "</ul>\n";
    }
    // A page's source is recorded relative to the engine's package root, "src/vorn".
    if (!edit.empty() && !e.Location.Source.empty() && !e.Location.Source.starts_with('/') &&
        e.Location.Source.find("..") == std::string::npos)
      body += "<p class=\"edit\"><a href=\"" + strs::EscapeHTML(edit + "/src/vorn/" + e.Location.Source) +
              "\">Edit this page</a></p>\n";
    const std::string label = labelOf(e);
    if (auto ok = siteFile(fresh / page, sitePage(label, title, depth, body, opt)); !ok) return fail(ok);
    // The index starts as "[", so a size above 1 means an entry is already in it and a comma is
    // due.
    if (index.size() > 1) index += ",\n";
    // The address is relative to the site root, where search.html lies, so it carries no depth
    // prefix.
    index += "{\"id\":" + strs::JSONString(e.ID) + ",\"title\":" + strs::JSONString(label) +
             ",\"summary\":" + strs::JSONString(e.Summary) + ",\"url\":" + strs::JSONString(page.substr(0, page.size() - 5)) + "}";
  }
  index += "]\n";
  std::string landing = "<h1>" + strs::EscapeHTML(title) + "</h1>\n";
  // A hero image that was asked for but cannot be copied fails the whole build, unlike a missing
  // group icon further down.
  if (!opt.Hero.empty()) {
    if (auto ok = siteCopy(opt.Hero, fresh / "hero.png"); !ok) return fail(ok);
    landing += "<img class=\"hero\" src=\"hero.png\" alt=\"\">\n";
  }
  if (opt.Demo) {
    landing += "<p class=\"demo\"><a href=\"demo/\">";
    // The poster is part of the demo link, so without the demo option it is neither copied nor
    // shown.
    if (!opt.Poster.empty()) {
      if (auto ok = siteCopy(opt.Poster, fresh / "demo-poster.png"); !ok) return fail(ok);
      landing += "<img src=\"demo-poster.png\" alt=\"\"> ";
    }
    landing += "Play the demo</a></p>\n";
  }
  if (opt.Pixelry) landing += "<p class=\"pixelry\"><a href=\"pixelry/\">Pixel-art editor</a></p>\n";
  if (opt.PixelryGuides && !opt.PixelryURL.empty())
    landing += "<p class=\"pixelry\"><a href=\"" + strs::EscapeHTML(opt.PixelryURL) + "\">Pixel-art editor guides</a></p>\n";
  for (const auto& g : doc.Groups) {
    std::string icon;
    // An unusable icon name leaves the group without an icon and does not stop the build.
    if (siteIconName(g.Icon))
      for (const auto& folder : opt.Icons) {
        const fs::path src = fs::path(folder) / (g.Icon + ".svg");
        // Folders are tried in the order given and the first that has the file ends the search. If
        // none has it, the heading is written without an image.
        if (!fs::is_regular_file(src, ec)) continue;
        if (auto ok = siteCopy(src, fresh / "icons" / (g.Icon + ".svg")); !ok) return fail(ok);
        icon = "<img class=\"icon\" src=\"icons/" + strs::EscapeHTML(g.Icon) + ".svg\" alt=\"\"> ";
        break;
      }
    landing += "<h2>" + icon + strs::EscapeHTML(g.Title.empty() ? g.ID : g.Title) + "</h2>\n<ul>\n";
    for (const auto& n : g.Nav) {
      const std::string page = PagePath(n.ID);
      landing += "<li><a href=\"" + strs::EscapeHTML(page.substr(0, page.size() - 5)) + "\">" + strs::EscapeHTML(titleOf(n.ID)) +
                 "</a></li>\n";
    }
    landing += "</ul>\n";
  }
  // A shots folder that does not exist is skipped without an error, but a PNG that cannot be
  // copied stops the build.
  if (!opt.Shots.empty() && fs::is_directory(opt.Shots, ec)) {
    for (const auto& f : fs::directory_iterator(opt.Shots, ec)) {
      // The extension is compared exactly, so "a.PNG" is not copied.
      if (!f.is_regular_file(ec) || f.path().extension() != ".png") continue;
      if (auto ok = siteCopy(f.path(), fresh / "shots" / f.path().filename()); !ok) return fail(ok);
    }
  }
  // The example catalogue's publication facts, for the pages that list example packages.
  if (opt.ExamplesURL && !opt.ExamplesURL->empty()) {
    std::string ex = "{\"url\":" + strs::JSONString(*opt.ExamplesURL) + ",\"version\":" + strs::JSONString(opt.ExamplesVersion) +
                     ",\"license\":" + strs::JSONString(opt.ExamplesLicense.empty() ? "NOASSERTION" : opt.ExamplesLicense) +
                     ",\"production\":" + (opt.ExamplesProduction ? "true" : "false") + "}\n";
    if (auto ok = siteFile(fresh / "examples.json", ex); !ok) return fail(ok);
  }
  if (!opt.ExamplesLicenseFile.empty())
    if (auto ok = siteCopy(opt.ExamplesLicenseFile, fresh / "examples-license.txt"); !ok) return fail(ok);
  const std::string search =
      "<h1>Search</h1>\n<input id=\"q\" type=\"search\" placeholder=\"Search the documentation\">\n"
      "<ul id=\"results\"></ul>\n<script src=\"search.js\"></script>\n";
  // The landing page passes the site title twice, which makes sitePage show it once. Both pages
  // lie at the root, so their depth is empty.
  for (const auto& [path, text] : std::initializer_list<std::pair<const char*, std::string>>{
           {"index.html", sitePage(title, title, "", landing, opt)},
           {"search.html", sitePage("Search", title, "", search, opt)},
           {"search-index.json", index},
           {"search.js", std::string(kSiteSearchJS)},
           {"site.css", std::string(kSiteCSS)}}) {
    if (auto ok = siteFile(fresh / path, text); !ok) return fail(ok);
  }
  // The engine's own icon for the browser's tab (and for a request of /favicon.ico).
  if (auto icon = brand::PNG(64))
    if (auto ok = siteFile(fresh / "favicon.png", *icon); !ok) return fail(ok);
  if (opt.Playground)
    if (auto ok = siteFile(fresh / "try.js", kSiteTryJS); !ok) return fail(ok);
  // Reads from the target while it is still the old site; after the exchange below that name would
  // already mean the new one. On a first build there is nothing to carry and siteKeep returns at
  // once.
  for (std::string_view w : WebFolders)
    if (auto ok = siteKeep(target / w, fresh / w); !ok) return fail(ok);
  // The new site and the old one trade places in one step (a reader of the folder sees
  // one site or the other whole); the old one is removed after.
  fs::create_directories(target.parent_path(), ec);
  // The exchange needs both names to exist, so a first build takes a plain rename instead.
  if (!fs::exists(target, ec)) {
    fs::rename(fresh, target, ec);
    if (ec) return fail(std::unexpected(errs::New("vfs.io", "cannot put the site in place", errs::F("path", target.string()))));
    return {};
  }
  // RENAME_EXCHANGE is a Linux flag that swaps the two names atomically, so there is no moment
  // without a site at the target. It works within one file system. On failure the target keeps the
  // old site and fail removes the new one.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    return fail(std::unexpected(errs::New("vfs.io", "cannot replace the site", errs::F("path", target.string()))));
  cleanup();  // the old site, now under the fresh folder's name
  return {};
}

namespace {

// A missing key and a value of another type both read as an empty string, so callers cannot tell
// them apart from real empty text.
std::string exportText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The export's navigation depth is bounded by the registry (33 levels); a deeper tree in
// a file is refused rather than followed.
errs::Status exportNodes(const nlohmann::json& j, std::vector<docs::Node>& out, int depth) {
  // A null list means no nodes; any other value that is not an array is refused below.
  if (j.is_null()) return {};
  // The top list has depth 0, so lists down to depth 64 are read. The check runs before the list's
  // content is looked at, so even an empty "children" array at depth 65 is refused.
  if (!j.is_array() || depth > 64) return std::unexpected(errs::Plain("registry export: bad navigation tree"));
  for (const auto& n : j) {
    if (!n.is_object()) return std::unexpected(errs::Plain("registry export: bad navigation node"));
    docs::Node node{exportText(n, "id"), {}};
    if (auto it = n.find("children"); it != n.end())
      if (auto ok = exportNodes(*it, node.Children, depth + 1); !ok) return ok;
    // The node is appended after its children have been read, so a failure below it does not leave
    // it half filled in the list.
    out.push_back(std::move(node));
  }
  return {};
}

}  // namespace

// Structural errors, such as entries that are not a list, fail the whole read, while most fields
// of the wrong type are taken as empty or skipped.
errs::Result<docs::Export> ReadExport(std::string_view json) {
  // The false argument turns off exceptions: malformed text gives a discarded value, which the
  // next line tests.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(errs::Plain("registry export: not a JSON object"));
  docs::Export doc;
  doc.Title = exportText(j, "title");
  if (auto it = j.find("entries"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(errs::Plain("registry export: entries is not a list"));
    for (const auto& e : *it) {
      if (!e.is_object()) return std::unexpected(errs::Plain("registry export: an entry is not an object"));
      docs::Entry en;
      // Entry fields use capitalised keys, while the top level, the groups and the navigation
      // nodes use lower case; the lookup is case-sensitive.
      en.ID = exportText(e, "ID");
      en.Parent = exportText(e, "Parent");
      // The result is dropped on purpose of the cast: a kind that cannot be read does not reject
      // the entry.
      if (const std::string kind = exportText(e, "Kind"); !kind.empty()) (void)docs::UnmarshalText(kind, en.Kind);
      en.Title = exportText(e, "Title");
      en.Summary = exportText(e, "Summary");
      en.Body = exportText(e, "Body");
      en.Signature = exportText(e, "Signature");
      if (auto loc = e.find("Location"); loc != e.end() && loc->is_object()) en.Location.Source = exportText(*loc, "Source");
      en.Try = exportText(e, "Try");
      en.TryScript = exportText(e, "TryScript");
      en.TryCode = exportText(e, "TryCode");
      if (auto pf = e.find("TryPrefabs"); pf != e.end() && pf->is_object())
        for (const auto& [k, v] : pf->items())
          if (v.is_string()) en.TryPrefabs[k] = v.get<std::string>();
      // Unlike the other entry fields, a present but undecodable value here is an error, since the
      // scene's payload is built from these bytes.
      if (const std::string art = exportText(e, "TryArtifacts"); !art.empty()) {
        auto bytes = core::base64::Decode(art);
        if (!bytes) return std::unexpected(errs::Plain("registry export: TryArtifacts is not base64"));
        en.TryArtifacts.assign(bytes->begin(), bytes->end());
      }
      if (auto sn = e.find("Snippets"); sn != e.end() && sn->is_array())
        for (const auto& x : *sn) {
          if (!x.is_object()) continue;
          auto run = x.find("Run");
          // Run is set by a JSON true alone; a missing key, null or the string "true" leaves the
          // snippet without a Run link.
          en.Snippets.push_back(docs::Snippet{.Lang = exportText(x, "Lang"), .Code = exportText(x, "Code"),
                                              .Run = run != x.end() && run->is_boolean() && run->get<bool>()});
        }
      doc.Entries.push_back(std::move(en));
    }
  }
  // The error is wrapped again because the function returns a Result and not the Status that
  // exportNodes gives.
  if (auto it = j.find("nav"); it != j.end())
    if (auto ok = exportNodes(*it, doc.Nav, 0); !ok) return std::unexpected(ok.error());
  if (auto it = j.find("groups"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(errs::Plain("registry export: groups is not a list"));
    for (const auto& g : *it) {
      if (!g.is_object()) return std::unexpected(errs::Plain("registry export: a group is not an object"));
      docs::GroupNav gn;
      gn.ID = exportText(g, "id");
      gn.Title = exportText(g, "title");
      gn.Icon = exportText(g, "icon");
      if (auto nav = g.find("nav"); nav != g.end())
        if (auto ok = exportNodes(*nav, gn.Nav, 0); !ok) return std::unexpected(ok.error());
      doc.Groups.push_back(std::move(gn));
    }
  }
  return doc;
}

errs::Status Generate(std::span<const std::string> args) {
  // The flag table below stores pointers to these strings and to fields of opt, so parsing writes
  // straight into them.
  std::string in, out;
  Options opt;
  // Flags that take a value, and where it goes.
  const std::map<std::string_view, std::string*, std::less<>> values{
      {"-in", &in},           {"-out", &out},         {"-version", &opt.Version},
      {"-repo", &opt.Repo},   {"-edit", &opt.Edit},   {"-commit", &opt.Commit},
      {"-poster", &opt.Poster}, {"-hero", &opt.Hero}, {"-shots", &opt.Shots},
      {"-examples-version", &opt.ExamplesVersion},    {"-examples-license", &opt.ExamplesLicense},
      {"-examples-license-file", &opt.ExamplesLicenseFile},
      {"-play-version", &opt.PlayVersion},  {"-try-version", &opt.TryVersion}, {"-pixelry-url", &opt.PixelryURL}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-demo") {
      opt.Demo = true;
      continue;
    }
    if (a == "-examples-production") {
      opt.ExamplesProduction = true;
      continue;
    }
    // The conditional expression picks the field itself, not a copy, so the assignment sets the
    // chosen flag.
    if (a == "-playground" || a == "-pixelry" || a == "-pixelry-guides") {
      (a == "-playground" ? opt.Playground : a == "-pixelry" ? opt.Pixelry : opt.PixelryGuides) = true;
      continue;
    }
    const bool takesValue = values.contains(a) || a == "-icons" || a == "-examples-url";
    // Tested before the value is looked for, so an unknown flag at the end is reported as unknown
    // and not as lacking a value.
    if (!takesValue) return std::unexpected(errs::Plain("unknown flag " + strs::Quote(a)));
    if (i + 1 >= args.size()) return std::unexpected(errs::Plain("flag " + a + " needs a value"));
    // The next argument is taken whatever it looks like: "-in -out" makes "-out" the input name.
    // Advancing i here keeps the loop from reading the value as a flag.
    const std::string& v = args[++i];
    if (a == "-icons") {
      // Empty pieces are dropped, so "a,,b" gives two folders. A second "-icons" adds to the list,
      // while the other value flags replace what was set.
      for (const auto& f : strs::Split(v, ","))
        if (!f.empty()) opt.Icons.push_back(f);
    } else if (a == "-examples-url") {
      // An empty value still sets the optional; Write tests for that and writes no examples.json.
      opt.ExamplesURL = v;
    } else {
      *values.at(a) = v;
    }
  }
  if (in.empty() || out.empty()) return std::unexpected(errs::Plain("-in and -out are required"));
  // Both versions end up in the "?v=" addresses of the run links and the player, so they are
  // required before anything is written.
  if (opt.Playground && (opt.PlayVersion.empty() || opt.TryVersion.empty()))
    return std::unexpected(errs::Plain("-playground needs -play-version and -try-version"));
  std::ifstream f(in, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that could not be opened has the fail bit set without the end-of-file bit, and that is
  // the case reported here.
  if (!f && !f.eof()) return std::unexpected(errs::Plain("cannot read the registry export " + in));
  auto doc = ReadExport(text);
  if (!doc) return std::unexpected(doc.error());
  return Write(*doc, opt, out);
}

}  // namespace vorn::app::docstool::site
