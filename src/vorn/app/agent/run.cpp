// The scene.run command: a request built from the command's arguments, handed to the
// session's runner, and its report turned into an output with images and problems.
#include "vorn/app/agent/run.hpp"

#include <cstdio>

#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;

namespace {

std::string runTrim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace ends here, so the search from the end below is sure to find a
  // character.
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// Packs three bytes into 24 bits and emits four characters of six bits each, with = where input
// bytes are missing. The single byte 77 gives the indices 19 and 16, so the result is TQ==. Empty
// input gives an empty string.
std::string runBase64(const std::vector<uint8_t>& in) {
  static constexpr char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < in.size() ? uint32_t(in[i + 1]) << 8 : 0) |
                 (i + 2 < in.size() ? in[i + 2] : 0);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? tbl[v & 63] : '=';
  }
  return out;
}

// A 32-bit number with at most four significant digits, as %g prints it.
std::string runG4(float v) {
  // Four significant digits with sign and exponent, such as -1.235e-05, fit in this buffer with
  // room to spare.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", double(v));
  return buf;
}

}  // namespace

// Uses the keys that DecodeRunRequest reads. An empty or zero field is left out, and the decoder
// then keeps whatever value its target already had; frames and seed are written even when zero.
Json RunRequest::ToJSON() const {
  Json o = Json::object();
  if (!Camera.empty()) o["camera"] = Camera;
  if (!Scene.empty()) o["scene"] = Scene;
  o["frames"] = Frames;
  o["seed"] = Seed;
  if (!Watch.empty()) o["watch"] = Watch;
  if (!Input.empty()) o["input"] = Input;
  if (!Asserts.empty()) o["asserts"] = Asserts;
  if (!Shots.empty()) o["shots"] = Shots;
  if (ShotWidth) o["shotWidth"] = ShotWidth;
  return o;
}

// Leaves out what is empty, except for values whose zero or false carries meaning, such as a
// check's ok or a frame number. RunReportOf reads the same keys back, so a renamed key must change
// in both.
Json RunReport::ToJSON() const {
  Json o = Json::object();
  o["frames"] = Frames;
  o["hash"] = Hash;
  if (!Counters.empty()) {
    Json c = Json::object();
    for (const auto& [k, v] : Counters) c[k] = v;
    o["counters"] = std::move(c);
  }
  if (!Log.empty()) o["log"] = Log;
  if (!Error.empty()) o["error"] = Error;
  if (!Tracks.empty()) {
    Json a = Json::array();
    for (const auto& t : Tracks) {
      Json at = Json::array();
      for (const auto& p : t.At) at.push_back(Json::array({p[0], p[1]}));
      Json j{{"node", t.Node}, {"frames", t.Frames}, {"at", std::move(at)}};
      if (!t.Error.empty()) j["error"] = t.Error;
      a.push_back(std::move(j));
    }
    o["tracks"] = std::move(a);
  }
  if (!Checks.empty()) {
    Json a = Json::array();
    for (const auto& c : Checks) {
      Json j{{"assert", c.Assert}, {"ok", c.OK}};
      if (!c.Value.empty()) j["value"] = c.Value;
      j["frame"] = c.Frame;
      if (!c.Error.empty()) j["error"] = c.Error;
      a.push_back(std::move(j));
    }
    o["checks"] = std::move(a);
  }
  if (!Shots.empty()) {
    Json a = Json::array();
    for (const auto& s : Shots) {
      Json j = Json::object();
      if (!s.ViewSignature.empty()) j["viewSignature"] = s.ViewSignature;
      if (!s.CaptureID.empty()) j["captureID"] = s.CaptureID;
      j["frame"] = s.Frame;
      if (!s.Path.empty()) j["path"] = s.Path;
      if (s.Width) j["width"] = s.Width;
      if (s.Height) j["height"] = s.Height;
      // Image bytes become base64 text here. RunOutput empties them beforehand, so its JSON has no
      // png key.
      if (!s.PNG.empty()) j["png"] = runBase64(s.PNG);
      if (!s.Error.empty()) j["error"] = s.Error;
      a.push_back(std::move(j));
    }
    o["shots"] = std::move(a);
  }
  return o;
}

// Splits at commas, trims each piece and drops empty ones, so "Player, ,Coin" gives Player and
// Coin. RunRequestOf uses it for the shot list too.
std::vector<std::string> WatchList(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The start may equal the size after a trailing comma, where substr still returns an empty
  // piece. The step past the last piece goes to size + 1 and ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (auto e = runTrim(text.substr(start, comma - start)); !e.empty()) out.push_back(std::move(e));
    start = comma + 1;
  }
  return out;
}

