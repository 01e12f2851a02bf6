/*
 * TQExtractor: fingerprint template extraction.
 *
 * The whole public interface of the library: a flat set of C functions, each
 * returning a signed 32-bit status (TQE_OK or one of the negative codes
 * below). Results go back through pointers into buffers that the caller
 * allocates and owns; the handle is the one object the library allocates for
 * the caller, and TQE_Delete frees it.
 *
 * A handle must not be used by two threads at the same time; different
 * handles share no mutable state.
 */
#ifndef TQEXTRACTOR_H
#define TQEXTRACTOR_H

#include <stdint.h>

#include "tqextractor_version.h"

/*
 * TQE_API(type) declares an exported function returning type. On 32-bit
 * Windows the exports use the standard calling convention (the callee removes
 * its arguments) and are exported from the DLL by the module-definition file
 * module/tqextractor.def, which gives them their names and ordinals;
 * elsewhere they use the platform's C convention and default symbol
 * visibility.
 */
#if defined(_WIN32)
#  if defined(TQE_BUILDING_LIBRARY)
#    define TQE_API(type) type __stdcall
#  else
#    define TQE_API(type) __declspec(dllimport) type __stdcall
#  endif
#else
#  define TQE_API(type) __attribute__((visibility("default"))) type
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */
#define TQE_OK                            0
#define TQE_ERROR                        -1
#define TQE_ERR_NOT_SUPPORTED          -111
#define TQE_ERR_INVALID_PARAMETERS     -112
#define TQE_ERR_NOT_GOOD_IMAGE         -301
#define TQE_ERR_EXTRACTION_FAILED      -302
#define TQE_ERR_UNDEFINED_MODE         -311
#define TQE_ERR_CORE_NOT_DETECTED      -351
#define TQE_ERR_MOVE_FINGER_LEFT       -352
#define TQE_ERR_MOVE_FINGER_LEFT_TOP   -353
#define TQE_ERR_MOVE_FINGER_TOP        -354
#define TQE_ERR_MOVE_FINGER_RIGHT_TOP  -355
#define TQE_ERR_MOVE_FINGER_RIGHT      -356
#define TQE_ERR_MOVE_FINGER_RIGHT_BOTTOM -357
#define TQE_ERR_MOVE_FINGER_BOTTOM     -358
#define TQE_ERR_MOVE_FINGER_LEFT_BOTTOM -359

/* ---- Scanner modes ----------------------------------------------------- */
#define TQE_MODE_1001 1001
#define TQE_MODE_1002 1002
#define TQE_MODE_1003 1003
#define TQE_MODE_1004 1004
#define TQE_MODE_1005 1005
#define TQE_MODE_1006 1006
#define TQE_MODE_1007 1007 /* the mode of a new handle */
#define TQE_MODE_1008 1008
#define TQE_MODE_1009 1009
#define TQE_MODE_1010 1010
#define TQE_MODE_1011 1011
#define TQE_MODE_1012 1012

/* ---- Parameter identifiers --------------------------------------------- */
#define TQE_PARAM_VERSION        210 /* read only: 18 bytes of text */
#define TQE_PARAM_NOTICE         211 /* read only: 32 bytes of text */
#define TQE_PARAM_POSITION_CHECK 301
#define TQE_PARAM_SIZE_LIMIT     302 /* 256 to 1024 bytes, steps of 32 */
#define TQE_PARAM_ISO_TEMPLATE   311
#define TQE_PARAM_QUALITY_METHOD 407
/*
 * This library's addition: the contrast gate of TQE_ExtractEx. 1 (the
 * default) refuses an image with fewer than five frequent grey levels or with
 * one level covering more than 80 % of it; 0 keeps only the first rule, for
 * stored images whose plain background fills most of the frame.
 */
#define TQE_PARAM_CONTRAST_GATE  501

/* ---- Template types ---------------------------------------------------- */
#define TQE_TEMPLATE_NATIVE      2001
#define TQE_TEMPLATE_ISO19794_2  2002
#define TQE_TEMPLATE_ANSI378     2003

/* An extraction handle; opaque to the caller. */
typedef struct TQE_Extractor* TQE_HANDLE;

