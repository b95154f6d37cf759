/*
 * Turns command-line words into typed values that callers read through pointers. Defining an
 * option stores a record and hands out the address of its value; Parse later finds the record by
 * name and converts text into that same field, so options must be defined before parsing. A
 * refused conversion comes back as a short reason, which Parse wraps in a message and sends
 * through one failure path that also writes the option list. The list uses default text saved at
 * definition, so parsing does not change it.
 */
#include "vorn/app/flags/flags.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <ostream>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::flags {

namespace strs = vorn::core::strs;

namespace flagsdetail {

enum kind : uint8_t { kBool, kInt, kUint, kFloat, kString };

// An unsigned magnitude in the base its prefix names ("0x", "0o", "0b", a leading "0"
// for octal), with "_" allowed between digits of a prefixed number. The reason of a
// refusal is "parse error" or "value out of range".
std::string magnitude(std::string_view s, uint64_t& out) {
  int base = 10;
  bool prefixed = false;
  // A lone "0" fails the size test and stays decimal. Setting bit 0x20 lowers an ASCII letter, so
  // "0X1F" reads like "0x1F" and gives 31, while "010" falls to the last branch and gives 8.
  if (s.size() > 1 && s[0] == '0') {
    char c = char(s[1] | 0x20);
    prefixed = true;
    if (c == 'x') base = 16, s.remove_prefix(2);
    else if (c == 'o') base = 8, s.remove_prefix(2);
    else if (c == 'b') base = 2, s.remove_prefix(2);
    else base = 8, s.remove_prefix(1);
  }
  std::string digits;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // The prefix is already removed, so an underscore may come first and "0x_1F" passes; "1_000"
      // has no prefix and is refused, as is a trailing or doubled underscore.
      if (!prefixed || i + 1 == s.size() || (i > 0 && s[i - 1] == '_')) return "parse error";
      continue;
    }
    digits.push_back(s[i]);
  }
  if (digits.empty()) return "parse error";
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
  // Leftover characters are tested before overflow, so an overlong number followed by a letter is
  // a parse error, not a range error. A digit outside the base also stops the conversion: "08" is
  // refused.
  if (p != digits.data() + digits.size()) return "parse error";
  if (ec == std::errc::result_out_of_range) return "value out of range";
  if (ec != std::errc()) return "parse error";
  return {};
}

std::string parseInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) neg = s[0] == '-', s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || s[0] == '-') return "parse error";
  uint64_t v = 0;
  if (auto why = magnitude(s, v); !why.empty()) return why;
  constexpr uint64_t maxPos = uint64_t(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further: 9223372036854775808 is accepted after a minus and
  // refused without it.
  if (v > maxPos + (neg ? 1 : 0)) return "value out of range";
  // Unsigned subtraction wraps instead of overflowing, so the lowest int64_t, whose magnitude does
  // not fit int64_t, still converts.
  out = neg ? int64_t(0 - v) : int64_t(v);
  return {};
}

std::string parseUint(std::string_view s, uint64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '-' || s[0] == '+') return "parse error";
  return magnitude(s, out);
}

std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

}  // namespace flagsdetail

// One option with its current value and default text. Only the value field matching kind is used,
// and callers hold its address, so a record must not be moved or freed while the set lives.
struct Set::option {
  std::string name;
  uint8_t kind = 0;
  std::string usage;
  std::string def;  // the default as text
  bool given = false;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;

  // Sets the value from text; returns the reason of a refusal.
  std::string set(std::string_view v) {
    using namespace flagsdetail;
    switch (kind) {
      case kBool: {
        auto x = parseBool(v);
        if (!x) return "parse error";
        b = *x;
        return {};
      }
      case kInt:
        return parseInt(v, i);
      case kUint:
        return parseUint(v, u);
      case kFloat: {
        auto x = strs::ParseFloat(v);
        if (!x) return "parse error";
        f = *x;
        return {};
      }
      default:
        s = std::string(v);
        return {};
    }
  }
  // Compares the saved text, not the current value. For floats it relies on FormatFloat writing
  // zero as exactly "0".
  bool zeroDefault() const {
    using namespace flagsdetail;
    switch (kind) {
      case kBool: return def == "false";
      case kInt:
      case kUint:
      case kFloat: return def == "0";
      default: return def.empty();
    }
  }
  std::string_view typeName() const {
    using namespace flagsdetail;
    switch (kind) {
      case kBool: return "";
      case kInt: return "int";
      case kUint: return "uint";
      case kFloat: return "float";
      default: return "string";
    }
  }
};

Set::Set(std::string name, std::ostream& out) : name_(std::move(name)), out_(out) {}
// Defined here because unique_ptr needs the complete option type to delete it, and the header only
// declares that type.
Set::~Set() = default;

Set::option* Set::find(std::string_view name) const {
  for (const auto& o : opts_)
    if (o->name == name) return o.get();
  return nullptr;
}

Set::option& Set::define(std::string_view name, uint8_t kind, std::string_view usage) {
  if (find(name)) throw core::errs::Panic(name_ + " flag redefined: " + std::string(name));
  auto o = std::make_unique<option>();
  o->name = std::string(name);
  o->kind = kind;
  o->usage = std::string(usage);
  // Growing the vector moves only the unique_ptrs; the options stay put, so addresses handed out
  // earlier remain valid.
  opts_.push_back(std::move(o));
  return *opts_.back();
}

