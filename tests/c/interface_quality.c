/*
 * The NFIQ-based quality score through the public header alone, on the
 * bundled real fingerprint images: each score is that of the image's NFIQ
 * class. Prints one line per image, "file score custom-score", which the
 * Windows test compares with the Linux build's.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tqextractor.h"
#include "checks.h"

#define MAX_IMAGE_BYTES (2560 * 2550)

struct print {
    const char* file;
    int width, height; /* of a raw file; 0 for a BMP file */
    int score;         /* 120 - 20 * NFIQ class */
};

static const struct print prints[] = {
    {"plain_right_little.bmp", 0, 0, 100},
    {"ink_right_index.bmp", 0, 0, 40},
    {"ink_right_thumb.bmp", 0, 0, 40},
    {"left_little_card_512.raw", 512, 512, 40},
    {"right_thumb_800.raw", 800, 800, 80},
    {"right_four_plain_1600x976.raw", 1600, 976, 40},
};

static int load(const struct print* p, unsigned char* pixels, int* width, int* height) {
    char path[512];
    FILE* file;
    size_t size;
    snprintf(path, sizeof path, "%s/%s", TQE_TEST_DATA_DIR, p->file);
    if (!p->width) return TQE_LoadImageFromBMPFile(path, pixels, width, height) == TQE_OK;
    *width = p->width;
    *height = p->height;
    size = (size_t)p->width * p->height;
    file = fopen(path, "rb");
    if (!file) return 0;
    if (fread(pixels, 1, size, file) != size) size = 0;
    fclose(file);
    return size != 0;
}

int main(void) {
    TQE_HANDLE h = NULL;
    unsigned char* pixels = malloc(MAX_IMAGE_BYTES);
    size_t i;
    CHECK(pixels != NULL);
    CHECK(TQE_Create(&h) == TQE_OK);
    for (i = 0; pixels && i < sizeof prints / sizeof prints[0]; ++i) {
        int width = 0, height = 0, score = -1, custom = -1;
        if (!load(&prints[i], pixels, &width, &height)) {
            fprintf(stderr, "cannot load %s\n", prints[i].file);
            ++failures;
            continue;
        }
        CHECK(TQE_GetQualityScoreEx(h, pixels, width, height, &score, &custom) == TQE_OK);
        CHECK(score == prints[i].score);
        CHECK(custom >= 0 && custom <= 100);
        printf("%s %d %d\n", prints[i].file, score, custom);
    }
    TQE_Delete(h);
    free(pixels);
    return check_result();
}
