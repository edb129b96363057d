/* Preloaded into the program under test: logs every native message box (its
   title, heading, text, flags and parent, then the answer) and the parent of
   every file chooser, so tests can read what GTK draws but X
   cannot tell them. A null text is logged as "(null)": the program must never
   pass one. The parent is "window" for the last display the program created,
   "none" for no parent, and "other" for anything else. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*BoxFunction)(void*, const char*, const char*, const char*, const char*, int);
typedef void* (*DisplayFunction)(int, int);
typedef int (*ChooserFunction)(void*, void*);

static void* lastDisplay;

static void logLine(const char* format, ...) {
  const char* path = getenv("PELMORA_BOX_LOG");
  if (!path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(log, format, arguments);
  va_end(arguments);
  fclose(log);
}

static const char* shown(const char* text) { return text ? text : "(null)"; }

static const char* parentOf(void* display) {
  if (!display) return "none";
  return display == lastDisplay ? "window" : "other";
}

void* al_create_display(int width, int height) {
  static DisplayFunction real;
  if (!real) real = (DisplayFunction)dlsym(RTLD_NEXT, "al_create_display");
  void* display = real(width, height);
  if (display) lastDisplay = display;
  return display;
}

int al_show_native_message_box(void* display, const char* title, const char* heading,
                               const char* text, const char* buttons, int flags) {
  static BoxFunction real;
  if (!real) real = (BoxFunction)dlsym(RTLD_NEXT, "al_show_native_message_box");
  logLine("box\t%s\t%s\t%s\t%d\t%s\n", shown(title), shown(heading), shown(text), flags,
          parentOf(display));
  int answer = real(display, title, heading, text, buttons, flags);
  logLine("answer\t%d\n", answer);
  return answer;
}

int al_show_native_file_dialog(void* display, void* chooser) {
  static ChooserFunction real;
  if (!real) real = (ChooserFunction)dlsym(RTLD_NEXT, "al_show_native_file_dialog");
  logLine("chooser\t%s\n", parentOf(display));
  return real(display, chooser);
}
