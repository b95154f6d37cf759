// The drawing writer shared by the commands that draw project art: a drawn image becomes a
// PNG source under assets/ with its .meta sidecar (identity, settings, frames) and, when
// asked, a looping flipbook clip, all prepared as one batch of source edits.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::app::agent {

// A drawing's file changes: applied at once outside the editor, or carried in the output
// until the editor's user approves it.
struct DrawingEdit {
  std::vector<asset::pipeline::SourceEdit> Sources;
  std::vector<std::string> Files;
  std::vector<std::string> Created;
};

struct DrawnFrame {
  std::string Name;
  std::array<int64_t, 4> Rect{};
};

// What a drawing command hands the writer besides the image.
struct DrawingParams {
  std::vector<DrawnFrame> Frames;
  std::map<std::string, format::vntext::Value> Settings;
  std::vector<std::string> Notes;
  std::vector<asset::pipeline::SourceEdit> Guards;
  bool InPlace = false;
  std::optional<std::string> StartBytes;  // the output's bytes when the drawing began (in place)
};

// A path of a PNG under assets/: "\" as "/", one leading "./" dropped, cleaned lexically.
core::errs::Result<std::string> PNGPath(std::string_view text);

// Writes the drawing (the command's "replace" and "dry-run" arguments decide): the output
// with its preview, its DrawnView value and, on a dry run, the batch in Drawing.
RunResult DrawnFrom(Session& s, const Args& a, const std::string& path, const format::image::Image& img,
                    const format::image::Image* preview, bool flipbook, DrawingParams p);

// The asset.paint command over the shared "path" and "replace" argument records.
Command PaintCommand(const Arg& path, const Arg& replace);

}  // namespace vorn::app::agent
