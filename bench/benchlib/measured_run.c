/* measured-run RESULT.json PROGRAM [ARGUMENT...]
 *
 * Runs PROGRAM to its end, its standard output sent to /dev/null, and writes to RESULT.json what
 * the kernel accounted for it when it was reaped: how it ended, its CPU time (user and system,
 * all its threads), its peak resident memory, its context switches and its wall time. Prints the
 * program's pid on its own standard output as soon as it has started, so that the caller can
 * look at the running program, then closes that output.
 *
 * Why a program of its own: a child's peak resident memory starts from its parent's at the fork,
 * so a player started straight from the benchmark's Python would report Python's memory. This
 * process is small, and its own CPU time is not in the figures, as it would be in a wrapper's
 * total.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long MicrosecondsOf(struct timeval value) {
  return (long long)value.tv_sec * 1000000 + value.tv_usec;
}

static long long MonotonicUs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static void StartProgram(char** argv) {
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) {
    perror("measured-run: /dev/null");
    _exit(126);
  }
  close(nowhere);
  execvp(argv[0], argv);
  fprintf(stderr, "measured-run: cannot run %s: %s\n", argv[0], strerror(errno));
  _exit(127);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: measured-run RESULT.json PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const long long startedUs = MonotonicUs();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("measured-run: fork");
    return 1;
  }
  if (pid == 0) {
    StartProgram(argv + 2);
  }
  printf("%d\n", (int)pid);
  fclose(stdout);

  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("measured-run: wait4");
      return 1;
    }
  }
  const long long wallUs = MonotonicUs() - startedUs;

  FILE* result = fopen(argv[1], "w");
  if (result == NULL) {
    perror(argv[1]);
    return 1;
  }
  char exitStatus[16] = "null";
  char signalNumber[16] = "null";
  if (WIFEXITED(status)) {
    snprintf(exitStatus, sizeof exitStatus, "%d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    snprintf(signalNumber, sizeof signalNumber, "%d", WTERMSIG(status));
  }
  fprintf(result,
          "{\"pid\": %d, \"exitStatus\": %s, \"signal\": %s, \"userUs\": %lld, \"systemUs\": %lld, "
          "\"peakRssKiB\": %ld, \"voluntarySwitches\": %ld, \"involuntarySwitches\": %ld, "
          "\"wallUs\": %lld}\n",
          (int)pid, exitStatus, signalNumber, MicrosecondsOf(usage.ru_utime),
          MicrosecondsOf(usage.ru_stime), usage.ru_maxrss, usage.ru_nvcsw, usage.ru_nivcsw, wallUs);
  return fclose(result) == 0 ? 0 : 1;
}
