// The steps behind Render, exposed to the package's own tests: the number scanner, the
// geometry of curves and strokes, the scan-line filler and the document readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::format::svg::detail {

// ---- geometry ---------------------------------------------------------------

struct pt {
  double x = 0;
  double y = 0;
  friend bool operator==(const pt&, const pt&) = default;
};

struct subpath {
  std::vector<pt> pts;
  bool closed = false;
};

// The affine map (x, y) -> (a·x + c·y + e, b·x + d·y + f).
struct matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // The product in which o applies first.
  matrix mul(const matrix& o) const;
  pt apply(pt p) const;
  // The factor by which lengths (stroke widths) grow: the root of |det|.
  double scale() const;
};

struct paint {
  image::RGBA c;
  bool none = false;
};

// The computed style of one element.
struct style {
  paint fill{image::RGBA{0, 0, 0, 255}, false};
  paint stroke{image::RGBA{}, true};
  double width = 1;
  double opacity = 1;
  double fillOp = 1;
  double strokeO = 1;
  bool evenOdd = false;
  std::string cap = "butt";
  matrix m;
};

struct edge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;                // +1 when the segment ran towards larger y
};

struct cross {
  double x;
  int dir;
};

// Flattening. cubic gives 16 points after p0 (ending at p3); ellipse 48 points around
// the centre; arc the points after (x1, y1) up to (x2, y2) exactly; corner appends the 9
// points of a quarter ellipse starting at angle t0.
std::vector<pt> cubic(pt p0, pt p1, pt p2, pt p3);
std::vector<pt> ellipse(double cx, double cy, double rx, double ry);
std::vector<pt> arc(double x1, double y1, double rx, double ry, double phiDeg, bool large,
                    bool sweep, double x2, double y2);
void corner(std::vector<pt>& out, double cx, double cy, double rx, double ry, double t0);

// Signed area of a point list (closed implicitly).
double area(const std::vector<pt>& p);

// ---- rasterising --------------------------------------------------------------

// Fills and strokes the subpaths (in the element's units) with style s.
void draw(image::Image& img, const std::vector<subpath>& paths, const style& s);
// The polygon points draw hands to the filler for these subpaths: the filled lists and
// the quads and discs of the stroke (zero-length segments, which add nothing, counted as
// if they did). Known before any outline is built.
int64_t drawCost(const std::vector<subpath>& paths, const style& s);
// Fills polygons with anti-aliasing and source-over blending.
void fill(image::Image& img, const std::vector<std::vector<pt>>& polys, bool evenOdd,
          image::RGBA c, double opacity);
// The stroke of the subpaths as equally oriented polygons (quads and discs).
std::vector<std::vector<pt>> outline(const std::vector<subpath>& paths, std::string_view cap,
                                     double width);
// Adds weight w over [xa, xb) to the coverage cells.
void span(std::vector<double>& cells, double xa, double xb, double w);
// Blends (r, g, b) with source alpha s over the pixel p.
void over(image::RGBA& p, uint8_t r, uint8_t g, uint8_t b, double s);

// ---- number lists ---------------------------------------------------------------

struct scanner {
  std::string_view s;
  size_t pos = 0;

  bool end() const { return pos >= s.size(); }
  // Skips space, tab, carriage return, line feed and comma.
  void space();
  // Reads one number after separators; false (position unchanged) when there is none.
  bool number(double& out);
  // Reads one flag "0" or "1" after separators; false when there is none.
  bool flag(bool& out);
};

// The numbers at the start of s, up to the first thing that is no number.
std::vector<double> numbers(std::string_view s);
// Like numbers, but reports whether all of s was numbers and separators.
bool allNumbers(std::string_view s, std::vector<double>& out);

// ---- document ----------------------------------------------------------------------

struct attr {
  std::string name;  // local name
  std::string value;
};
using attrs = std::vector<attr>;

// The names of skipped elements and properties, each once in first-met order.
struct skipList {
  std::vector<std::string> names;
  core::strs::StringSet seen;  // the same names, for a lookup that stays fast
  void add(std::string name);
};

core::errs::Result<matrix> parseTransform(std::string_view text);
core::errs::Result<paint> parsePaint(std::string_view text);
core::errs::Result<std::vector<subpath>> parsePath(std::string_view d);
// One shape element to subpaths; name is a shape element's local name.
core::errs::Result<std::vector<subpath>> shape(std::string_view name, const attrs& a);
core::errs::Result<style> inherit(const attrs& a, const style& parent, skipList& skipped);
matrix fit(const attrs& a, double w, double h);
double unit(std::string_view v);
double num(const attrs& a, std::string_view name);

}  // namespace vorn::format::svg::detail
