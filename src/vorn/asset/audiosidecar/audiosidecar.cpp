/*
 * Takes a metadata text through stages that run from cheap to costly: the source path, size and
 * UTF-8, a bracket scan, the text parser, the shape of the tree, and last the edit's JSON. parse
 * runs all of them and returns the tree together with the decoded edit; Decode, DecodePreview and
 * Encode build on that result, while NeedsGuardedPreview stops after the text parser. Encode
 * changes the tree parse returned and turns it back into text. Before a tree is written,
 * outputBudget walks it and counts the bytes, so its arithmetic has to follow the writer's layout
 * exactly. No state is kept between calls, and failures come back as error values.
 */
#include "vorn/asset/audiosidecar/audiosidecar.hpp"

#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::audiosidecar {

namespace errs = core::errs;
namespace vt = format::vntext;

namespace {

errs::Error sidecarErr(std::string text) { return errs::Plain(std::move(text)); }

// The extension of the last path element, from its last ".", or empty.
std::string_view sidecarExtension(std::string_view path) {
  // Only a dot after the last slash counts: "a.b/wav" has no extension, while "x/a.b.wav" gives
  // ".wav".
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

// Counts the bytes the text writer produces, refusing to pass a limit.
struct outputBudget {
  int64_t used = 0;
  int64_t limit = 0;

  errs::Status add(int64_t n) {
    // Comparing n with the room left avoids the overflow that used + n could hit. With limit 10
    // and used 8, adding 2 passes and adding 3 is refused; a refused add leaves used unchanged.
    if (n < 0 || n > limit - used) return std::unexpected(sidecarErr("audio sidecar output exceeds metadata budget"));
    used += n;
    return {};
  }

  // Length of s once quoted: two quote marks, two bytes for each character with a short escape,
  // six for other control bytes and one for the rest. The letter a, a tab and byte 0x01 give 2 + 1
  // + 2 + 6 = 11. Reading bytes as unsigned keeps those from 0x80 up out of the control range
  // where char is signed.
  errs::Status quoted(std::string_view s) {
    int64_t n = 2;
    for (unsigned char c : s) {
      if (c == '\t' || c == '\n' || c == '"' || c == '\\') n += 2;
      else if (c < 0x20) n += 6;
      else n += 1;
    }
    return add(n);
  }

  // Adds the length of one value as the writer prints it, recursing into lists and structs one
  // level deeper each time. A value at level 65 is refused, which also bounds the recursion here.
  errs::Status value(const vt::Value& v, int level) {
    if (level > kMaxWriteDepth) return std::unexpected(sidecarErr("invalid audio sidecar value nesting"));
    switch (v.Kind()) {
      case vt::KindInt: return add(int64_t(std::to_string(v.Int()).size()));
      case vt::KindFloat: {
        std::string num;
        // A single-precision number is formatted as a float because its widened form can need more
        // digits: 0.1f as a double is 0.10000000149011612.
        if (v.Single()) core::strs::AppendFloat32(num, float(v.Float()));
        else core::strs::AppendFloat(num, v.Float());
        return add(int64_t(num.size()));
      }
      case vt::KindBool: return add(v.Bool() ? 4 : 5);
      case vt::KindString: return quoted(v.Str());
      // Counted as "#" and eight digits, as in #ff00ff80.
      case vt::KindColor: return add(9);
      case vt::KindIdent: return add(int64_t(v.Ident().size()));
      case vt::KindAssetRef:
        // Covers the letters and parentheses of asset(...); quoted then adds the inner string with
        // its quote marks. The node(...) case below is one byte shorter.
        if (auto s = add(7); !s) return s;
        return quoted(v.Str());
      case vt::KindNodeRef:
        if (auto s = add(6); !s) return s;
        return quoted(v.Str());
      case vt::KindList: {
        const auto& items = v.List();
        // Two for the brackets, then two for each ", " between items. [1, [2, 3], []] comes to 2 +
        // 1 + 2 + 6 + 2 + 2 = 15.
        if (auto s = add(2); !s) return s;
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0)
            if (auto s = add(2); !s) return s;
          if (auto s = value(items[i], level + 1); !s) return s;
        }
        return {};
      }
      case vt::KindStruct: {
        const auto& fields = v.Obj();
        // An empty struct is "{}", a filled one has a space inside each brace, hence 2 against 4.
        // Fields are parted by one space, so { a=1 b={} } counts 4 + 3 + 1 + 4 = 12.
        if (fields.empty()) return add(2);
        if (auto s = add(4); !s) return s;
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0)
            if (auto s = add(1); !s) return s;
          if (auto s = add(int64_t(fields[i].Name.size()) + 1); !s) return s;
          if (auto s = value(fields[i].Value, level + 1); !s) return s;
        }
        return {};
      }
      default: return add(5);
    }
  }

  // Counts a node in layout order: two spaces of indentation per level, head, label, attributes,
  // then the body. For a root "meta version=1 {}" that is 4 for the head, 9 + 1 for the attribute
  // with its leading space and "=", and 4 for the empty body, 18 in all. A null node or a level
  // above 64 is refused.
  errs::Status node(const vt::Node* n, int level) {
    if (n == nullptr || level > kMaxWriteDepth) return std::unexpected(sidecarErr("invalid audio sidecar output nesting"));
    if (auto s = add(2 * int64_t(level) + int64_t(n->Head.size())); !s) return s;
    if (!n->Label.empty()) {
      if (auto s = add(1); !s) return s;
      if (auto s = quoted(n->Label); !s) return s;
    }
    for (const vt::Field& a : n->Attrs) {
      if (auto s = add(int64_t(a.Name.size()) + 2); !s) return s;
      if (auto s = value(a.Value, level + 1); !s) return s;
    }
    // The empty body is " {}" and a newline. Otherwise the 3 below stand for " {" and a newline,
    // and the last add is the indented closing brace with its newline.
    if (n->Fields.empty() && n->Blocks.empty()) return add(4);
    if (auto s = add(3); !s) return s;
    for (const vt::Field& f : n->Fields) {
      // Fields sit one level deeper than their node; the extra 1 is the "=", and the newline is
      // added after the value.
      if (auto s = add(2 * int64_t(level + 1) + int64_t(f.Name.size()) + 1); !s) return s;
      if (auto s = value(f.Value, level + 1); !s) return s;
      if (auto s = add(1); !s) return s;
    }
    for (const vt::Node& c : n->Blocks)
      if (auto s = node(&c, level + 1); !s) return s;
    return add(2 * int64_t(level) + 2);
  }
};

