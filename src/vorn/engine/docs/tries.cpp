// Try pages: the runnable demo of an entry (a scene with its script, prefabs and prepared
// artifact bundle), read from a documentation source's "try" folder for component
// entries and from a page's "try" front matter, and the try scripts compiled once every
// source is read.
#include <algorithm>
#include <cctype>

#include "vorn/asset/try_artifacts.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

std::string tyText(const vfs::Bytes& b) { return std::string(b.begin(), b.end()); }

// The cast matters: isalnum has undefined behaviour for a negative char, which bytes outside ASCII
// can be.
bool tyWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text of every `id="…"` attribute's value, for the first 32 lowercase hex digits.
std::string tyMetaID(std::string_view meta) {
  for (size_t at = meta.find("id=\""); at != std::string_view::npos; at = meta.find("id=\"", at + 1)) {
    // Skips a longer attribute name that merely ends in id, such as uuid="…".
    if (at > 0 && tyWordChar(meta[at - 1])) continue;
    std::string_view rest = meta.substr(at + 4);
    // Needs 32 digits and the closing quote, 33 characters in all, so a shorter or longer value is
    // passed over and the search goes on.
    if (rest.size() < 33 || rest[32] != '"') continue;
    const std::string_view hex = rest.substr(0, 32);
    if (std::all_of(hex.begin(), hex.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }))
      return std::string(hex);
  }
  return {};
}

}  // namespace

// Looks for the whole word import, takes the parenthesised group or the single quoted path after
// it, and searches that stretch for the module name. The quotes are part of the search text, so
// "vorn/inputs" does not match.
bool readsInput(std::string_view script) {
  for (size_t at = script.find("import"); at != std::string_view::npos; at = script.find("import", at + 1)) {
    if ((at > 0 && tyWordChar(script[at - 1])) || (at + 6 < script.size() && tyWordChar(script[at + 6]))) continue;
    size_t i = at + 6;
    while (i < script.size() && std::isspace(static_cast<unsigned char>(script[i]))) ++i;
    // Only white space follows this import, so no later one can exist.
    if (i >= script.size()) break;
    size_t end = std::string_view::npos;
    if (script[i] == '(') end = script.find(')', i + 1);
    else if (script[i] == '"') end = script.find('"', i + 1);
    // Reached when the list or string is never closed, or when something other than a parenthesis
    // or quote follows the word.
    if (end == std::string_view::npos) continue;
    if (script.substr(i, end + 1 - i).find("\"vorn/input\"") != std::string_view::npos) return true;
  }
  return false;
}

// Collects the key names a script mentions beyond W, A, S, D and the arrows, in order of first use
// and without repeats. For input.KeySpace + input.KeyW + input.KeySpace the result is just Space.
// It does not look at imports, so the caller decides whether the names count.
std::vector<std::string> extraKeys(std::string_view script) {
  static constexpr std::string_view skip[] = {"W", "A", "S", "D", "Up", "Down", "Left", "Right"};
  constexpr std::string_view ref = "input.Key";
  std::vector<std::string> out;
  for (size_t at = script.find(ref); at != std::string_view::npos; at = script.find(ref, at + 1)) {
    if (at > 0 && tyWordChar(script[at - 1])) continue;
    size_t n = at + ref.size();
    while (n < script.size() && std::isalnum(static_cast<unsigned char>(script[n]))) ++n;
    if (n == at + ref.size()) continue;
    // A parenthesis makes it a function call, as in input.KeyJump(), and not a key constant.
    if (n < script.size() && script[n] == '(') continue;
    std::string name(script.substr(at + ref.size(), n - at - ref.size()));
    if (std::find(std::begin(skip), std::end(skip), name) != std::end(skip)) continue;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

// Reads the contract beside a component's scene: try/Door.vnscene leads to try/Door.demo.json.
// Entries that are not components are ignored. Each failure is recorded as an error on the entry
// and leaves its Demo as it was.
void readDemoContract(State& st, Entry& e, const module::DocSource& src, std::string_view scene) {
  if (!e.Component) return;
  std::string path = strs::Clean(scene);
  if (path.ends_with(".vnscene")) path.resize(path.size() - 8);
  path += ".demo.json";
  auto bad = [&](const std::string& detail) { problem(st, e.ID, true, "demo contract " + path + ": " + detail); };
  auto bytes = src.FS->ReadFile(path);
  if (!bytes) {
    // A missing contract is normal and stays silent; other read errors are reported.
    if (!errs::Has(bytes.error(), "vfs.not_found")) bad(bytes.error().Text());
    return;
  }
  // The size is checked before parsing, so an oversized contract never reaches the parser.
  if (bytes->size() > democheck::kMaxContractBytes) return bad("contract exceeds 1 MiB");
  auto c = democheck::ParseContract(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!c) return bad(c.error().Text());
  if (c->ComponentID != e.ID || c->DocumentID != e.ID)
    return bad("component/document identity does not match owning registry entry");
  // The first contract wins; one found through another scene of the same component is refused and
  // does not replace it.
  if (e.Demo) return bad("duplicate component contract");
  e.Demo = std::move(*c);
}

// Hashes a hand-built JSON text of everything that makes up the try, so a change to the scene,
// selection, script, compiled code, prefabs or artifacts gives a new identity. Field names, their
// order and the null written for empty prefabs or artifacts are all hashed, so altering any of
// them changes existing identities. Compile first, since TryCode is included.
std::string TryIdentity(const Entry& e) {
  std::string j = "{\"Scene\":";
  strs::AppendJSONString(j, e.Try);
  j += ",\"Select\":";
  strs::AppendJSONString(j, e.TrySelect);
  j += ",\"Script\":";
  strs::AppendJSONString(j, e.TryScript);
  j += ",\"Code\":";
  strs::AppendJSONString(j, e.TryCode);
  j += ",\"Prefabs\":";
  if (e.TryPrefabs.empty()) {
    j += "null";
  } else {
    j += '{';
    bool first = true;
    for (const auto& [id, text] : e.TryPrefabs) {
      if (!first) j += ',';
      first = false;
      strs::AppendJSONString(j, id);
      j += ':';
      strs::AppendJSONString(j, text);
    }
    j += '}';
  }
  j += ",\"Artifacts\":";
  if (e.TryArtifacts.empty()) {
    j += "null";
  } else {
    j += '"';
    // The bundle is binary, so it goes in as base64 and not as an escaped string.
    j += core::base64::Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(e.TryArtifacts.data()),
                                                       e.TryArtifacts.size()));
    j += '"';
  }
  j += '}';
  const auto sum = core::digest::Of(j);
  return strs::HexEncode(sum.data(), sum.size());
}

