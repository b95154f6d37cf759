// Joins codec decoders to the edit services: Reader gives random access to a decoder's
// frames, seeking only when a read does not continue the last one; EditedDecoder plays a
// source through an edit document as a decoder of its own.
#pragma once

#include <memory>
#include <mutex>

#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/peaks.hpp"

namespace vorn::audio::edit::codecsource {

class Reader final : public edit::Reader {
 public:
  // The decoder is not owned and must outlive the reader.
  static core::errs::Result<std::unique_ptr<Reader>> New(codec::Decoder* decoder);
  core::errs::Result<std::vector<float>> ReadFrames(Context* ctx, int64_t start, int64_t count) override;
  const codec::Info& Info() const { return info_; }

 private:
  std::mutex mu_;
  codec::Decoder* decoder_ = nullptr;
  codec::Info info_;
  int64_t next_ = 0;
  bool positionOK_ = false;
};

class EditedDecoder final : public codec::Decoder, public codec::Looper {
 public:
  // Takes ownership of the decoder; the context governs every later read and seek and
  // must outlive the decoder.
  static core::errs::Result<std::unique_ptr<EditedDecoder>> New(Context* ctx, std::unique_ptr<codec::Decoder> decoder,
                                                                const Document& doc);
  core::errs::Status Close() override;
  codec::Info Info() const override { return info_; }
  vfs::Counted Read(std::span<float> dst) override;
  core::errs::Status SeekFrame(int64_t frame) override;
  std::tuple<int64_t, int64_t, bool> Loop() const override;

 private:
  std::mutex mu_;
  Context* ctx_ = nullptr;
  std::unique_ptr<codec::Decoder> decoder_;
  std::unique_ptr<codecsource::Reader> reader_;
  Document doc_;
  codec::Info info_;
  int64_t position_ = 0;
  bool closed_ = false;
  core::errs::Status closeErr_;
};

}  // namespace vorn::audio::edit::codecsource
