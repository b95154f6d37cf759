/*
 * Turns the text parts of a play test request into scheduled input and checks, and a captured
 * image into a screenshot. parseInput makes a list of timed action values, and injector::frame
 * sends those due at a given frame to the input service. parseChecks makes the checks; each is
 * given the document through run, frame after frame, and then asked for its result by finish,
 * which also settles a check still open at the end. shot stores the full image and returns a
 * reduced one made by scaleDown.
 */
#include "vorn/app/run/tools/probe.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::run::tools {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace image = vorn::format::image;

namespace probedetail {

// Strips every quote at either end, paired or not, so that "Idle" and Idle compare equal in
// check::eval.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// A decimal integer of 0 or more.
std::optional<int64_t> frameNumber(std::string_view s) {
  auto n = strs::ParseInt(s);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

constexpr std::string_view inputUsage = "use <frame> press|hold|release <Action> or <frame> axis <Action> <value>";
constexpr std::string_view assertUsage =
    "use <Node>.<path> <op> <value> with op one of ~= == != <= >= < >, or exists|gone <Node>";
// Compared with whole words, so the order does not matter. check::eval treats an operator it does
// not name as ~= for numbers, so a new entry here needs a branch there.
constexpr std::string_view ops[] = {"~=", "==", "!=", "<=", ">=", "<", ">"};

}  // namespace probedetail

// The returned views point into s, so its text must outlive them.
std::vector<std::string_view> words(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !space(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Returns the first frame, the last frame and whether a range was written: "5" gives 5, 5, false
// and "3-7" gives 3, 7, true. The flag keeps "5-5" distinct from "5", which matters to hold and
// axis.
errs::Result<std::tuple<int64_t, int64_t, bool>> frames(std::string_view word) {
  size_t dash = word.find('-');
  auto first = probedetail::frameNumber(word.substr(0, dash));
  if (!first) return std::unexpected(errs::Plain(std::string(word) + " is not a frame"));
  if (dash == std::string_view::npos) return std::tuple{*first, *first, false};
  auto last = strs::ParseInt(word.substr(dash + 1));
  if (!last || *last < *first) return std::unexpected(errs::Plain(std::string(word) + " is not a range of frames"));
  return std::tuple{*first, *last, true};
}

errs::Result<std::vector<inject>> parseInput(std::string_view script) {
  std::vector<inject> out;
  size_t start = 0;
  // The bound is inclusive because start moves to one past the end after the last statement, and
  // that ends the loop. One bad statement refuses the whole script.
  while (start <= script.size()) {
    size_t end = script.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view stmt = script.substr(start, end - start);
    start = end + 1;
    if (stmt.empty()) continue;
    auto fail = [&](std::string_view why) {
      return std::unexpected(errs::Plain("input " + strs::Quote(stmt) + ": " + std::string(why)));
    };
    auto w = words(stmt);
    if (w.empty()) continue;
    if (w.size() < 3) return fail(probedetail::inputUsage);
    auto fr = frames(w[0]);
    if (!fr) return fail(fr.error().Text());
    auto [a, b, ranged] = *fr;
    std::string action(w[2]);
    std::string_view verb = w[1];
    // A press is set to 1 and back to 0 on the frame after its last: "3 press Jump" releases at 4,
    // "3-6 press Jump" at 7. Hold and axis go back to 0 only when given a range; otherwise the
    // value stays until a later entry changes it.
    if (verb == "press") {
      out.push_back({a, action, 1});
      out.push_back({ranged ? b + 1 : a + 1, action, 0});
    } else if (verb == "hold") {
      out.push_back({a, action, 1});
      if (ranged) out.push_back({b + 1, action, 0});
    } else if (verb == "release") {
      out.push_back({a, action, 0});
    } else if (verb == "axis") {
      if (w.size() < 4) return fail("axis needs a value");
      auto v = strs::ParseFloat32(w[3]);
      if (!v) return fail(std::string(w[3]) + " is not a number");
      out.push_back({a, action, *v});
      if (ranged) out.push_back({b + 1, action, 0});
    } else {
      return fail(std::string(verb) + " is not press, hold, release or axis");
    }
  }
  return out;
}

namespace probedetail {

// The input service behind the probe's injector interface.
class serviceInjector final : public app::Injector {
 public:
  explicit serviceInjector(modules::input::Service* s) : s_(s) {}
  bool Has(std::string_view action) const override { return s_->Has(action); }
  // A negative tick is raised to 0 first, since the unsigned cast would turn it into a huge one.
  errs::Status InjectP(int player, int64_t tick, std::string_view action, float x, float y) override {
    return s_->InjectP(player, uint64_t(std::max<int64_t>(tick, 0)), action, x, y);
  }

 private:
  modules::input::Service* s_;
};

}  // namespace probedetail

// Null when the world has no input service. The injector does not own the service, which must
// outlive it.
std::unique_ptr<app::Injector> InputOf(engine::World* w) {
  modules::input::Service* s = modules::input::Of(w);
  if (!s) return nullptr;
  return std::make_unique<probedetail::serviceInjector>(s);
}

// Scans the whole schedule, so entries need not be sorted, and those for the same frame go out in
// script order. The first failure ends the frame and leaves its later entries unsent.
errs::Status injector::frame(int64_t n) {
  for (const auto& e : schedule) {
    if (e.frame != n) continue;
    if (auto ok = input->InjectP(0, 0, e.action, e.v, 0); !ok) return ok;
  }
  return {};
}

errs::Result<std::vector<check>> parseChecks(std::span<const std::string> asserts) {
  std::vector<check> out;
  for (const auto& raw : asserts) {
    std::string_view text = strs::TrimSpace(raw);
    if (text.empty()) continue;
    check c;
    c.text = std::string(text);
    auto fail = [&](std::string_view why) {
      return std::unexpected(errs::Plain("assert " + strs::Quote(c.text) + ": " + std::string(why)));
    };
    std::string_view body = text;
    // "@4 Player.transform.position.x == 4" gives frame 4 and the rest as body. A lone "@4" leaves
    // an empty body, which the usage check below refuses.
    if (text.front() == '@') {
      std::string_view rest = text.substr(1);
      size_t sp = rest.find(' ');
      std::string_view num = rest.substr(0, sp);
      auto n = probedetail::frameNumber(num);
      if (!n) return fail("@" + std::string(num) + " is not a frame");
      c.frame = *n;
      body = sp == std::string_view::npos ? std::string_view{} : strs::TrimSpace(rest.substr(sp + 1));
    }
    size_t sp = body.find(' ');
    // The node here is all the remaining text, so its name may contain spaces. In a field
    // assertion it ends at the first dot of the first word.
    if (sp != std::string_view::npos && (body.substr(0, sp) == "exists" || body.substr(0, sp) == "gone")) {
      c.exists = std::string(body.substr(0, sp));
      c.node = std::string(strs::TrimSpace(body.substr(sp + 1)));
      out.push_back(std::move(c));
      continue;
    }
    auto w = words(body);
    bool known = false;
    if (w.size() >= 3)
      for (auto op : probedetail::ops) known = known || w[1] == op;
    if (!known) return fail(probedetail::assertUsage);
    size_t dot = w[0].find('.');
    if (dot == std::string_view::npos)
      return fail(std::string(w[0]) + " names no field; write Node.Component.field or Node.transform.position.y");
    c.node = std::string(w[0].substr(0, dot));
    c.path = std::string(w[0].substr(dot + 1));
    c.op = std::string(w[1]);
    for (size_t i = 2; i < w.size(); ++i) {
      if (i > 2) c.want += ' ';
      c.want += w[i];
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::tuple<bool, std::string, errs::Error> check::eval(app::Document& doc) const {
  if (!exists.empty()) {
    // For gone the comparison is false == false when the node is missing, so the check holds.
    bool found = doc.Node(node).has_value();
    return {found == (exists == "exists"), found ? "exists" : "gone", errs::Error()};
  }
  auto rv = doc.Read(node, path);
  if (!rv) return {false, "", rv.error()};
  std::string actual = doc.Text(*rv);
  std::string_view want2 = probedetail::trimQuotes(want);
  auto [numeric, got] = doc.Number(*rv);
  if (numeric) {
    auto exp = strs::ParseFloat(want2);
    if (!exp) return {false, actual, errs::Plain(path + " is a number; " + want + " is not")};
    double e = *exp;
    bool ok = false;
    if (op == "<") ok = got < e;
    else if (op == ">") ok = got > e;
    else if (op == "<=") ok = got <= e;
    else if (op == ">=") ok = got >= e;
    else if (op == "==") ok = got == e;
    else if (op == "!=") ok = got != e;
    else ok = std::fabs(got - e) <= 0.01 + 0.001 * std::fabs(e);
    return {ok, actual, errs::Error()};
  }
  std::string_view a = probedetail::trimQuotes(actual);
  if (op == "==" || op == "~=") return {a == want2, actual, errs::Error()};
  if (op == "!=") return {a != want2, actual, errs::Error()};
  return {false, actual, errs::Plain(path + " is not a number; compare it with == or !=")};
}

// A check with a frame is decided at that frame only. One without is tried again until it holds or
// gives an error, and res keeps the latest attempt, so a check that never holds still shows its
// last value.
void check::run(app::Document& doc, int64_t n) {
  if (done || (frame != -1 && frame != n)) return;
  auto [ok, value, err] = eval(doc);
  res = agent::Check{text, ok, value, n, err ? err.Text() : std::string()};
  done = ok || bool(err) || frame != -1;
}

// A timed check still open here never reached its frame. An untimed one keeps its last failed
// attempt, or takes the final frame if none was recorded.
agent::Check check::finish(int64_t last) {
  if (done) return res;
  res.Assert = text;
  res.OK = false;
  if (frame >= 0) {
    res.Error = fmt::format("the run ended at frame {} before frame {}", last, frame);
  } else if (res.Frame == 0) {
    res.Frame = last;
  }
  return res;
}

// Averages a box of source pixels for each output pixel and never enlarges: a width of 0 or less,
// or one not below the source's, returns the image as it is.
image::Image scaleDown(const image::Image& img, int64_t width) {
  const int64_t sw = img.Width(), sh = img.Height();
  if (width <= 0 || width >= sw) return img;
  const int64_t w = width;
  const int64_t h = std::max<int64_t>(1, w * sh / sw);
  image::Image out{static_cast<int>(w), static_cast<int>(h)};
  auto src = img.Pix();
  auto dst = out.Pix();
  for (int64_t y = 0; y < h; ++y) {
    int64_t y0 = y * sh / h, y1 = (y + 1) * sh / h;
    if (y1 <= y0) y1 = y0 + 1;
    for (int64_t x = 0; x < w; ++x) {
      // Neighbouring boxes share their edges, so no source column is skipped or counted twice:
      // from 1000 to 300 wide, the first three cover 0 to 3, 3 to 6 and 6 to 10, end excluded.
      int64_t x0 = x * sw / w, x1 = (x + 1) * sw / w;
      if (x1 <= x0) x1 = x0 + 1;
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* row = src.data() + (sy * sw + x0) * 4;
        for (int64_t sx = x0; sx < x1; ++sx, row += 4) {
          r += row[0];
          g += row[1];
          b += row[2];
          ++n;
        }
      }
      uint8_t* p = dst.data() + (y * w + x) * 4;
      p[0] = uint8_t(r / n);
      p[1] = uint8_t(g / n);
      p[2] = uint8_t(b / n);
      p[3] = 255;
    }
  }
  return out;
}

// The file gets the full-size image, while PNG, Width and Height describe the reduced one. On
// failure the Shot holds what was filled in so far: Frame is set from the start, and Path once the
// file is written, even if the second encoding then fails.
std::pair<agent::Shot, errs::Error> shot(std::string_view root, std::string_view stem, int64_t frame, int64_t width,
                                         const image::Image& img) {
  agent::Shot s;
  s.Frame = frame;
  std::string dir = strs::Join({root, ".vorn", "cache", "runs"});
  if (auto ok = project::MakeDirs(dir); !ok) return {std::move(s), ok.error()};
  std::string name = fmt::format("{}-f{}.png", stem, frame);
  auto full = platform::clip::EncodePNG(img);
  if (full.empty()) return {std::move(s), errs::New("image.encode", "cannot encode the screenshot as PNG")};
  if (auto ok = project::WriteFile(strs::Join({dir, name}), {reinterpret_cast<const char*>(full.data()), full.size()},
                                   0644);
      !ok)
    return {std::move(s), ok.error()};
  s.Path = ".vorn/cache/runs/" + name;
  image::Image small = scaleDown(img, width);
  auto png = platform::clip::EncodePNG(small);
  if (png.empty()) return {std::move(s), errs::New("image.encode", "cannot encode the screenshot as PNG")};
  s.PNG.assign(png.begin(), png.end());
  s.Width = small.Width();
  s.Height = small.Height();
  return {std::move(s), errs::Error()};
}

}  // namespace vorn::app::run::tools
