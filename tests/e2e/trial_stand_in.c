/* A stand-in for the movie libraries' trial load program (dll/trial_load),
 * which the end-to-end tests copy into a game's "dll" folder: it does what
 * the real trial never does, as TRIAL_STAND_IN says.
 *
 *   forever  writes its process id into the file TRIAL_STAND_IN_PID names
 *            (when it names one) and never ends
 *   chatter  writes records and messages without end, and never ends
 *   child    starts a child that keeps the trial's pipes open and never
 *            ends, writes the child's process id into the file
 *            TRIAL_STAND_IN_PID names, and ends
 *
 * Static: the game starts its trial with the dynamic loader's list mode on,
 * in which no dynamic program runs any code of its own. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Writes the process id into the file TRIAL_STAND_IN_PID names; 0 when
 * none is named or it cannot be written. */
static int writePid(pid_t pid) {
  const char* name = getenv("TRIAL_STAND_IN_PID");
  FILE* file = name ? fopen(name, "w") : NULL;
  if (!file) return 0;
  fprintf(file, "%d\n", (int)pid);
  return fclose(file) == 0;
}

int main(void) {
  const char* mode = getenv("TRIAL_STAND_IN");
  if (!mode) return 1;
  if (strcmp(mode, "forever") == 0) {
    writePid(getpid());
    for (;;) pause();
  }
  if (strcmp(mode, "chatter") == 0) {
    /* A whole record of a file tried, again and again (on the record
     * descriptor, 3), and a line of the loader's complaints. */
    static const char record[] = "S\0/stand-in/libchatter.so";
    for (;;) {
      if (write(3, record, sizeof(record)) < 0 || write(2, "chatter\n", 8) < 0) pause();
    }
  }
  if (strcmp(mode, "child") == 0) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    return writePid(child) ? 0 : 1;
  }
  return 1;
}