/* ---- Handle ------------------------------------------------------------ */

/*
 * Every function that takes a handle returns TQE_ERR_INVALID_PARAMETERS for a
 * null handle or a null pointer to a result or value.
 */

/*
 * Creates a handle in mode 1007 with the default parameters (position check
 * off, size limit 384, template type 2001, quality method 1, contrast gate
 * 1) and the built-in
 * template key, and stores it in *handle. TQE_ERR_INVALID_PARAMETERS for a
 * null handle pointer; TQE_ERROR when memory runs out (*handle is then NULL).
 */
TQE_API(int) TQE_Create(TQE_HANDLE* handle);

/* As TQE_Create; text (a zero-terminated string, may be NULL) is not used. */
TQE_API(int) TQE_CreateEx(TQE_HANDLE* handle, const char* text);

/* Frees the handle and everything it holds; the handle is invalid afterwards. */
TQE_API(int) TQE_Delete(TQE_HANDLE handle);

/* ---- Settings ---------------------------------------------------------- */

/*
 * Tunes the handle to a scanner mode, TQE_MODE_1001 to TQE_MODE_1012. Any
 * other mode gives TQE_ERR_UNDEFINED_MODE and leaves the handle unchanged:
 * its mode and its engine settings stay as they were.
 */
TQE_API(int) TQE_SetMode(TQE_HANDLE handle, int mode);

/* Writes the handle's mode to *mode. */
TQE_API(int) TQE_GetMode(TQE_HANDLE handle, int* mode);

/*
 * Sets parameter id to *value. TQE_PARAM_SIZE_LIMIT is clamped to 256..1024
 * and rounded down to a multiple of 32; a nonzero TQE_PARAM_ISO_TEMPLATE also
 * selects TQE_TEMPLATE_ISO19794_2. TQE_ERROR for TQE_PARAM_VERSION,
 * TQE_PARAM_NOTICE and unknown identifiers (nothing changes);
 * TQE_ERR_INVALID_PARAMETERS for a TQE_PARAM_CONTRAST_GATE other than 0 or 1
 * (nothing changes).
 */
TQE_API(int) TQE_SetParameter(TQE_HANDLE handle, int id, const int* value);

/*
 * Reads parameter id into the caller's buffer: exactly 18 bytes of text for
 * TQE_PARAM_VERSION, exactly 32 bytes of text for TQE_PARAM_NOTICE (both
 * zero-terminated), one int for the others. TQE_ERROR for an unknown id.
 */
TQE_API(int) TQE_GetParameter(TQE_HANDLE handle, int id, void* value);

/*
 * Selects the template format that extraction writes and the readers expect.
 * Any value is stored; all but TQE_TEMPLATE_ISO19794_2 and
 * TQE_TEMPLATE_ANSI378 mean the native format. Sets TQE_PARAM_ISO_TEMPLATE
 * to whether type is TQE_TEMPLATE_ISO19794_2.
 */
TQE_API(int) TQE_SetTemplateType(TQE_HANDLE handle, int type);

/* Writes the handle's template type to *type. */
TQE_API(int) TQE_GetTemplateType(TQE_HANDLE handle, int* type);

/* ---- Status texts ------------------------------------------------------ */

/* Room for the longest status text with its terminating zero. */
#define TQE_STATUS_TEXT_BYTES 35

/*
 * Writes the text of status code into text, which must hold
 * TQE_STATUS_TEXT_BYTES bytes. For a code without a text it writes
 * "Undefined status" and returns TQE_ERROR.
 */
TQE_API(int) TQE_GetErrorString(int code, char* text);

/*
 * Wide strings of the _B functions: UTF-16 characters, zero-terminated, with
 * their length in bytes stored in the 32-bit word just before the first
 * character. The library allocates them; free them with TQE_FreeString.
 */
typedef uint16_t TQE_OLECHAR;
typedef TQE_OLECHAR* TQE_BSTR;

/*
 * As TQE_GetErrorString, but stores a newly allocated wide string in *text
 * (free it with TQE_FreeString). TQE_ERROR, with *text NULL, when memory runs
 * out.
 */
