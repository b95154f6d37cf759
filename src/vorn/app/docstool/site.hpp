// The documentation site: the static pages of a registry (one page a entry at its clean
// address, the landing page with the navigation groups, the search page with its index),
// built into a fresh folder that replaces the old one whole, and the local server that
// serves it and rebuilds it when the documentation's sources change.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::docs {
class Registry;
struct Export;
}

namespace vorn::app::docstool::site {

// The page file of an entry, relative to the site folder ("audio.AudioSource2D.html",
// "script/example.html"): characters outside letters, digits, ".", "-", "_" and "/"
// become "_", and no path element is empty, "." or "..".
std::string PagePath(std::string_view id);
// A page body's markdown as HTML: headings, paragraphs, lists, code blocks and inline
// code; every character of the source is escaped, so no markup or script from a page
// reaches the site.
std::string Markdown(std::string_view md);

// What the site shows besides the registry; every field empty or off gives the plain site.
struct Options {
  std::string Version;  // the engine build, in the footer
  std::string Commit;   // in the footer beside the version
  std::string Repo;     // linked from the header
  std::string Edit;     // the base of each page's "Edit this page" address
  bool Demo = false;    // the landing page links the web demo at demo/
  std::string Poster;   // an image copied beside the demo link
  std::string Hero;     // an image copied to the top of the landing page
  std::string Shots;    // a folder whose PNG files are copied into shots/
  std::vector<std::string> Icons;  // folders of the navigation groups' SVG icons, first wins
  std::optional<std::string> ExamplesURL;  // the example catalogue's root; absent: none
  std::string ExamplesVersion;
  std::string ExamplesLicense;
  std::string ExamplesLicenseFile;  // copied as examples-license.txt
  bool ExamplesProduction = false;
  // The web programs beside the pages: runnable code examples get Run links to play/ and
  // try scenes a player that loads try/, each address carrying "?v=" and the version.
  bool Playground = false;
  std::string PlayVersion, TryVersion;
  bool Pixelry = false;        // the pixel-art editor is at pixelry/
  std::string PixelryURL;      // the pinned editor's guide address
  bool PixelryGuides = false;  // the pinned editor's guides were written into the site
};

// The folders of the web programs, built into the site folder before the pages; a new
// site carries them over from the one it replaces.
inline constexpr std::string_view WebFolders[] = {"play", "try", "pixelry"};

// Writes the site of the registry into a new folder beside out and then puts it in
// place of out in one rename; a reader of out sees the old site or the new one whole.
core::errs::Status Write(const engine::docs::Registry& reg, std::string_view title, const std::string& out);
// The same for a registry export (its title is the site's) with the options.
core::errs::Status Write(const engine::docs::Export& doc, const Options& opt, const std::string& out);

// Reads a registry export as the docs tool writes it: the entries, navigation and groups
// the site shows (other fields are left out).
core::errs::Result<engine::docs::Export> ReadExport(std::string_view json);

// The site generator: reads the registry export named by "-in", writes the site into the
// folder named by "-out" with the options of the other flags ("-version", "-repo",
// "-edit", "-commit", "-demo", "-poster", "-hero", "-shots", "-icons", the
// "-examples-…" flags, "-playground" with "-play-version" and "-try-version", "-pixelry",
// "-pixelry-url" and "-pixelry-guides"); an unknown flag or a missing value is an error.
core::errs::Status Generate(std::span<const std::string> args);

// What the server serves and how it rebuilds.
struct ServeOptions {
  std::string Addr = "127.0.0.1:6060";
  std::string Out;  // the site folder
  // Builds the site into the folder given; called once before serving and on changes.
  std::function<core::errs::Status(const std::string& out)> Build;
  // The fingerprint of the sources; a change triggers a rebuild.
  std::function<std::string()> Stamp;
  // Set once the server listens (its port, for a listen address with port 0).
  std::function<void(int port)> Listening;
  std::atomic<bool>* Stop = nullptr;  // ends the server when set (tests)
};
// Builds, serves and rebuilds until the server stops; the first build's or the server's
// error.
core::errs::Status Serve(const ServeOptions& opt, std::ostream& out, std::ostream& err);

// The fingerprint of the documentation sources below the roots: the count, total size
// and latest change of every ".md" file under a "/res/docs/" folder and every ".vns"
// file, hidden folders and "site", "node_modules" and "third_party" not entered.
std::string Stamp(const std::vector<std::string>& roots);

}  // namespace vorn::app::docstool::site
