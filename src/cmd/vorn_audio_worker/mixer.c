// The web audio reactor: the game's mixed stereo frames, handed over by the page in
// chunks, are queued in a ring here and rendered 128-frame quanta at a time into the
// planar buffers of the browser's audio worklet, off the page's main thread. Muting and
// volume changes ramp over one quantum so they never click; a queue that runs dry plays
// silence (counted), and one that would overflow drops its oldest frames, so the sound
// never drifts behind the game by more than the ring holds.
//
// Built for WebAssembly as a reactor (no main routine, no JavaScript glue); it needs no
// C library and imports nothing.

#define VORN_RING 16384 /* frames: a third of a second at 48 kHz */
#define VORN_CHUNK 4096 /* frames the page may stage in one call */
#define VORN_QUANTUM_MAX 1024

#define VORN_EXPORT(name) __attribute__((export_name(name), visibility("default")))

static float ring[VORN_RING * 2];
static unsigned head;  /* next frame to read */
static unsigned count; /* frames queued */
static float staging[VORN_CHUNK * 2];
static float output[VORN_QUANTUM_MAX * 2];
static float gain = 1.0f, target = 1.0f;
static unsigned underruns, dropped;

/* The staging buffer the page writes up to VORN_CHUNK interleaved stereo frames into. */
VORN_EXPORT("vorn_audio_staging") float* vorn_audio_staging(void) { return staging; }
VORN_EXPORT("vorn_audio_chunk") int vorn_audio_chunk(void) { return VORN_CHUNK; }
VORN_EXPORT("vorn_audio_capacity") int vorn_audio_capacity(void) { return VORN_RING; }

/* Queues the first n staged frames; when the ring is full the oldest frames make room.
   Returns the frames queued (n, clamped to the staging size). */
VORN_EXPORT("vorn_audio_push") int vorn_audio_push(int n) {
  if (n <= 0) return 0;
  if (n > VORN_CHUNK) n = VORN_CHUNK;
  unsigned frames = (unsigned)n;
  if (count + frames > VORN_RING) {
    unsigned over = count + frames - VORN_RING;
    head = (head + over) % VORN_RING;
    count -= over;
    dropped += over;
  }
  unsigned tail = (head + count) % VORN_RING;
  for (unsigned i = 0; i < frames; ++i) {
    unsigned at = (tail + i) % VORN_RING;
    ring[2 * at] = staging[2 * i];
    ring[2 * at + 1] = staging[2 * i + 1];
  }
  count += frames;
  return n;
}

/* The volume the next quanta ramp to (0 mutes); clamped to [0, 4]. */
VORN_EXPORT("vorn_audio_gain") void vorn_audio_gain(float g) {
  if (!(g >= 0.0f)) g = 0.0f; /* also NaN */
  if (g > 4.0f) g = 4.0f;
  target = g;
}

/* Renders n frames (at most VORN_QUANTUM_MAX) planar: n left samples, then n right.
   Returns the output buffer. */
VORN_EXPORT("vorn_audio_render") float* vorn_audio_render(int n) {
  if (n <= 0) return output;
  if (n > VORN_QUANTUM_MAX) n = VORN_QUANTUM_MAX;
  unsigned frames = (unsigned)n;
  const float from = gain, step = (target - gain) / (float)frames;
  unsigned avail = count < frames ? count : frames;
  if (avail < frames) ++underruns;
  for (unsigned i = 0; i < frames; ++i) {
    const float g = from + step * (float)(i + 1);
    float l = 0.0f, r = 0.0f;
    if (i < avail) {
      unsigned at = (head + i) % VORN_RING;
      l = ring[2 * at];
      r = ring[2 * at + 1];
    }
    output[i] = l * g;
    output[frames + i] = r * g;
  }
  head = (head + avail) % VORN_RING;
  count -= avail;
  gain = target;
  return output;
}

VORN_EXPORT("vorn_audio_queued") int vorn_audio_queued(void) { return (int)count; }
VORN_EXPORT("vorn_audio_underruns") int vorn_audio_underruns(void) { return (int)underruns; }
VORN_EXPORT("vorn_audio_dropped") int vorn_audio_dropped(void) { return (int)dropped; }

/* Forgets everything queued (a game that pauses or restarts its sound). */
VORN_EXPORT("vorn_audio_reset") void vorn_audio_reset(void) {
  head = count = 0;
  gain = target;
}
