// Clipboard payloads turned into images and file lists and back, independent of any
// platform: bitmaps that some desktops put on the clipboard, the two file-list formats
// of Linux desktops, and file lists written in both plus plain text so that file
// managers and text editors can all paste them.
//
// These functions never fail loudly: what cannot be read gives nothing, writes give
// false. Only the decoders return errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::platform::clip {

using format::image::Image;

class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::optional<Bytes> Data(std::string_view mime) = 0;
  virtual std::string Text() = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual bool SetData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) = 0;
  virtual void SetText(std::string_view text) = 0;
};

class MultiWriter {
 public:
  virtual ~MultiWriter() = default;
  virtual bool SetItems(const std::vector<ClipItem>& items) = 0;
};

class Prober {
 public:
  virtual ~Prober() = default;
  virtual bool Has(std::string_view mime) = 0;
};

// False without a reader; a Prober's own answer; else whether Data gives at least a byte.
bool Has(Reader* r, std::string_view mime);
// "text/uri-list" or "x-special/gnome-copied-files" is on offer.
bool HasFiles(Reader* r);
// The first of "image/png", "image/bmp", "image/x-bmp" that is on offer and decodes.
std::optional<Image> ReadImage(Reader* r);
// Absolute paths from the first file-list type that yields any, else from plain text
// of one existing absolute path (or file URI) per line.
std::optional<std::vector<std::string>> Files(Reader* r);

// "BM" data as a bitmap, anything else as PNG, GIF or JPEG.
core::errs::Result<Image> DecodeImage(std::span<const uint8_t> data);
// A Windows bitmap (24 or 32 bits, plain or bit fields, with or without file header);
// the error "unsupported or truncated bmp" for anything else.
core::errs::Result<Image> DecodeBMP(std::span<const uint8_t> data);
// PNG with default settings; empty when encoding fails.
Bytes EncodePNG(const Image& img);

// The local file paths of a URI list; comments, blank lines and other URIs are skipped.
std::vector<std::string> ParseURIList(std::span<const uint8_t> data);
// Each path's file URI followed by CR LF.
std::string URIList(const std::vector<std::string>& paths);
// "copy", then each path's file URI, joined by LF.
std::string GnomeFiles(const std::vector<std::string>& paths);
// Puts the file-list items with the paths joined by LF as text.
bool SetFiles(Writer* w, const std::vector<std::string>& paths);
// An "image/png" item followed by the file-list items of the paths; false for no bytes.
bool SetImagePNG(Writer* w, std::span<const uint8_t> png, const std::vector<std::string>& paths);

// The file URI of a path: "file://" and the path escaped, "/" put in front when missing.
std::string FileURI(std::string_view path);
// The path of a local file URI (scheme "file", host empty or "localhost", a non-empty
// path), escapes decoded; nothing for any other text.
std::optional<std::string> FileURIPath(std::string_view uri);

}  // namespace vorn::platform::clip
