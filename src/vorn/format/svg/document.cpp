// Reading an SVG document: the element walk with computed styles, the root's view
// transform, transforms, paints, shapes and path data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <numbers>
#include <unordered_map>

#include <expat.h>
#include <fmt/format.h>

#include "vorn/core/dynlib/dynlib.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/svg/internal.hpp"
#include "vorn/format/svg/svg.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::svg {

namespace expatlib {

// libexpat is opened with the first document rendered (see core/dynlib): only imports of
// SVG files read one, and other commands need not map it.
#define VORN_EXPAT_FUNCS(X) \
  X(XML_ErrorString) \
  X(XML_GetCurrentColumnNumber) \
  X(XML_GetCurrentLineNumber) \
  X(XML_GetErrorCode) \
  X(XML_Parse) \
  X(XML_ParserCreate) \
  X(XML_ParserFree) \
  X(XML_SetElementHandler) \
  X(XML_SetEntityDeclHandler) \
  X(XML_SetParamEntityParsing) \
  X(XML_SetStartDoctypeDeclHandler) \
  X(XML_SetUserData) \
  X(XML_SetXmlDeclHandler) \
  X(XML_StopParser)

// The members here and the symbols looked up in loadExpat come from the same macro list, so a
// function added to that list reaches both.
struct expatFuncs {
  VORN_EXPAT_FUNCS(VORN_DYNLIB_MEMBER)
};

expatFuncs expatTable;

// "" once the table is whole, else why the XML reader cannot be used; opened once per
// process, from whichever thread renders first.
const std::string& loadExpat() {
  // The initialiser of a local static runs once, and other threads wait for it. A failure is kept
  // as well: later calls return the same text without another attempt.
  static const std::string why = [] {
    expatFuncs& t = expatTable;
    constexpr const char* kFiles[] = {"libexpat.so.1", "libexpat.so"};
    const core::dynlib::Symbol symbols[] = {VORN_EXPAT_FUNCS(VORN_DYNLIB_SYMBOL)};
    std::string err = core::dynlib::Open(kFiles, symbols);
    // Clears whatever was filled in before the failure, so the table is either whole or empty.
    if (!err.empty()) t = expatFuncs{};
    return err;
  }();
  return why;
}

// The table; called only after loadExpat answered "".
const expatFuncs& expat() { return expatTable; }

}  // namespace expatlib