errs::Status DecodeRunRequest(std::string_view text, RunRequest& over) {
  // Decoding works on a copy, so a wrong type halfway through leaves the caller's request
  // untouched.
  RunRequest r = over;
  try {
    const Json v = Json::parse(text);
    if (!v.is_object()) return std::unexpected(errs::Plain("the run request is not a JSON object"));
    auto take = [&v](const char* key, auto& field) {
      // An absent key and a null both keep the value already in the request. A value of the wrong
      // type throws and is turned into an error below.
      if (auto it = v.find(key); it != v.end() && !it->is_null()) it->get_to(field);
    };
    take("camera", r.Camera);
    take("scene", r.Scene);
    take("frames", r.Frames);
    take("seed", r.Seed);
    take("watch", r.Watch);
    take("input", r.Input);
    take("asserts", r.Asserts);
    take("shots", r.Shots);
    take("shotWidth", r.ShotWidth);
  } catch (const Json::exception& e) {
    return std::unexpected(errs::Plain(e.what()));
  }
  over = std::move(r);
  return {};
}

// Collects all of the request but the scene, which the caller fills in because resolving a path
// needs the session.
errs::Result<RunRequest> RunRequestOf(const Args& a, int64_t frames, uint64_t seed) {
  RunRequest r;
  r.Camera = a.Str("camera");
  r.Watch = WatchList(a.Str("watch"));
  r.Input = a.Str("input");
  r.Frames = frames;
  r.Seed = seed;
  const std::string asserts = a.Str("assert");
  size_t start = 0;
  while (start <= asserts.size()) {
    // Checks are separated by a semicolon or a line break, so "@120 a < 3; gone Coin" gives two
    // entries. Commas are left alone and stay part of a check.
    size_t cut = asserts.find_first_of(";\n", start);
    if (cut == std::string::npos) cut = asserts.size();
    if (auto e = runTrim(std::string_view(asserts).substr(start, cut - start)); !e.empty()) r.Asserts.push_back(e);
    start = cut + 1;
  }
  for (const auto& e : WatchList(a.Str("shot"))) {
    // Each entry goes through a small Args of its own, so shot numbers are parsed by the same code
    // as the other integer arguments. Zero, negative numbers and a leading plus sign are refused.
    Args one;
    one.Set("shot", e);
    auto n = one.Int("shot", 0);
    if (!n || *n < 1 || e.starts_with('+')) return std::unexpected(errs::Plain("shot " + e + " is not a frame"));
    r.Shots.push_back(*n);
  }
  // Entries are counted as given, so a repeated frame uses up one of the three places.
  if (r.Shots.size() > 3)
    return std::unexpected(errs::Plain("at most 3 screenshots a run; each one costs the agent's context"));
  auto w = a.Int("scale", 640);
  if (!w) return std::unexpected(w.error());
  r.ShotWidth = *w;
  return r;
}

// Builds the command's answer in three forms: images, JSON and text. A failed check or a run error
// clears OK, but the output is still returned so the caller sees the whole report.
std::shared_ptr<Output> RunOutput(const RunReport& report) {
  // A copy, because the image bytes are emptied below and the caller's report must keep them.
  RunReport r = report;
  auto out = std::make_shared<Output>();
  out->OK = r.Error.empty();
  for (auto& s : r.Shots)
    if (!s.PNG.empty()) {
      out->Images.push_back(Image{"image/png", std::string(s.PNG.begin(), s.PNG.end())});
      // The picture has just gone out as an image; leaving it here would repeat it as base64 in
      // the JSON.
      s.PNG.clear();
    }
  for (const auto& c : r.Checks) {
    if (c.OK) continue;
    out->OK = false;
    std::string msg = "assert failed: " + c.Assert;
    if (!c.Value.empty()) msg += " (was " + c.Value + " at frame " + std::to_string(c.Frame) + ")";
    if (!c.Error.empty()) msg += ": " + c.Error;
    out->Problems.push_back({.Error = true, .Node = "", .Message = msg});
  }
  // Must come after the loop that empties the images, or their bytes would be serialised too.
  out->Value = r.ToJSON();
  if (!r.Error.empty()) out->Problems.push_back({.Error = true, .Node = "", .Message = r.Error});
  std::string& t = out->Text;
  t += "frames: " + std::to_string(r.Frames) + "\nhash: " + r.Hash + "\n";
  for (const auto& [k, v] : r.Counters) t += k + ": " + std::to_string(v) + "\n";
  // The text lists passed checks as well, while Problems above holds only the failed ones.
  for (const auto& c : r.Checks) {
    t += std::string(c.OK ? "ok" : "failed") + ": " + c.Assert;
    if (!c.Value.empty()) t += " (" + c.Value + " at frame " + std::to_string(c.Frame) + ")";
    if (!c.Error.empty()) t += " " + c.Error;
    t += "\n";
  }
  for (const auto& s : r.Shots) t += "shot at frame " + std::to_string(s.Frame) + ": " + (s.Error.empty() ? s.Path : s.Error) + "\n";
  for (const auto& tr : r.Tracks) {
    t += tr.Node + ":";
    if (!tr.Error.empty()) t += " " + tr.Error;
    // Frames and positions are separate arrays that can differ in length, so the loop stops at the
    // shorter one. A sample reads like " f30 [1.5, -2]".
    for (size_t i = 0; i < tr.Frames.size() && i < tr.At.size(); ++i)
      t += " f" + std::to_string(tr.Frames[i]) + " [" + runG4(tr.At[i][0]) + ", " + runG4(tr.At[i][1]) + "]";
    t += "\n";
  }
  for (const auto& l : r.Log) t += l + "\n";
  return out;
}