TQE_API(int) TQE_GetErrorString_B(int code, TQE_BSTR* text);

/* Frees a wide string returned by the library; NULL is accepted. */
TQE_API(int) TQE_FreeString(TQE_BSTR text);

/* ---- Extraction -------------------------------------------------------- */

/*
 * Extracts a template from a grey image: width * height bytes, rows top to
 * bottom without padding, at dpi dots per inch. The image is brought to the
 * working resolution of the handle's mode; the template, of the handle's
 * type, goes into templ, which must hold the handle's TQE_PARAM_SIZE_LIMIT
 * bytes, and its length into *size (size may be NULL). *quality receives a
 * value from 0 to 100 (100 best) as soon as the engine has run, also when the
 * extraction then fails.
 *
 * Returns TQE_OK; TQE_ERR_EXTRACTION_FAILED for an image without contrast
 * (*quality untouched) or one the engine cannot extract (too small, too
 * large or too few minutiae; no template is written); TQE_ERROR for a null
 * image or one too large to hold at the working resolution: wider or higher
 * than 4096 pixels once brought to it (four times the largest finger area the
 * engine takes), which is refused before any work is done;
 * TQE_ERR_INVALID_PARAMETERS for a null handle, template or quality pointer,
 * or a width, height or dpi that is not positive. With TQE_PARAM_POSITION_CHECK
 * on, TQE_ERR_CORE_NOT_DETECTED or one of the TQE_ERR_MOVE_FINGER_ statuses
 * tells when no core was found or which way the finger should move, and the
 * template is written all the same.
 *
 * The minutiae, and the image size in the ISO/IEC 19794-2 and ANSI INCITS
 * 378 headers, are at 500 dpi (in mode 1002 of the image enlarged by
 * 108/100); at 500 dpi outside mode 1002 they are the caller's pixels.
 */
TQE_API(int) TQE_ExtractEx(TQE_HANDLE handle, const unsigned char* image, int width, int height,
                           int dpi, unsigned char* templ, int* size, int* quality);

/* The same operation as TQE_ExtractEx. */
TQE_API(int) TQE_Extract(TQE_HANDLE handle, const unsigned char* image, int width, int height,
                         int dpi, unsigned char* templ, int* size, int* quality);

/*
 * Reads a template of the handle's type (the native format for any type but
 * TQE_TEMPLATE_ISO19794_2 and TQE_TEMPLATE_ANSI378) of size bytes into the
 * handle, replacing the last extraction's result, and writes its minutiae
 * count to *count. TQE_ERROR for a negative size or a template that is
 * shorter than it announces or cannot be read (the handle is then
 * unchanged).
 */
TQE_API(int) TQE_GetFeatureNumber(TQE_HANDLE handle, const unsigned char* templ, int size,
                                  int* count);

/* ---- Template key and cipher ------------------------------------------- */

/* Bytes of a template key. */
#define TQE_KEY_BYTES 32

/*
 * Installs the TQE_KEY_BYTES bytes at key as the handle's template key; a new
 * handle starts with the built-in key.
 */
TQE_API(int) TQE_SetEncryptionKey(TQE_HANDLE handle, const unsigned char* key);

/*
 * Encrypts size bytes of input with the handle's key (Rijndael with 256-bit
 * blocks and key, each 32-byte block on its own) into output. The output is
 * size rounded up to a multiple of 32 bytes, the input padded with zeros;
 * *outputSize gives the room in output and receives that length. TQE_ERROR
 * when output is too small (nothing is written); TQE_ERR_INVALID_PARAMETERS
 * for a negative size. input and output may be the same buffer.
 */
TQE_API(int) TQE_EncryptTemplate(TQE_HANDLE handle, const unsigned char* input, int size,
                                 unsigned char* output, int* outputSize);

/*
 * Decrypts size bytes of input, a whole number of 32-byte blocks (else
 * TQE_ERROR), into output, as TQE_EncryptTemplate does the other way. The
 * zero padding stays: every template format carries its own length.
 */
TQE_API(int) TQE_DecryptTemplate(TQE_HANDLE handle, const unsigned char* input, int size,
                                 unsigned char* output, int* outputSize);

