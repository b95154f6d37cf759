// The web runtime's third-party libraries (utf8proc, zlib, RE2 and spng), built with
// Emscripten from Debian 12's source packages into the engine tree's cache, so that the
// web player's build finds them through pkg-config as the desktop build finds Debian's.
// Nothing is downloaded here: scripts/install-deps.sh fetches the source packages (with
// apt's signature and checksum checks) and unpacks them with Debian's patches applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/runtime/bundle/bundle.hpp"

namespace vorn::app::exporter {

// Where scripts/install-deps.sh keeps the unpacked source packages, one folder each,
// named by the source package ("utf8proc", "zlib", "re2", "libspng").
inline constexpr std::string_view WebDepsSources = "/usr/src/vorn-web-deps";

// The Emscripten programs the libraries are built with: names looked up on the search
// path, or paths.
struct WebToolchain {
  std::string Emcc = "emcc";
  std::string Emar = "emar";
};

struct WebDepsOptions {
  std::string Sources{WebDepsSources};
  int Jobs = 3;  // compilers run at once
};

// Builds the four libraries once per Emscripten version, source package versions and
// flags into "<engineRoot>/.cache/web/deps/<key>" and returns that prefix: include/,
// lib/lib{utf8proc,z,re2,spng}.a, lib/pkgconfig/{libutf8proc,zlib,re2,spng}.pc (with a
// relocatable prefix, for PKG_CONFIG_LIBDIR) and share/licenses/<library>.txt. A prefix
// built before is returned as it stands, running no compiler. The build runs in a
// temporary folder beside the prefixes and is published by one rename, so a failed or
// interrupted build never leaves a prefix that looks built; a failed library's whole log
// is kept in "<engineRoot>/.cache/web/deps/logs/<library>.log" and its tail is in the error.
core::errs::Result<std::string> BuildWebDeps(const WebToolchain& tc, std::string_view engineRoot,
                                             const WebDepsOptions& opt = {});

// The licence list entries of a web export for the libraries under prefix (as
// BuildWebDeps returned it): each library's licence text is copied into out/licenses; an
// entry whose text cannot be copied is listed without one.
std::vector<runtime::bundle::Lib> WebDepsLibs(const std::string& prefix, const std::string& out);

// The upstream version in a Debian version: without epoch, revision and repack suffix
// ("1:1.2.13.dfsg-1" gives "1.2.13").
std::string webDepsUpstream(std::string_view debianVersion);

}  // namespace vorn::app::exporter
