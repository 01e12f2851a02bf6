/*
 * image_outputs: writes the JPEG, PNG and JPEG 2000 forms and the ISO/IEC
 * 19794-4 record of images, through the library's exports, so that two builds
 * of the library can be compared byte for byte.
 *
 *   image_outputs OUTDIR IMAGE.bmp|IMAGE.wsq...
 *
 * For each image NAME.bmp or NAME.wsq it writes OUTDIR/NAME.bmp.jpg,
 * .bmp.png, .bmp.jp2 and .bmp.fir (or .wsq.*), and prints one line per output
 * with its status and length. Exits with 1 when an image cannot be loaded or
 * an output cannot be made or written.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tqextractor.h"

/* Room for the largest image either loader accepts (the WSQ buffer loader's
 * 2^26 pixels). */
#define MAX_IMAGE_BYTES (1 << 26)

static const char* const suffixes[] = {"jpg", "png", "jp2", "fir"};

/* Output number kind (an index into suffixes) of the image into out. */
static int encode(int kind, TQE_HANDLE handle, const unsigned char* image, int width, int height,
                  unsigned char* out, int* size) {
    switch (kind) {
    case 0: return TQE_GetImageBufferToJPEGImageBuffer(handle, image, width, height, out, size);
    case 1: return TQE_GetImageBufferToPNGImageBuffer(handle, image, width, height, out, size);
    case 2: return TQE_GetImageBufferToJP2ImageBuffer(handle, image, width, height, out, size);
    default: return TQE_GetImageBufferTo19794_4ImageBuffer(handle, image, width, height, out, size);
    }
}

static const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

static int has_suffix(const char* text, const char* suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

/* The whole file in a new buffer, its length in *size; NULL when unreadable. */
static unsigned char* read_file(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* data = NULL;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*size);
        if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

static int load_image(const char* path, unsigned char* image, int* width, int* height) {
    long size = 0;
    unsigned char* wsq;
    int status;
    if (!has_suffix(path, ".wsq")) return TQE_LoadImageFromBMPFile(path, image, width, height);
    /* The buffer loader takes WSQ images of any size the file loader refuses. */
    wsq = read_file(path, &size);
    if (!wsq) return TQE_ERROR;
    status = TQE_LoadImageFromWSQBuffer(wsq, (int)size, image, width, height);
    free(wsq);
    return status;
}

static int write_file(const char* path, const unsigned char* data, int size) {
    FILE* f = fopen(path, "wb");
    int ok = f && fwrite(data, 1, (size_t)size, f) == (size_t)size;
    if (f && fclose(f) != 0) ok = 0;
    return ok;
}

/* The four outputs of one image; 0 when all were made and written. */
static int write_outputs(TQE_HANDLE handle, const char* dir, const char* path,
                         unsigned char* image) {
    char name[1024];
    int width = 0, height = 0, failed = 0, kind;
    unsigned char* out;
    int status = load_image(path, image, &width, &height);
    if (status != TQE_OK) {
        fprintf(stderr, "image_outputs: cannot load %s: status %d\n", path, status);
        return 1;
    }
    /* Every output fits in the room of the image's bitmap. */
    out = malloc((size_t)TQE_BMP_IMAGE_SIZE(width, height));
    if (!out) {
        fprintf(stderr, "image_outputs: out of memory\n");
        return 1;
    }
    for (kind = 0; kind < (int)(sizeof suffixes / sizeof suffixes[0]); ++kind) {
        int size = 0;
        status = encode(kind, handle, image, width, height, out, &size);
        snprintf(name, sizeof name, "%s/%s.%s", dir, base_name(path), suffixes[kind]);
        printf("%s.%s %dx%d: status %d, %d bytes\n", base_name(path), suffixes[kind], width,
               height, status, size);
        if (status != TQE_OK || !write_file(name, out, size)) {
            fprintf(stderr, "image_outputs: cannot make %s\n", name);
            failed = 1;
        }
    }
    free(out);
    return failed;
}

int main(int argc, char** argv) {
    TQE_HANDLE handle = NULL;
    unsigned char* image;
    int failed = 0, i;
    if (argc < 3) {
        fprintf(stderr, "usage: image_outputs OUTDIR IMAGE...\n");
        return 2;
    }
    image = malloc(MAX_IMAGE_BYTES);
    if (!image || TQE_Create(&handle) != TQE_OK) {
        fprintf(stderr, "image_outputs: out of memory\n");
        free(image);
        return 1;
    }
    for (i = 2; i < argc; ++i) failed |= write_outputs(handle, argv[1], argv[i], image);
    TQE_Delete(handle);
    free(image);
    return failed;
}
