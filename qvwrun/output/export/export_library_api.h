/* The interface between QVWRUN and an export library: a shared object named in the [Export]
 * section of "dav.ini" ("Export1=<name>,<library file>"). QVWRUN loads it from its own
 * directory or the configured library directory and calls one of its two entries; the library
 * works through the table of callbacks it is handed: it chooses field types, picks report
 * fields, keeps its option text, command and private data in its definition, and asks QVWRUN to
 * run the export, which writes a text file, an xBase table or a worksheet of the fields it
 * picked and may then start the library's command. Plain C, so that a library can be written in
 * any language that can export C functions. */
#ifndef QVWRUN_EXPORT_LIBRARY_API_H
#define QVWRUN_EXPORT_LIBRARY_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the callbacks. */
enum {
    QVEXP_OK = 0,
    QVEXP_END_OF_LIST = 1,
    QVEXP_MISSING_ARGUMENT = 1001,
    QVEXP_NO_MEMORY = 1002,
    QVEXP_NOTHING_THERE = 1003,    /* no fields, no selection, no option text */
    QVEXP_NOT_FOUND = 1004,        /* or the export produced nothing */
    QVEXP_NO_DEFINITION = 1005,
};

/* Field types (SetFieldTypes). */
enum {
    QVEXP_CHARACTER = 0x01,
    QVEXP_MEMO = 0x02,
    QVEXP_NUMERIC = 0x04,
    QVEXP_LOGICAL = 0x08,
    QVEXP_DATE = 0x10,
    QVEXP_DATETIME = 0x20,
    QVEXP_TIME = 0x40,
};

/* Export flags (SetFlags): the output and what it holds. */
enum {
    QVEXP_TEXT_OUTPUT = 0x01,
    QVEXP_WORKSHEET_OUTPUT = 0x02,
    QVEXP_XBASE_OUTPUT = 0x04,
    QVEXP_RECORD_BAND = 0x10000,
    QVEXP_GROUPED_TOTALS = 0x20000,
};

/* Kinds of a selected field: a total over the group, the field that makes a group, or (any
 * other value) the field itself. */
enum {
    QVEXP_COUNT = 0, QVEXP_SUM = 1, QVEXP_AVERAGE = 2, QVEXP_MINIMUM = 3, QVEXP_MAXIMUM = 4,
    QVEXP_DEVIATION = 5, QVEXP_VARIANCE = 6, QVEXP_GROUP_BY = 10, QVEXP_VALUE = 11,
};

/* Sizes of the texts FirstField and NextField fill (with their terminating zero). */
enum { QVEXP_ALIAS_SIZE = 16, QVEXP_NAME_SIZE = 219, QVEXP_DESCRIPTION_SIZE = 255 };

/* One export definition: what the library keeps in QVWRUN while the report is open. */
typedef struct QvExportDefinition {
    char name[64];
    char library[260];
    int32_t listed;
    int32_t optionWord;
    const char* command;
    int32_t showCommand;
    uint16_t dataLength;
    const void* data;
    uint32_t fieldTypes;
    uint32_t flags;
    const char* optionText; /* for a run: the output file */
} QvExportDefinition;

typedef struct QvExportCallbacks {
    int (*SetFieldTypes)(int index, uint32_t types);
    int (*SetFlags)(int index, uint32_t flags);
    int (*FirstField)(char* alias, char* name, char* description, int32_t* number);
    int (*NextField)(char* alias, char* name, char* description, int32_t* number);
    int (*SelectOnlyField)(int index, const char* alias, const char* name, const char* unused1, int32_t unused2, int32_t kind);
    int (*SelectField)(int index, const char* alias, const char* name, const char* unused1, int32_t unused2, int32_t kind);
    int (*SetOptionText)(int index, const char* text);
    int (*SetCommand)(int index, const char* commandLine, int32_t show);
    int (*SetData)(int index, uint16_t length, const void* data);
    int (*GetData)(int index, uint16_t* length, const void** data);
    int (*SetOptionWord)(int index, int32_t value, int32_t unused);
    int (*RunCommand)(int index);
    int (*DescribeItem)(const char* alias, const char* name, const char* unused1, int32_t number, char* text, int32_t unused2);
} QvExportCallbacks;

/* The two entries a library exports. `count` is the number of callbacks (13); `owner` and
 * `instance` stand for the runtime's window and module and may be null. */
typedef void (*QvExpInteractiveEntry)(int index, void* owner, void* instance, const QvExportCallbacks* callbacks, int count,
                                      QvExportDefinition* definition);
typedef void (*QvExpRuntimeEntry)(int index, void* owner, void* instance, const QvExportCallbacks* callbacks, int count,
                                  const char* name, int destination, const char* unused, const char* outputFile);

#define QVEXP_INTERACTIVE_ENTRY "QVEXP_InteractiveEntry"
#define QVEXP_RUNTIME_ENTRY "QVEXP_RuntimeEntry"

#ifdef __cplusplus
}
#endif

#endif
