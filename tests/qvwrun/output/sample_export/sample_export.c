/* A small export library for the tests, in plain C over the library interface. Its runtime
 * entry exports three fields of the record band, in an order of its own, to an xBase table and
 * then starts the command given in SAMPLEEXP_COMMAND. Its interactive entry exports the orders'
 * totals by region to a worksheet named by SAMPLEEXP_OUT. Both write the callbacks' results,
 * one line each, to the file named by SAMPLEEXP_LOG. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvwrun/output/export/export_library_api.h"

static FILE* log_file(void) {
    const char* name = getenv("SAMPLEEXP_LOG");
    return name ? fopen(name, "a") : NULL;
}

static void note(const char* what, int result) {
    FILE* f = log_file();
    if (!f) return;
    fprintf(f, "%s %d\n", what, result);
    fclose(f);
}

/* Every field the report offers, as "alias.name" lines. */
static void list_fields(const QvExportCallbacks* cb) {
    char alias[QVEXP_ALIAS_SIZE], name[QVEXP_NAME_SIZE], description[QVEXP_DESCRIPTION_SIZE];
    int32_t number = 0;
    int r = cb->FirstField(alias, name, description, &number);
    while (r == QVEXP_OK) {
        FILE* f = log_file();
        if (f) {
            fprintf(f, "field %s.%s %d\n", alias, name, (int)number);
            fclose(f);
        }
        r = cb->NextField(alias, name, description, &number);
    }
    note("end of fields", r);
}

void QVEXP_RuntimeEntry(int index, void* owner, void* instance, const QvExportCallbacks* cb, int count, const char* name,
                        int destination, const char* unused, const char* outputFile) {
    (void)owner;
    (void)instance;
    (void)unused;
    note("count", count);
    note("destination", destination);
    note("select before the list", cb->SelectField(index, "ORDERS", "AMT", "", 0, QVEXP_VALUE));
    note("a definition that is not there", cb->SetFlags(31, 0));
    note("types", cb->SetFieldTypes(index, QVEXP_CHARACTER | QVEXP_NUMERIC));
    list_fields(cb);
    note("flags", cb->SetFlags(index, QVEXP_XBASE_OUTPUT | QVEXP_RECORD_BAND));
    note("run without a file", cb->RunCommand(index));
    note("amount", cb->SelectField(index, "ORDERS", "AMT", "", 0, QVEXP_VALUE));
    note("key", cb->SelectField(index, "ORDERS", "OKEY", "", 0, QVEXP_VALUE));
    note("customer", cb->SelectField(index, "ORDERS", "CUST", "", 0, QVEXP_VALUE));
    note("no such field", cb->SelectField(index, "ORDERS", "NOPE", "", 0, QVEXP_VALUE));
    {
        const char data[] = "private";
        uint16_t length = 0;
        const void* back = NULL;
        cb->SetData(index, sizeof data, data);
        note("data", cb->GetData(index, &length, &back));
        note("data length", length);
        note("data kept", back && memcmp(back, data, sizeof data) == 0);
    }
    note("option text", cb->SetOptionText(index, outputFile));
    if (getenv("SAMPLEEXP_COMMAND")) cb->SetCommand(index, getenv("SAMPLEEXP_COMMAND"), 1);
    note(name, cb->RunCommand(index));
}

void QVEXP_InteractiveEntry(int index, void* owner, void* instance, const QvExportCallbacks* cb, int count,
                            QvExportDefinition* definition) {
    (void)owner;
    (void)instance;
    note("count", count);
    note("library", definition->library[0] == ' ');
    cb->SetFieldTypes(index, QVEXP_CHARACTER | QVEXP_NUMERIC);
    list_fields(cb);
    cb->SetFlags(index, QVEXP_WORKSHEET_OUTPUT | QVEXP_GROUPED_TOTALS);
    cb->SelectField(index, "ORDERS", "REG", "", 0, QVEXP_GROUP_BY);
    cb->SelectField(index, "ORDERS", "AMT", "", 0, QVEXP_SUM);
    cb->SelectField(index, "ORDERS", "OKEY", "", 0, QVEXP_COUNT);
    cb->SelectField(index, "ORDERS", "AMT", "", 0, QVEXP_MAXIMUM);
    cb->SetOptionText(index, getenv("SAMPLEEXP_OUT"));
    note("grouped", cb->RunCommand(index));
}