namespace detail {

namespace {

constexpr double kPi = std::numbers::pi;

errs::Error fail(std::string text) { return errs::Plain(std::move(text)); }

errs::Error badTransform(std::string_view t) {
  return fail(fmt::format("svg: bad transform {}", strs::Quote(t)));
}

// Other units stay in the text and are left for the number parser to judge.
std::string_view trimPx(std::string_view v) {
  if (strs::HasSuffix(v, "px")) v.remove_suffix(2);
  return v;
}

}  // namespace

// The set decides whether the name is new, and the vector keeps the order of first appearance.
// insert gets a copy, so name can still be moved afterwards.
void skipList::add(std::string name) {
  if (seen.insert(name).second) names.push_back(std::move(name));
}

// ---- numbers and paints --------------------------------------------------------------

double unit(std::string_view v) {
  // "50%" gives 0.5 and "150%" is clamped to 1. Text that does not convert gives 1, which leaves
  // the paint at full strength.
  bool percent = strs::HasSuffix(v, "%");
  if (percent) v.remove_suffix(1);
  auto f = strs::ParseFloat(v);
  if (!f) return 1;
  double x = percent ? *f / 100 : *f;
  return std::clamp(x, 0.0, 1.0);
}

// The first attribute of that name decides. A missing attribute and an unreadable value both give
// 0, so callers cannot tell them apart.
double num(const attrs& a, std::string_view name) {
  for (const attr& at : a) {
    if (at.name != name) continue;
    return strs::ParseFloat(trimPx(strs::TrimSpace(at.value))).value_or(0);
  }
  return 0;
}

// The two words for no paint are compared first because ParseColor would refuse them. The
// comparison is exact, so the text must arrive trimmed, as inherit passes it.
errs::Result<paint> parsePaint(std::string_view text) {
  if (text == "none" || text == "transparent") return paint{image::RGBA{}, true};
  auto c = ParseColor(text);
  if (!c) return std::unexpected(c.error());
  return paint{*c, false};
}

// ---- transforms -------------------------------------------------------------------------

errs::Result<matrix> parseTransform(std::string_view text) {
  const std::string_view t = strs::TrimSpace(text);
  // The product so far. The branches below set only the cells they need in n and rely on the
  // default matrix for the rest.
  matrix m;
  size_t pos = 0;
  std::vector<double> v;
  while (pos < t.size()) {
    // Both brackets are searched from pos, so a ")" standing before the next "(" is an error and
    // not part of a name.
    size_t open = t.find('(', pos), close = t.find(')', pos);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
      return std::unexpected(badTransform(t));
    std::string_view name = strs::TrimSpace(t.substr(pos, open - pos));
    // Arguments that are not all numbers are refused rather than read in part.
    if (!allNumbers(t.substr(open + 1, close - open - 1), v) || v.empty())
      return std::unexpected(badTransform(t));
    matrix n;
    // The optional second number differs by function: "translate(5)" leaves y alone, while
    // "scale(2)" scales both axes.
    if (name == "matrix" && v.size() == 6) {
      n = matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate") {
      n.e = v[0];
      n.f = v.size() > 1 ? v[1] : 0;
    } else if (name == "scale") {
      n.a = v[0];
      n.d = v.size() > 1 ? v[1] : v[0];
    } else if (name == "rotate") {
      double th = v[0] * kPi / 180, co = std::cos(th), si = std::sin(th);
      matrix r{co, si, -si, co, 0, 0};
      if (v.size() == 3) {
        // Reads from right to left: move the centre to the origin, turn, move back. With
        // rotate(90,10,0) the point (20,0) goes to (10,0), then (0,10), then (10,10).
        n = matrix{1, 0, 0, 1, v[1], v[2]}.mul(r).mul(matrix{1, 0, 0, 1, -v[1], -v[2]});
      } else {
        n = r;
      }
    } else if (name == "skewX" && v.size() == 1) {
      n.c = std::tan(v[0] * kPi / 180);
    } else if (name == "skewY" && v.size() == 1) {
      n.b = std::tan(v[0] * kPi / 180);
    } else {
      // An unknown function, or a wrong count for matrix or a skew, refuses the whole list;
      // nothing is applied in part.
      return std::unexpected(badTransform(t));
    }
    // The function listed last acts on the points first: "translate(10) scale(2)" takes x = 1 to 2
    // and then to 12.
    m = m.mul(n);
    pos = close + 1;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == ',' || t[pos] == '\t' ||
                              t[pos] == '\n' || t[pos] == '\r'))
      ++pos;
  }
  return m;
}

// ---- styles -------------------------------------------------------------------------------

errs::Result<style> inherit(const attrs& a, const style& parent, skipList& skipped) {
  // Attributes in document order, then the declarations of "style" over them; a later
  // value of the same name replaces the earlier one in its place.
  // An element may carry any number of attributes and declarations: the index keeps
  // collecting them linear.
  std::vector<std::pair<std::string_view, std::string_view>> props;
  // Keys and values are views into the strings of a, so a must stay unchanged until the loop over
  // props is done.
  std::unordered_map<std::string_view, size_t> index;
  auto put = [&](std::string_view k, std::string_view v) {
    auto [it, added] = index.try_emplace(k, props.size());
    if (added) {
      props.emplace_back(k, v);
    } else {
      props[it->second].second = v;
    }
  };
  // All attributes go in before any "style" is read, so a declaration wins wherever "style"
  // stands: fill="red" after style="fill:blue" still gives blue.
  for (const attr& at : a) put(at.name, strs::TrimSpace(at.value));
  for (const attr& at : a) {
    if (at.name != "style") continue;
    std::string_view rest = at.value;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view decl = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t colon = decl.find(':');
      // Skips pieces without a colon, such as the blank left by a doubled semicolon.
      if (colon == std::string_view::npos) continue;
      put(strs::TrimSpace(decl.substr(0, colon)), strs::TrimSpace(decl.substr(colon + 1)));
    }
  }

  // Everything is inherited by copy except opacity, which restarts at 1 and is multiplied by the
  // parent's value at the end. A 0.5 element in a 0.5 group gets 0.25, and one without its own
  // opacity gets 0.5. fill-opacity and stroke-opacity simply replace the inherited value.
  style s = parent;
  s.opacity = 1;
  for (const auto& [k, v] : props) {
    if (k == "fill" || k == "stroke") {
      auto p = parsePaint(v);
      if (!p) return std::unexpected(p.error());
      (k == "fill" ? s.fill : s.stroke) = *p;
    } else if (k == "opacity") {
      s.opacity = unit(v);
    } else if (k == "fill-opacity") {
      s.fillOp = unit(v);
    } else if (k == "stroke-opacity") {
      s.strokeO = unit(v);
    } else if (k == "stroke-width") {
      s.width = strs::ParseFloat(trimPx(v)).value_or(0);
    } else if (k == "stroke-linecap") {
      s.cap = std::string(v);
    } else if (k == "fill-rule") {
      // Any other value switches an inherited even-odd rule off again.
      s.evenOdd = v == "evenodd";
    } else if (k == "transform") {
      auto t = parseTransform(v);
      if (!t) return std::unexpected(t.error());
      // Built from the parent's matrix, so the element's own transform acts on its points before
      // the parent's does.
      s.m = parent.m.mul(*t);
    } else if (k == "mask" || k == "filter" || k == "font-size" || k == "clip-path" ||
               k == "font-family" || k == "stroke-dasharray") {
      // These are not applied, just noted for the caller of Render.
      skipped.add(std::string(k));
    }
  }
  s.opacity *= parent.opacity;
  return s;
}

