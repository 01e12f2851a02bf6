/*
 * tqe-extract-example: extracts a fingerprint template from a BMP or WSQ image.
 *
 *   tqe-extract-example IMAGE.bmp|IMAGE.wsq OUT.tpl [--format native|iso|ansi]
 *                       [--dpi N] [--mode N]
 *
 * Loads the image with the library's own loaders, extracts a template with
 * the finger-position check on, writes the template to OUT.tpl and prints the
 * status, the minutiae count, the quality value and the position hint. Exits
 * with 0 when a template was written, 1 on an error, 2 on a usage error.
 */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tqextractor.h"

/* Room for the largest image either loader accepts. */
#define MAX_IMAGE_BYTES (2560 * 2550)
/* Room for a template at the largest size limit. */
#define MAX_TEMPLATE_BYTES 1024

struct options {
    const char* image_path;
    const char* template_path;
    int template_type;
    int dpi;
    int mode;
};

static int usage(void) {
    fprintf(stderr,
            "usage: tqe-extract-example IMAGE.bmp|IMAGE.wsq OUT.tpl [--format native|iso|ansi] "
            "[--dpi N] [--mode N]\n");
    return 2;
}

static const char* status_text(int status) {
    static char text[TQE_STATUS_TEXT_BYTES];
    TQE_GetErrorString(status, text);
    return text;
}

/* A whole decimal number in [low, high]; 0 when text is not one. */
static int parse_int(const char* text, long low, long high, int* value) {
    char* end = NULL;
    long v;
    errno = 0;
    v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return 0;
    *value = (int)v;
    return 1;
}

static int parse_format(const char* text, int* type) {
    if (strcmp(text, "native") == 0) *type = TQE_TEMPLATE_NATIVE;
    else if (strcmp(text, "iso") == 0) *type = TQE_TEMPLATE_ISO19794_2;
    else if (strcmp(text, "ansi") == 0) *type = TQE_TEMPLATE_ANSI378;
    else return 0;
    return 1;
}

static int parse_options(int argc, char** argv, struct options* o) {
    int i, positional = 0;
    o->template_type = TQE_TEMPLATE_NATIVE;
    o->dpi = 500;
    o->mode = TQE_MODE_1007;
    for (i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-') {
            const char* value = i + 1 < argc ? argv[i + 1] : NULL;
            int ok;
            if (!value) return 0;
            if (strcmp(arg, "--format") == 0) ok = parse_format(value, &o->template_type);
            else if (strcmp(arg, "--dpi") == 0) ok = parse_int(value, 1, INT_MAX, &o->dpi);
            else if (strcmp(arg, "--mode") == 0) ok = parse_int(value, INT_MIN, INT_MAX, &o->mode);
            else ok = 0;
            if (!ok) {
                fprintf(stderr, "tqe-extract-example: bad option %s %s\n", arg, value);
                return 0;
            }
            ++i;
        } else if (positional == 0) {
            o->image_path = arg;
            ++positional;
        } else if (positional == 1) {
            o->template_path = arg;
            ++positional;
        } else {
            return 0;
        }
    }
    return positional == 2;
}

/* Whether path ends in ".wsq", in any case. */
static int is_wsq(const char* path) {
    size_t n = strlen(path);
    const char* ext = ".wsq";
    size_t i;
    if (n < 4) return 0;
    for (i = 0; i < 4; ++i)
        if (tolower((unsigned char)path[n - 4 + i]) != ext[i]) return 0;
    return 1;
}

static const char* format_name(int type) {
    switch (type) {
        case TQE_TEMPLATE_ISO19794_2: return "ISO/IEC 19794-2";
        case TQE_TEMPLATE_ANSI378: return "ANSI INCITS 378";
        default: return "native";
    }
}

static int write_file(const char* path, const unsigned char* bytes, int size) {
    FILE* f = fopen(path, "wb");
    int ok;
    if (!f) return 0;
    ok = fwrite(bytes, 1, (size_t)size, f) == (size_t)size;
    if (fclose(f) != 0) ok = 0;
    return ok;
}

/* Extracts with handle h from the loaded image; returns the exit code. */
static int extract(TQE_HANDLE h, const struct options* o, const unsigned char* image, int width,
                   int height) {
    unsigned char templ[MAX_TEMPLATE_BYTES];
    int on = 1, size = 0, quality = 0, count = 0, status;

    status = TQE_SetMode(h, o->mode);
    if (status != TQE_OK) {
        fprintf(stderr, "tqe-extract-example: mode %d: %s\n", o->mode, status_text(status));
        return 1;
    }
    TQE_SetTemplateType(h, o->template_type);
    TQE_SetParameter(h, TQE_PARAM_POSITION_CHECK, &on);

    memset(templ, 0, sizeof templ);
    status = TQE_Extract(h, image, width, height, o->dpi, templ, &size, &quality);
    /* The position-check statuses come with a written template. */
    if (status != TQE_OK && !(status <= TQE_ERR_CORE_NOT_DETECTED &&
                              status >= TQE_ERR_MOVE_FINGER_LEFT_BOTTOM)) {
        fprintf(stderr, "tqe-extract-example: %s: %s\n", o->image_path, status_text(status));
        return 1;
    }
    printf("status:   %s\n", status_text(TQE_OK));
    if (TQE_GetFeatureNumber(h, templ, size, &count) == TQE_OK) printf("minutiae: %d\n", count);
    printf("quality:  %d\n", quality);
    printf("position: %s\n", status == TQE_OK ? "centred" : status_text(status));

    if (!write_file(o->template_path, templ, size)) {
        fprintf(stderr, "tqe-extract-example: cannot write %s\n", o->template_path);
        return 1;
    }
    printf("template: %s (%d bytes, %s)\n", o->template_path, size, format_name(o->template_type));
    return 0;
}

int main(int argc, char** argv) {
    struct options o;
    unsigned char* image;
    FILE* probe;
    int width = 0, height = 0, status, code;
    TQE_HANDLE h = NULL;

    memset(&o, 0, sizeof o);
    if (!parse_options(argc, argv, &o)) return usage();

    image = malloc(MAX_IMAGE_BYTES);
    if (!image) {
        fprintf(stderr, "tqe-extract-example: out of memory\n");
        return 1;
    }
    probe = fopen(o.image_path, "rb");
    if (!probe) {
        fprintf(stderr, "tqe-extract-example: cannot open %s: %s\n", o.image_path, strerror(errno));
        free(image);
        return 1;
    }
    fclose(probe);
    status = is_wsq(o.image_path) ? TQE_LoadImageFromWSQFile(o.image_path, image, &width, &height)
                                  : TQE_LoadImageFromBMPFile(o.image_path, image, &width, &height);
    if (status != TQE_OK) {
        fprintf(stderr, "tqe-extract-example: cannot load %s as a %s image: %s\n", o.image_path,
                is_wsq(o.image_path) ? "WSQ" : "BMP", status_text(status));
        free(image);
        return 1;
    }
    printf("image:    %s (%d x %d, %d dpi)\n", o.image_path, width, height, o.dpi);

    status = TQE_Create(&h);
    if (status != TQE_OK) {
        fprintf(stderr, "tqe-extract-example: %s\n", status_text(status));
        free(image);
        return 1;
    }
    code = extract(h, &o, image, width, height);
    TQE_Delete(h);
    free(image);
    return code;
}
