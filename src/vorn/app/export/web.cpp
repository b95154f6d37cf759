/*
 * Builds the web form of an export: the page, its scripts, the file list and compressed copies.
 * The page template is parsed once into pieces while htmlScan follows the markup, so each value
 * gets the escape its place needs, and Execute then runs through the pieces. CheckWeb reports
 * problems ahead of the build, and toolchainRoot and wasmExecPath find Emscripten. job::packWeb
 * joins the steps in a fixed order: scripts first, then the runtime's compressed size, which the
 * file list records, then the build id, the page that carries it, and last the compression of the
 * rest.
 */
#include "vorn/app/export/web.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/webaudio/webaudio.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

std::span<const std::pair<std::string_view, std::string_view>> webResources();

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace problems = vorn::engine::problems;
namespace fs = std::filesystem;

namespace {

// An unknown name gives an empty view rather than an error.
std::string_view webResource(std::string_view name) {
  for (const auto& [path, bytes] : webResources())
    if (path == name) return bytes;
  return {};
}

// The extension after the last dot of a name, dot included ("" when none).
std::string_view webExt(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool webPrecompressed(std::string_view ext) {
  return ext == ".wasm" || ext == ".js" || ext == ".html" || ext == ".json" || ext == ".vntext";
}

// ---- escaping by context ----------------------------------------------------------------

// A URL value: one with a scheme other than http or https (javascript:, data:, …) is
// replaced by a harmless one; bytes a URL may not hold are percent-encoded; the result is
// then escaped for the attribute it stands in.
std::string webEscapeURL(std::string_view s) {
  const size_t colon = s.find(':');
  // A colon after a slash, question mark or hash belongs to a path, query or fragment. "docs/a:b"
  // therefore passes as a relative URL, while "JavaScript:x" has a scheme and, once lowered, is
  // refused.
  if (colon != std::string_view::npos && s.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
    const std::string scheme = strs::LowerASCII(s.substr(0, colon));
    if (scheme != "http" && scheme != "https") return "#invalid-url";
  }
  // The percent sign is kept, so a value that is already encoded, such as "a%20b", is not encoded
  // a second time.
  static constexpr std::string_view keep = "-._~:/?#[]@!$&'()*+,;=%";
  std::string enc;
  for (unsigned char c : s) {
    if (std::isalnum(c) || keep.find(char(c)) != std::string_view::npos) {
      enc += char(c);
    } else {
      // Room for the percent sign, two digits and the closing zero; a space becomes "%20".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      enc += buf;
    }
  }
  // The ampersand and the single quote pass the list above, so the HTML escape has to come after
  // the URL encoding.
  return strs::EscapeHTML(enc);
}

// Where in the markup the scanner stands.
struct htmlContext {
  // The state carries over from one literal to the next, so a value between two literals is judged
  // by the markup before it.
  enum State { Text, Tag, AttrName, AfterName, BeforeValue, Quoted, Unquoted, Raw, Comment } state = Text;
  // The quote character that opened the current value; only the same one ends it.
  char quote = 0;
  std::string tag;   // the open tag's name (script and style switch to raw text)
  std::string attr;  // the attribute being read
  // Set for an end tag, so that "</script>" leads back to text and not into raw text again.
  bool closing = false;
  // Compares every field, not just the state. The tag, attribute and quote last read stay set
  // after a tag ends, so two branches that both end in text can still differ.
  bool operator==(const htmlContext&) const = default;
};

// Names must be in lower case, as htmlScan stores them. Quoted values of these attributes get the
// URL escape, others the plain attribute escape.
bool htmlURLAttr(std::string_view name) {
  return name == "href" || name == "src" || name == "action" || name == "formaction" || name == "poster" ||
         name == "cite" || name == "background";
}

// Moves the context over a literal.
void htmlScan(htmlContext& c, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
    switch (c.state) {
      case htmlContext::Text:
        if (ch == '<') {
          if (s.substr(i, 4) == "<!--") {
            c.state = htmlContext::Comment;
            // With the loop's own step this passes all four characters of "<!--".
            i += 3;
          } else {
            c.state = htmlContext::Tag;
            c.tag.clear();
            c.closing = i + 1 < s.size() && s[i + 1] == '/';
            // Steps over the slash, which would otherwise end the tag name before it began.
            if (c.closing) ++i;
          }
        }
        break;
      case htmlContext::Tag:
        // The exclamation mark lets "<!doctype" be read as a tag name.
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '!') {
          c.tag += vorn::core::strs::LowerASCII(char(ch));
        } else {
          c.state = htmlContext::AfterName;
          // The character is read again in the new state, so that a ">" right after the name still
          // ends the tag.
          --i;
        }
        break;
      case htmlContext::AfterName:
      case htmlContext::AttrName:
        if (ch == '>') {
          // Markup inside script and style is not parsed; it runs on until the matching end tag.
          c.state = !c.closing && (c.tag == "script" || c.tag == "style") ? htmlContext::Raw : htmlContext::Text;
        } else if (ch == '=') {
          c.state = htmlContext::BeforeValue;
        } else if (blank || ch == '/') {
          // The attribute name is kept over blanks, so in "href = " the equals sign still belongs
          // to href.
          if (c.state == htmlContext::AttrName) c.state = htmlContext::AfterName;
        } else {
          // The first letter of a new name drops the old one; later letters are added to it.
          if (c.state == htmlContext::AfterName) c.attr.clear();
          c.state = htmlContext::AttrName;
          c.attr += vorn::core::strs::LowerASCII(char(ch));
        }
        break;
      case htmlContext::BeforeValue:
        if (ch == '"' || ch == '\'') {
          c.state = htmlContext::Quoted;
          c.quote = ch;
        } else if (!blank) {
          c.state = htmlContext::Unquoted;
          // The first character of an unquoted value is read again, because it may be the ">" that
          // ends the tag.
          --i;
        }
        break;
      case htmlContext::Quoted:
        if (ch == c.quote) c.state = htmlContext::AfterName;
        break;
      case htmlContext::Unquoted:
        if (blank) c.state = htmlContext::AfterName;
        if (ch == '>') {
          c.state = htmlContext::AfterName;
          // Gives the ">" back to AfterName, which alone decides between text and raw text.
          --i;
        }
        break;
      case htmlContext::Raw:
        // For "script" this compares 2 + 6 = 8 characters with "</script", in any letter case.
        // Other tags inside the raw text are ignored.
        if (ch == '<' && strs::LowerASCII(s.substr(i, 2 + c.tag.size())) == "</" + c.tag) {
          c.state = htmlContext::Tag;
          c.closing = true;
          c.tag.clear();
          // Passes the slash; the name is then read once more as that of an end tag.
          ++i;
        }
        break;
      case htmlContext::Comment:
        if (s.substr(i, 3) == "-->") {
          c.state = htmlContext::Text;
          // With the loop's own step this passes all three characters of "-->".
          i += 2;
        }
        break;
    }
  }
}

