/* startup_probe.so, preloaded (LD_PRELOAD) into a player of the PulseAudio protocol: reads the
 * process's CPU clock (all its threads, from the exec on) at the steps of its start-up, and at
 * its exit appends them to the file STARTUP_PROBE_OUT names, one "step microseconds" a line,
 * then a line "--". A process that called none of the functions below writes nothing: the
 * harness's helper that starts the player is preloaded too.
 *
 * The steps: the probe's own constructor (the program's libraries loaded and relocated, before
 * main), each side of the first dlopen (a sound module's load, libpulse's libraries with it),
 * the first call of pa_mainloop_new (libpulse's first), pa_context_connect, the first time
 * pa_context_get_state says READY, each side of the first pa_stream_connect_playback, the
 * first time pa_stream_get_state says READY (the server's answer to the stream), and the first
 * pa_stream_write. Every player asks the states it waits for through those two calls, from its
 * own loop or its callbacks, so each step is read as the player meets it.
 *
 * Each function passes the call on to libpulse's own, found in the library already loaded: a
 * module loaded with RTLD_LOCAL keeps libpulse out of the global scope, where RTLD_NEXT looks.
 * The probe costs both players alike: its own load, one clock read a step.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { MOST_STEPS = 16, LINE_BYTES = 48 };

static char steps[MOST_STEPS][LINE_BYTES];
static int stepCount;

static void Note(const char* step) {
  struct timespec cpu;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  if (stepCount < MOST_STEPS) {
    snprintf(steps[stepCount++], LINE_BYTES, "%s %lld\n", step,
             (long long)cpu.tv_sec * 1000000 + cpu.tv_nsec / 1000);
  }
}

/* Once per step: the first call is the one the start-up makes. */
#define NOTE_ONCE(step) \
  do {                  \
    static int noted;   \
    if (!noted) {       \
      noted = 1;        \
      Note(step);       \
    }                   \
  } while (0)

static void* Libpulse(const char* name) {
  void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* function = library != NULL ? dlsym(library, name) : NULL;
  if (function == NULL) {
    fprintf(stderr, "startup_probe: libpulse's %s cannot be found\n", name);
    abort();
  }
  return function;
}

#define REAL(name)               \
  static __typeof__(&name) real; \
  if (real == NULL) real = (__typeof__(&name))Libpulse(#name)

__attribute__((constructor)) static void Loaded(void) { Note("loaded"); }

__attribute__((destructor)) static void Write(void) {
  const char* path = getenv("STARTUP_PROBE_OUT");
  if (stepCount <= 1) {
    return; /* the constructor's step alone: not a player */
  }
  const int out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
  if (out < 0) {
    return;
  }
  char text[MOST_STEPS * LINE_BYTES + 4];
  size_t length = 0;
  for (int index = 0; index < stepCount; ++index) {
    length += (size_t)snprintf(text + length, sizeof text - length, "%s", steps[index]);
  }
  length += (size_t)snprintf(text + length, sizeof text - length, "--\n");
  if (write(out, text, length) < 0) {
    perror("startup_probe");
  }
  close(out);
}

void* dlopen(const char* file, int mode) {
  static __typeof__(&dlopen) real;
  if (real == NULL) {
    real = (__typeof__(&dlopen))dlsym(RTLD_NEXT, "dlopen");
  }
  static int seen;
  const int first = !(mode & RTLD_NOLOAD) && !seen++;
  if (first) {
    Note("dlopen-in");
  }
  void* library = real(file, mode);
  if (first) {
    Note("dlopen-out");
  }
  return library;
}

pa_mainloop* pa_mainloop_new(void) {
  REAL(pa_mainloop_new);
  NOTE_ONCE("mainloop-new");
  return real();
}

int pa_context_connect(pa_context* context, const char* server, pa_context_flags_t flags,
                       const pa_spawn_api* api) {
  REAL(pa_context_connect);
  NOTE_ONCE("context-connect");
  return real(context, server, flags, api);
}

pa_context_state_t pa_context_get_state(const pa_context* context) {
  REAL(pa_context_get_state);
  const pa_context_state_t state = real(context);
  if (state == PA_CONTEXT_READY) {
    NOTE_ONCE("context-ready");
  }
  return state;
}

int pa_stream_connect_playback(pa_stream* stream, const char* device, const pa_buffer_attr* attr,
                               pa_stream_flags_t flags, const pa_cvolume* volume,
                               pa_stream* syncStream) {
  REAL(pa_stream_connect_playback);
  NOTE_ONCE("stream-connect-in");
  const int result = real(stream, device, attr, flags, volume, syncStream);
  NOTE_ONCE("stream-connect-out");
  return result;
}

pa_stream_state_t pa_stream_get_state(const pa_stream* stream) {
  REAL(pa_stream_get_state);
  const pa_stream_state_t state = real(stream);
  if (state == PA_STREAM_READY) {
    NOTE_ONCE("stream-ready");
  }
  return state;
}

int pa_stream_write(pa_stream* stream, const void* data, size_t bytes, pa_free_cb_t freeData,
                    int64_t offset, pa_seek_mode_t seek) {
  REAL(pa_stream_write);
  NOTE_ONCE("first-write");
  return real(stream, data, bytes, freeData, offset, seek);
}
