/* Preloaded into the program under test: logs every native message box (its
   title, heading, text and flags, then the answer) before and after the real
   one is shown, so tests can read what GTK draws but X cannot tell them. A
   null text is logged as "(null)": the program must never pass one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*BoxFunction)(void*, const char*, const char*, const char*, const char*, int);

static void logLine(const char* format, const char* a, const char* b, const char* c, int n) {
  const char* path = getenv("PELMORA_BOX_LOG");
  if (!path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  fprintf(log, format, a, b, c, n);
  fclose(log);
}

static const char* shown(const char* text) { return text ? text : "(null)"; }

int al_show_native_message_box(void* display, const char* title, const char* heading, const char* text,
                               const char* buttons, int flags) {
  static BoxFunction real;
  if (!real) real = (BoxFunction)dlsym(RTLD_NEXT, "al_show_native_message_box");
  logLine("box\t%s\t%s\t%s\t%d\n", shown(title), shown(heading), shown(text), flags);
  int answer = real(display, title, heading, text, buttons, flags);
  logLine("answer\t%s%s%s%d\n", "", "", "", answer);
  return answer;
}