/* ---- Images in: BMP ---------------------------------------------------- */

/*
 * Load a Windows bitmap (1, 4 or 8 bits with a palette, or 24 or 32 bits,
 * uncompressed, rows bottom-up or top-down) as 8-bit grey pixels, rows top to
 * bottom without padding; colours become the mean of their three components.
 * The image buffer must hold width * height bytes of the largest accepted
 * bitmap: 2560 * 2550 bytes for files, 1024 * 768 bytes for buffers.
 * Returns TQE_ERR_INVALID_PARAMETERS for a null pointer or a path that does
 * not exist, TQE_ERROR for a bitmap that cannot be read or decoded or is
 * larger than the limit.
 */
TQE_API(int) TQE_LoadImageFromBMPFile(const char* path, unsigned char* image, int* width,
                                      int* height);
TQE_API(int) TQE_LoadImageFromBMPBuffer(const unsigned char* bmp, int size, unsigned char* image,
                                        int* width, int* height);
/*
 * As TQE_LoadImageFromBMPFile, with the path as a wide string. A path longer
 * than 255 bytes as narrow text, or holding a zero character, gives
 * TQE_ERR_INVALID_PARAMETERS.
 */
TQE_API(int) TQE_LoadImageFromBMPFile_B(TQE_BSTR path, unsigned char* image, int* width,
                                        int* height);

/* ---- Images in: WSQ ---------------------------------------------------- */

/*
 * Decode a WSQ (wavelet scalar quantisation) grey fingerprint image into
 * 8-bit pixels, rows top to bottom without padding, and its width and height.
 * The image buffer must hold width * height bytes of the largest image the
 * caller accepts. The file loader accepts images up to 1024 by 1024 pixels;
 * the buffer loader any image of up to 2^26 pixels.
 * TQE_LoadImageFromWSQBuffer: TQE_ERR_INVALID_PARAMETERS for a null pointer,
 * TQE_ERROR for data that cannot be decoded (image, width and height are
 * then untouched).
 * TQE_LoadImageFromWSQFile: TQE_ERR_INVALID_PARAMETERS for a null pointer or
 * a file that cannot be opened; TQE_ERROR with width and height set to 0 for
 * a file that cannot be decoded, and TQE_ERROR with nothing written for an
 * image wider or higher than 1024.
 * A stream is checked whole before memory of the image's size is taken, and
 * its decoding needs about 4 bytes per pixel beside the image. The file
 * loader reads the headers up to the frame header (at most 1 MiB), checks
 * the size there, then reads at most 4 bytes per pixel of the frame and
 * 1 MiB more, and decodes the stream in it: bytes after the stream's end
 * marker are ignored, those past that bound never read. The file is read
 * before the process-wide WSQ lock is taken, which is held only while
 * decoding, so a slow file keeps no other thread's WSQ call waiting.
 */
TQE_API(int) TQE_LoadImageFromWSQBuffer(const unsigned char* wsq, int size, unsigned char* image,
                                        int* width, int* height);
TQE_API(int) TQE_LoadImageFromWSQFile(const char* path, unsigned char* image, int* width,
                                      int* height);
/*
 * As TQE_LoadImageFromWSQFile, with the path as a wide string. A path longer
 * than 255 bytes as narrow text, or holding a zero character, gives
 * TQE_ERR_INVALID_PARAMETERS.
 */
TQE_API(int) TQE_LoadImageFromWSQFile_B(TQE_BSTR path, unsigned char* image, int* width,
                                        int* height);

/* ---- Images out: BMP --------------------------------------------------- */

/*
 * Size in bytes of the 8-bit grey bitmap of a width-by-height image: 1078
 * bytes of headers and grey palette, then rows padded to a multiple of 4.
 */
#define TQE_BMP_IMAGE_SIZE(width, height) (1078 + ((width) + 3) / 4 * 4 * (height))

/*
 * Encode a grey image (rows top to bottom, no padding) as an 8-bit bitmap
 * with a grey palette, into bmp, which must hold TQE_BMP_IMAGE_SIZE(width,
 * height) bytes; *size receives that length. The handle is only checked for
 * null. TQE_ERROR for a width or height below 1.
 */
