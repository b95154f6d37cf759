#include "vorn/app/docstool/site.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/docs.hpp"

namespace vorn::app::docstool::site {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace docs = vorn::engine::docs;
namespace fs = std::filesystem;

std::string PagePath(std::string_view id) {
  std::string out;
  for (const auto& part : strs::Split(id, "/")) {
    std::string p;
    for (char c : part)
      p += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    if (p.empty() || p == "." || p == "..") p = "_" + p;
    if (!out.empty()) out += '/';
    out += p;
  }
  if (out.empty()) out = "_";
  return out + ".html";
}

std::string Escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Inline code spans of one line; the rest escaped as text.
std::string siteInline(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '`') {
      const size_t end = line.find('`', i + 1);
      if (end != std::string_view::npos) {
        out += "<code>" + Escape(line.substr(i + 1, end - i - 1)) + "</code>";
        i = end + 1;
        continue;
      }
    }
    const size_t next = std::min(line.find('`', i + 1), line.size());
    out += Escape(line.substr(i, next - i));
    i = next;
  }
  return out;
}

}  // namespace

std::string Markdown(std::string_view md) {
  std::string out, para;
  bool inList = false, inCode = false;
  auto flush = [&] {
    if (!para.empty()) out += "<p>" + para + "</p>\n";
    para.clear();
    if (inList) out += "</ul>\n";
    inList = false;
  };
  for (const auto& raw : strs::Split(md, "\n")) {
    std::string_view line = raw;
    if (line.starts_with("```")) {
      if (inCode) {
        out += "</code></pre>\n";
        inCode = false;
      } else {
        flush();
        const std::string lang(strs::TrimSpace(line.substr(3)));
        const std::string word = lang.substr(0, lang.find(' '));
        out += "<pre><code class=\"lang-" + Escape(word) + "\">";
        inCode = true;
      }
      continue;
    }
    if (inCode) {
      out += Escape(line) + "\n";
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
      level = std::min<size_t>(std::max<size_t>(level + 1, 2), 6);  // the page title is the one h1
      out += "<h" + std::to_string(level) + ">" + siteInline(strs::TrimSpace(t.substr(t.find_first_not_of('#')))) +
             "</h" + std::to_string(level) + ">\n";
      continue;
    }
    if (t.starts_with("- ") || t.starts_with("* ")) {
      if (!para.empty()) {
        out += "<p>" + para + "</p>\n";
        para.clear();
      }
      if (!inList) out += "<ul>\n";
      inList = true;
      out += "<li>" + siteInline(t.substr(2)) + "</li>\n";
      continue;
    }
    if (inList) flush();
    if (!para.empty()) para += ' ';
    para += siteInline(t);
  }
  if (inCode) out += "</code></pre>\n";
  flush();
  return out;
}

