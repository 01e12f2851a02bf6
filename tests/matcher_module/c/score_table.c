/*
 * Scores of the bundled templates through the matcher library's C interface,
 * printed one per line so that two builds can be compared: for each kind of
 * template, every print against every other ("kind probe gallery score"),
 * the best three of a search in each search mode, and the pattern class of
 * a bundled image. Exits with 1 when a call fails or a genuine pair does not
 * score above every pair of different fingers.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tqematcher.h>

#define MAX_PRINTS 64
#define MAX_BYTES 4096

static char names[MAX_PRINTS][64];
static int fingers[MAX_PRINTS];

static int ReadPrints(void) {
  FILE* list = fopen(TQE_TEST_DATA_DIR "/matcher/prints.txt", "r");
  int n = 0;
  if (!list) return 0;
  while (n < MAX_PRINTS && fscanf(list, "%63s %d", names[n], &fingers[n]) == 2) ++n;
  fclose(list);
  return n;
}

static TQM_TEMPLATE Prepare(const char* name, const char* kind) {
  char path[512];
  unsigned char bytes[MAX_BYTES];
  size_t size;
  TQM_TEMPLATE prepared = NULL;
  FILE* file;
  snprintf(path, sizeof path, "%s/matcher/%s.%s", TQE_TEST_DATA_DIR, name, kind);
  file = fopen(path, "rb");
  if (!file) return NULL;
  size = fread(bytes, 1, sizeof bytes, file);
  fclose(file);
  if (TQM_PrepareTemplate(bytes, (int)size, 0, &prepared) != TQM_OK) return NULL;
  return prepared;
}

int main(void) {
  static const char* const kinds[] = {"384.tpl", "1024.tpl", "1024.iso", "1024.ansi"};
  TQM_TEMPLATE gallery[MAX_PRINTS];
  TQM_HANDLE handle = NULL;
  int n = ReadPrints(), failed = n == 0, kind, i, j, mode;
  if (TQM_Create(&handle) != TQM_OK) return 1;
  for (kind = 0; kind < 4 && !failed; ++kind) {
    int lowestGenuine = 9999, highestOther = 0;
    for (i = 0; i < n; ++i) {
      gallery[i] = Prepare(names[i], kinds[kind]);
      if (!gallery[i]) {
        fprintf(stderr, "score_table: cannot prepare %s.%s\n", names[i], kinds[kind]);
        return 1;
      }
    }
    for (i = 0; i < n; ++i)
      for (j = 0; j < n; ++j) {
        int score = -1;
        if (TQM_Match(handle, gallery[i], gallery[j], &score) != TQM_OK) failed = 1;
        printf("%s %s %s %d\n", kinds[kind], names[i], names[j], score);
        if (i == j) continue;
        if (fingers[i] == fingers[j] && score < lowestGenuine) lowestGenuine = score;
        if (fingers[i] != fingers[j] && score > highestOther) highestOther = score;
      }
    if (lowestGenuine <= highestOther) {
      fprintf(stderr, "score_table: %s: genuine %d, other %d\n", kinds[kind], lowestGenuine,
              highestOther);
      failed = 1;
    }
    for (mode = TQM_SEARCH_PLAIN; mode <= TQM_SEARCH_CACHED_REDUCED; ++mode) {
      TQM_SetParameter(handle, TQM_PARAM_SEARCH_MODE, mode);
      for (i = 0; i < n; ++i) {
        int indices[3], scores[3], found = 0;
        if (TQM_Search(handle, gallery[i], gallery, n, 3, indices, scores, &found) != TQM_OK ||
            found != 3)
          failed = 1;
        printf("%s search %d %s: %d %d, %d %d, %d %d\n", kinds[kind], mode, names[i], indices[0],
               scores[0], indices[1], scores[1], indices[2], scores[2]);
      }
    }
    TQM_SetParameter(handle, TQM_PARAM_SEARCH_MODE, TQM_SEARCH_PLAIN);
    for (i = 0; i < n; ++i) TQM_DeleteTemplate(gallery[i]);
  }
  {
    /* The class of a bundled raw image, 800 by 800 pixels at 500 dpi. */
    static unsigned char image[800 * 800];
    int patternClass = -1, status;
    FILE* file = fopen(TQE_TEST_DATA_DIR "/right_thumb_800.raw", "rb");
    if (!file || fread(image, 1, sizeof image, file) != sizeof image) failed = 1;
    if (file) fclose(file);
    status = TQM_ClassifyImage(image, 800, 800, 500, &patternClass);
    printf("class right_thumb_800 %d %d\n", status, patternClass);
    if (status != TQM_OK) failed = 1;
  }
  TQM_Delete(handle);
  if (failed) fprintf(stderr, "score_table: FAILED\n");
  return failed;
}