TQE_API(int) TQE_GetImageBufferToBMPImageBuffer(TQE_HANDLE handle, const unsigned char* image,
                                                int width, int height, unsigned char* bmp,
                                                int* size);
/* The same bitmap written to a file; TQE_ERROR when it cannot be written. */
TQE_API(int) TQE_SaveImageBufferToBMP(TQE_HANDLE handle, const unsigned char* image, int width,
                                      int height, const char* path);

/* ---- Images out: JPEG, PNG, JPEG 2000 ---------------------------------- */

/*
 * Encode a grey image (rows top to bottom, no padding) as
 *   JPEG: one-component JFIF, quality 90, 96 by 96 dots per inch;
 *   PNG:  8-bit grey, 96 dots per inch (3780 pixels per metre);
 *   JP2:  JPEG 2000 in the JP2 file format, one grey component, reversible
 *         wavelet, limited to 0.9 of the uncompressed size.
 * The buffer forms write into out, which must hold TQE_BMP_IMAGE_SIZE(width,
 * height) bytes, and set *size to the encoded length; an encoding that would
 * not fit gives TQE_ERROR and nothing is written. The file forms write the
 * same bytes to path. The handle is only checked for null. TQE_ERROR also for
 * a width or height below 1, a failed encoding or a file that cannot be
 * written.
 */
TQE_API(int) TQE_GetImageBufferToJPEGImageBuffer(TQE_HANDLE handle, const unsigned char* image,
                                                 int width, int height, unsigned char* out,
                                                 int* size);
TQE_API(int) TQE_GetImageBufferToPNGImageBuffer(TQE_HANDLE handle, const unsigned char* image,
                                                int width, int height, unsigned char* out,
                                                int* size);
TQE_API(int) TQE_GetImageBufferToJP2ImageBuffer(TQE_HANDLE handle, const unsigned char* image,
                                                int width, int height, unsigned char* out,
                                                int* size);
TQE_API(int) TQE_SaveImageBufferToJPEG(TQE_HANDLE handle, const unsigned char* image, int width,
                                       int height, const char* path);
TQE_API(int) TQE_SaveImageBufferToPNG(TQE_HANDLE handle, const unsigned char* image, int width,
                                      int height, const char* path);
TQE_API(int) TQE_SaveImageBufferToJP2(TQE_HANDLE handle, const unsigned char* image, int width,
                                      int height, const char* path);

/* ---- Images out: ISO/IEC 19794-4 finger image record ------------------- */

/* Size in bytes of the uncompressed finger image record of a width-by-height image. */
#define TQE_19794_4_RECORD_SIZE(width, height) (46 + (width) * (height))

/*
 * Wraps a grey image (rows top to bottom, no padding), uncompressed, in an
 * ISO/IEC 19794-4:2005 finger image record: a 32-byte general header (the
 * capture device identifier chosen at build time, 500 pixels per inch in all
 * four resolution fields whatever the image's own, 8 bits per pixel), one
 * 14-byte finger image header (finger position 0, one view, quality 254), then
 * the pixels. out must hold TQE_19794_4_RECORD_SIZE(width, height) bytes; *size
 * receives that length. The handle is only checked for null.
 * TQE_ERR_INVALID_PARAMETERS, with nothing written, for a null pointer, a
 * width or height below 1 or above 65535, or a record longer than INT_MAX
 * bytes.
 */
TQE_API(int) TQE_GetImageBufferTo19794_4ImageBuffer(TQE_HANDLE handle, const unsigned char* image,
                                                    int width, int height, unsigned char* out,
                                                    int* size);

/* ---- Drawing ----------------------------------------------------------- */

/*
 * The drawing target: a block of 32-bit pixels that the caller owns, standing
 * in for a device context. Each pixel is 0x00RRGGBB (blue in the low byte, the
 * top byte written as zero), the layout of a top-down 32-bit device-
 * independent bitmap. Row r starts at pixels + r * stride; stride counts
 * pixels, not bytes, and is at least width. Everything drawn is clipped to the
 * width-by-height area; pixels outside it are never touched.
 */