errs::Error htmlBad(std::string what) { return errs::New("engine.config", "the page template does not parse: " + what); }

// The page template, parsed once when the program starts: a template that does not
// parse is a fault of the program, which stops at once.
const htmlTemplate& webPageTemplate() {
  // A local static is built on the first call and shared by later ones, so Execute must leave it
  // unchanged.
  static const htmlTemplate t = [] {
    auto parsed = htmlTemplate::Parse(webResource("web/index.html"));
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().Text().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return t;
}
// Nothing reads this reference. Setting it up runs the parse during the program's static
// initialization, so a bad template shows at once and not during an export.
[[maybe_unused]] const htmlTemplate& webPageAtStart = webPageTemplate();

}  // namespace

// ---- the template ----------------------------------------------------------------------

errs::Result<htmlTemplate> htmlTemplate::Parse(std::string_view text) {
  // One pass over the text: literals move ctx along, and actions become pieces judged by where ctx
  // stands. If and Else pieces are added before their targets are known, so their jumps are filled
  // in when the matching else or end is reached.
  htmlTemplate t;
  htmlContext ctx;
  // Open blocks: the index of their If piece, the context at the If and the context at
  // the end of the then-branch once an Else was seen.
  struct open {
    size_t at;
    htmlContext start;
    std::optional<htmlContext> thenEnd;
  };
  std::vector<open> blocks;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t a = text.find("{{", pos);
    const std::string_view lit = text.substr(pos, a == std::string_view::npos ? std::string_view::npos : a - pos);
    if (!lit.empty()) {
      htmlScan(ctx, lit);
      t.pieces_.push_back({Piece::Literal, std::string(lit)});
    }
    if (a == std::string_view::npos) break;
    const size_t b = text.find("}}", a + 2);
    if (b == std::string_view::npos) return std::unexpected(htmlBad("an action is not closed"));
    const std::string action(strs::TrimSpace(text.substr(a + 2, b - a - 2)));
    pos = b + 2;
    if (strs::HasPrefix(action, "if .")) {
      // The index is taken before the push, so it is that of the If piece itself.
      blocks.push_back({t.pieces_.size(), ctx, std::nullopt});
      t.pieces_.push_back({Piece::If, action.substr(4)});
    } else if (action == "else") {
      // thenEnd is already set after a first else, so a second one in the same block is refused
      // too.
      if (blocks.empty() || blocks.back().thenEnd) return std::unexpected(htmlBad("else without if"));
      blocks.back().thenEnd = ctx;
      // A false If lands just behind the Else piece. With If at 2, Else at 4 and End at 6, the If
      // jumps to 5 and the Else, filled in at the end, to 7.
      t.pieces_[blocks.back().at].jump = t.pieces_.size() + 1;
      // From now on the Else is the piece waiting for its jump, which the end action fills in.
      blocks.back().at = t.pieces_.size();
      t.pieces_.push_back({Piece::Else});
      // The else branch starts where the If stood, not where the then branch stopped.
      ctx = blocks.back().start;
    } else if (action == "end") {
      if (blocks.empty()) return std::unexpected(htmlBad("end without if"));
      const open o = blocks.back();
      blocks.pop_back();
      // Both branches must leave the markup in the same place.
      if (!(ctx == (o.thenEnd ? *o.thenEnd : o.start)))
        return std::unexpected(htmlBad("the branches of an if end in different places of the markup"));
      // This index is that of the Else if there was one, otherwise that of the If; either jumps
      // just behind the End.
      t.pieces_[o.at].jump = t.pieces_.size() + 1;
      t.pieces_.push_back({Piece::End});
    } else if (action.size() > 1 && action[0] == '.' &&
               std::all_of(action.begin() + 1, action.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      Piece p{Piece::Value, action.substr(1)};
      if (ctx.state == htmlContext::Text) {
        p.escape = Escape::Text;
      } else if (ctx.state == htmlContext::Quoted) {
        p.escape = htmlURLAttr(ctx.attr) ? Escape::URL : Escape::Attr;
      } else {
        // Tag names, unquoted values, scripts, styles and comments are refused here, because the
        // escapes used only fit text and quoted values.
        return std::unexpected(htmlBad("{{" + action + "}} stands where no value may"));
      }
      t.pieces_.push_back(std::move(p));
    } else {
      return std::unexpected(htmlBad("unknown action {{" + action + "}}"));
    }
  }
  if (!blocks.empty()) return std::unexpected(htmlBad("an if is not ended"));
  // An open comment, script or style also ends up here, not only an open tag.
  if (ctx.state != htmlContext::Text) return std::unexpected(htmlBad("the markup ends inside a tag"));
  return t;
}

