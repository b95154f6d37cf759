// The web target's own parts of an export: its checks, the toolchain's root and the
// runtime's support script, the page template and the loader carried by the program, the
// file list, the build identifier and the precompressed copies. Internal to the exporter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/problems/problems.hpp"

namespace vorn::app::exporter {

class Snapshot;

// The checks only a web export runs: the native module error (EXP011: the web build
// cannot compile native modules, so it blocks) and, when ffmpeg is not on the search
// path, one warning per mp3 source (EXP012).
std::vector<engine::problems::Diagnostic> CheckWeb(const Snapshot& s, bool native);

// Emscripten's root folder, as its own configuration tool reports it.
core::errs::Result<std::string> toolchainRoot();
// The JavaScript runtime library under root that the support script of the web runtime
// is generated from; the check that Emscripten can make one at all.
core::errs::Result<std::string> wasmExecPath(const std::string& root);

// The gzip stream of data at the best compression level, with no name or time in it.
std::string gzipped(std::string_view data);
// Writes path + ".gz" (and, with a brotli program, path + ".br") when gzip saves at least
// a tenth; returns the gzip size, or the plain size when no copy was written.
core::errs::Result<int64_t> precompress(const std::string& path, const std::string& brotli);
// Writes a file of the web output with mode 0644; failures name what was written.
core::errs::Status writeWebFile(const std::string& path, std::string_view data, std::string_view description);

// What the page template is filled with.
struct webPage {
  std::string Title;
  std::string Build;  // the build identifier
  bool Icon = false;  // "favicon.png" was written
};
// The page: the carried template, each value escaped for where it stands (text,
// attribute or URL).
core::errs::Result<std::string> webPageHTML(const webPage& p);
// The carried loader script, written unchanged.
std::string_view webLoader();

// The file list "files.json": the runtime's sizes, the data manifest and the data files
// (paths relative to the data folder, in the data step's order).
std::string webList(int64_t wasm, int64_t wasmGzip, int64_t manifestSize,
                    const std::vector<std::pair<std::string, int64_t>>& files);

// A parsed HTML template of {{.Name}} values and {{if .Name}}…{{else}}…{{end}} blocks,
// each value escaped by its place in the markup. Values may not stand inside a script,
// a style, a comment, a tag's name or an unquoted attribute: such a template does not parse.
class htmlTemplate {
 public:
  static core::errs::Result<htmlTemplate> Parse(std::string_view text);
  // Fills the template; names it does not know fail.
  core::errs::Result<std::string> Execute(const std::vector<std::pair<std::string, std::string>>& values,
                                          const std::vector<std::pair<std::string, bool>>& flags) const;

  enum class Escape { Text, Attr, URL };
  struct Piece {
    enum Kind { Literal, Value, If, Else, End } kind = Literal;
    std::string text;  // the literal, or the value's or condition's name
    Escape escape = Escape::Text;
    size_t jump = 0;  // If: the piece after its Else (or End); Else: its End
  };

 private:
  std::vector<Piece> pieces_;
};

}  // namespace vorn::app::exporter
