// The floor of the editor's start: an SDL 2 program that opens the window the editor opens
// (1600 by 900, OpenGL 3.3 core with the same framebuffer attributes, shown), clears it
// and presents one frame. With VORN_FIRST_FRAME_FD set, like the engine, it writes one byte
// there once the frame is presented, then waits to be ended.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* win = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1600, 900,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (win == nullptr) return 1;
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (ctx == nullptr || SDL_GL_MakeCurrent(win, ctx) != 0) return 1;
  SDL_GL_SetSwapInterval(1);
  SDL_ShowWindow(win);
  using clearColor = void (*)(float, float, float, float);
  using clear = void (*)(unsigned);
  auto cc = reinterpret_cast<clearColor>(SDL_GL_GetProcAddress("glClearColor"));
  auto cl = reinterpret_cast<clear>(SDL_GL_GetProcAddress("glClear"));
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  cc(0.1f, 0.1f, 0.12f, 1.0f);
  cl(0x4000);  // GL_COLOR_BUFFER_BIT
  SDL_GL_SwapWindow(win);
  if (const char* fd = std::getenv("VORN_FIRST_FRAME_FD"); fd != nullptr) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(std::atoi(fd), &b, 1);
  }
  for (;;) {
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) return 0;
    SDL_Delay(10);
  }
}
