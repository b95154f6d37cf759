#include "vorn/i18n/i18n.hpp"

namespace vorn::i18n {

Arg Str(std::string_view name, std::string_view text) { return Arg{std::string(name), std::string(text)}; }

namespace {

bool validName(std::string_view n) {
  if (n.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(n[0])) return false;
  for (char c : n) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Replaces each "{name}" that names an argument; everything else stays as written.
std::string fill(std::string_view text, std::span<const Arg> args) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (!validName(name)) {
      // Not a placeholder: keep the brace and scan on after it.
      out += '{';
      i = open + 1;
      continue;
    }
    const Arg* found = nullptr;
    for (const Arg& a : args) {
      if (a.name == name) {
        found = &a;
        break;
      }
    }
    if (found != nullptr) {
      out += found->s;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string Tr(std::string_view key, std::string_view en, std::span<const Arg> args) {
  // No catalogue is consulted yet: English is the source language and the fallback.
  (void)key;
  if (args.empty() && en.find('{') == std::string_view::npos) return std::string(en);
  return fill(en, args);
}

}  // namespace vorn::i18n