errs::Status sizeAndUTF8(std::string_view meta) {
  // Size is tested first, so an oversized text is refused without walking it for UTF-8.
  if (int64_t(meta.size()) > kMaxEnvelopeBytes || !core::strs::ValidUTF8(meta))
    return std::unexpected(sidecarErr("audio sidecar is oversized or not UTF-8"));
  return {};
}

// The checks every entry point runs before looking at the tree, then the text parser.
errs::Result<vt::Node> parseBounded(std::string_view meta, std::string_view path) {
  if (auto s = validSourcePath(path); !s) return std::unexpected(s.error());
  if (auto s = sizeAndUTF8(meta); !s) return std::unexpected(s.error());
  // Must precede vt::Parse: it guarantees that the parser meets at most 64 open brackets and 65536
  // counted marks outside strings.
  if (auto s = boundedSyntax(meta); !s) return std::unexpected(s.error());
  return vt::Parse(meta, std::string(path) + ".meta");
}

// Rewrites an existing version in place, so it keeps its position among the attributes, and
// appends one otherwise. Changing a single attribute is enough because parse refuses a document
// with two versions before calling this.
void setVersion(vt::Node& root, int64_t version) {
  if (vt::Value* v = root.Attr("version")) {
    *v = vt::Int(version);
    return;
  }
  root.Attrs.push_back(vt::Field{"version", vt::Int(version), {}});
}

}  // namespace