// Scales the view box evenly to fit inside w by h and centres it. A box "0 0 10 20" in 100x100
// gives scale min(10, 5) = 5, an x offset of (100 - 50) / 2 = 25 and a y offset of 0.
matrix fit(const attrs& a, double w, double h) {
  double vx = 0, vy = 0, vw = w, vh = h;
  auto vb = std::find_if(a.begin(), a.end(), [](const attr& at) { return at.name == "viewBox"; });
  if (vb != a.end()) {
    std::vector<double> v = numbers(vb->value);
    // A view box that fails this test leaves the w by h default, which is scale 1. The width and
    // height attributes are consulted only when there is no viewBox at all.
    if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
      vx = v[0];
      vy = v[1];
      vw = v[2];
      vh = v[3];
    }
  } else {
    double aw = num(a, "width"), ah = num(a, "height");
    if (aw > 0 && ah > 0) {
      vw = aw;
      vh = ah;
    }
  }
  // Neither divisor can be zero: replacements are tested to be positive, and Render refuses sizes
  // below 1.
  double s = std::min(w / vw, h / vh);
  return matrix{s, 0, 0, s, (w - vw * s) / 2 - vx * s, (h - vh * s) / 2 - vy * s};
}

// ---- path data ------------------------------------------------------------------------------

namespace {

// The test for 0 is needed because strchr also finds the terminating zero of its string.
bool isCommand(char c) { return c != 0 && std::strchr("MmLlHhVvCcSsQqTtAaZz", c) != nullptr; }

// Mirrors p through about: (7,8) through (10,10) is (13,12).
pt reflect(pt about, pt p) { return pt{2 * about.x - p.x, 2 * about.y - p.y}; }

// The cubic control points of the quadratic from p0 through q to p3.
std::vector<pt> quadratic(pt p0, pt q, pt p3) {
  // Each cubic control point lies two thirds of the way from its end point to q. On one axis 0, 3,
  // 6 gives controls 2 and 4.
  pt c1{p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)};
  pt c2{p3.x + 2.0 / 3.0 * (q.x - p3.x), p3.y + 2.0 / 3.0 * (q.y - p3.y)};
  return cubic(p0, c1, c2, p3);
}

}  // namespace