typedef struct TQE_Surface {
  uint32_t* pixels;
  int width;  /* at least 1 */
  int height; /* at least 1 */
  int stride; /* pixels from one row to the next, at least width */
} TQE_Surface;

/* What the drawing functions draw on. */
typedef TQE_Surface* TQE_HDC;

/*
 * Rectangles are given as left, top, right and bottom; they cover columns
 * left to right - 1 and rows top to bottom - 1, so right - left and bottom -
 * top must be at least 1. Each coordinate must lie within +-TQE_MAX_COORDINATE.
 */
#define TQE_MAX_COORDINATE 134217727 /* 2^27 - 1 */

/*
 * Draws a grey image (rows top to bottom, no padding) into the rectangle,
 * grey level g as 0x00gggggg. A rectangle of the image's size receives the
 * pixels as they are; any other is filled by the nearest pixel: column i of
 * the rectangle (0 at its left) shows image column
 * (2i + 1) * width / (2 * (right - left)), rounded down, and likewise for
 * rows. TQE_ERR_INVALID_PARAMETERS for a null image or surface, a surface
 * that breaks the rules above, a width or height below 1, or an invalid
 * rectangle; TQE_ERROR when memory runs out.
 */
TQE_API(int) TQE_DrawImage(const unsigned char* image, int width, int height, TQE_HDC dc,
                           int left, int top, int right, int bottom);

/*
 * Draws the minutiae of a template (native, ISO/IEC 19794-2 or ANSI INCITS
 * 378, told apart by its first bytes) found in an image of imageWidth by
 * imageHeight pixels, scaled to the rectangle: with sx = (right - left) /
 * imageWidth, sy = (bottom - top) / imageHeight and s = min(sx, sy), a minutia
 * at (x, y) with angle a (degrees counter-clockwise, 0 pointing right) is
 * drawn at px = left + (int)(x * sx + 0.5), py = top + (int)(y * sy + 0.5) as
 *   a stroke from (px + (int)(cos a * 15s + 0.5), py - (int)(sin a * 15s + 0.5))
 *     to (px, py), with a pen 2 pixels wide of colour 0x000F0FFF, then
 *   a circle of radius r = (int)(5s + 0.5) around (px, py), the ellipse of
 *     the box (px - r, py - r, px + r, py + r), outlined with that pen and
 *     filled with 0x0037CDFF.
 * The minutiae of ISO/IEC 19794-2 and ANSI INCITS 378 records are drawn at
 * the records' own coordinates, which are the image's pixels at 500 dpi. A
 * native template holds its minutiae relative to the feature area it was
 * extracted from and not where that area lies in the image: they are drawn
 * relative to the rectangle's corner, so they line up with the image only
 * when the feature area started at the image's corner.
 * The template buffer must hold the whole template as its header describes
 * it. TQE_ERR_INVALID_PARAMETERS for a null template or surface, a surface
 * that breaks the rules above, an image width or height below 1, or an
 * invalid rectangle; TQE_ERROR, with nothing drawn, for a template that
 * cannot be read or when memory runs out.
 */
TQE_API(int) TQE_DrawTemplate(const unsigned char* templ, int imageWidth, int imageHeight,
                              TQE_HDC dc, int left, int top, int right, int bottom);

/* ---- Quality score ----------------------------------------------------- */

/*
 * Rates a grey image (width * height bytes, rows top to bottom without
 * padding, 500 dpi) by its NFIQ class: *score is 100, 80, 60, 40 or 20 for
 * classes 1 (best) to 5 (worst); *customScore (0 to 100) grows with the share
 * of good blocks of the image's quality map, the number of reliable minutiae
 * and the foreground area. Either output may be NULL. Images without a usable
 * finger rate 20 and 0. The handle is only tested for NULL.
 * TQE_ERR_INVALID_PARAMETERS for a NULL handle or image or a width or height
 * below 1; TQE_ERROR when memory runs out.
 */
TQE_API(int) TQE_GetQualityScoreEx(TQE_HANDLE handle, const unsigned char* image, int width,
                                   int height, int* score, int* customScore);

#ifdef __cplusplus
}
#endif

#endif /* TQEXTRACTOR_H */
