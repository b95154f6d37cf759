/*
 * Formats messages from printf-style patterns and renders diagnostics as text. Sprintf reads each
 * verb's flags, width and precision into a Spec, turns the next argument into a string and lets
 * pad apply the width. Format and Print both go through write, which resolves spans by means of
 * the source manager and prints a heading, the source line with a marker under it, and then the
 * notes in the same way. Sort, Count and HasErrors work on plain lists, and no state is kept
 * between calls.
 */
#include "vorn/script/diag/diag.hpp"

#include <algorithm>
#include <cinttypes>
#include <ostream>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::diag {

namespace strs = vorn::core::strs;

std::string_view String(Severity s) {
  switch (s) {
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
    default: return "error";
  }
}

// ---- printf -----------------------------------------------------------------

namespace {

// -1 means not given, so that an explicit precision of 0 stays distinct from none.
struct Spec {
  bool minus = false, zero = false, plus = false, space = false;
  int width = -1, prec = -1;
};

void pad(std::string& out, std::string_view body, const Spec& sp, bool numeric) {
  // Width counts characters, not bytes, so text with multi-byte characters still lines up.
  size_t n = strs::RuneCount(body);
  size_t w = sp.width > 0 ? size_t(sp.width) : 0;
  if (n >= w) {
    out += body;
    return;
  }
  size_t fill = w - n;
  if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && numeric) {
    // Zeros go after a sign.
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) {
      // Width 6 with the zero flag turns -42 into -00042: the sign first, then three zeros, then
      // the digits.
      out += body[0];
      body.remove_prefix(1);
    }
    out.append(fill, '0');
    out += body;
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string integer(const Arg& a, const Spec& sp, int base, bool upper) {
  bool neg = a.type() == Arg::Type::Int && a.i() < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64, whose
  // positive value does not fit the signed type.
  uint64_t mag = a.type() == Arg::Type::Int ? (neg ? 0 - uint64_t(a.i()) : uint64_t(a.i())) : a.u();
  char buf[72];
  char* end = buf + sizeof buf;
  char* p = end;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Runs at least once, so that zero prints one digit.
  do {
    *--p = digits[mag % unsigned(base)];
    mag /= unsigned(base);
  } while (mag != 0);
  std::string s(p, end);
  // Precision is a minimum digit count and is filled before the sign is added: precision 3 turns
  // -5 into -005.
  if (sp.prec >= 0 && s.size() < size_t(sp.prec)) s.insert(0, size_t(sp.prec) - s.size(), '0');
  if (neg) {
    s.insert(0, 1, '-');
  } else if (sp.plus) {
    s.insert(0, 1, '+');
  } else if (sp.space) {
    s.insert(0, 1, ' ');
  }
  return s;
}

std::string describe(const Arg& a) {
  switch (a.type()) {
    case Arg::Type::Str: return std::string(a.str());
    case Arg::Type::Int: return std::to_string(a.i());
    case Arg::Type::Uint: return std::to_string(a.u());
    case Arg::Type::Float: return strs::FormatFloat(a.f());
    case Arg::Type::Rune: return std::to_string(a.u());
    case Arg::Type::Bool: return a.u() ? "true" : "false";
  }
  return {};
}

std::string typeName(const Arg& a) {
  switch (a.type()) {
    case Arg::Type::Str: return "string";
    case Arg::Type::Int: return "int";
    case Arg::Type::Uint: return "uint";
    case Arg::Type::Float: return "float64";
    case Arg::Type::Rune: return "int32";
    case Arg::Type::Bool: return "bool";
  }
  return "?";
}

}  // namespace