// Each turn of the loop runs one command with one set of numbers; cmd stays set, so further
// numbers repeat it. cur is the current point, start the point a close returns to, and ctrl the
// last control point, which counts only if prev is a curve of the same kind. An error drops the
// whole path, including finished subpaths.
errs::Result<std::vector<subpath>> parsePath(std::string_view d) {
  std::vector<subpath> out;
  std::vector<pt> list;
  pt cur, start, ctrl;
  char cmd = 0, prev = 0;
  scanner sc{d};
  // A list with a single point is dropped, so "M1 1 M2 2" yields nothing. The clear also brings
  // the moved-from vector back to a known empty state.
  auto closeOff = [&](bool closed) {
    if (list.size() >= 2) out.push_back(subpath{std::move(list), closed});
    list.clear();
  };
  auto append = [&](const std::vector<pt>& pts) { list.insert(list.end(), pts.begin(), pts.end()); };
  auto needs = [&](int count) {
    return fail(fmt::format("svg: path {}: {} needs {} numbers", strs::Quote(d), cmd, count));
  };
  auto badArc = [&] { return fail(fmt::format("svg: path {}: bad arc", strs::Quote(d))); };
  double v[6];
  auto read = [&](int count) {
    for (int i = 0; i < count; ++i)
      if (!sc.number(v[i])) return false;
    return true;
  };

  for (;;) {
    sc.space();
    if (sc.end()) break;
    // The scanner runs over d itself, so its position is also an index into d.
    const char ch = d[sc.pos];
    if (isCommand(ch)) {
      cmd = ch;
      ++sc.pos;
    } else if (cmd == 0) {
      return std::unexpected(
          fail(fmt::format("svg: path data must start with a command: {}", strs::Quote(d))));
    } else if (cmd == 'Z' || cmd == 'z') {
      // A close reads no numbers, so repeating it would never move on: the path ends here.
      break;
    } else if (cmd == 'M') {
      // Further pairs after a move are lines: "M0 0 5 5" draws from (0,0) to (5,5). The relative
      // form stays relative.
      cmd = 'L';
    } else if (cmd == 'm') {
      cmd = 'l';
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    // Taken once, before cur moves, so all the points of a relative curve are measured from where
    // the command began.
    const pt base = rel ? cur : pt{};
    auto at = [&](double x, double y) { return pt{base.x + x, base.y + y}; };
    switch (cmd) {
      case 'M':
      case 'm':
        if (!read(2)) return std::unexpected(needs(2));
        // Ends the previous subpath open. Right after a close the list holds just the restart
        // point, which is dropped here.
        closeOff(false);
        cur = start = at(v[0], v[1]);
        list.push_back(cur);
        break;
      case 'L':
      case 'l':
        if (!read(2)) return std::unexpected(needs(2));
        cur = at(v[0], v[1]);
        list.push_back(cur);
        break;
      case 'H':
      case 'h':
        if (!read(1)) return std::unexpected(needs(1));
        cur.x = rel ? cur.x + v[0] : v[0];
        list.push_back(cur);
        break;
      case 'V':
      case 'v':
        if (!read(1)) return std::unexpected(needs(1));
        cur.y = rel ? cur.y + v[0] : v[0];
        list.push_back(cur);
        break;
      case 'C':
      case 'c': {
        if (!read(6)) return std::unexpected(needs(6));
        pt p1 = at(v[0], v[1]), p2 = at(v[2], v[3]), p3 = at(v[4], v[5]);
        append(cubic(cur, p1, p2, p3));
        ctrl = p2;
        cur = p3;
        break;
      }
      case 'S':
      case 's': {
        if (!read(4)) return std::unexpected(needs(4));
        // Only a preceding cubic gives a point to mirror; otherwise the control point falls on
        // cur. The test of prev comes first because strchr would match 0.
        pt p1 = prev && std::strchr("CcSs", prev) ? reflect(cur, ctrl) : cur;
        pt p2 = at(v[0], v[1]), p3 = at(v[2], v[3]);
        append(cubic(cur, p1, p2, p3));
        ctrl = p2;
        cur = p3;
        break;
      }
      case 'Q':
      case 'q': {
        if (!read(4)) return std::unexpected(needs(4));
        pt q = at(v[0], v[1]), p3 = at(v[2], v[3]);
        append(quadratic(cur, q, p3));
        ctrl = q;
        cur = p3;
        break;
      }
      case 'T':
      case 't': {
        if (!read(2)) return std::unexpected(needs(2));
        // In a chain of T commands each control point mirrors the one before it, which may itself
        // have been computed.
        pt q = prev && std::strchr("QqTt", prev) ? reflect(cur, ctrl) : cur;
        pt p3 = at(v[0], v[1]);
        append(quadratic(cur, q, p3));
        // Keeps the quadratic's own control point, not the two cubic ones made from it, because
        // the next T mirrors this one.
        ctrl = q;
        cur = p3;
        break;
      }
      case 'A':
      case 'a': {
        if (!read(3)) return std::unexpected(needs(3));
        bool large = false, sweep = false;
        double ex, ey;
        // Flags are read as single characters, so "A5 5 0 0110 5" has the flags 0 and 1 and the
        // end point (10,5).
        if (!sc.flag(large) || !sc.flag(sweep) || !sc.number(ex) || !sc.number(ey))
          return std::unexpected(badArc());
        pt end = at(ex, ey);
        append(arc(cur.x, cur.y, v[0], v[1], v[2], large, sweep, end.x, end.y));
        cur = end;
        break;
      }
      default:  // 'Z', 'z'
        closeOff(true);
        cur = start;
        // Drawing may go on after a close without a new move, so the next subpath already starts
        // here: "M0 0 L10 0 Z L0 10" continues from (0,0). If nothing follows, the lone point is
        // dropped by the last closeOff.
        list.push_back(start);
        break;
    }
    // Set after the switch, so that S and T see the command before them and not themselves.
    prev = cmd;
  }
  closeOff(false);
  return out;
}

// ---- shapes ---------------------------------------------------------------------------------

errs::Result<std::vector<subpath>> shape(std::string_view name, const attrs& a) {
  auto n = [&](std::string_view k) { return num(a, k); };
  // An empty optional tells a missing attribute from an empty one.
  auto text = [&](std::string_view k) -> std::optional<std::string_view> {
    for (const attr& at : a)
      if (at.name == k) return strs::TrimSpace(at.value);
    return std::nullopt;
  };
  std::vector<subpath> out;
  if (name == "line") {
    out.push_back(subpath{{{n("x1"), n("y1")}, {n("x2"), n("y2")}}, false});
  } else if (name == "rect") {
    double x = n("x"), y = n("y"), w = n("width"), h = n("height"), rx = n("rx"), ry = n("ry");
    // A radius that is missing or 0 takes the other's value. This comes before the halving limits,
    // so a 10x40 rect with rx 8 alone gets ry 8 and rx 5.
    if (rx == 0) rx = ry;
    if (ry == 0) ry = rx;
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    // A rect without area gives no outline, and so nothing to draw.
    if (w <= 0 || h <= 0) return out;
    subpath sp{{}, true};
    if (rx <= 0) {
      sp.pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    } else {
      sp.pts.reserve(36);
      // The corners go top right, bottom right, bottom left, top left, with start angles a quarter
      // turn apart, so the outline runs round in one direction.
      corner(sp.pts, x + w - rx, y + ry, rx, ry, -kPi / 2);
      corner(sp.pts, x + w - rx, y + h - ry, rx, ry, 0);
      corner(sp.pts, x + rx, y + h - ry, rx, ry, kPi / 2);
      corner(sp.pts, x + rx, y + ry, rx, ry, kPi);
    }
    out.push_back(std::move(sp));
  } else if (name == "circle") {
    out.push_back(subpath{ellipse(n("cx"), n("cy"), n("r"), n("r")), true});
  } else if (name == "ellipse") {
    out.push_back(subpath{ellipse(n("cx"), n("cy"), n("rx"), n("ry")), true});
  } else if (name == "polyline" || name == "polygon") {
    std::vector<double> v = numbers(text("points").value_or(""));
    subpath sp{{}, name == "polygon"};
    // A last number without a partner is ignored: "0,0 10,0 5" gives two points. Writing i + 1 on
    // the left avoids the wrap of size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < v.size(); i += 2) sp.pts.push_back(pt{v[i], v[i + 1]});
    out.push_back(std::move(sp));
  } else if (name == "path") {
    if (auto d = text("d")) return parsePath(*d);
  }
  return out;
}

}  // namespace detail

