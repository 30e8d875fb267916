/* Creates a small sample database through the public API and reports what it did:
   records (plain, run-length, zlib and encrypted), an index walked in key order, a seek, a
   content search, an insert and a delete, properties, and a pack. */
#include <stdio.h>
#include <string.h>

#include "tarn32.h"

/* Prints one aligned line per step and passes `ok` back. On failure it prints the pending code and
   its text, then clears the error. Clearing matters because the unsupported path records an error
   only when none is pending. Without it, every later failure would show this step's code. */
static int check(const char* what, int ok) {
    char text[256];
    if (ok) {
        printf("  %-46s ok\n", what);
        return 1;
    }
    dbfErrorText(dbfGetError(), text);
    printf("  %-46s failed: error %d, %s\n", what, (int)dbfGetError(), text);
    dbfClearError();
    return 0;
}

static void showRecord(DBFHANDLE db, int64_t n, const char* key) {
    char buffer[256];
    /* In-out length: it goes in as 255, which leaves one byte of the 256-byte buffer for the
       terminating zero written at 306. It comes back as the number of bytes read, which the code
       uses as the end index. */
    int64_t length = sizeof buffer - 1;
    if (dbfGetRecordEx(db, n, buffer, &length, key, NULL)) {
        buffer[length] = 0;
        printf("    record %lld: %s\n", (long long)n, buffer);
    } else {
        check("read record", 0);
    }
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sample.kvr";
    static const char* const names[] = {"Lovelace, Ada", "Babbage, Charles", "Hopper, Grace", "Turing, Alan",
                                        "Dijkstra, Edsger"};
    static const char* const key = "tarnkey";
    char text[1024];
    DBFHANDLE db;
    int64_t value = 0, record = 0, position = 0, n;
    int i;

    dbfVersion(text);
    printf("%s\n\n", text);
    /* Deletes any earlier file first, so the open below starts from an empty database. */
    remove(path);
    printf("Creating %s\n", path);
    db = dbfOpenEx(path, 0, 0, 0, 100, 0);
    if (!check("dbfOpenEx (create, capacity 100)", db != 0)) return 1;

    for (i = 0; i < 5; ++i) {
        static const char* const how[] = {"plain", "run-length", "zlib", "plain", "run-length"};
        char line[80];
        snprintf(line, sizeof line, "append \"%s\" (%s)", names[i], how[i]);
        /* Record 0 with insert 0 asks for an append, and the new record number comes back in
           `record`. Only i == 2 selects LZW and only i == 1 selects RLE; i = 0, 3 and 4 store the
           record uncompressed. */
        check(line, dbfSetRecordEx(db, 0, names[i], (int64_t)strlen(names[i]), 0, NULL,
                                   i == 2 ? DBF_COMPRESS_LZW : (i % 4 == 1 ? DBF_COMPRESS_RLE : DBF_COMPRESS_NONE), 0,
                                   NULL, &record));
    }
    /* Passing 18, the length of "Hamilton, Margaret", excludes the terminating zero. Giving a key
       encrypts the record, and every later read of it must pass the same key. */
    check("append a zlib-compressed, encrypted record",
          dbfSetRecordEx(db, 0, "Hamilton, Margaret", 18, 0, key, DBF_COMPRESS_LZW, 9, NULL, &record));
    showRecord(db, record, key);

    check("index NAME over bytes 1..8 (binary)", dbfIndexCreate(db, "name", 1, 8, DBFIDX_BINARY, 0, 1, key));
    printf("  records in NAME order:\n");
    for (n = 1; dbfKeyToRecord(db, "NAME", n, &record); ++n) showRecord(db, record, key);
    dbfClearError();

    if (check("seek \"Hopper, \" in NAME", dbfSeek(db, "NAME", "Hopper, ", 0, 0, &position))) {
        /* dbfSeek yields a key position, not a record number, so it is mapped to a record before
           printing. */
        dbfKeyToRecord(db, "NAME", position, &record);
        printf("    key position %lld is record %lld\n", (long long)position, (long long)record);
    }
    if (check("search the records for \"Turing\"", dbfSearch(db, 1, "Turing", 6, 1, 0, key, 0, NULL, 0, &record)))
        printf("    first match in record %lld\n", (long long)record);

    check("insert \"Conway, Lynn\" as record 1",
          dbfSetRecordEx(db, 1, "Conway, Lynn", 12, 1, NULL, DBF_COMPRESS_NONE, 0, NULL, &record));
    check("delete record 3", dbfDeleteRecord(db, 3));
    for (n = 1; n <= 5; ++n) showRecord(db, n, key);

    /* Each property prints only when the call succeeds, because `value` is not written otherwise. */
    if (dbfProperty(db, DBFPROP_RECORDS, &value)) printf("  records: %lld\n", (long long)value);
    if (dbfProperty(db, DBFPROP_CAPACITY, &value)) printf("  record table capacity: %lld\n", (long long)value);
    if (dbfProperty(db, DBFPROP_FILESIZE, &value)) printf("  file size before pack: %lld bytes\n", (long long)value);
    if (dbfProperty(db, DBFPROP_LZW, &value)) printf("  zlib available: %s\n", value ? "yes" : "no");
    /* Clears any failed property query, so the pack's check reports its own error. */
    dbfClearError();
    check("pack (no backup)", dbfPack(db, NULL));
    if (dbfProperty(db, DBFPROP_FILESIZE, &value)) printf("  file size after pack: %lld bytes\n", (long long)value);
    dbfClearError();

    dbfLastFunction(db, text);
    printf("  last function: %s\n", text);
    check("dbfClose", dbfClose(db));
    return 0;
}