// Mismatches do not stop the formatting; they show up in the result as markers such as
// %!d(string=hi), %!d(MISSING) or %!(EXTRA int=2).
std::string Sprintf(std::string_view f, std::span<const Arg> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  size_t i = 0;
  while (i < f.size()) {
    size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out += f.substr(i);
      break;
    }
    out += f.substr(i, pct - i);
    i = pct + 1;
    Spec sp;
    // Flags may come in any order and may repeat; # is accepted and has no effect. A leading 0 is
    // taken as a flag here, so %08d means zero fill and width 8.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-') sp.minus = true;
      else if (c == '0') sp.zero = true;
      else if (c == '+') sp.plus = true;
      else if (c == ' ') sp.space = true;
      else if (c == '#') continue;
      else break;
    }
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') sp.width = std::max(sp.width, 0) * 10 + (f[i++] - '0');
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A dot without digits means precision 0.
      sp.prec = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') sp.prec = sp.prec * 10 + (f[i++] - '0');
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[i++];
    // A literal percent sign takes no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[next++];
    auto bad = [&] {
      // The marker replaces the value and ignores the width. The argument is already consumed, so
      // later verbs keep their own.
      out += "%!";
      out += verb;
      out += '(' + typeName(a) + '=' + describe(a) + ')';
    };
    bool isInt = a.type() == Arg::Type::Int || a.type() == Arg::Type::Uint;
    switch (verb) {
      case 'v':
        if (a.type() == Arg::Type::Float) pad(out, strs::FormatFloat(a.f()), sp, true);
        else pad(out, describe(a), sp, isInt);
        break;
      case 's':
        if (a.type() == Arg::Type::Str) {
          std::string_view s = a.str();
          if (sp.prec >= 0) {
            // A precision counts characters.
            size_t k = 0;
            for (int n = 0; n < sp.prec && k < s.size(); ++n) k += size_t(std::max(1, strs::DecodeRune(s.substr(k)).size));
            // The cut falls between characters: precision 2 on "héy" keeps 3 bytes. Stepping by at
            // least 1 byte keeps the loop moving whatever size the decoder reports.
            s = s.substr(0, k);
          }
          pad(out, s, sp, false);
        } else if (a.type() == Arg::Type::Bool) {
          pad(out, describe(a), sp, false);
        } else {
          bad();
        }
        break;
      case 'q':
        if (a.type() == Arg::Type::Str) pad(out, strs::Quote(a.str()), sp, false);
        else if (a.type() == Arg::Type::Rune || isInt) pad(out, strs::QuoteRune(char32_t(a.type() == Arg::Type::Int ? uint64_t(a.i()) : a.u())), sp, false);
        else bad();
        break;
      case 'c':
        if (a.type() == Arg::Type::Rune || isInt) pad(out, strs::EncodeRune(char32_t(a.type() == Arg::Type::Int ? uint64_t(a.i()) : a.u())), sp, false);
        else bad();
        break;
      case 'd':
        // A given precision turns off zero fill, as pad is then told the text is not numeric:
        // %06.3d of 5 gives three spaces and 005.
        if (isInt || a.type() == Arg::Type::Rune) pad(out, integer(a, sp, 10, false), sp, sp.prec < 0);
        else bad();
        break;
      case 'x':
      case 'X':
        if (isInt || a.type() == Arg::Type::Rune) {
          pad(out, integer(a, sp, 16, verb == 'X'), sp, sp.prec < 0);
        } else if (a.type() == Arg::Type::Str) {
          // Strings are written as the hex of their bytes; a precision has no effect here.
          std::string h = strs::HexEncode(a.str().data(), a.str().size());
          if (verb == 'X') std::transform(h.begin(), h.end(), h.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
          pad(out, h, sp, false);
        } else {
          bad();
        }
        break;
      case 'g':
      case 'f':
      case 'e':
        if (a.type() == Arg::Type::Float || isInt) {
          double v = a.type() == Arg::Type::Float ? a.f() : a.type() == Arg::Type::Int ? double(a.i()) : double(a.u());
          std::string s;
          if (verb == 'g' && sp.prec < 0) {
            s = strs::FormatFloat(v);
          } else if (verb == 'g') {
            s = strs::FormatG(v, sp.prec);
          } else if (!std::isfinite(v)) {
            // Infinities and NaN get the same spelling as under %v, not that of the C library.
            s = strs::FormatFloat(v);
          } else {
            char buf[512];
            char fmtbuf[16];
            // The cap of 100 keeps the text within buf: the largest double has 309 digits before
            // the point, so sign, point and 100 decimals make 411.
            std::snprintf(fmtbuf, sizeof fmtbuf, "%%.%d%c", sp.prec < 0 ? 6 : std::min(sp.prec, 100), verb);
            std::snprintf(buf, sizeof buf, fmtbuf, v);
            s = buf;
          }
          if (sp.plus && !s.empty() && s[0] != '-' && s[0] != '+') s.insert(0, 1, '+');
          pad(out, s, sp, true);
        } else {
          bad();
        }
        break;
      default:
        bad();
    }
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += typeName(args[k]) + '=' + describe(args[k]);
    }
    out += ')';
  }
  return out;
}

