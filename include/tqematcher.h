/*
 * TQExtractor matcher: matching and conversion of fingerprint templates.
 *
 * The companion library of the extraction library. It compares finger
 * minutiae templates, one against one (a score from 0 to 9999) or one against
 * a gallery (the best k entries), converts templates between seven formats
 * and classifies the ridge pattern of a fingerprint image.
 *
 * The conventions are those of tqextractor.h: every function returns a
 * signed 32-bit status (TQM_OK or one of the negative codes below); results
 * go back through pointers into memory that the caller owns. Two kinds of
 * object are allocated for the caller and freed by it:
 *
 *   - a matcher handle (TQM_HANDLE): the matching parameters and the work
 *     memory of a match. A handle must not be used by two threads at the
 *     same time: give each thread a handle of its own. Different handles
 *     share no mutable state.
 *   - a prepared template (TQM_TEMPLATE): a template read once into the
 *     matcher's own form. It is never changed after TQM_PrepareTemplate, so
 *     one prepared template, or a gallery of them, may be used by any number
 *     of threads at once, each with its own handle.
 *
 * Templates are accepted in any of the formats TQM_DetectFormat recognises:
 * the extraction library's native template, ISO/IEC 19794-2:2005 (records
 * and both card forms), ISO/IEC 19794-2:2011 and ANSI INCITS 378-2004 and
 * -2009. Minutiae are matched in pixels at 500 dpi.
 */
#ifndef TQEMATCHER_H
#define TQEMATCHER_H

/*
 * TQM_API(type) declares an exported function returning type. On 32-bit
 * Windows the exports use the standard calling convention (the callee removes
 * its arguments) and are exported from the DLL by the module-definition file
 * matcher_module/tqematcher.def, which gives them their names and ordinals;
 * elsewhere they use the platform's C convention and default symbol
 * visibility.
 */
#if defined(_WIN32)
#  if defined(TQM_BUILDING_LIBRARY)
#    define TQM_API(type) type __stdcall
#  else
#    define TQM_API(type) __declspec(dllimport) type __stdcall
#  endif
#else
#  define TQM_API(type) __attribute__((visibility("default"))) type
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */
#define TQM_OK                          0
#define TQM_ERROR                      -1 /* unknown parameter, value out of range, buffer too small */
#define TQM_ERR_OUT_OF_MEMORY          -2
#define TQM_ERR_INVALID_PARAMETERS   -112 /* a null pointer, a size, count or k out of range */
#define TQM_ERR_EXTRACTION_FAILED    -302 /* the image holds no usable fingerprint */
#define TQM_ERR_BAD_TEMPLATE         -401 /* no known format: truncated, corrupt or oversized */
#define TQM_ERR_NO_SUCH_VIEW         -402 /* the template has no view of that number */
#define TQM_ERR_CONVERSION_FAILED    -403 /* the template does not fit the target format */
#define TQM_ERR_NOT_CLASSIFIED       -404 /* the singular points admit no class */

/* Room for the longest status text with its terminating zero. */
#define TQM_STATUS_TEXT_BYTES 48

/* The largest template the functions accept, in bytes. */
#define TQM_MAX_TEMPLATE_BYTES 65536
/* The largest template TQM_ConvertTemplate writes, in bytes. */
#define TQM_MAX_CONVERTED_BYTES 8192

/* ---- Template formats -------------------------------------------------- */
#define TQM_FORMAT_UNKNOWN              0
#define TQM_FORMAT_ANSI2004             1 /* ANSI INCITS 378-2004 */
#define TQM_FORMAT_ISO2005              2 /* ISO/IEC 19794-2:2005 record */
#define TQM_FORMAT_ISO2005_CARD_NORMAL  3 /* ISO/IEC 19794-2:2005 normal card format */
#define TQM_FORMAT_ISO2005_CARD_COMPACT 4 /* ISO/IEC 19794-2:2005 compact card format */
#define TQM_FORMAT_ANSI2009             5 /* ANSI INCITS 378-2009 */
#define TQM_FORMAT_NATIVE               6 /* the extraction library's template (type 2001) */
#define TQM_FORMAT_ISO2011              7 /* ISO/IEC 19794-2:2011 */

/* ---- Matching parameters ----------------------------------------------- */
/*
 * Identifiers for TQM_GetParameter and TQM_SetParameter, with the accepted
 * range of each value. A new handle holds the defaults given in README.md.
 */
