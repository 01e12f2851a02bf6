/*
 * A program built against an installed TQExtractor matcher: prepares the two
 * template files it is given, matches them and prints the score.
 * Exits with 0 when every call succeeds.
 *
 *   matcher_consumer A B
 */
#include <stdio.h>

#include <tqematcher.h>

static TQM_TEMPLATE Prepare(const char* path) {
    unsigned char bytes[TQM_MAX_CONVERTED_BYTES];
    TQM_TEMPLATE prepared = NULL;
    FILE* file = fopen(path, "rb");
    size_t size;
    if (!file) return NULL;
    size = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    TQM_PrepareTemplate(bytes, (int)size, 0, &prepared);
    return prepared;
}

int main(int argc, char** argv) {
    TQM_HANDLE handle = NULL;
    TQM_TEMPLATE a, b;
    int score = -1, ok;
    if (argc != 3) return 2;
    a = Prepare(argv[1]);
    b = Prepare(argv[2]);
    ok = a && b && TQM_Create(&handle) == TQM_OK && TQM_Match(handle, a, b, &score) == TQM_OK;
    if (handle) TQM_Delete(handle);
    if (a) TQM_DeleteTemplate(a);
    if (b) TQM_DeleteTemplate(b);
    printf("matcher_consumer: %s, score %d\n", ok ? "linked and working" : "FAILED", score);
    return ok ? 0 : 1;
}
