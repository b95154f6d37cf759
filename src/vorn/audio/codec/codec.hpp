// The seam between audio file formats and the mixer: the decoder contract, the format
// registry with sniffing, whole-sound decoding into mixer memory, the stream feeding task
// and waveform peaks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "vorn/audio/mix/mixer.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::audio::codec {

struct Info {
  int64_t SampleRate = 0;
  int64_t Channels = 0;
  int64_t Frames = 0;  // 0 or less: unknown
};

// An open sound. Read fills whole interleaved frames and returns how many, with
// vfs::EndOfData() at the end (alone or with the last frames); 0 frames without an error
// also ends the data.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual core::errs::Status Close() = 0;
  virtual codec::Info Info() const = 0;
  virtual vfs::Counted Read(std::span<float> samples) = 0;
  virtual core::errs::Status SeekFrame(int64_t frame) = 0;
};

// Loop points stored in a file: (start, end exclusive, present).
class Looper {
 public:
  virtual ~Looper() = default;
  virtual std::tuple<int64_t, int64_t, bool> Loop() const = 0;
};

// Whether an error is the end of data.
bool IsEnd(const core::errs::Error& err);

struct Format {
  std::string Name;
  bool (*Match)(std::span<const uint8_t> head) = nullptr;
  core::errs::Result<std::unique_ptr<Decoder>> (*Open)(std::shared_ptr<vfs::File> src) = nullptr;
};

// Appends a format; only while the program starts, before any Open. The built-in formats
// ("vorbis" and "wav") are present from the first use of the registry.
void Register(Format f);
const std::vector<Format>& Formats();

// Picks the format by the first bytes (and the name, for the MP3 message). A failed open
// leaves the source open; it belongs to the caller.
core::errs::Result<std::unique_ptr<Decoder>> Open(std::shared_ptr<vfs::File> src, std::string_view name);

// Decodes a whole sound into memory, resampled to rate when rate > 0 differs. The decoder
// is not closed.
core::errs::Result<std::shared_ptr<mix::Memory>> DecodeAll(Decoder& d, int64_t rate);

struct StreamOptions {
  bool Loop = false;
  int64_t LoopStart = 0;
  int64_t LoopEnd = 0;  // 0: the decoder's own loop points when looping
  int64_t Chunk = 0;    // frames per read; 0 or less: 4096
  int64_t StartFrame = 0;
};

// A running feeding task. Its owner stops it through the stop signal handed to Stream
// (closed, never merely raised) or by destroying the Feed, which stops and joins it.
class Feed {
 public:
  Feed() = default;
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;
  ~Feed();

  // Whether the task has ended.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits for the task's end and returns its result (absent: no error).
  core::errs::Error Wait();
  // Stops the task and waits for it.
  void Stop();

 private:
  friend std::unique_ptr<Feed> Stream(std::shared_ptr<Decoder>, std::shared_ptr<mix::Stream>, StreamOptions,
                                      std::shared_ptr<mix::Signal>);
  std::thread thread_;
  mix::Signal own_;
  mix::Signal doneSig_;
  std::atomic<bool> done_{false};
  core::errs::Error result_;
};

// Starts the task that decodes d into s until stopped, failed or complete; its end always
// sets the stream's end flag. The decoder is not closed by the task.
std::unique_ptr<Feed> Stream(std::shared_ptr<Decoder> d, std::shared_ptr<mix::Stream> s, StreamOptions o,
                             std::shared_ptr<mix::Signal> stop);

// n peak values of the sound's absolute samples.
core::errs::Result<std::vector<float>> Peaks(Decoder& d, int64_t n);

// A seekable byte stream over bytes in memory.
class BytesFile final : public vfs::File {
 public:
  explicit BytesFile(std::shared_ptr<const std::vector<uint8_t>> data) : data_(std::move(data)) {}
  explicit BytesFile(std::vector<uint8_t> data)
      : data_(std::make_shared<const std::vector<uint8_t>>(std::move(data))) {}
  core::errs::Status Close() override { return {}; }
  core::errs::Result<size_t> Read(std::span<uint8_t> buf) override;
  core::errs::Result<int64_t> Seek(int64_t offset, int whence) override;
  int64_t Size() const override { return int64_t(data_->size()); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> data_;
  int64_t pos_ = 0;
};

}  // namespace vorn::audio::codec