#define TQM_PARAM_MAX_ROTATION         1 /* largest rotation between two prints, degrees, 0..180 */
#define TQM_PARAM_DISTANCE_TOLERANCE   2 /* pair-length tolerance, pixels, 0..64 */
#define TQM_PARAM_ANGLE_TOLERANCE      3 /* angle tolerance, degrees, 0..180 */
#define TQM_PARAM_MIN_PAIR_DISTANCE    4 /* shortest pair used to align, pixels, 0..1023 */
#define TQM_PARAM_MIN_SEED_DISTANCE    5 /* least distance of the two alignment seeds, 0..1023 */
#define TQM_PARAM_MIN_MATCH_SHARE      6 /* share of each print that must overlap, percent, 0..100 */
#define TQM_PARAM_TYPE_MISMATCH_WEIGHT 7 /* weight of minutiae of different type, 0..10 (10 equal) */
#define TQM_PARAM_TYPE_MISMATCH_FACTOR 8 /* score factor of a seed of different type, 0..10 */
#define TQM_PARAM_QUALITY_RAMP         9 /* quality difference that weighs nothing, 1..256 */
#define TQM_PARAM_NEIGHBOUR_RADIUS    10 /* radius of a minutia's neighbourhood, pixels, 0..1023 */
#define TQM_PARAM_SEARCH_MODE         20 /* how TQM_Search matches, a TQM_SEARCH_ value */

/*
 * TQM_SEARCH_PLAIN scores every gallery entry as TQM_Match does.
 * TQM_SEARCH_CACHED first matches with trimmed pair lists and matches again,
 * more tolerantly, only the entries that score 60 or more.
 * TQM_SEARCH_CACHED_REDUCED first matches copies of both templates cut to
 * their 18 most central, isolated minutiae and matches the full templates
 * only where that scores 50 or more. The two cached modes are faster and give
 * scores of their own, which differ from TQM_Match's; they apply to pairs
 * of templates with block maps, and every other pair is scored as TQM_Match
 * does.
 */
#define TQM_SEARCH_PLAIN          0
#define TQM_SEARCH_CACHED         1
#define TQM_SEARCH_CACHED_REDUCED 2

/* ---- Pattern classes --------------------------------------------------- */
#define TQM_CLASS_NONE                   0 /* no core or no delta */
#define TQM_CLASS_SYMMETRIC_CORE_DELTA   1 /* delta close below the core, symmetric flow */
#define TQM_CLASS_DELTA_OFFSIDE          2 /* delta far to the left of the core */
#define TQM_CLASS_RIDGES_UP_TO_7         3 /* one core and one delta, by the ridges between */
#define TQM_CLASS_RIDGES_8_TO_11         4
#define TQM_CLASS_RIDGES_12_TO_14        5
#define TQM_CLASS_RIDGES_15_UP           6
#define TQM_CLASS_TWO_DELTAS_NEAR_SIDE   7 /* two deltas, by where the first's ridge meets the core */
#define TQM_CLASS_TWO_DELTAS_FEW_RIDGES  8
#define TQM_CLASS_TWO_DELTAS_FAR_SIDE    9

/* A matcher handle; opaque to the caller. */
typedef struct TQM_Matcher* TQM_HANDLE;
/* A prepared template; opaque to the caller, read-only once prepared. */
typedef struct TQM_PreparedTemplate* TQM_TEMPLATE;

/*
 * Every function returns TQM_ERR_INVALID_PARAMETERS for a null handle,
 * template or required pointer.
 */

/* ---- Handle ------------------------------------------------------------ */

/*
 * Creates a matcher handle with the default parameters and stores it in
 * *handle. TQM_ERR_OUT_OF_MEMORY when memory runs out (*handle is then NULL).
 */
TQM_API(int) TQM_Create(TQM_HANDLE* handle);

/* Frees the handle; it is invalid afterwards. */
TQM_API(int) TQM_Delete(TQM_HANDLE handle);

/* Writes the value of parameter id to *value; TQM_ERROR for an unknown id. */
TQM_API(int) TQM_GetParameter(TQM_HANDLE handle, int id, int* value);

/*
 * Sets parameter id to value. TQM_ERROR, with nothing changed, for an
 * unknown id or a value outside the parameter's range.
 */
TQM_API(int) TQM_SetParameter(TQM_HANDLE handle, int id, int value);

/* ---- Status texts ------------------------------------------------------ */

/*
 * Writes the text of status code into text, which must hold
 * TQM_STATUS_TEXT_BYTES bytes. For a code without a text it writes
 * "Undefined status" and returns TQM_ERROR.
 */
TQM_API(int) TQM_GetErrorString(int code, char* text);

/* ---- Templates --------------------------------------------------------- */

