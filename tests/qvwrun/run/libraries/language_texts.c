/* A language library for the tests: a few numbered texts, and none for every other number. */
#include <stddef.h>

const char* QvMessageText(int id) {
    switch (id) {
        case 107: return "Berichtsschreiber";
        case 1004: return "Keine Saetze in der Datei";
        default: return NULL;
    }
}
