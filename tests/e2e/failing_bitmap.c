/* Preloaded into the program under test: the first bitmap of the size that
   PELMORA_FAIL_BITMAP names ("WIDTHxHEIGHT") cannot be created, as when memory
   runs out; every other bitmap is created as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef void* (*CreateFunction)(int, int);

static int isTheOneToFail(int width, int height) {
  static int failed;
  const char* size = getenv("PELMORA_FAIL_BITMAP");
  int failWidth, failHeight;
  if (failed || !size || sscanf(size, "%dx%d", &failWidth, &failHeight) != 2) return 0;
  if (width != failWidth || height != failHeight) return 0;
  failed = 1;
  return 1;
}

void* al_create_bitmap(int width, int height) {
  static CreateFunction real;
  if (!real) real = (CreateFunction)dlsym(RTLD_NEXT, "al_create_bitmap");
  if (isTheOneToFail(width, height)) return NULL;
  return real(width, height);
}