errs::Result<std::string> htmlTemplate::Execute(const std::vector<std::pair<std::string, std::string>>& values,
                                                const std::vector<std::pair<std::string, bool>>& flags) const {
  std::string out;
  // The loop has no step of its own because a jump sets i directly; the other pieces go on to the
  // increment at the bottom.
  for (size_t i = 0; i < pieces_.size();) {
    const Piece& p = pieces_[i];
    switch (p.kind) {
      case Piece::Literal: out += p.text; break;
      case Piece::Value: {
        auto v = std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == p.text; });
        // A name the caller did not pass is an error, not an empty string. Pieces in a branch that
        // is jumped over are not looked up.
        if (v == values.end()) return std::unexpected(errs::New("engine.config", "the page template has no value " + p.text));
        // Text and quoted attribute values take the same escapes.
        out += p.escape == Escape::URL ? webEscapeURL(v->second) : strs::EscapeHTML(v->second);
        break;
      }
      case Piece::If: {
        auto f = std::find_if(flags.begin(), flags.end(), [&](const auto& kv) { return kv.first == p.text; });
        if (f == flags.end()) return std::unexpected(errs::New("engine.config", "the page template has no flag " + p.text));
        if (!f->second) {
          i = p.jump;
          continue;
        }
        break;
      }
      // Reached only at the end of a then branch that ran, so the else branch is skipped.
      case Piece::Else: i = p.jump; continue;
      case Piece::End: break;
    }
    ++i;
  }
  return out;
}