// ---- the document walk ------------------------------------------------------------------------

namespace {

using namespace detail;

// The name after a namespace prefix: "svg:rect" is "rect".
std::string_view localName(std::string_view n) {
  // Both sides of the colon must be non-empty, so ":rect" and "svg:" stay as they are.
  size_t c = n.find(':');
  if (c != std::string_view::npos && c > 0 && c + 1 < n.size()) return n.substr(c + 1);
  return n;
}

bool isShape(std::string_view n) {
  return n == "path" || n == "rect" || n == "line" || n == "circle" || n == "ellipse" ||
         n == "polygon" || n == "polyline";
}

// The polygon points one document may hand to the filler, fills and stroke pieces
// together. Each flattened segment of a stroke becomes a quad and a 48-point disc, so a
// few hundred kilobytes of path data could otherwise ask for gigabytes of outline and
// minutes of filling; real sprites and icons stay far below.
constexpr int64_t kMaxPoints = int64_t(1) << 22;

// State shared by the parser callbacks. stack holds one computed style for each open svg or g
// element, and skip is the depth inside an element whose children are ignored. Render must set
// parser, w, h and img before parsing starts.
struct walker {
  XML_Parser parser = nullptr;
  int64_t points = kMaxPoints;  // what is left of the budget
  double w, h;
  image::Image img;
  skipList skipped;
  std::vector<style> stack;
  int skip = 0;
  bool rootMet = false;
  errs::Error err;

