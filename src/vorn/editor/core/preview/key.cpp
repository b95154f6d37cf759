/*
 * Turns an asset entry into a cache key by streaming labelled pieces of text into one hash.
 * CacheKey decides whether the entry has anything to identify it, writes the handler's facts, then
 * lets KeyWalk feed the entry and its dependencies, depth first, into the same hash. What is
 * written and in which order defines the key, so a change to either gives other keys and pictures
 * stored under the old ones are no longer found. DocumentEpoch and FirstLines work on their own.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/preview/key.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "vorn/asset/builtin.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::editor::core::preview {

namespace {

std::string keyHex(const vorn::core::digest::Sum256& s) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < s.size(); ++i) {
    out[2 * i] = digits[s[i] >> 4];
    out[2 * i + 1] = digits[s[i] & 15];
  }
  return out;
}

std::string keyHexOf(std::string_view text) { return keyHex(vorn::core::digest::Of(text)); }

struct KeyWalk {
  const KeyInputs& in;
  vorn::core::digest::Sha256& h;
  std::unordered_set<AssetID> seen{};

  void put(std::string_view s) { h.Write(s); }

  void entry(const asset::Entry& e) {
    // Marking the entry before its dependencies are walked ends cycles: with A using B and B using
    // A, the second visit to A returns here.
    if (!seen.insert(e.ID).second) return;
    put("|" + e.ID.String() + ":" + e.Source + ":" + e.Kind + ":" + e.Error);
    bool builtin = asset::IsBuiltin(e.ID);
    // Hashing the text first gives a piece of fixed length, whatever the source contains.
    if (builtin) put("|" + keyHexOf(in.BuiltinSource ? in.BuiltinSource(e) : std::string()));
    // With no artifact hashes to tell the content, the file's time and size stand in for it.
    if (e.Artifacts.empty() && !builtin && in.Stamp) {
      if (auto st = in.Stamp(e.Source)) put("|" + std::to_string(st->ModNanos) + ":" + std::to_string(st->Size));
    }
    for (const auto& a : e.Artifacts) put("|" + a.Kind + ":" + a.Hash);
    if (in.Documents) {
      if (in.AssetDraft)
        if (auto s = in.AssetDraft(e.ID)) put("|" + keyHexOf(*s));
      if (in.ScriptDraft)
        for (const std::string& p : {e.Source, e.Source + ".meta"})
          if (auto s = in.ScriptDraft(p)) put("|" + keyHexOf(*s));
      if (in.SceneDraft)
        if (auto s = in.SceneDraft(e.Source)) put("|" + keyHexOf(*s));
    }
    // Sorted by identifier text, so the order in Deps leaves the key alone.
    std::vector<std::pair<std::string, AssetID>> deps;
    deps.reserve(e.Deps.size());
    for (const auto& d : e.Deps) deps.emplace_back(d.String(), d);
    std::sort(deps.begin(), deps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [text, id] : deps) {
      // Without this test a missing dependency listed twice would be written twice.
      if (seen.contains(id)) continue;
      std::optional<asset::Entry> dep = in.Entry ? in.Entry(id) : std::nullopt;
      if (dep) {
        entry(*dep);
      } else {
        // A missing dependency enters as its identifier, so importing it changes the key.
        seen.insert(id);
        put("|" + text);
      }
    }
  }
};

}  // namespace

bool CodeEntry(const asset::Entry& e) { return CodeSource(e.Kind, e.Source); }

bool CodeSource(std::string_view kind, std::string_view source) {
  if (kind == "script") return true;
  // The length test also keeps size() - 3 from wrapping below zero.
  if (kind != "editor.source" || source.size() < 3) return false;
  std::string_view tail = source.substr(source.size() - 3);
  return tail[0] == '.' && vorn::core::strs::LowerASCII(char(tail[1])) == 'g' &&
         vorn::core::strs::LowerASCII(char(tail[2])) == 'o';
}

std::optional<std::string> CacheKey(const asset::Entry& e, const KeyInputs& in) {
  const asset::Artifact* primary = e.Artifact(e.Kind);
  bool keyed = (primary && !primary->Hash.empty()) || e.Kind == "script" || !e.Source.empty() || asset::IsBuiltin(e.ID);
  if (!keyed) return std::nullopt;
  // Without a Handler function renders is false, so neither the no-gpu mark nor the shader drafts
  // enter.
  auto [version, renders] = in.Handler ? in.Handler(e.Kind) : std::pair<std::string, bool>{};
  vorn::core::digest::Sha256 h;
  h.Write("gallery.v2:128:" + version + ":" + e.Kind);
  if (CodeEntry(e)) h.Write("|code-preview-v2");
  if (renders && !in.GPU) h.Write("|no-gpu");
  KeyWalk{in, h}.entry(e);
  // Drafts are not matched to the entry: one edited shader changes the key of each kind that
  // renders.
  if (renders && in.Documents && in.ShaderDrafts)
    for (const auto& [path, text] : in.ShaderDrafts()) h.Write("|" + path + ":" + keyHexOf(text));
  return keyHex(h.Sum());
}

uint64_t DocumentEpoch(std::span<const std::pair<uint32_t, uint64_t>> docs) {
  constexpr uint64_t prime = 0x100000001b3ull;
  uint64_t h = 0;
  // Order counts and the product wraps at 64 bits; the single pair {1, 5} gives ((1 * prime) ^ 5)
  // * prime.
  for (auto [id, value] : docs) h = (((h ^ uint64_t{id}) * prime) ^ value) * prime;
  return h;
}

std::vector<std::string> FirstLines(std::string_view text, size_t max) {
  std::vector<std::string> out;
  bool inImport = false;
  auto trimmed = [](std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return std::string_view();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
  };
  size_t pos = 0;
  while (out.size() < max && pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // After the last line pos becomes size + 1, which ends the loop even for empty text.
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    std::string line;
    for (char c : raw) line += c == '\t' ? std::string("  ") : std::string(1, c);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    std::string_view t = trimmed(line);
    if (inImport) {
      if (t == ")") inImport = false;
      continue;
    }
    // Tested before the plain import below, which would match too and let the block's inner lines
    // through.
    if (t.starts_with("import (")) {
      inImport = true;
      continue;
    }
    if (t.empty() || line.starts_with("package ") || t.starts_with("import ") || t.starts_with("//")) continue;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace vorn::editor::core::preview
