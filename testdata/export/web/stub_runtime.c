// A stand-in for the web runtime in the web page's end-to-end test: it starts the way the
// runtime does (reads the data the loader handed over, makes a WebGL 2 context on the
// page's canvas, draws, calls vornStarted, writes three lines to standard error) and then
// draws one colour every frame.
// A data manifest holding "exit" makes it end during start-up instead.
#include <emscripten.h>
#include <stdio.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>
static void frame(void) { glClearColor(0.2f, 0.4f, 0.6f, 1.0f); glClear(GL_COLOR_BUFFER_BIT); }
int main(void) {
  int manifest = EM_ASM_INT({ return window.vornData && window.vornData.manifest ? window.vornData.manifest.length : -1; });
  if (manifest <= 0) { EM_ASM({ vornFail("no game data"); }); return 0; }
  if (EM_ASM_INT({ return new TextDecoder().decode(window.vornData.manifest).includes("exit"); })) return 3;
  EmscriptenWebGLContextAttributes a; emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2; a.preserveDrawingBuffer = 1;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context("#game", &a);
  if (ctx <= 0) { EM_ASM({ vornFail("no WebGL 2"); }); return 0; }
  emscripten_webgl_make_context_current(ctx);
  frame();
  EM_ASM({ vornStarted(); });
  /* Log records as the runtime writes them, and a line that is none (a crash report). */
  fprintf(stderr, "0.016 INFO  [engine] the stand-in started\n");
  fprintf(stderr, "0.016 WARN  [audio] the stand-in has no sound\n");
  fprintf(stderr, "a crash report\n");
  emscripten_set_main_loop(frame, 0, 1);
  return 0;
}