  // Ends the parse with err; the first failure wins.
  void stop(errs::Error e) {
    if (!err) err = std::move(e);
    // XML_FALSE makes the stop final, so XML_Parse returns an error and the feeding loop in Render
    // ends.
    expatlib::expat().XML_StopParser(parser, XML_FALSE);
  }
  // A reading failure of the XML layer itself.
  void stopReading(std::string text) {
    errs::Error cause = errs::Plain(fmt::format("line {}: {}", expatlib::expat().XML_GetCurrentLineNumber(parser), text));
    stop(errs::Plain("svg: " + cause.Text(), cause));
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (err) return;  // the parser may still report an event after it was stopped
    // Counts nested elements so that end() can find the way out: a title inside a rect takes skip
    // from 1 to 2 and back, and the rect's own end brings it to 0.
    if (skip > 0) {
      ++skip;
      return;
    }
    const std::string_view local = localName(name);
    // expat passes names and values in turn, ended by a null, and its strings last only for the
    // callback, so they are copied.
    attrs a;
    for (size_t i = 0; atts[i] != nullptr; i += 2)
      a.push_back(attr{std::string(localName(atts[i])), std::string(atts[i + 1])});
    static const style kDefault;
    // Refers into stack, so it must not be used after a push_back, which may move the elements.
    const style& parent = stack.empty() ? kDefault : stack.back();
    // Only the outermost element gets the view transform; an inner svg is handled like a g.
    if (!rootMet) {
      if (local != "svg") return stop(fail("svg: the document does not start with <svg>"));
      rootMet = true;
      style s = parent;
      s.m = fit(a, w, h);
      stack.push_back(std::move(s));
      return;
    }
    // Runs before the element's kind is known, so a bad paint or transform ends the rendering even
    // on an element that is not drawn.
    auto s = inherit(a, parent, skipped);
    if (!s) return stop(s.error());
    if (local == "g" || local == "svg") {
      stack.push_back(std::move(*s));
      return;
    }
    if (isShape(local)) {
      auto paths = shape(local, a);
      if (!paths) return stop(paths.error());
      // The cost is compared with the budget before drawing, so the shape that would exceed it is
      // not drawn.
      const int64_t cost = drawCost(*paths, *s);
      if (cost > points)
        return stop(fail(fmt::format(
            "svg: the shapes and strokes flatten to more than {} points", kMaxPoints)));
      points -= cost;
      draw(img, *paths, *s);
    } else if (local != "desc" && local != "title" && local != "metadata") {
      // The angle brackets keep element names apart from the property names that inherit puts into
      // the same list.
      skipped.add("<" + std::string(local) + ">");
    }
    // The 1 stands for this element itself; its end tag takes it back to 0. Containers have
    // returned earlier, so the children of anything else are ignored.
    skip = 1;
  }

  // Mirrors start(): an element either pushed a style or set or raised skip, so a pop meets only
  // the style of the svg or g being closed.
  void end() {
    if (skip > 0) {
      --skip;
    } else if (!stack.empty()) {
      stack.pop_back();
    }
  }
};

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  static_cast<walker*>(ud)->start(name, atts);
}
void XMLCALL onEnd(void* ud, const XML_Char*) { static_cast<walker*>(ud)->end(); }

