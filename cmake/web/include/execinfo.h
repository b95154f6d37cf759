/* <execinfo.h> for the web build: WebAssembly has no walkable native stack, so a
   backtrace holds no frames (callers print none). */
#pragma once
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif
static inline int backtrace(void** frames, int size) {
  (void)frames;
  (void)size;
  return 0;
}
static inline char** backtrace_symbols(void* const* frames, int size) {
  (void)frames;
  (void)size;
  return (char**)calloc(1, sizeof(char*));
}
static inline void backtrace_symbols_fd(void* const* frames, int size, int fd) {
  (void)frames;
  (void)size;
  (void)fd;
}
#ifdef __cplusplus
}
#endif