// Lists every component, including those without a try, together with its field entries. Both the
// list and each field list are sorted by ID, so the result does not depend on the order in which
// entries were registered.
std::vector<ComponentDemo> ComponentDemos(const Registry& reg) {
  std::vector<ComponentDemo> out;
  const auto& all = reg.Entries();
  for (const auto& e : all) {
    if (!e.Component) continue;
    ComponentDemo d{.ID = e.ID, .DocumentID = e.ID, .Scene = {}, .Identity = {}, .Fields = {}};
    // A scene of nothing but white space counts as no try and leaves Scene and Identity empty.
    if (!strs::TrimSpace(e.Try).empty()) {
      d.Scene = e.ID + "/try";
      d.Identity = TryIdentity(e);
    }
    for (const auto& f : all)
      if (f.Kind == Kind::Field && f.Field && f.Parent == e.ID) d.Fields.push_back(f.ID);
    std::sort(d.Fields.begin(), d.Fields.end());
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(), [](const ComponentDemo& a, const ComponentDemo& b) { return a.ID < b.ID; });
  return out;
}

democheck::Report CheckComponentDemos(const Registry& reg, democheck::Runner* runner) {
  std::vector<democheck::Contract> contracts;
  for (const auto& e : reg.Entries())
    if (e.Demo) contracts.push_back(*e.Demo);
  std::vector<democheck::Component> comps;
  for (auto& d : ComponentDemos(reg))
    comps.push_back(democheck::Component{std::move(d.ID), std::move(d.DocumentID), std::move(d.Scene),
                                         std::move(d.Identity), std::move(d.Fields)});
  auto report = democheck::Check(std::move(comps), contracts, runner);
  // Errors met while the registry was built, such as an unreadable contract, are added to the
  // report as well. Warnings are left out.
  for (const auto& p : reg.Problems())
    if (p.Error) report.Errors.push_back(p.ID + ": " + p.Message);
  return report;
}