// ---- checks and toolchain --------------------------------------------------------------

std::vector<problems::Diagnostic> CheckWeb(const Snapshot& s, bool native) {
  std::vector<problems::Diagnostic> out;
  // The web build cannot compile a project's native modules (yet): the check gives the
  // answer the export would, rather than a warning that promises a build it refuses.
  if (native)
    out.push_back(diag("EXP011", problems::Error,
                       "native modules cannot be built for the web yet: export this project for a desktop target, "
                       "or turn its native code off in project.vorn",
                       "native/"));
  // With ffmpeg in PATH the mp3 warning has no point, so the sources are not searched.
  if (core::proc::LookPath("ffmpeg").has_value()) return out;
  s.idx.Each([&](asset::Entry& e) {
    const std::string& src = e.Source;
    const size_t slash = src.rfind('/');
    const size_t dot = src.rfind('.');
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
    // 3, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    if (strs::LowerASCII(src.substr(dot)) != ".mp3") return;
    out.push_back(diag("EXP012", problems::Warning,
                       src + " is an mp3; it is converted to ogg on import, which needs ffmpeg in PATH", src));
  });
  return out;
}

errs::Result<std::string> toolchainRoot() {
  // A tool that is not found becomes an empty name, which lets all failures share the one error
  // below.
  const std::string tool = core::proc::LookPath("em-config").value_or("");
  bootstrap::ToolRun r;
  if (tool.empty()) {
    r.Err = errs::Plain("em-config is not in PATH");
  } else {
    r = bootstrap::runTool(tool, std::vector<std::string>{"EMSCRIPTEN_ROOT"}, ".");
    // The tool started but reported a failure; its output then serves as the reason.
    if (!r.Err && r.Status != 0) r.Err = errs::Plain(std::string(strs::TrimSpace(r.Output)));
  }
  // A run that succeeds but prints nothing is a failure too, as an empty root would lead to wrong
  // paths later.
  if (r.Err || strs::TrimSpace(r.Output).empty())
    return std::unexpected(errs::Wrap("build.failed", "cannot ask Emscripten (em-config EMSCRIPTEN_ROOT) for its root folder",
                                      r.Err ? r.Err : errs::Plain("no answer")));
  // The answer is the last line (a first run may print notes before it).
  const std::string text(strs::TrimSpace(r.Output));
  const size_t nl = text.rfind('\n');
  return std::string(strs::TrimSpace(nl == std::string::npos ? text : text.substr(nl + 1)));
}

errs::Result<std::string> wasmExecPath(const std::string& root) {
  // The root may be the Emscripten folder itself or a prefix that holds it under share/emscripten;
  // the first match wins.
  for (const char* rel : {"src/preamble.js", "share/emscripten/src/preamble.js"}) {
    const std::string p = strs::Join({root, rel});
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) return p;
  }
  return std::unexpected(errs::New("build.failed",
                                   "Emscripten has no JavaScript runtime (src/preamble.js) to make the runtime's "
                                   "support script wasm_exec.js from",
                                   errs::F("root", root)));
}

// ---- files and compression -------------------------------------------------------------

