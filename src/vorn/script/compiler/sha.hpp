// A SHA-256 digest fed with raw bytes, for the interface hash and the cache key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn/script/bytecode/module.hpp"

struct evp_md_ctx_st;

namespace vorn::script::compiler::detail_sha {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Write(const void* p, size_t n);
  void Write(std::string_view s) { Write(s.data(), s.size()); }
  // The digest of everything written; the object is spent afterwards.
  bytecode::Hash Sum();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace vorn::script::compiler::detail_sha
