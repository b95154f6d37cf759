/*
 * Writes the data part of an export and the records that describe it. The data step copies the
 * artifacts of usable snapshot entries into files named by content, writes the data manifest with
 * the game settings, and leaves sizes, counts and a hash in the report. The export manifest is
 * written from that report, so it has to come after the data step and after whatever fills in the
 * binary fields. Collecting the library list for it also copies licence texts into the output
 * folder.
 */
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/webdeps.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace bundle = vorn::runtime::bundle;
namespace vntext = vorn::format::vntext;

// Reads from the snapshot only, so later edits to the project do not get in. After an error the
// files already written stay where they are, and the caller gets the error.
errs::Status job::data() {
  const std::string artDir = strs::Join({lay.DataDir, "artifacts"});
  if (auto ok = project::MakeDirs(artDir); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the data directory", ok.error()));

  // The exported entries, each with its artifacts renamed by content.
  std::vector<asset::Entry> entries;
  // Keyed by artifact kind. Count goes up for every reference, Bytes only when a file is written.
  std::map<std::string, bundle::Size> sizes;
  // Serves twice: it stops a file from being written again, and its sorted order feeds the hash at
  // the end.
  std::set<std::string> written;
  // total counts stored bytes once, refs counts every use. Two entries sharing one 100-byte
  // artifact give total 100 and refs 2.
  int64_t total = 0, refs = 0;
  errs::Error failed;
  snap->idx.Each([&](asset::Entry& e) {
    // The walk is not stopped from in here, so after a failure the remaining entries return at
    // once and the first error is kept.
    if (failed || e.Missing || !e.Error.empty() || exportSkip(*snap, e)) return;
    // Works on a copy, because e belongs to the snapshot's index and its cache paths must stay
    // valid.
    asset::Entry out = e;
    out.Artifacts.clear();
    for (const auto& a : e.Artifacts) {
      auto bytes = snap->Read(a.Path);
      if (!bytes) {
        failed = errs::Wrap("asset.load_failed", "cannot read an artifact", bytes.error(), errs::F("asset", e.ID.String()),
                            errs::F("path", a.Path));
        return;
      }
      const auto sum = core::digest::Of(std::span<const uint8_t>(*bytes));
      // Twelve digest bytes give 24 hex digits, followed by the kind. Equal bytes of the same kind
      // share one file; equal bytes of two kinds give two.
      const std::string name = strs::HexEncode(sum.data(), 12) + "." + a.Kind;
      auto& size = sizes[a.Kind];
      size.Kind = a.Kind;
      ++size.Count;
      // False for a name already written: the file is skipped, but the entry below still gets its
      // reference.
      if (written.insert(name).second) {
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (auto ok = project::WriteFile(strs::Join({artDir, name}), text); !ok) {
          failed = errs::Wrap("vfs.io", "cannot write an artifact", ok.error(), errs::F("path", name));
          return;
        }
        dataFiles.emplace_back("artifacts/" + name, int64_t(bytes->size()));
        size.Bytes += int64_t(bytes->size());
        total += int64_t(bytes->size());
      }
      ++refs;
      out.Artifacts.push_back(asset::Artifact{.Kind = a.Kind,
                                              .Name = a.Name,
                                              .Path = "data://artifacts/" + name,
                                              .Hash = strs::HexEncode(sum.data(), 8),
                                              .Size = int64_t(bytes->size())});
    }
    entries.push_back(std::move(out));
  });
  if (failed) return std::unexpected(failed);

  // By name and then by identifier, so equal projects give equal manifests and hashes.
  std::stable_sort(entries.begin(), entries.end(), [](const asset::Entry& a, const asset::Entry& b) {
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.ID.String() < b.ID.String();
  });
  bundle::DataManifest m{.Engine = std::string(engine::Version), .Profile = profile, .Target = target.String(),
                         .Game = game()};
  // Entries go in already sorted, and the manifest text is part of the hash below.
  for (const auto& e : entries) m.Index.Put(e);
  auto text = bundle::EncodeData(m);
  if (!text) return std::unexpected(text.error());
  if (auto ok = project::WriteFile(strs::Join({lay.DataDir, "manifest.vntext"}), *text); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the data manifest", ok.error()));
  manifestSize = int64_t(text->size());

  std::sort(dataFiles.begin(), dataFiles.end());
  // Hashes the file names, joined by line breaks, and then the manifest text. The names contain
  // content digests, so changed artifact bytes change the hash without the files being read again.
  core::digest::Sha256 h;
  bool first = true;
  for (const auto& name : written) {  // a std::set walks in ascending order
    if (!first) h.Write("\n");
    h.Write(name);
    first = false;
  }
  h.Write(*text);
  const auto sum = h.Sum();
  report->Hash = strs::HexEncode(sum.data(), sum.size());
  // Includes the manifest itself, so it is more than the sum of the sizes by kind.
  report->DataSize = manifestSize + total;
  report->Artifacts = refs;
  std::vector<bundle::Size> list;
  for (auto& [_, s] : sizes) list.push_back(std::move(s));
  // Largest kind first, with the name deciding between equal sizes, so the list does not vary.
  std::stable_sort(list.begin(), list.end(), [](const bundle::Size& a, const bundle::Size& b) {
    return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.Kind < b.Kind;
  });
  report->Data = std::move(list);
  return {};
}

// Works on copies of the project's settings and sections, so the release change below does not
// reach the project itself.
bundle::GameData job::game() const {
  bundle::GameData g{.Name = project.Name,
                     .Module = project.Module,
                     .Version = project.GameVersion.empty() ? "0.0.0" : project.GameVersion,
                     .MainScene = project.MainScene,
                     .Window = {project.Window.Width, project.Window.Height, project.Window.Title}};
  if (project.Settings) g.Defaults = std::make_shared<const vntext::Node>(*project.Settings);
  for (const auto& b : project.Extra)
    if (b) g.Sections.push_back(*b);
  // Other profiles keep the project's debug section just as it is written.
  if (profile != "release") return g;
  // A release build never starts with the debug tools on.
  auto debug = std::find_if(g.Sections.begin(), g.Sections.end(), [](const vntext::Node& n) { return n.Head == "debug"; });
  if (debug == g.Sections.end()) {
    vntext::Node n;
    n.Head = "debug";
    g.Sections.push_back(std::move(n));
    // Adding a section may move the whole vector, so the iterator is taken again.
    debug = std::prev(g.Sections.end());
  }
  auto field = std::find_if(debug->Fields.begin(), debug->Fields.end(),
                            [](const vntext::Field& f) { return f.Name == "enabled"; });
  // An existing value is overwritten and the section's other fields stay. Without the field one is
  // added, so the setting is written out and not left to a default.
  if (field != debug->Fields.end()) {
    field->Value = vntext::Bool(false);
  } else {
    debug->Fields.push_back({"enabled", vntext::Bool(false), {}});
  }
  return g;
}

namespace {

std::string dataNowUTC() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // The text takes 20 characters and a terminator, so it fits.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// Although const, this writes licence files below the output folder. A licence that cannot be
// found or written is no error: the library is still listed, with its License left unset.
std::vector<bundle::Lib> job::libs() const {
  std::vector<bundle::Lib> list;
  if (!target.Web()) {
    // The player opens the system's SDL 2 (the runtime package, never the development
    // one) when it starts; its licence text goes with the game.
    bundle::Lib sdl{.Name = "SDL2", .Link = "system"};
    std::vector<std::string> sources;
    std::error_code ec;
    const std::string cache = strs::Join({opt.Engine, ".cache", "build"});
    std::vector<std::string> built;
    // With the error code, a missing cache folder gives an empty walk instead of an exception.
    for (const auto& d : std::filesystem::directory_iterator(cache, ec))
      if (strs::HasPrefix(d.path().filename().string(), "sdl-")) built.push_back(strs::Join({d.path().string(), "src", "LICENSE.txt"}));
    // Directory order is not specified, so sorting makes the choice among several builds
    // repeatable.
    std::sort(built.begin(), built.end());
    sources = built;
    sources.push_back(strs::Join({opt.Engine, "third_party", "sdl", "LICENSE.txt"}));
    sources.push_back("/usr/share/doc/libsdl2-2.0-0/copyright");
    // The first readable text wins: built copies, then the bundled one, then the system's. The
    // search ends there even if writing the copy fails.
    for (const auto& src : sources) {
      auto text = project::ReadFile(src);
      if (!text) continue;
      const std::string dir = strs::Join({out, "licenses"});
      if (project::MakeDirs(dir) && project::WriteFile(strs::Join({dir, "SDL2.txt"}), *text)) sdl.License = "licenses/SDL2.txt";
      break;
    }
    list.push_back(std::move(sdl));
  } else {
    // The web runtime's support script is Emscripten's glue.
    bundle::Lib glue{.Name = "emscripten wasm_exec.js", .Link = "script", .File = "wasm_exec.js"};
    // Same rule as for SDL: the toolchain's own licence comes before the system's copy.
    for (const auto& src : {strs::Join({toolRoot, "LICENSE"}), std::string("/usr/share/doc/emscripten/copyright")}) {
      auto text = project::ReadFile(src);
      if (!text) continue;
      const std::string dir = strs::Join({out, "licenses"});
      if (project::MakeDirs(dir) && project::WriteFile(strs::Join({dir, "emscripten.txt"}), *text))
        glue.License = "licenses/emscripten.txt";
      break;
    }
    list.push_back(std::move(glue));
    // The third-party libraries linked into the web runtime, with their Debian licence texts.
    if (!webDeps.empty())
      for (auto& lib : WebDepsLibs(webDeps, out)) list.push_back(std::move(lib));
  }
  return list;
}

// Needs the report filled in beforehand. If no data sizes were set, the record gets an empty list.
errs::Status job::exportManifest() {
  bundle::ExportRecord r{.Engine = std::string(engine::Version),
                         .Game = project.Name,
                         .GameVersion = project.GameVersion.empty() ? "0.0.0" : project.GameVersion,
                         .Module = project.Module,
                         .Target = target.String(),
                         .Profile = profile,
                         .Binary = report->Binary,
                         .BinarySize = report->BinarySize,
                         .BinaryGzip = report->BinaryGzip,
                         .StartScene = project.MainScene,
                         .Modules = report->Modules,
                         .Libs = libs(),
                         .Sizes = report->Data.value_or(std::vector<bundle::Size>{}),
                         .DataSize = report->DataSize,
                         .Artifacts = report->Artifacts,
                         .Hash = report->Hash,
                         .BuildMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count(),
                         .Time = dataNowUTC()};
  if (auto ok = project::WriteFile(strs::Join({out, "export.vntext"}), bundle::EncodeExport(r)); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the export manifest", ok.error()));
  // The export is finished: the folder no longer holds partial output.
  std::error_code ec;
  // Reached only once the record is written, so a failed write leaves the marker in place. An
  // error in removing it is ignored.
  std::filesystem::remove(strs::Join({out, std::string(PartialMarker)}), ec);
  return {};
}

}  // namespace vorn::app::exporter
