// A headless play-test as the scene.run command asks for it and the runner reports it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/report.hpp"

namespace vorn::app::agent {

struct RunRequest {
  std::string Camera;
  std::string Scene;  // absolute path; empty plays the main scene
  int64_t Frames = 0;
  uint64_t Seed = 0;
  std::vector<std::string> Watch;
  std::string Input;
  std::vector<std::string> Asserts;
  std::vector<int64_t> Shots;
  int64_t ShotWidth = 0;
  Json ToJSON() const;
};

struct Track {
  std::string Node;
  std::vector<int64_t> Frames;
  std::vector<std::array<float, 2>> At;
  std::string Error;
};

struct RunReport {
  int64_t Frames = 0;
  std::string Hash;
  std::map<std::string, uint64_t> Counters;
  std::vector<std::string> Log;
  std::string Error;
  std::vector<Track> Tracks;
  std::vector<Check> Checks;
  std::vector<Shot> Shots;
  Json ToJSON() const;
};

// The trimmed, non-empty entries of a comma-separated text.
std::vector<std::string> WatchList(std::string_view text);
// Decodes a request's JSON text over the request: keys present replace its fields, absent
// keys keep them, unknown keys are ignored. A text that is not a JSON object, or a key of
// the wrong type, is the error and leaves the request as it was.
core::errs::Status DecodeRunRequest(std::string_view text, RunRequest& over);
core::errs::Result<RunRequest> RunRequestOf(const Args& a, int64_t frames, uint64_t seed);
std::shared_ptr<Output> RunOutput(const RunReport& r);
// A report read back from its JSON form (member names in any letter case); none when the
// value is not one.
std::optional<RunReport> RunReportOf(const Json& v);

}  // namespace vorn::app::agent