// Accepts a relative, slash-separated path to a WAV or OGG file. The order of the checks decides
// which message a path with several faults gets: shape first, then hidden elements, then the
// extension.
errs::Status validSourcePath(std::string_view path) {
  auto invalid = [] { return std::unexpected(sidecarErr("invalid audio source path")); };
  // The empty test has to come first, since front() and back() need at least one character.
  if (path.empty() || !core::strs::ValidUTF8(path) || path.front() == '/' || path.back() == '/') return invalid();
  if (path.find_first_of("\\:#") != std::string_view::npos) return invalid();
  // A lone "." skips the element check and is reported as hidden by the next loop instead of as
  // invalid.
  if (path != ".") {
    size_t start = 0;
    while (true) {
      size_t end = path.find('/', start);
      std::string_view el = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (el.empty() || el == "." || el == "..") return invalid();
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    // start is in range here because the loop above refused empty elements. That loop covers the
    // whole path first, so "a/.b/.." is called invalid, not hidden.
    if (path[start] == '.') return std::unexpected(sidecarErr("hidden audio source path"));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string ext = vorn::core::strs::LowerASCII(sidecarExtension(path));
  if (ext != ".wav" && ext != ".ogg") return std::unexpected(sidecarErr("audio edit supports WAV and OGG sources only"));
  return {};
}

// Scans the text once without allocating, skipping string contents, and checks that brackets pair
// up within the nesting and structure limits. It knows nothing else of the grammar, so text that
// passes can still fail in the parser.
errs::Status boundedSyntax(std::string_view text) {
  bool inString = false, escaped = false;
  char stack[kMaxOpenBrackets];
  int depth = 0;
  int64_t structural = 0;
  auto count = [&]() -> errs::Status {
    // Opening brackets, commas and equals signs share this counter; closing brackets are not
    // counted. It rises before the comparison, so mark 65536 passes and mark 65537 is refused.
    if (++structural > kMaxStructural) return std::unexpected(sidecarErr("audio sidecar structure budget exceeded"));
    return {};
  };
  for (char c : text) {
    if (inString) {
      // The character after a backslash is consumed whatever it is, so an escaped quote does not
      // end the string, while a quote after two backslashes does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '(':
      case '[':
      case '{':
        if (auto s = count(); !s) return s;
        // Tested before the push, which keeps the write inside the 64-element stack.
        if (depth == kMaxOpenBrackets) return std::unexpected(sidecarErr("audio sidecar nesting budget exceeded"));
        stack[depth++] = c;
        break;
      case ')':
      case ']':
      case '}': {
        char open = c == ')' ? '(' : c == ']' ? '[' : '{';
        // The depth test comes first, as stack[depth - 1] would otherwise read before the array.
        if (depth == 0 || stack[depth - 1] != open) return std::unexpected(sidecarErr("invalid audio sidecar nesting"));
        --depth;
        break;
      }
      case ',':
      case '=':
        if (auto s = count(); !s) return s;
        break;
      default: break;
    }
  }
  if (inString || depth > 0) return std::unexpected(sidecarErr("incomplete audio sidecar"));
  return {};
}

// Returns the byte count of the tree as text without building it, with node as the root at level
// 0. Fails on a null node, on nesting that is too deep, or as soon as the count would pass limit.
errs::Result<int64_t> writeSize(const vt::Node* node, int64_t limit) {
  outputBudget b{0, limit};
  if (auto s = b.node(node, 0); !s) return std::unexpected(s.error());
  return b.used;
}

// Ties an edit to the metadata and path it travels with: same asset ID, same path, and a codec
// equal to the lower-cased extension without its dot, so "BOOM.WAV" needs "wav". A digest with
// upper-case letters is refused, not lowered, so one digest keeps one spelling.
errs::Status validateDocument(const SourceMeta& meta, std::string_view path, const audio::edit::Document& doc) {
  if (auto s = doc.Validate(); !s) return s;
  const auto& src = doc.Source;
  bool upper = false;
  for (char c : src.SHA256)
    if (c >= 'A' && c <= 'Z') upper = true;
  std::string codec = vorn::core::strs::LowerASCII(sidecarExtension(path));
  if (!codec.empty()) codec.erase(0, 1);
  if (src.AssetID != meta.ID.String() || src.Path != path || src.Codec != codec || upper || src.Channels > 2)
    return std::unexpected(sidecarErr("audio edit source identity or layout does not match its metadata"));
  return {};
}

// Checks the root's head, version and fields, then the settings block, then the version against
// the edit, and only after that builds the metadata and decodes the JSON. A failure at any step
// returns the error alone, never a partly filled result.
errs::Result<parsed> parse(std::string_view meta, std::string_view path) {
  auto root = parseBounded(meta, path);
  if (!root) return std::unexpected(root.error());
  parsed out;
  out.root = std::move(*root);
  const vt::Node& r = out.root;
  if (r.Head != "meta" || !r.Label.empty()) return std::unexpected(sidecarErr("audio sidecar must be a metadata object"));
  int versions = 0;
  for (const vt::Field& a : r.Attrs) {
    if (a.Name != "version") continue;
    // The kind is tested as well as the number, so version=2.0 is refused. With no version
    // attribute, out.version keeps its default of 1.
    if (a.Value.Kind() != vt::KindInt || (a.Value.Int() != 1 && a.Value.Int() != 2))
      return std::unexpected(sidecarErr("unsupported audio metadata version"));
    out.version = a.Value.Int();
    ++versions;
  }
  if (versions > 1) return std::unexpected(sidecarErr("ambiguous audio metadata version"));
  bool seenID = false, seenImporter = false, seenImporterVersion = false;
  for (const vt::Field& f : r.Fields) {
    if (f.Name == "version") return std::unexpected(sidecarErr("metadata version must be an attribute"));
    // Only these three names are tracked; other repeated root fields pass this loop.
    bool* seen = f.Name == "id" ? &seenID : f.Name == "importer" ? &seenImporter
                                            : f.Name == "importerVersion" ? &seenImporterVersion : nullptr;
    if (seen == nullptr) continue;
    if (*seen) return std::unexpected(sidecarErr("ambiguous metadata field " + f.Name));
    *seen = true;
  }
  const vt::Node* settings = nullptr;
  for (const vt::Node& b : r.Blocks) {
    if (b.Head != "settings") continue;
    if (!b.Label.empty() || settings != nullptr) return std::unexpected(sidecarErr("ambiguous audio metadata settings"));
    settings = &b;
  }
  // Points into out.root, so the tree must stay unchanged until the edit has been decoded below.
  const vt::Value* editValue = nullptr;
  if (settings != nullptr) {
    if (settings->Attr("audioEdit") != nullptr) return std::unexpected(sidecarErr("audio edit must be a settings field"));
    if (settings->Block("audioEdit") != nullptr)
      return std::unexpected(sidecarErr("audio edit must not replace a settings block"));
    std::vector<std::string_view> names;
    for (const vt::Field& f : settings->Fields) {
      for (auto n : names)
        if (n == f.Name) return std::unexpected(sidecarErr("ambiguous audio metadata setting " + f.Name));
      names.push_back(f.Name);
      if (f.Name == "audioEdit") {
        out.present = true;
        editValue = &f.Value;
      }
    }
    out.settings = *settings;
  }
  // Version 1 must come without an edit and version 2 with one held as a string. editValue is read
  // only once present is known to be true, so it is not null there.
  if ((out.version == 1 && out.present) ||
      (out.version == 2 && (!out.present || editValue->Kind() != vt::KindString)))
    return std::unexpected(sidecarErr("audio edit marker and metadata version disagree"));

  // ParseSourceMeta gets a copy marked as version 1, and out.root keeps its own version. The copy
  // still holds audioEdit, which is how the field reaches the settings DecodePreview returns.
  vt::Node plain = r;
  setVersion(plain, 1);
  // The rewritten text can be longer than the input, for example through added indentation, so it
  // is measured again before Write builds it.
  if (auto n = writeSize(&plain, kMaxEnvelopeBytes); !n) return std::unexpected(n.error());
  auto sm = ParseSourceMeta(vt::Write(plain), std::string(path) + ".meta");
  if (!sm) return std::unexpected(sm.error());
  out.meta = std::move(*sm);
  if (out.meta.ID.IsZero() || out.meta.Importer != "audio")
    return std::unexpected(sidecarErr("audio metadata needs its own AssetID and audio importer"));
  if (out.present) {
    auto doc = audio::edit::Decode(editValue->Str());
    if (!doc) return std::unexpected(errs::Plain("invalid audio edit: " + doc.error().Text(), doc.error()));
    if (auto s = validateDocument(out.meta, path, *doc); !s) return std::unexpected(s.error());
    out.edit = std::move(*doc);
  }
  return out;
}

errs::Result<bool> Decode(std::string_view meta, std::string_view path, audio::edit::Document& edit) {
  // Cleared before parsing, so no early return can leave the caller's old document in place.
  edit = {};
  auto p = parse(meta, path);
  if (!p) return std::unexpected(p.error());
  if (p->present) edit = p->edit.Clone();
  return p->present;
}

errs::Result<Preview> DecodePreview(std::string_view meta, std::string_view path, audio::edit::Document& edit) {
  edit = {};
  auto p = parse(meta, path);
  if (!p) return std::unexpected(p.error());
  if (p->present) edit = p->edit.Clone();
  return Preview{p->meta.Settings.Clone(), p->present};
}

// Looks at each settings block, labelled or repeated, without the uniqueness rules of parse. It
// can therefore answer true for a document that parse refuses; a missing version counts as no
// reason for the guarded preview.
errs::Result<bool> NeedsGuardedPreview(std::string_view meta, std::string_view path) {
  auto root = parseBounded(meta, path);
  if (!root) return std::unexpected(root.error());
  for (const vt::Field& a : root->Attrs)
    if (a.Name == "version" && (a.Value.Kind() != vt::KindInt || a.Value.Int() != 1)) return true;
  for (const vt::Node& b : root->Blocks) {
    if (b.Head != "settings") continue;
    if (b.Attr("audioEdit") != nullptr || b.Field("audioEdit") != nullptr || b.Block("audioEdit") != nullptr) return true;
  }
  return false;
}

// Runs the strict reader first, so an edit is only added to metadata that is already valid.
errs::Result<std::string> Encode(std::string_view meta, std::string_view path, const audio::edit::Document& edit) {
  auto p = parse(meta, path);
  if (!p) return std::unexpected(p.error());
  if (auto s = validateDocument(p->meta, path, edit); !s) return std::unexpected(s.error());
  // A stored edit may be replaced only by one with an equal Source; its other parts, such as the
  // trim, are free to differ.
  if (p->present && !(p->edit.Source == edit.Source))
    return std::unexpected(sidecarErr("audio edit cannot silently replace its source identity"));
  auto json = edit.Clone().Encode();
  if (!json) return std::unexpected(json.error());
  vt::Node& root = p->root;
  vt::Node* settings = nullptr;
  // parse allowed at most one settings block, so at most one can match.
  for (vt::Node& b : root.Blocks)
    if (b.Head == "settings") settings = &b;
  if (settings == nullptr) {
    vt::Node block;
    block.Kind = root.Kind;
    block.Head = "settings";
    root.Blocks.push_back(std::move(block));
    // Taken from the stored element, because block itself has been moved from.
    settings = &root.Blocks.back();
  }
  settings->SetField("audioEdit", vt::String(*json));
  // Has to go along with the new field: the reader refuses an edit under version 1.
  setVersion(root, 2);
  if (auto n = writeSize(&root, kMaxEnvelopeBytes); !n) return std::unexpected(n.error());
  std::string text = vt::Write(root);
  if (int64_t(text.size()) > kMaxEnvelopeBytes)
    return std::unexpected(sidecarErr("encoded audio sidecar exceeds metadata budget"));
  // The additions can push a document over the scan's limits. One without version or settings
  // gains two equals signs and a brace, so 65534 marks become 65537 and the result is refused here
  // instead of by its next reader.
  if (auto s = boundedSyntax(text); !s) return std::unexpected(s.error());
  return text;
}

}  // namespace vorn::asset::audiosidecar