bool* Set::Bool(std::string_view name, bool def, std::string_view usage) {
  auto& o = define(name, flagsdetail::kBool, usage);
  o.b = def;
  o.def = def ? "true" : "false";
  return &o.b;
}

int64_t* Set::Int(std::string_view name, int64_t def, std::string_view usage) {
  auto& o = define(name, flagsdetail::kInt, usage);
  o.i = def;
  o.def = std::to_string(def);
  return &o.i;
}

uint64_t* Set::Uint(std::string_view name, uint64_t def, std::string_view usage) {
  auto& o = define(name, flagsdetail::kUint, usage);
  o.u = def;
  o.def = std::to_string(def);
  return &o.u;
}

double* Set::Float(std::string_view name, double def, std::string_view usage) {
  auto& o = define(name, flagsdetail::kFloat, usage);
  o.f = def;
  o.def = strs::FormatFloat(def);
  return &o.f;
}

std::string* Set::String(std::string_view name, std::string_view def, std::string_view usage) {
  auto& o = define(name, flagsdetail::kString, usage);
  o.s = std::string(def);
  o.def = std::string(def);
  return &o.s;
}

bool Set::Given(std::string_view name) const {
  auto* o = find(name);
  return o && o->given;
}

Parsed Set::fail(std::string msg) {
  out_ << msg << '\n';
  Usage();
  return Parsed{Outcome::error, std::move(msg)};
}

// Each call replaces only the leftover words; values and given marks from an earlier call stay.
// When an option is repeated, the last value wins.
Parsed Set::Parse(std::span<const std::string> words) {
  size_t i = 0;
  // Every return goes through here, so Args is replaced on errors and help too, starting at the
  // first word not yet consumed.
  auto finish = [&](Parsed p) {
    args_.assign(words.begin() + std::ptrdiff_t(std::min(i, words.size())), words.end());
    return p;
  };
  while (i < words.size()) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') break;
    size_t dashes = 1;
    if (w[1] == '-') {
      dashes = 2;
      if (w.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(w).substr(dashes);
    // Runs before the word is consumed, so a malformed word is still the first of Args. "---x"
    // leaves the name "-x", and "-=1" leaves "=1".
    if (name.empty() || name[0] == '-' || name[0] == '=') return finish(fail("bad flag syntax: " + w));
    ++i;
    std::string_view value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    option* o = find(name);
    if (!o) {
      // Tested only after the lookup fails, so a command can define its own "h" or "help".
      if (name == "help" || name == "h") {
        usageTo(help_ ? *help_ : out_);
        return finish(Parsed{Outcome::help, {}});
      }
      return finish(fail("flag provided but not defined: -" + std::string(name)));
    }
    // A boolean never takes the next word: in "-headless false" the option becomes true and
    // "false" ends the options as the first of Args.
    if (o->kind == flagsdetail::kBool) {
      if (hasValue) {
        if (auto why = o->set(value); !why.empty())
          return finish(fail("invalid boolean value " + strs::Quote(value) + " for -" + std::string(name) + ": " + why));
      } else {
        o->set("true");
      }
    } else {
      // The next word is taken whatever it looks like, so "-frames -5" gives -5. After "--scene="
      // the value is empty but present, and no word is taken.
      if (!hasValue && i < words.size()) {
        value = words[i];
        ++i;
        hasValue = true;
      }
      if (!hasValue) return finish(fail("flag needs an argument: -" + std::string(name)));
      if (auto why = o->set(value); !why.empty())
        return finish(fail("invalid value " + strs::Quote(value) + " for flag -" + std::string(name) + ": " + why));
    }
    o->given = true;
  }
  return finish(Parsed{});
}

void Set::Usage() const { usageTo(out_); }

void Set::usageTo(std::ostream& w) const {
  if (name_.empty())
    w << "Usage:\n";
  else
    w << "Usage of " << name_ << ":\n";
  defaultsTo(w);
}

void Set::PrintDefaults() const { defaultsTo(out_); }

void Set::defaultsTo(std::ostream& w) const {
  std::vector<const option*> sorted;
  for (const auto& o : opts_) sorted.push_back(o.get());
  std::sort(sorted.begin(), sorted.end(), [](const option* a, const option* b) { return a->name < b->name; });
  for (const option* o : sorted) {
    std::string line = "  -" + o->name;
    // The type word counts toward the length tested below: "  -v" is 4 characters and keeps its
    // help beside it, while a one-letter int option reaches 8.
    if (auto t = o->typeName(); !t.empty()) {
      line += ' ';
      line += t;
    }
    // A one-letter boolean keeps its help on the same line.
    if (line.size() <= 4)
      line += '\t';
    else
      line += "\n    \t";
    for (char c : o->usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    if (!o->zeroDefault()) {
      if (o->kind == flagsdetail::kString)
        line += " (default " + strs::Quote(o->def) + ")";
      else
        line += " (default " + o->def + ")";
    }
    w << line << '\n';
  }
}

}  // namespace vorn::app::flags
