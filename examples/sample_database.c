/* Creates a small sample database through the public API and reports what it did. */
#include <stdio.h>
#include <string.h>

#include "include/tarn32.h"

static int check(const char* what, int ok) {
    char text[256];
    if (ok) {
        printf("  %-44s ok\n", what);
        return 1;
    }
    dbfErrorText(dbfGetError(), text);
    printf("  %-44s failed: error %d, %s\n", what, (int)dbfGetError(), text);
    dbfClearError();
    return 0;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sample.kvr";
    static const char* const names[] = {"Ada Lovelace", "Charles Babbage", "Grace Hopper", "Alan Turing",
                                        "Edsger Dijkstra"};
    char text[1024];
    DBFHANDLE db;
    int64_t value = 0, record = 0, length;
    int i;

    dbfVersion(text);
    printf("%s\n\n", text);
    remove(path);
    printf("Creating %s\n", path);
    db = dbfOpenEx(path, 0, 0, 0, 100, 0);
    if (!check("dbfOpenEx (create, capacity 100)", db != 0)) return 1;

    for (i = 0; i < 5; ++i) {
        char line[80];
        snprintf(line, sizeof line, "append \"%s\"", names[i]);
        check(line, dbfSetRecordEx(db, 0, names[i], (int64_t)strlen(names[i]), 0, NULL,
                                   i % 2 ? DBF_COMPRESS_RLE : DBF_COMPRESS_NONE, 0, NULL, &record));
    }
    check("index NAME over bytes 1..8", dbfIndexCreate(db, "name", 1, 8, DBFIDX_BINARY, 0, 1, NULL));

    if (check("record count", dbfProperty(db, DBFPROP_RECORDS, &value)))
        printf("    %lld records\n", (long long)value);
    for (i = 1; i <= 5; ++i) {
        char buffer[128];
        length = sizeof buffer - 1;
        if (dbfGetRecord(db, i, buffer, &length)) {
            buffer[length] = 0;
            printf("    record %d: %s\n", i, buffer);
        } else {
            check("read record", 0);
            break;
        }
    }
    dbfLastFunction(db, text);
    printf("  last function: %s\n", text);
    check("dbfClose", dbfClose(db));
    return 0;
}