// ---- lists --------------------------------------------------------------------

void Sort(std::vector<Diagnostic>& list) {
  // Stable, so diagnostics equal in file, start and severity keep the order they had.
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.Primary.File != b.Primary.File) return a.Primary.File < b.Primary.File;
    if (a.Primary.Start != b.Primary.Start) return a.Primary.Start < b.Primary.Start;
    return uint8_t(a.Severity) < uint8_t(b.Severity);
  });
}

int Count(std::span<const Diagnostic> list) {
  return int(std::count_if(list.begin(), list.end(), [](const Diagnostic& d) { return d.Severity == Severity::Error; }));
}

bool HasErrors(std::span<const Diagnostic> list) {
  return std::any_of(list.begin(), list.end(), [](const Diagnostic& d) { return d.Severity == Severity::Error; });
}

// ---- printing -----------------------------------------------------------------

namespace {

struct Location {
  std::string path;
  int line = 0, col = 0;
  bool found = false;
};

Location location(const source::Manager* m, source::Span sp) {
  Location loc;
  // Without a manager, a file or a resolvable line, found stays false, and write leaves out the
  // position and the source line.
  if (m == nullptr || sp.File == 0) return loc;
  auto [line, col] = m->LineCol(sp.File, sp.Start);
  if (line <= 0) return loc;
  loc.path = m->Path(sp.File);
  loc.line = line;
  loc.col = col;
  loc.found = true;
  return loc;
}

bool blank(std::string_view s) {
  while (!s.empty()) {
    auto r = strs::DecodeRune(s);
    if (!strs::IsSpace(r.r)) return false;
    s.remove_prefix(size_t(r.size));
  }
  return true;
}

void snippet(std::string& out, const source::Manager& m, source::Span sp, const Location& loc) {
  std::string text = m.Line(sp.File, loc.line);
  // A blank line gets no marker either.
  if (blank(text)) return;
  out += "    ";
  out += text;
  out += '\n';
  out += "    ";
  std::string_view rest = text;
  for (int n = 1; n < loc.col && !rest.empty(); ++n) {
    auto r = strs::DecodeRune(rest);
    // Copies tabs from the source line, so the caret lands under its column at any tab width.
    // Column 1 needs no padding.
    out += rest[0] == '\t' ? '\t' : ' ';
    rest.remove_prefix(size_t(r.size));
  }
  // The end column is exclusive: columns 5 to 8 give width 3, drawn as ^~~. An empty span, or one
  // that ends on another line, keeps a single caret.
  int width = 1;
  auto [eline, ecol] = m.LineCol(sp.File, sp.End);
  if (eline == loc.line && ecol > loc.col) width = ecol - loc.col;
  out += '^';
  out.append(size_t(width - 1), '~');
  out += '\n';
}

void write(std::string& out, const source::Manager* m, const Diagnostic& d) {
  Location loc = location(m, d.Primary);
  if (loc.found) {
    out += loc.path;
    out += ':' + std::to_string(loc.line) + ':' + std::to_string(loc.col) + ": ";
  }
  out += String(d.Severity);
  if (!d.Code.empty()) {
    out += ' ';
    out += d.Code;
  }
  out += ": ";
  out += d.Message;
  out += '\n';
  // found implies a non-null manager, which is what allows the dereference.
  if (loc.found) snippet(out, *m, d.Primary, loc);
  for (const Note& n : d.Notes) {
    Location nl = location(m, n.Span);
    if (nl.found) {
      out += "  " + nl.path + ':' + std::to_string(nl.line) + ':' + std::to_string(nl.col) + ": note: ";
      out += n.Message;
      out += '\n';
      snippet(out, *m, n.Span, nl);
    } else {
      out += "  note: ";
      out += n.Message;
      out += '\n';
    }
  }
}

}  // namespace

std::string Format(const source::Manager* m, const Diagnostic& d) {
  std::string out;
  write(out, m, d);
  return out;
}

void Print(std::ostream& out, const source::Manager* m, std::span<const Diagnostic> list) {
  // Collects the whole text first and hands it to the stream in one write. The list is printed in
  // the order given; a caller who wants it ordered runs Sort first.
  std::string buf;
  for (const Diagnostic& d : list) write(buf, m, d);
  out.write(buf.data(), std::streamsize(buf.size()));
}

}  // namespace vorn::script::diag
