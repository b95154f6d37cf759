// The probe script of a play test: timed input statements fed to the game's input
// service, assertions on node fields evaluated while the game runs, and screenshots of
// chosen frames with a reduced copy for the report.
//
// Frame N is the state after N completed engine steps (frame 0: the loaded scene).
// Input scheduled at frame F is injected just before the step that makes frame F+1; an
// assertion for frame N is evaluated after N steps; a screenshot of frame N is the image
// drawn during the step that makes frame N.
//
// Everything here runs on the main thread inside one play test and keeps no state
// between runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/app/agent/report.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::format::image {
class Image;
}
namespace vorn::app {
class Document;
class Injector;
}  // namespace vorn::app
namespace vorn::engine {
class World;
}

namespace vorn::app::run::tools {

// The words of a text split at runs of ASCII white space.
std::vector<std::string_view> words(std::string_view s);

// One scheduled input value: 1 pressed, 0 released, any number for an axis.
struct inject {
  int64_t frame = 0;
  std::string action;
  float v = 0;
  friend bool operator==(const inject&, const inject&) = default;
};

// The schedule of a script; statements are cut at ";" and line breaks.
core::errs::Result<std::vector<inject>> parseInput(std::string_view script);

// One frame word: "N" or "A-B". The first frame, the last frame and whether a range was
// written.
core::errs::Result<std::tuple<int64_t, int64_t, bool>> frames(std::string_view word);

// Feeds the schedule to the input service, frame by frame.
struct injector {
  std::vector<inject> schedule;
  app::Injector* input = nullptr;

  // Injects the entries of frame n (the number of completed steps) in schedule order;
  // stops at the first failure and returns it.
  core::errs::Status frame(int64_t n);
};

// The world's input service as the probe's injector; null when the world has none.
std::unique_ptr<app::Injector> InputOf(engine::World* w);

// One assertion during a run.
struct check {
  std::string text;    // as written, trimmed, with its frame prefix
  int64_t frame = -1;  // -1: at any frame
  std::string node;
  std::string path, op, want;  // value checks
  std::string exists;          // "exists" or "gone"; empty for a value check
  agent::Check res;
  bool done = false;

  // Whether the check holds on the document, the actual value's text, and an error.
  std::tuple<bool, std::string, core::errs::Error> eval(app::Document& doc) const;
  // Evaluates the check when it is due after n steps and records the result.
  void run(app::Document& doc, int64_t n);
  // The final record of the check for a run that ended at frame last.
  agent::Check finish(int64_t last);
};

core::errs::Result<std::vector<check>> parseChecks(std::span<const std::string> asserts);

// Writes the full-size image as ".vorn/cache/runs/<stem>-f<frame>.png" under the root and
// keeps a copy reduced to the width in memory. The first failure comes back with the
// fields filled so far.
std::pair<agent::Shot, core::errs::Error> shot(std::string_view root, std::string_view stem, int64_t frame,
                                               int64_t width, const format::image::Image& img);

// The image reduced to the width by box filtering, alpha set opaque; the same image for a
// width of 0 or less or one not below the source's.
format::image::Image scaleDown(const format::image::Image& img, int64_t width);

}  // namespace vorn::app::run::tools