namespace {

std::string sitePage(std::string_view title, std::string_view siteTitle, std::string_view depth,
                     const std::string& body) {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escape(title) + " · " +
         Escape(siteTitle) + "</title>\n<link rel=\"stylesheet\" href=\"" + std::string(depth) +
         "site.css\">\n</head>\n<body>\n<header><a href=\"" + std::string(depth) + "index.html\">" + Escape(siteTitle) +
         "</a> · <a href=\"" + std::string(depth) + "search.html\">Search</a></header>\n<main>\n" + body +
         "</main>\n</body>\n</html>\n";
}

// "../" once for every folder the page lies in.
std::string siteDepth(std::string_view page) {
  std::string d;
  for (char c : page)
    if (c == '/') d += "../";
  return d;
}

// Text as a JSON string literal, "<", ">" and "&" escaped so that it is safe in a page.
std::string siteJSON(std::string_view s) {
  std::string out;
  docs::AppendJSONString(out, s);
  return out;
}

errs::Status siteFile(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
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

}  // namespace

errs::Status Write(const docs::Registry& reg, std::string_view title, const std::string& out) {
  std::error_code ec;
  const fs::path target = fs::absolute(out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot resolve the site folder", errs::F("path", out)));
  static std::atomic<uint64_t> serial{0};
  const fs::path fresh = target.parent_path() / ("." + target.filename().string() + ".build-" +
                                                 std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(fresh, ec);
  auto cleanup = [&] { fs::remove_all(fresh, ec); };
  const auto& entries = reg.Entries();
  std::string index = "[";
  for (const auto& e : entries) {
    const std::string page = PagePath(e.ID);
    const std::string depth = siteDepth(page);
    std::string body = "<h1>" + Escape(e.Title.empty() ? e.ID : e.Title) + "</h1>\n";
    if (!e.Summary.empty()) body += "<p class=\"summary\">" + Escape(e.Summary) + "</p>\n";
    if (!e.Signature.empty()) body += "<pre><code class=\"lang-vns\">" + Escape(e.Signature) + "</code></pre>\n";
    body += Markdown(e.Body);
    const auto children = reg.Children(e.ID);
    if (!children.empty()) {
      body += "<ul class=\"children\">\n";
      for (const auto& c : children)
        body += "<li><a href=\"" + depth + Escape(PagePath(c.ID).substr(0, PagePath(c.ID).size() - 5)) + "\">" +
                Escape(c.Title.empty() ? c.ID : c.Title) + "</a></li>\n";
      body += "</ul>\n";
    }
    if (auto ok = siteFile(fresh / page, sitePage(e.Title.empty() ? e.ID : e.Title, title, depth, body)); !ok) {
      cleanup();
      return ok;
    }
    if (index.size() > 1) index += ",\n";
    index += "{\"id\":" + siteJSON(e.ID) + ",\"title\":" + siteJSON(e.Title.empty() ? e.ID : e.Title) +
             ",\"summary\":" + siteJSON(e.Summary) + ",\"url\":" +
             siteJSON(page.substr(0, page.size() - 5)) + "}";
  }
  index += "]\n";
  std::string landing = "<h1>" + Escape(title) + "</h1>\n";
  for (const auto& g : reg.GroupNavigation()) {
    landing += "<h2>" + Escape(g.Title.empty() ? g.ID : g.Title) + "</h2>\n<ul>\n";
    for (const auto& n : g.Nav) {
      const auto* e = reg.Find(n.ID);
      const std::string page = PagePath(n.ID);
      landing += "<li><a href=\"" + Escape(page.substr(0, page.size() - 5)) + "\">" +
                 Escape(e && !e->Title.empty() ? e->Title : n.ID) + "</a></li>\n";
    }
    landing += "</ul>\n";
  }
  const std::string search =
      "<h1>Search</h1>\n<input id=\"q\" type=\"search\" placeholder=\"Search the documentation\">\n"
      "<ul id=\"results\"></ul>\n<script src=\"search.js\"></script>\n";
  for (const auto& [path, text] : std::initializer_list<std::pair<const char*, std::string>>{
           {"index.html", sitePage(title, title, "", landing)},
           {"search.html", sitePage("Search", title, "", search)},
           {"search-index.json", index},
           {"search.js", std::string(kSiteSearchJS)},
           {"site.css", std::string(kSiteCSS)}}) {
    if (auto ok = siteFile(fresh / path, text); !ok) {
      cleanup();
      return ok;
    }
  }
  // The new site and the old one trade places in one step (a reader of the folder sees
  // one site or the other whole); the old one is removed after.
  fs::create_directories(target.parent_path(), ec);
  if (!fs::exists(target, ec)) {
    fs::rename(fresh, target, ec);
    if (ec) {
      cleanup();
      return std::unexpected(errs::New("vfs.io", "cannot put the site in place", errs::F("path", target.string())));
    }
    return {};
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    cleanup();
    return std::unexpected(errs::New("vfs.io", "cannot replace the site", errs::F("path", target.string())));
  }
  cleanup();  // the old site, now under the fresh folder's name
  return {};
}

}  // namespace vorn::app::docstool::site