void XMLCALL onXMLDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
  // A null encoding means that the declaration names none, which is accepted.
  if (encoding != nullptr && !strs::EqualFoldASCII(encoding, "utf-8"))
    static_cast<walker*>(ud)->stopReading(
        fmt::format("encoding {} is declared; only UTF-8 is read", strs::Quote(encoding)));
}

// Entity declarations are never read: no expansion bombs, no external files.
void XMLCALL onDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*,
                       int hasInternalSubset) {
  // A plain document type line passes; what is refused is one with declarations in square
  // brackets.
  if (hasInternalSubset)
    static_cast<walker*>(ud)->stopReading("a document type with an internal subset is refused");
}
void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<walker*>(ud)->stopReading("entity declarations are refused");
}

}  // namespace

// Checks the size, loads the reader, then feeds the text to the parser, whose callbacks draw into
// wk.img as elements arrive. The image is handed out only if the whole document was read without
// error.
errs::Result<Result> Render(std::string_view doc, int64_t width, int64_t height) {
  // Comes first because the int conversions and the image allocation below rely on these bounds.
  if (width < 1 || width > kMaxSize || height < 1 || height > kMaxSize)
    return std::unexpected(fail(fmt::format("svg: size {}x{} is outside 1..4096", width, height)));

  if (const std::string& why = expatlib::loadExpat(); !why.empty())
    return std::unexpected(fail("svg: cannot load the XML reader: " + why));
  // The deleter is taken from the loaded table; the global XML_ParserFree is named only for its
  // type and is not called.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&::XML_ParserFree)> parser(
      expatlib::expat().XML_ParserCreate("UTF-8"), expatlib::expat().XML_ParserFree);
  if (!parser) throw errs::Panic("svg: cannot create an XML parser");
  walker wk;
  wk.parser = parser.get();
  wk.w = double(width);
  wk.h = double(height);
  wk.img = image::Image(int(width), int(height));
  // The callbacks cast this pointer back to walker, so wk must stay at this address until parsing
  // is over.
  expatlib::expat().XML_SetUserData(parser.get(), &wk);
  expatlib::expat().XML_SetElementHandler(parser.get(), onStart, onEnd);
  expatlib::expat().XML_SetXmlDeclHandler(parser.get(), onXMLDecl);
  expatlib::expat().XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  expatlib::expat().XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  expatlib::expat().XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Fed in pieces: the parser takes an int length.
  constexpr size_t kChunk = size_t(1) << 20;
  size_t off = 0;
  XML_Status st = XML_STATUS_OK;
  // Runs at least once, so an empty document still reaches the parser as a final piece and is
  // reported as having no elements. A document of 2.5 MiB takes three calls, the last one marked
  // final.
  do {
    size_t n = std::min(kChunk, doc.size() - off);
    bool final = off + n == doc.size();
    st = expatlib::expat().XML_Parse(parser.get(), doc.data() + off, int(n), final ? XML_TRUE : XML_FALSE);
    off += n;
  } while (st == XML_STATUS_OK && off < doc.size());

  // Tested before the parser status, because stopping the parser also makes XML_Parse fail and its
  // own code would hide the real reason.
  if (wk.err) return std::unexpected(wk.err);
  if (st != XML_STATUS_OK) {
    XML_Error code = expatlib::expat().XML_GetErrorCode(parser.get());
    if (!wk.rootMet && code == XML_ERROR_NO_ELEMENTS)
      return std::unexpected(fail("svg: no <svg> element"));
    // expat counts columns from 0 but lines from 1, so just the column is raised by one.
    errs::Error cause = errs::Plain(fmt::format("line {}, column {}: {}",
                                                expatlib::expat().XML_GetCurrentLineNumber(parser.get()),
                                                expatlib::expat().XML_GetCurrentColumnNumber(parser.get()) + 1,
                                                expatlib::expat().XML_ErrorString(code)));
    return std::unexpected(errs::Plain("svg: " + cause.Text(), cause));
  }
  if (!wk.rootMet) return std::unexpected(fail("svg: no <svg> element"));
  return Result{std::move(wk.img), std::move(wk.skipped.names)};
}

}  // namespace vorn::format::svg