// Fills an entry from the files that share the scene's base name: contract, artifact bundle,
// script and prefabs. For scenes/a.vnscene these are scenes/a.demo.json, scenes/a.vntry,
// scenes/a.vns and scenes/a.*.vnprefab. A faulty companion is reported and skipped while the rest
// still load.
void tryExtras(State& st, Entry& e, const module::DocSource& src, std::string_view scene) {
  const std::string path = strs::Clean(scene);
  std::string seen = e.ID;
  // The zero byte keeps ID and path apart, so two different pairs cannot join into the same key.
  seen += '\0';
  seen += path;
  // Runs once for each entry and scene path, so a second visit neither repeats the problems nor
  // reads the contract again.
  if (!st.trySeen.insert(std::move(seen)).second) return;
  st.trySources[e.ID] = {src, path};
  readDemoContract(st, e, src, path);
  const std::string base = path.ends_with(".vnscene") ? path.substr(0, path.size() - 8) : path;
  if (auto bundle = src.FS->ReadFile(base + ".vntry")) {
    // Decoding serves only as a check; the entry keeps the raw bundle bytes.
    if (auto ok = asset::DecodeTryArtifacts(*bundle); !ok)
      problem(st, e.ID, true, "try artifacts " + base + ".vntry: " + ok.error().Text());
    else
      e.TryArtifacts = tyText(*bundle);
  } else if (src.FS->ReadDir(base + ".assets")) {
    problem(st, e.ID, true, "try source assets need a prepared " + base + ".vntry payload; run gendocs -prepare-try");
  }
  if (auto script = src.FS->ReadFile(base + ".vns")) e.TryScript = tyText(*script);
  // Dir yields "." for a name without a folder; it is turned into an empty string so the joined
  // prefab path below gets no leading "./".
  const std::string dir = strs::Dir(base) == "." ? std::string() : strs::Dir(base);
  const std::string stem = strs::Base(base) + ".";
  auto listing = src.FS->ReadDir(dir);
  if (!listing) return;
  for (const auto& f : *listing) {
    // The size test demands a name between stem and extension. With the stem "a.", a.door.vnprefab
    // passes and a.vnprefab does not, being 10 characters where more than 11 are needed.
    if (f.IsDir || !f.Name.starts_with(stem) || !f.Name.ends_with(".vnprefab") ||
        f.Name.size() <= stem.size() + std::string_view(".vnprefab").size())
      continue;
    const std::string prefab = dir.empty() ? f.Name : dir + "/" + f.Name;
    auto text = src.FS->ReadFile(prefab);
    auto meta = src.FS->ReadFile(prefab + ".meta");
    const std::string id = meta ? tyMetaID(tyText(*meta)) : std::string();
    if (!text || id.empty()) {
      problem(st, e.ID, true, "try prefab " + prefab + " needs a .meta with its id");
      continue;
    }
    // Prefabs are keyed by the ID in their meta, not by file name, so of two files with one ID the
    // later in the listing stays.
    e.TryPrefabs[id] = tyText(*text);
  }
}

// Gives each scene in the try folder to the component whose ID ends in a dot and the scene's name,
// so try/Door.vnscene goes to an ID ending in .Door. When several match, one of this source's own
// components is preferred, otherwise the first in entry order.
void tries(State& st, const module::DocSource& src) {
  if (!src.FS) return;
  auto listing = src.FS->ReadDir("try");
  if (!listing) return;
  for (const auto& f : *listing) {
    if (f.IsDir || !f.Name.ends_with(".vnscene")) continue;
    const std::string path = "try/" + f.Name;
    const std::string name = f.Name.substr(0, f.Name.size() - 8);
    const std::string suffix = "." + name;
    Entry* winner = nullptr;
    for (auto& e : st.entries) {
      if (!e.Component || !e.ID.ends_with(suffix)) continue;
      if (e.Owner == src.Owner) {
        winner = &e;
        break;
      }
      if (winner == nullptr) winner = &e;
    }
    const std::string where = src.Owner + ":" + path;
    if (winner == nullptr) {
      problem(st, where, true, "try scene names no component " + name);
      continue;
    }
    auto text = src.FS->ReadFile(path);
    if (!text) {
      problem(st, where, true, text.error().Text());
      continue;
    }
    winner->Try = tyText(*text);
    winner->TrySelect = winner->ID;
    tryExtras(st, *winner, src, path);
  }
}

// Attaches the scene named by a page. The selection comes from the page here, whereas folder tries
// select the component itself.
void pageTry(State& st, const module::DocSource& src, const record& r) {
  Entry* e = st.find(r.id);
  if (e == nullptr) return;
  auto text = src.FS ? src.FS->ReadFile(strs::Clean(r.tryScene))
                     : errs::Result<vfs::Bytes>(std::unexpected(errs::Plain("the source has no file tree")));
  if (!text) {
    problem(st, e->ID, true, "try scene " + r.tryScene + " cannot be read: " + text.error().Text());
    return;
  }
  e->Try = tyText(*text);
  e->TrySelect = r.trySelect;
  tryExtras(st, *e, src, r.tryScene);
}

// Needs every source read first, as it works on the scripts already stored in the entries. A
// script that fails keeps its source, but its code, input flag and keys stay unset.
void compileTries(State& st, const std::function<errs::Result<std::string>(std::string_view)>& compile) {
  if (!compile) return;
  for (auto& e : st.entries) {
    if (e.TryScript.empty()) continue;
    auto code = compile(e.TryScript);
    if (!code) {
      problem(st, e.ID, true, "try script does not compile: " + code.error().Text());
      continue;
    }
    e.TryCode = std::move(*code);
    e.Input = readsInput(e.TryScript);
    // The keys are taken only when the input module is imported, since extraKeys would also pick
    // up names from a script that lacks the import.
    if (e.Input) e.TryKeys = extraKeys(e.TryScript);
  }
}

}  // namespace vorn::engine::docs
