/*
 * Turns raw RGBA pixels into a PNG file inside the project's captures folder. Save drives the
 * work: it refuses an empty root, encodes the pixels, makes the folders, builds the file name and
 * writes the bytes atomically. Encoding comes before any change on disk, so a rejected capture
 * leaves nothing behind. Each step returns its error to the caller and nothing is kept between
 * calls.
 */
#include "vorn/editor/core/capture/capture.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "vorn/platform/clip/clip.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::capture {

namespace {
namespace errs = vorn::core::errs;

// A fixed set of characters, so trimming does not depend on the locale as isspace does.
bool captureSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// root/.vorn and root/.vorn/captures, each made 0755 when missing.
errs::Status makeCaptureFolder(const std::string& root) {
  // The path grows one part per round, parent first, because mkdir makes a single level: root "/p"
  // gives "/p/.vorn", then "/p/.vorn/captures". A folder that already exists keeps its mode.
  std::string path = root;
  for (std::string_view part : {std::string_view(".vorn"), std::string_view("captures")}) {
    path += '/';
    path += part;
    if (::mkdir(path.c_str(), 0755) == 0) {
      // The mode is exact, not reduced by the process's file-creation mask.
      ::chmod(path.c_str(), 0755);
    } else if (errno != EEXIST) {
      return std::unexpected(errs::New("editor.document", "cannot create the captures folder",
                                       errs::F("path", path), errs::F("err", std::string(std::strerror(errno)))));
    }
    // EEXIST is also reported when a plain file has the name, so the path must prove to be a
    // directory. stat follows links, so a link to a directory is accepted.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(errs::New("editor.document", "cannot create the captures folder", errs::F("path", path)));
  }
  return {};
}
}  // namespace

std::string SafeName(std::string_view name) {
  while (!name.empty() && captureSpace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && captureSpace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  std::string out(name);
  for (char& ch : out) {
    // Without the unsigned conversion, bytes from 0x80 up could be negative, fall below 0x20 and
    // be replaced, which would break UTF-8 names.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || std::strchr(" /\\:*?\"<>|", ch) != nullptr) ch = '-';
  }
  // Only a name that was empty after trimming gets here empty; "/" has already become "-".
  if (out.empty()) out = "scene";
  return out;
}

std::string FileName(std::string_view name, std::time_t t) {
  std::tm tm{};
  // The stamp resolves to one second, so two captures of the same scene within a second get the
  // same file name.
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return SafeName(name) + "-" + stamp + ".png";
}

// Each side may be at most 2^24, so the byte count stays within 2^50 and fits 64 bits. A buffer
// longer than needed is accepted and its tail ignored.
errs::Result<std::vector<uint8_t>> Encode(int64_t w, int64_t h, std::span<const uint8_t> pixels, bool flip) {
  const auto empty = [] { return std::unexpected(errs::New("editor.command", "the capture is empty")); };
  // The size check before the multiplication keeps w × h × 4 from overflowing.
  if (w <= 0 || h <= 0 || w > (int64_t(1) << 24) || h > (int64_t(1) << 24) || uint64_t(w) * uint64_t(h) * 4 > pixels.size())
    return empty();
  auto img = platform::clip::Image::New(w, h);
  if (!img) return std::unexpected(img.error());
  const size_t row = size_t(w) * 4;
  std::span<uint8_t> dst = img->Pix();
  for (int64_t y = 0; y < h; ++y) {
    // With flip and h = 3, output rows 0, 1 and 2 read input rows 2, 1 and 0.
    const int64_t from = flip ? h - 1 - y : y;
    std::memcpy(dst.data() + size_t(y) * row, pixels.data() + size_t(from) * row, row);
  }
  std::vector<uint8_t> png = platform::clip::EncodePNG(*img);
  if (png.empty()) return std::unexpected(errs::New("editor.command", "cannot encode the capture"));
  return png;
}

errs::Result<std::string> Save(std::string_view root, std::string_view name, int64_t w, int64_t h,
                               std::span<const uint8_t> pixels, bool flip, std::time_t t) {
  // Without a project folder the captures folder would land at the file system's root.
  if (root.empty()) return std::unexpected(errs::New("editor.command", "no project is open to capture into"));
  auto png = Encode(w, h, pixels, flip);
  if (!png) return std::unexpected(png.error());
  const std::string dir(root);
  if (auto st = makeCaptureFolder(dir); !st) return std::unexpected(st.error());
  // kFolder must name the same folder that makeCaptureFolder builds from its own two parts, or the
  // write would aim at a folder that was not made.
  const std::string rel = std::string(kFolder) + "/" + FileName(name, t);
  const std::string_view data(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto st = project::WriteAtomic(dir + "/" + rel, data); !st) return std::unexpected(st.error());
  return rel;
}

}  // namespace vorn::editor::core::capture
