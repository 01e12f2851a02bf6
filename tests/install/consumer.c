/*
 * A program built against an installed TQExtractor: creates a handle, reads
 * its mode and version text and a status text through the public header,
 * and prints the header's version.
 * Exits with 0 when every call gives what it should.
 */
#include <stdio.h>
#include <string.h>

#include <tqextractor.h>

#if !defined(TQE_VERSION_MAJOR) || !defined(TQE_VERSION_MINOR) || !defined(TQE_VERSION_PATCH)
#error "tqextractor.h gives no version macros"
#endif

int main(void) {
    TQE_HANDLE handle = NULL;
    int mode = 0;
    char version[64] = "";
    char text[TQE_STATUS_TEXT_BYTES] = "";
    int ok = TQE_Create(&handle) == TQE_OK && TQE_GetMode(handle, &mode) == TQE_OK &&
             mode == TQE_MODE_1007 &&
             TQE_GetParameter(handle, TQE_PARAM_VERSION, version) == TQE_OK &&
             version[0] != '\0' && TQE_GetErrorString(TQE_OK, text) == TQE_OK &&
             strcmp(text, "OK") == 0;
    if (handle) TQE_Delete(handle);
    printf("consumer: %s, %s, header %d.%d.%d\n", ok ? "linked and working" : "FAILED", version,
           TQE_VERSION_MAJOR, TQE_VERSION_MINOR, TQE_VERSION_PATCH);
    return ok ? 0 : 1;
}