std::string gzipped(std::string_view data) {
  z_stream z{};
  // 16 + the window size: a gzip wrapper (no name, time zero) rather than a zlib one.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the largest size the result can have, so a single deflate call with
  // Z_FINISH has room for everything.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  (void)deflate(&z, Z_FINISH);
  // Cuts the buffer from that upper bound to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

errs::Status writeWebFile(const std::string& path, std::string_view data, std::string_view description) {
  // The chmod after the write sets the mode without the umask, which can take bits away when a
  // file is created. The description only serves the error text.
  if (auto ok = project::WriteFile(path, data, 0644); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write " + std::string(description), ok.error(), errs::F("path", path)));
  ::chmod(path.c_str(), 0644);
  return {};
}

// Returns the gzip size when a copy was written and the plain size when it was not. The original
// file stays in place, and an empty brotli path leaves out the .br copy.
errs::Result<int64_t> precompress(const std::string& path, const std::string& brotli) {
  auto content = project::ReadFile(path);
  if (!content)
    return std::unexpected(errs::Wrap("vfs.io", "cannot read a file to compress", content.error(), errs::F("path", path)));
  const std::string gz = gzipped(*content);
  // A copy must save more than a tenth: for 1000 bytes it is kept only below 900. Otherwise
  // neither a .gz nor a .br file is written.
  if (gz.size() >= content->size() * 9 / 10) return int64_t(content->size());
  if (auto ok = writeWebFile(path + ".gz", gz, "a compressed copy"); !ok) return std::unexpected(ok.error());
  if (!brotli.empty()) {
    const bootstrap::ToolRun r =
        bootstrap::runTool(brotli, std::vector<std::string>{"-f", "-k", "-q", "11", path}, strs::Dir(path));
    if (r.Err || r.Status != 0)
      return std::unexpected(errs::New("build.failed", "brotli failed: " + std::string(strs::TrimSpace(r.Output)),
                                       errs::F("path", path)));
  }
  return int64_t(gz.size());
}

errs::Result<std::string> webPageHTML(const webPage& p) {
  // These names must match those in the template, since Execute fails on one it cannot find.
  return webPageTemplate().Execute({{"Title", p.Title}, {"Build", p.Build}}, {{"Icon", p.Icon}});
}

std::string_view webLoader() { return webResource("web/loader.js"); }

std::string webList(int64_t wasm, int64_t wasmGzip, int64_t manifestSize,
                    const std::vector<std::pair<std::string, int64_t>>& files) {
  // The ordered form keeps the keys in the order they are set, so equal input gives equal text.
  nlohmann::ordered_json j;
  j["wasm"] = wasm;
  j["wasmGzip"] = wasmGzip;
  j["manifest"] = {{"path", "manifest.vntext"}, {"size", manifestSize}};
  // Set explicitly so that an empty file list is written as [] and not as null.
  j["files"] = nlohmann::ordered_json::array();
  for (const auto& [path, size] : files) j["files"].push_back({{"path", path}, {"size", size}});
  return j.dump();
}

// ---- the job's web steps ----------------------------------------------------------------

std::string job::webTitle() const {
  const std::string t(strs::TrimSpace(project.Window.Title));
  // A title of blanks only counts as unset and gives way to the application's name.
  return t.empty() ? AppName(project) : t;
}

errs::Result<std::string> job::webBuild(std::span<const std::string_view> parts) const {
  auto runtime = project::ReadFile(lay.Binary());
  if (!runtime) return std::unexpected(errs::Wrap("vfs.io", "cannot read the web runtime", runtime.error()));
  core::digest::Sha256 h;
  // The report's hash, the runtime and the parts go in one after the other, so a change in any of
  // them, or in their order, gives another id.
  h.Write(report->Hash);
  h.Write(*runtime);
  for (const auto& part : parts) h.Write(part);
  const auto sum = h.Sum();
  // Six bytes of the digest give an id of 12 hexadecimal digits.
  return strs::HexEncode(sum.data(), 6);
}

errs::Status job::packWeb() {
  const std::string brotli = core::proc::LookPath("brotli").value_or("");
  // The support script: Emscripten's glue, generated beside the runtime by its build.
  if (auto ok = wasmExecPath(toolRoot); !ok) return std::unexpected(ok.error());
  // The check above only makes sure the toolchain has its JavaScript runtime; its path is dropped,
  // and the script that ships is read from webGlue.
  auto glue = project::ReadFile(webGlue);
  if (!glue) return std::unexpected(errs::Wrap("vfs.io", "cannot read wasm_exec.js", glue.error()));
  if (auto ok = writeWebFile(strs::Join({out, "wasm_exec.js"}), *glue, "wasm_exec.js"); !ok) return ok;
  const std::string_view loader = webLoader();
  if (auto ok = writeWebFile(strs::Join({out, "loader.js"}), loader, "loader.js"); !ok) return ok;
  auto scripts = webaudio::Scripts(opt.Engine, out);
  if (!scripts) return std::unexpected(scripts.error());
  auto mixer = project::ReadFile(strs::Join({out, "audio-mixer.wasm"}));
  // A module must start with a zero byte and "asm". The length 4 is passed because the literal
  // starts with a zero, which would otherwise end it at once. A module above MaxModule is refused
  // as well.
  if (!mixer || mixer->size() < 4 || int64_t(mixer->size()) > webaudio::MaxModule || mixer->compare(0, 4, "\0asm", 4) != 0)
    return std::unexpected(errs::New("build.failed", "the web audio reactor is missing or invalid"));
  // The same condition sets the page's Icon flag further down, so the flag and favicon.png go
  // together.
  if (iconImage) {
    auto png = icon::PNG(icon::Sized(*iconImage, 64));
    if (!png) return std::unexpected(png.error());
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto ok = writeWebFile(strs::Join({out, "favicon.png"}), bytes, "the icon"); !ok) return ok;
  }
  // The runtime is compressed ahead of the other files because the file list needs its compressed
  // size.
  auto gz = precompress(lay.Binary(), brotli);
  if (!gz) return std::unexpected(gz.error());
  report->BinaryGzip = *gz;
  const std::string list = webList(report->BinarySize, report->BinaryGzip, manifestSize, dataFiles);
  if (auto ok = writeWebFile(strs::Join({lay.DataDir, "files.json"}), list, "files.json"); !ok) return ok;
  // The views point into glue, scripts and mixer, which must stay alive and unchanged until
  // webBuild has read them.
  const std::string_view parts[] = {*glue, loader, scripts->first, scripts->second, *mixer};
  auto build = webBuild(parts);
  if (!build) return std::unexpected(build.error());
  // The page carries the build id, so it can only be made once all the hashed parts are known.
  auto page = webPageHTML({.Title = webTitle(), .Build = *build, .Icon = iconImage.has_value()});
  if (!page) return std::unexpected(page.error());
  if (auto ok = writeWebFile(strs::Join({out, "index.html"}), *page, "index.html"); !ok) return ok;
  // Comes last, so that the scripts, files.json and index.html written above get their compressed
  // copies too.
  return compressWeb(brotli);
}

namespace {

// Visits the files below dir in lexical order of names, folders entered where they stand;
// links are neither followed nor compressed.
errs::Status webWalk(const fs::path& dir, const std::function<errs::Status(const fs::path&)>& fn) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // The folder is listed in full before the first visit, because the callback may add .gz and .br
  // files to it meanwhile.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec)
    return std::unexpected(errs::Wrap("vfs.io", "cannot walk the web output", errs::Plain(ec.message()),
                                      errs::F("path", dir.string())));
  // The system gives entries in no fixed order; sorting makes the visits, and the first error met,
  // repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& e : entries) {
    // symlink_status looks at the link itself, so a link is neither a folder nor a regular file
    // here and is left out.
    const auto st = e.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      // The first failure stops the whole walk and is passed up through the outer folders.
      if (auto ok = webWalk(e.path(), fn); !ok) return ok;
    } else if (fs::is_regular_file(st)) {
      if (auto ok = fn(e.path()); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

errs::Status job::compressWeb(const std::string& brotli) {
  const std::string runtime = lay.Binary();
  const std::string artifacts = strs::Join({lay.DataDir, "artifacts"});
  return webWalk(out, [&](const fs::path& p) -> errs::Status {
    const std::string path = p.string();
    const std::string name = p.filename().string();
    const std::string_view ext = webExt(name);
    // packWeb has already compressed the runtime, and the compressed copies must not be compressed
    // again.
    if (path == runtime || ext == ".gz" || ext == ".br") return {};
    // Files directly in the artifacts folder are tried whatever their extension; elsewhere the
    // extension decides. precompress still drops a copy that saves too little.
    if (!webPrecompressed(ext) && p.parent_path().string() != artifacts) return {};
    // Only the failure matters here; the size it returns was needed just for the runtime.
    auto ok = precompress(path, brotli);
    if (!ok) return std::unexpected(ok.error());
    return {};
  });
}

}  // namespace vorn::app::exporter