namespace {

// Finds a key without regard to ASCII case by walking the object, and the first match wins. The
// pointer refers into the given object and must not outlive it. A value that is not an object
// yields null, so callers need no check of their own.
const Json* runMember(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    if (vorn::core::strs::EqualFoldASCII(k, key))
      return &*it;
  }
  return nullptr;
}

// Collects six bits per character and emits a byte whenever eight are ready. For TQ== the values
// 19 and 16 make 1232 in twelve bits; shifting out the lowest four gives 77, and those four are
// dropped.
std::vector<uint8_t> runUnbase64(std::string_view s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Padding, line breaks and other characters outside the alphabet are skipped without an error.
    if (v < 0) continue;
    // Old bits run off the top of the unsigned accumulator without harm, since at most the lowest
    // twelve are still needed.
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

}  // namespace

// Reads a report back from JSON. Missing or mistyped single fields fall back to empty or zero, but
// a wrong element inside counters, log, frames or positions throws, and then the whole report is
// rejected with nullopt.
std::optional<RunReport> RunReportOf(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  RunReport r;
  try {
    auto str = [](const Json& o, std::string_view k) {
      const Json* m = runMember(o, k);
      return m && m->is_string() ? m->get<std::string>() : std::string();
    };
    auto num = [](const Json& o, std::string_view k) {
      const Json* m = runMember(o, k);
      // A fractional number is accepted and loses its fraction, so 12.9 is read as 12.
      return m && m->is_number() ? m->get<int64_t>() : int64_t(0);
    };
    r.Frames = num(v, "frames");
    r.Hash = str(v, "hash");
    r.Error = str(v, "error");
    if (const Json* c = runMember(v, "counters"); c && c->is_object())
      for (auto it = c->begin(); it != c->end(); ++it) r.Counters[it.key()] = it->get<uint64_t>();
    if (const Json* l = runMember(v, "log"); l && l->is_array())
      for (const auto& line : *l) r.Log.push_back(line.get<std::string>());
    if (const Json* ts = runMember(v, "tracks"); ts && ts->is_array())
      for (const auto& t : *ts) {
        Track tr{str(t, "node"), {}, {}, str(t, "error")};
        if (const Json* f = runMember(t, "frames"); f && f->is_array())
          for (const auto& x : *f) tr.Frames.push_back(x.get<int64_t>());
        if (const Json* at = runMember(t, "at"); at && at->is_array())
          for (const auto& p : *at) tr.At.push_back({p.at(0).get<float>(), p.at(1).get<float>()});
        r.Tracks.push_back(std::move(tr));
      }
    if (const Json* cs = runMember(v, "checks"); cs && cs->is_array())
      for (const auto& c : *cs) {
        const Json* ok = runMember(c, "ok");
        // A check counts as passed only with a real boolean true; a missing or differently typed
        // ok is a failure. The values are positional and must follow the field order of Check.
        r.Checks.push_back(Check{str(c, "assert"), ok && ok->is_boolean() && ok->get<bool>(), str(c, "value"),
                                 num(c, "frame"), str(c, "error")});
      }
    if (const Json* ss = runMember(v, "shots"); ss && ss->is_array())
      for (const auto& s : *ss)
        r.Shots.push_back(Shot{str(s, "viewSignature"), str(s, "captureID"), num(s, "frame"), str(s, "path"),
                               num(s, "width"), num(s, "height"), runUnbase64(str(s, "png")), str(s, "error")});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return r;
}

// Closes the session's pipeline, runs the callback and opens a new pipeline whether or not the
// callback failed. The callback must therefore not go through Pipeline. Its error takes precedence
// over one from reopening or scanning.
errs::Error Session::release(const std::function<errs::Error()>& fn) {
  if (Pipeline) Pipeline->Close();
  errs::Error ran = fn();
  auto pipe = asset::pipeline::Open(&Project, kit->imps, core::log::Nop(), asset::pipeline::Options{.ExpectShared = true, .Held = nullptr});
  if (!pipe) return ran ? ran : pipe.error();
  Pipeline = std::move(*pipe);
  // The order matters here: the new pipeline is in place before rewrap, and the reload waits until
  // the scan has run.
  rewrap();
  auto sc = Pipeline->Scan();
  reload();
  if (ran) return ran;
  return sc ? errs::Error() : sc.error();
}

namespace {

RunResult sceneRun(Session& s, const Args& a) {
  // The runner is supplied from outside through the session's options and may be absent.
  if (!s.opt.Run) return std::unexpected(errs::Plain("headless runs are not available in this build"));
  auto frames = a.Int("frames", 120);
  if (!frames) return std::unexpected(frames.error());
  auto seed = a.Int("seed", 1);
  if (!seed) return std::unexpected(seed.error());
  // The conversion is modular, so a seed of -1 becomes the largest 64-bit value.
  auto req = RunRequestOf(a, *frames, uint64_t(*seed));
  if (!req) return std::unexpected(req.error());
  if (a.Has("file")) {
    // The path is first resolved within the project and then made absolute for the runner. Without
    // a file argument, Scene stays empty.
    auto r = s.rel(a.Str("file"));
    if (!r) return std::unexpected(r.error());
    req->Scene = s.abs(*r);
  }
  // Starts as an error only because a Result needs some value; both branches below overwrite it.
  // The callback passed to release can return no more than an error, so the report itself comes
  // back through this captured variable.
  errs::Result<std::shared_ptr<RunReport>> report = std::unexpected(errs::Error());
  // Release uses the kit to reopen the pipeline, so a session without one has to run directly. A
  // borrowed session also keeps its pipeline open during the run.
  if (s.borrowed || !s.kit) {
    report = s.opt.Run(s.Project, *req);
  } else {
    auto ran = s.release([&] {
      report = s.opt.Run(s.Project, *req);
      return report ? errs::Error() : report.error();
    });
    // Covers a failed run as well as a failed reopening, in which case a finished report is given
    // up.
    if (ran) return std::unexpected(ran);
  }
  if (!report) return std::unexpected(report.error());
  return RunOutput(**report);
}

}  // namespace

Command SceneRunCommand() {
  // Makes an optional integer argument. The defaults named in the descriptions are applied in
  // sceneRun and RunRequestOf, not here, so a change to 120, 1 or 640 has to be made in both
  // places.
  auto num = [](std::string name, std::string doc) {
    return Arg{std::move(name), "integer", std::move(doc), false, false, std::nullopt};
  };
  return MakeCommand(
      "scene.run", "run a scene headless and report the log, the state hash and where the watched nodes went",
      {StrArg("file", "scene file, the main scene by default", false, true), num("frames", "frames to run, 120 by default"),
       num("seed", "random seed, 1 by default"),
       StrArg("watch", "comma-separated node paths whose world positions the report samples: Player,MovingPlatform"),
       StrArg("input", "actions to press, by frame: 30 press Jump; 10-60 hold Right; 90 release Right; 0-40 axis Move 1"),
       StrArg("assert",
              "checks separated by ;, at a frame or at any frame: @120 Player.transform.position.y < 3; "
              "EnemyLeft.Health.hp == 0; exists Ledge; gone Coin; ~= compares numbers within 0.01"),
       StrArg("camera", "optional active Camera2D node path or ID for screenshots; only filters render output"),
       StrArg("shot",
              "comma-separated frames to capture, at most 3; the answer has the images, the full frames are under "
              ".vorn/cache/runs"),
       num("scale", "width the screenshots are scaled to in the answer, 640 by default")},
      false, false, sceneRun);
}

}  // namespace vorn::app::agent