/*
 * Writes the format of the size bytes at data to *format, a TQM_FORMAT_
 * value; TQM_ERR_BAD_TEMPLATE (and TQM_FORMAT_UNKNOWN) when no format fits.
 * The card formats carry no identifier: bytes that read as a record or a
 * native template are never taken for card data.
 */
TQM_API(int) TQM_DetectFormat(const unsigned char* data, int size, int* format);

/* Writes the number of finger views of the template to *views (at least 1). */
TQM_API(int) TQM_GetViewCount(const unsigned char* data, int size, int* views);

/*
 * Reads view number view (0 for the first) of the template of size bytes at
 * data into a new prepared template, stored in *prepared; free it with
 * TQM_DeleteTemplate. TQM_ERR_BAD_TEMPLATE when the template is of no known
 * format, corrupt, truncated or longer than TQM_MAX_TEMPLATE_BYTES;
 * TQM_ERR_NO_SUCH_VIEW when it has no such view. *prepared is NULL on
 * failure. A template of fewer than 4 minutiae prepares, and scores 0 against
 * any other.
 */
TQM_API(int) TQM_PrepareTemplate(const unsigned char* data, int size, int view,
                                 TQM_TEMPLATE* prepared);

/* Frees a prepared template. */
TQM_API(int) TQM_DeleteTemplate(TQM_TEMPLATE prepared);

/*
 * Writes the format the prepared template was read from and its number of
 * minutiae; either pointer may be NULL.
 */
TQM_API(int) TQM_GetTemplateInfo(TQM_TEMPLATE prepared, int* format, int* minutiae);

/*
 * Converts the template of size bytes at data into format (a TQM_FORMAT_
 * value other than TQM_FORMAT_UNKNOWN) in output, which holds capacity bytes
 * (TQM_MAX_CONVERTED_BYTES are always enough); *written receives the
 * template's length. view selects one finger view (0 for the first); -1
 * keeps every view (the native format holds only the first). Returns
 * TQM_ERR_BAD_TEMPLATE or TQM_ERR_NO_SUCH_VIEW as TQM_PrepareTemplate does,
 * TQM_ERR_CONVERSION_FAILED when the views do not fit the format, TQM_ERROR
 * when output is too small; on any failure nothing is written to output and
 * *written is 0.
 */
TQM_API(int) TQM_ConvertTemplate(const unsigned char* data, int size, int view, int format,
                                 unsigned char* output, int capacity, int* written);

/* ---- Matching ---------------------------------------------------------- */

/*
 * Scores probe against candidate with the handle's parameters, 0 (different
 * fingers) to 9999 (the same minutiae), into *score: the score of the
 * library's minutiae matcher for the two templates' minutiae. Two templates
 * that carry block orientation maps (native templates do) are compared with
 * them; any other pair (the standard records carry none) by the minutiae
 * alone, with each minutia's own direction in place of the map.
 */
TQM_API(int) TQM_Match(TQM_HANDLE handle, TQM_TEMPLATE probe, TQM_TEMPLATE candidate, int* score);

/*
 * Scores probe against the count prepared templates of gallery (count >= 1)
 * as the handle's search mode says, and writes the best k (k >= 1) into
 * indices (their positions in gallery) and scores, highest score first, the
 * lower index first among equal scores. *found receives min(k, count), the
 * number of entries written. Both arrays must hold k entries. The gallery
 * is only read.
 */
TQM_API(int) TQM_Search(TQM_HANDLE handle, TQM_TEMPLATE probe, const TQM_TEMPLATE* gallery,
                        int count, int k, int* indices, int* scores, int* found);

/* ---- Pattern class ----------------------------------------------------- */

/*
 * Classifies the ridge pattern of a fingerprint image (8-bit grey pixels,
 * rows top to bottom without padding, width and height 34 to 2048, at
 * resolution dots per inch, 250 to 1000) into *patternClass, a TQM_CLASS_
 * value. A template carries neither the singular points nor the ridges the
 * classifier reads, so the class comes from the image. Returns
 * TQM_ERR_EXTRACTION_FAILED when the image holds no usable fingerprint. A
 * print without a core or without a delta is TQM_CLASS_NONE with TQM_OK;
 * TQM_ERR_NOT_CLASSIFIED (and TQM_CLASS_NONE) when its singular points or
 * ridges admit no class (two cores with fewer than two deltas, a ridge count
 * or trace that finds no ridge).
 */
TQM_API(int) TQM_ClassifyImage(const unsigned char* image, int width, int height, int resolution,
                               int* patternClass);

#ifdef __cplusplus
}
#endif

#endif /* TQEMATCHER_H */
