/* An add-in library for the tests: when it is loaded it appends a line to the file that
   QVWRUN_ADDIN_MARK names, so a test can tell whether the runtime loaded it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void Loaded(void) {
    const char* mark = getenv("QVWRUN_ADDIN_MARK");
    FILE* out = mark ? fopen(mark, "a") : NULL;
    if (!out) return;
    fputs("loaded\n", out);
    fclose(out);
}
