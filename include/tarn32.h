/* tarn32.h - the public C interface of the TarnDB engine (tarn32.dll / libtarn32.so).
 *
 * Conventions shared by every operation:
 *  - Results are 1 (or a count, length or handle) for success and 0 for failure. The reason
 *    for a failure is the pending error code: read it with dbfGetError() and clear it with
 *    dbfClearError(). While an error is pending every operation except dbfClearError,
 *    dbfGetError, dbfErrorText, dbfLastFunction, dbfClose, dbfUserSlot, dbfAbout, dbfVersion,
 *    dbfVBMode and the dbfTime* utilities returns 0 at once.
 *  - 64-bit integers are passed by value (two 32-bit stack words, low first) and returned
 *    through pointers. FILETIME values are signed 64-bit counts of 100 ns since 1601-01-01 UTC.
 *  - A string result ("text out") is copied NUL-terminated into the caller's buffer, which the
 *    caller sizes (each operation states the longest text); the length is returned. In
 *    compatibility mode (dbfVBMode) the argument is instead the address of a BSTR variable,
 *    whose previous value is replaced by a new ANSI BSTR, and every 64-bit count, number,
 *    length or position is exchanged as a Currency value (times 10000).
 *  - Every buffer the engine fills is bounded: either the operation states the most it writes
 *    (texts, keys, user records), or the caller passes the buffer's size in the length argument
 *    (records, user data, messages) and a short buffer is never written past its end.
 *  - No C++ exception leaves the library: running out of memory fails the operation with error
 *    12, any other internal failure with error 1, and a change in progress is rolled back as
 *    for any other failure.
 *  - On Windows every operation uses the stdcall convention; the DLL exports them under the
 *    names __KVR001..__KVR063 and the import library links the dbf names onto those.
 */
#ifndef TARN32_H
#define TARN32_H

#include <stdint.h>

#ifdef _WIN32
#define DBFAPI __stdcall
#else
#define DBFAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open database. Opaque: only ever passed back to the engine. */
typedef struct DbfDatabase* DBFHANDLE;

/* ---- Error codes (dbfGetError, dbfErrorText) ---- */
#define DBFERR_NONE 0
#define DBFERR_INTERNAL 1
#define DBFERR_NOTFOUND 2
#define DBFERR_ACCESS 3
#define DBFERR_BUSY 4
#define DBFERR_IO 5
#define DBFERR_ALREADYOPEN 6
#define DBFERR_BADHANDLE 7
#define DBFERR_BADNUMBER 8
#define DBFERR_BADPARAM 9
#define DBFERR_NOINDEX 10
#define DBFERR_CORRUPT 11
#define DBFERR_NOMEMORY 12
#define DBFERR_TOOMANYFILES 13
#define DBFERR_TOOMANYUSERS 14
#define DBFERR_TOOMANYINDEXES 15
#define DBFERR_UNSUPPORTED 16
#define DBFERR_DISCONNECTED 17
#define DBFERR_READONLY 18
#define DBFERR_DUPLICATE 19

/* ---- Notification codes: message = code, wParam = handle, lParam = notify value ---- */
#define DBFN_CHANGED 1824
#define DBFN_ERROR 1825
#define DBFN_MESSAGE 1826
#define DBFN_CLOSING 1827
#define DBFN_USERS 1828
#define DBFN_BROADCAST 1829

/* ---- Compression methods (dbfSetRecordEx) ---- */
#define DBF_COMPRESS_NONE 0
#define DBF_COMPRESS_RLE 1
#define DBF_COMPRESS_LZW 2

/* ---- Index types and date translation modes (dbfIndexCreate) ---- */
#define DBFIDX_BINARY 0
#define DBFIDX_INTEGER 1
#define DBFIDX_FLOAT 2
#define DBFIDX_CURRENCY 3
#define DBFIDX_DATE 4

#define DBFDATE_TIMESTRUCT 0
#define DBFDATE_SYSTEMTIME 1
#define DBFDATE_YYYYMMDD 2
#define DBFDATE_MMDDYYYY 3
#define DBFDATE_DDMMYYYY 4

/* ---- Index properties (dbfIndexProperty) ---- */
#define DBFIDXPROP_TYPE 1
#define DBFIDXPROP_POSITION 2
#define DBFIDXPROP_LENGTH 3
#define DBFIDXPROP_TRANSLATE 4
#define DBFIDXPROP_DUPLICATES 5
#define DBFIDXPROP_KEYSIZE 6

/* ---- Database properties (dbfProperty) ---- */
/* DBFPROP_HANDLE is the operating-system file handle. A single-user or read-only handle owns its
   file alone and keeps recently read pages in memory; bytes changed through the system handle
   behind the engine's back are not seen by it. */
#define DBFPROP_HANDLE 1
#define DBFPROP_FILESIZE 2
#define DBFPROP_LOCKS 3
#define DBFPROP_RECORDS 4
#define DBFPROP_CAPACITY 5
#define DBFPROP_INDEXES 6
#define DBFPROP_USERS 7
#define DBFPROP_READONLY 8
#define DBFPROP_MULTIUSER 9
#define DBFPROP_LZW 10
#define DBFPROP_NETWORK 11
#define DBFPROP_LOGGING 12
#define DBFPROP_VERSION 13

/* ---- Access-log modes (dbfLogging) ---- */
#define DBFLOG_DISABLE 0
#define DBFLOG_READ 1
#define DBFLOG_WRITE 2
#define DBFLOG_READWRITE 3

/* ---- Time parts (dbfTimePart) ---- */
#define DBFTIME_HOUR 1
#define DBFTIME_MINUTE 2
#define DBFTIME_SECOND 3
#define DBFTIME_DAYOFYEAR 4
#define DBFTIME_WEEKDAY 5
#define DBFTIME_WEEK 6
#define DBFTIME_MONTH 7
#define DBFTIME_DAYSINMONTH 8
#define DBFTIME_DAYSINYEAR 9
#define DBFTIME_LEAPYEAR 10

/* Sizes of fixed records handed to callers. */
#define DBF_INDEX_DEFINITION_SIZE 148
#define DBF_USER_RECORD_SIZE 536

/* The index definition record that dbfIndexEnum hands out, by byte offset: the name (zero-
 * terminated, upper case, at most 127 characters), then one byte each of type (DBFIDX_*),
 * translation mode, duplicates allowed and in use, then the key field's 1-based position and
 * its length (little-endian 64-bit each). */
#define DBF_INDEX_NAME_OFFSET 0
#define DBF_INDEX_NAME_SIZE 128
#define DBF_INDEX_TYPE_OFFSET 128
#define DBF_INDEX_MODE_OFFSET 129
#define DBF_INDEX_DUPLICATES_OFFSET 130
#define DBF_INDEX_INUSE_OFFSET 131
#define DBF_INDEX_POSITION_OFFSET 132
#define DBF_INDEX_LENGTH_OFFSET 140

/* The user table of a shared file has DBF_USER_SLOTS slots (1..250). The user record that
 * dbfUserInfo copies, by byte offset: user name and computer name (DBF_USER_NAME_SIZE bytes
 * each, zero-terminated unless full), program path (DBF_USER_PROGRAM_SIZE bytes), connection
 * and last-activity FILETIMEs (little-endian 64-bit, UTC) and the idle time-out in seconds
 * (little-endian 32-bit). */
#define DBF_USER_SLOTS 250
#define DBF_USER_NAME_OFFSET 0
#define DBF_USER_COMPUTER_OFFSET 128
#define DBF_USER_PROGRAM_OFFSET 256
#define DBF_USER_CONNECTED_OFFSET 516
#define DBF_USER_LASTACCESS_OFFSET 524
#define DBF_USER_TIMEOUT_OFFSET 532
#define DBF_USER_NAME_SIZE 128
#define DBF_USER_PROGRAM_SIZE 260
/* The widest index key (a binary index's length; every other type has 8-byte keys): the most
 * dbfKeyValue ever writes. */
#define DBF_MAX_KEY_SIZE 65536
/* The record table of a new file when dbfOpenEx's or dbfReset's initialCapacity is 0: room
 * for this many records. */
#define DBF_DEFAULT_CAPACITY 1000
/* How an access-log line (see dbfLogging) names a journal that an open set aside. */
#define DBF_LOG_SET_ASIDE_PREFIX "journal set aside as "

/* ---- Callback types (stdcall on Windows) ---- */
typedef int32_t(DBFAPI* DBFENUMDATABASESPROC)(DBFHANDLE handle, int32_t value);
typedef int32_t(DBFAPI* DBFINDEXENUMPROC)(DBFHANDLE handle, const void* definition, int32_t user);
typedef int32_t(DBFAPI* DBFUSERENUMPROC)(DBFHANDLE handle, int32_t slot, int32_t ordinal, int32_t user);
typedef int32_t(DBFAPI* DBFSEARCHPROC)(DBFHANDLE handle, int64_t record, int64_t position, int32_t user);
typedef int32_t(DBFAPI* DBFNOTIFYPROC)(int32_t code, DBFHANDLE handle, int32_t value);

/* ======================================================================================
 * Frame
 * ====================================================================================== */

/* Clears the pending error code. Runs while an error is pending. */
void DBFAPI dbfClearError(void);
/* Returns the pending error code (0 = none). */
int32_t DBFAPI dbfGetError(void);
/* Copies the text of an error code (at most 255 characters) to textOut; returns its length,
 * 0 and an empty text for codes outside 0..19. Does not clear the pending error. */
int32_t DBFAPI dbfErrorText(int32_t code, char* textOut);
/* Copies the name of the last operation run on the handle (at most 127 characters); returns
 * its length, then records "dbfLastFunction" itself. A null handle returns 0. */
int32_t DBFAPI dbfLastFunction(DBFHANDLE handle, char* textOut);
/* Calls callback(handle, value) for every open handle of the process, in table order, until
 * the callback returns 0; returns the number of handles visited. The callback may be null
 * (count only) and runs under the engine lock. A non-null callback that is not code: error 9. */
int32_t DBFAPI dbfEnumDatabases(DBFENUMDATABASESPROC callback, int32_t value);
/* Returns the handle's user slot: 1..250 in multi-user mode, 1 single-user, 0 read-only. */
int32_t DBFAPI dbfUserSlot(DBFHANDLE handle);
/* Free caller value kept with the handle. A null handle: error 7, result 0. */
int32_t DBFAPI dbfSetTag(DBFHANDLE handle, int32_t value);
int32_t DBFAPI dbfGetTag(DBFHANDLE handle);
/* Whole seconds since the previous call for this handle (or for handle 0, process-wide);
 * the first call returns 0 and starts the stopwatch. */
uint32_t DBFAPI dbfElapsed(DBFHANDLE handle);
/* Product name, version 1.05, a notice line and the build date, lines separated by CR LF
 * (at most 1023 characters). textOut may be null; returns the length either way. */
int32_t DBFAPI dbfVersion(char* textOut);
/* Shows the modal "About TarnDB" box owned by parentWindow (Windows only; elsewhere error 16). */
void DBFAPI dbfAbout(void* parentWindow);

/* ======================================================================================
 * Open and close
 * ====================================================================================== */

/* Crash safety. Every operation that changes a database is atomic: it is applied whole or not
 * at all, even when the process dies in the middle of it. Before an operation first changes a
 * page of the file, the page's original bytes go to a journal beside it (the database's name
 * plus "-journal", e.g. "orders.kvr-journal"); when the operation is done the journal is
 * emptied, and a clean close deletes it, so a closed database is exactly a .kvr file. A journal
 * left by a writer that died is played back before the file is read again: at every open, and
 * in multi-user mode at every operation (the writer's cross-process lock tells that it is
 * gone). A journal that is damaged (a part its header counts is missing or fails its checksum)
 * is never played: the open fails with error 11 and both files stay as they are. A database and
 * its journal copied or moved together stay a pair; a journal written for another database (or
 * for this one before it was replaced) is never played: it is kept aside as
 * "<journal>.unplayed" and the handle's access log says so. A database left in the middle of a
 * change whose journal is not beside it (moved away, or set aside as another's) does not open
 * (error 11) until that journal is put back beside it.
 * A read-only open that finds a hot journal plays it back when the file can be opened for
 * writing for that moment (the committed state is what any reader must see); when it cannot,
 * the open fails with error 4 until a handle that can write opens the file.
 *
 * Durability levels, chosen with bits in dbfOpenEx's multiUser argument (the values 0 and 1,
 * and any negative value such as Visual Basic's True, keep their old meaning):
 *   default, single-user: survives the death of the process (journal and database reach the
 *     operating system, nothing is flushed);
 *   default, multi-user, or DBFOPEN_FLUSH: survives a power cut as well (the journal is flushed
 *     before the database is touched, the database before the journal is emptied);
 *   DBFOPEN_NOJOURNAL (single-user only; error 9 with multi-user): no journal, for bulk loads
 *     into a file that can be made again. Changes stay in the handle's memory (up to 4 MiB of
 *     changed pages) and reach the file in large writes when that is full and at dbfClose, whose
 *     error (5) then says that they did not (the handle stays open with its changes; a later
 *     dbfClose writes them). A process that dies before the close leaves a file that may miss
 *     any change since the open (or be damaged), marked as being modified; the next open clears
 *     the mark. With DBFOPEN_FLUSH as well, changes go to the file at once instead. */
#define DBFOPEN_MULTIUSER 0x0001
#define DBFOPEN_FLUSH 0x0100
#define DBFOPEN_NOJOURNAL 0x0200

/* Opens fileName, creating it (with a record table of initialCapacity records; 1000 when 0 or
 * less) when missing and mustExist is 0. readOnly and multiUser cannot be combined (error 9).
 * A file with the read-only attribute is opened read-only. timeoutSeconds: idle time after
 * which other users may remove this user (multi-user; 0 = never). multiUser: 0 single-user,
 * non-zero multi-user, with the DBFOPEN_* durability bits above (DBFOPEN_FLUSH alone is
 * single-user with flushing).
 * Errors: 2 missing, 3 no access, 4 a journal needs playing back and the file cannot be
 * written (read-only), 9 bad arguments, 11 damaged (or its journal is, or a change's journal
 * is missing), 14 no free user slot,
 * 16 not a database, 5/13 system failures. Returns the handle, or 0. */
DBFHANDLE DBFAPI dbfOpenEx(const char* fileName, int32_t mustExist, int32_t readOnly, int32_t multiUser,
                           int64_t initialCapacity, int32_t timeoutSeconds);
/* dbfOpenEx(fileName, 0, 0, 0, 0, 0). */
DBFHANDLE DBFAPI dbfOpen(const char* fileName);
/* Raises DBFN_CLOSING, gives up the user slot (multi-user: locks, stored message and user
 * record are released) and frees the handle. Runs while an error is pending.
 * Errors: 7 invalid handle, 17 disconnected, 11 and the file errors when the shared header or
 * user table is damaged or unwritable. After a failed close the handle stays allocated and its
 * file open (a later close may still succeed); the process end gives them back. */
int32_t DBFAPI dbfClose(DBFHANDLE handle);

/* ======================================================================================
 * Records
 * ====================================================================================== */

/* Writes length bytes of data (copied; the caller keeps its buffer) as record `record`:
 * 0, a negative number or one beyond the count appends; a number in 1..count replaces that
 * record, or with insert non-zero inserts there and renumbers the records from there on up by
 * one. With indexName the number is a key number of that index. compression is a
 * DBF_COMPRESS_* method (RLE or zlib; a form that is not shorter is stored plain), level 1..9
 * or 0 for 7; key (at most 128 characters, no space, may be null) encrypts the stored bytes
 * with RC4. A key holding a space is refused with error 9 and nothing is written: every read
 * splits a key text at its spaces into one key per record number, so no read could ever give
 * such a record back (records written that way by older releases stay as they are and read as
 * before). *recordOut (may be null) receives the number written. A rewrite keeps the writer's
 * own record lock. Returns 1, or 0 with the error: 9 unreadable data, negative length, key
 * over 128 or holding a space; 3 whole-database lock or record lock of another user; 10 no such index; 8 key number
 * outside 1..count; 11 damaged table or block; 19 duplicate key; 16 unknown method, zlib not
 * available, level outside 1..9; 1 zlib failure; 12 out of memory; file errors mapped. */
int32_t DBFAPI dbfSetRecordEx(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int32_t insert,
                              const char* key, int32_t compression, int32_t level, const char* indexName,
                              int64_t* recordOut);
/* dbfSetRecordEx(handle, record, data, length, 0, null, DBF_COMPRESS_NONE, 0, null, recordOut). */
int32_t DBFAPI dbfSetRecord(DBFHANDLE handle, int64_t record, const void* data, int64_t length, int64_t* recordOut);
/* Reads record `record` (a key number of indexName when given). *length (required) holds the
 * buffer size on entry and receives the number of bytes delivered: the record's length with a
 * null buffer, else the smaller of the buffer size and the record's length (the first bytes).
 * key decrypts an encrypted record; a key text with spaces gives record n its field n. Returns
 * 1, or 0 with *length 0 and the error: 9 zero-size buffer, null length, key over 128; 8
 * number outside 1..count; 10 no such index; 3 key missing or of the wrong length; 11 damaged
 * table, block or compressed stream; 16 unknown marker, zlib record without zlib; 12 out of
 * memory; 5 unreadable. A wrong key of the right length gives wrong bytes or 11/16. */
int32_t DBFAPI dbfGetRecordEx(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length, const char* key,
                              const char* indexName);
/* dbfGetRecordEx(handle, record, buffer, length, null, null). */
int32_t DBFAPI dbfGetRecord(DBFHANDLE handle, int64_t record, void* buffer, int64_t* length);
/* Deletes record `record`; the records above it move down one number and its space becomes
 * free. Returns 1, or 0 with the error: 8 number outside 1..count; 3 whole-database lock or
 * record lock of another user; 11 damaged table or block; file errors mapped. */
int32_t DBFAPI dbfDeleteRecord(DBFHANDLE handle, int64_t record);

/* ======================================================================================
 * Maintenance
 * ====================================================================================== */

/* Rewrites the database without free space: header, record table, user data, the data blocks
 * in record order, the index blocks, the user records. A stored message is dropped; users keep
 * their slots. backupFileName (null or empty = none; a bare name lies in the database's folder,
 * at most 1023 characters) first receives a complete copy without users, message, write marker
 * or locks, cut to the database's length. A hidden temporary copy ("KVR*.tmp") in the folder
 * is written back if the rewrite fails, so a failure never loses records.
 * Errors: 3 a record or database lock is in force, 9 backup name too long or reaching the
 * database itself (by its own name or another: a hard link, another spelling on a
 * case-insensitive folder), 11 damaged table, block or index, 5 and the like for disk failures. */
int32_t DBFAPI dbfPack(DBFHANDLE handle, const char* backupFileName);
/* Reads every record of sourceFileName that can still be decoded (key: as for dbfGetRecordEx,
 * one key for all, or field n for record n when it holds spaces) and writes them densely,
 * plain and uncompressed: with text non-zero into a text file, each followed by CR LF;
 * otherwise into a new single-user database (an existing file is replaced, a missing one
 * created; capacity count + count mod 1000 from 1000 records on, else 1000). Damaged header
 * fields, table entries and blocks are skipped, never followed outside the file.
 * recordCount (may be null) receives the number written. Returns 0 without an error when the
 * source has no records or none could be decoded (the target is then removed).
 * Errors: 2 source missing (nothing is created), 9 empty names or a target that is the source
 * file (by its own name or another: a hard link, another spelling on a case-insensitive folder;
 * nothing is deleted or written), 11 source shorter than a header, 3/5 file failures. */
int32_t DBFAPI dbfRepair(const char* sourceFileName, const char* targetFileName, int32_t text, const char* key,
                         int64_t* recordCount);
/* Empties the database: new header and zeroed record table of initialCapacity records (1000
 * when 0 or less), followed by the records of the connected users, each kept in its slot.
 * Records, indexes, user data, message and free space are gone. Until the new header is
 * written the overwritten bytes are kept in a temporary copy and put back on failure.
 * Errors: 3 a record or database lock is in force, 9 capacity too large, 11 damaged user
 * table, disk failures mapped. */
int32_t DBFAPI dbfReset(DBFHANDLE handle, int64_t initialCapacity);

/* ======================================================================================
 * Properties and user data
 * ====================================================================================== */

/* Stores one DBFPROP_* value of the database or handle in *value (scaled in compatibility
 * mode): 1 system file handle, 2 file length, 3 record locks, 4 records, 5 table capacity,
 * 6 indexes, 7 connected users, 8 read-only, 9 multi-user, 10 zlib available, 11 on a network
 * drive, 12 log mode, 13 format version (1). Errors: 9 null value or unknown id (*value = 0). */
int32_t DBFAPI dbfProperty(DBFHANDLE handle, int32_t property, int64_t* value);
/* fileTime (may be null): UTC time of the last write. userSlot (may be null): the last
 * writer's slot, stored only when that slot is still a connected user (never in single-user
 * files); otherwise left as it was. */
int32_t DBFAPI dbfLastWrite(DBFHANDLE handle, int64_t* fileTime, int32_t* userSlot);
/* The database's full path (at most 2047 characters) as a string result; returns its length.
 * On failure the output receives the empty text and 0 is returned. */
int32_t DBFAPI dbfGetFileName(DBFHANDLE handle, char* textOut);
/* Replaces the database's user-data block with length bytes of data (length unscaled in
 * compatibility mode); length 0 removes it. The new block is in place before the old one is
 * given back. Raises DBFN_CHANGED. Errors: 9 negative length or unreadable data, 18 read-only. */
int32_t DBFAPI dbfSetUserData(DBFHANDLE handle, const void* data, int64_t length);
/* Copies the user data into buffer and its length into *length. A positive *length on entry
 * is taken as the buffer's size: a buffer shorter than the data fails with error 12, is not
 * written, and *length receives the data's length (another user may have replaced the data
 * since the caller asked: try again with that size). *length 0 on entry leaves the copy
 * unbounded. With a null buffer only the length is reported. No user data: result 0, no error.
 * Errors: 12 buffer too short, 11 block outside the file. */
int32_t DBFAPI dbfGetUserData(DBFHANDLE handle, void* buffer, int64_t* length);

/* ======================================================================================
 * Indexes, seek and search
 * ====================================================================================== */

/* Up to 16 indexes order all records by a key cut from bytes position..position+length-1 of
 * each record (zero bytes beyond the record's end) and encoded by type: DBFIDX_BINARY keys are
 * the bytes (upper-cased, code page 437, when mode is non-zero); DBFIDX_INTEGER, DBFIDX_CURRENCY
 * (amount x 10000) and DBFIDX_DATE (FILETIME) keys are signed 64-bit values and DBFIDX_FLOAT keys
 * doubles, taken raw from up to 8 little-endian bytes (missing high bytes zero) when mode is 0,
 * or read as number text when mode is non-zero; dates follow the DBFDATE_* mode, an impossible
 * date giving 0. Key order: bytes unsigned for binary keys, signed values for integer, currency
 * and date keys, numeric value for floats, where -0.0 equals 0.0 and every NaN equals every
 * other NaN and sorts above +infinity (so NaN keys can be sought like any other). Index names
 * lose surrounding spaces, are upper-cased and cut to 127 characters.
 * In compatibility mode positions, lengths, key and record numbers are Currency-scaled. */

/* Creates the index, or rebuilds the index of that name in its own slot, reading every record
 * with the decryption key `key` (null: records are not encrypted). duplicates non-zero allows
 * equal keys. Returns 1, or 0 with: 9 empty name, position or length below 1, type outside 0..4,
 * a binary key longer than DBF_MAX_KEY_SIZE; 12 out of memory;
 * 15 sixteen indexes exist; 19 equal keys without duplicates; 3, 11, 16 and others when a
 * record cannot be read; 18 read-only; file errors. A failure leaves every index as it was. */
int32_t DBFAPI dbfIndexCreate(DBFHANDLE handle, const char* name, int64_t position, int64_t length, int32_t type,
                              int32_t mode, int32_t duplicates, const char* key);
/* Deletes the index and frees its block. Errors: 10 no such index, 18 read-only. */
int32_t DBFAPI dbfIndexDelete(DBFHANDLE handle, const char* name);
/* Deletes every index; 1 also when there is none. A damaged index block is only unhooked. */
int32_t DBFAPI dbfIndexDeleteAll(DBFHANDLE handle);
/* 1 when the index exists, 0 when not (no error). Error 9: empty name. */
int32_t DBFAPI dbfIsIndex(DBFHANDLE handle, const char* name);
/* Calls callback(handle, definition, user) for each index in slot order; definition points to a
 * copy of its 148-byte definition record (name, type, mode, duplicates, in use, position, length)
 * valid during the call; a result of 0 stops. callback may be null (count only). Returns the
 * number visited. Error 9: callback not code; 11 damaged directory. */
int32_t DBFAPI dbfIndexEnum(DBFHANDLE handle, DBFINDEXENUMPROC callback, int32_t user);
/* Stores a DBFIDXPROP_* property of the index in *result. Errors: 9 empty name, null result or
 * unknown property (*result = 0); 10 no such index; 11 damaged block. */
int32_t DBFAPI dbfIndexProperty(DBFHANDLE handle, const char* name, int32_t property, int64_t* result);
/* Copies the key at keyPosition (1..record count) into buffer: the key width (DBFIDXPROP_KEYSIZE)
 * bytes, never more than DBF_MAX_KEY_SIZE. On a shared file another user can rebuild the index
 * with a wider key between two calls: a buffer of DBF_MAX_KEY_SIZE bytes is always enough.
 * Errors: 8 position out of range, 9 null buffer, 10 no such index, 11 damaged block. */
int32_t DBFAPI dbfKeyValue(DBFHANDLE handle, const char* name, int64_t keyPosition, void* buffer);
/* Binary search for an entry whose key equals *key (8 bytes, or the key width for binary
 * indexes, given exactly as stored), its first probe at startPosition (below 1: 1). Returns 1
 * with the key position in *resultPosition; 0 without an error when not found, with 1 for an
 * empty index, startPosition + 1 for a start beyond the last entry, else the last probed position
 * + 1. resultPosition may be null. reserved is unused. Errors: 9 null key, 10 no such index. */
int32_t DBFAPI dbfSeek(DBFHANDLE handle, const char* name, const void* key, int32_t reserved, int64_t startPosition,
                       int64_t* resultPosition);
/* Looks for the dataLength bytes at data in records startRecord (below 1: 1) to the last, each
 * within bytes bytePosition (below 1: 1) to bytePosition + byteLength - 1 (byteLength below 1:
 * to the record's end), decrypting with key. Without callback: returns 1 with the first matching
 * record in *result. With callback(handle, record, match position, user), called once per
 * matching record with its first match, returning 0 to stop: returns 1 with the number of
 * matches in *result. 0 without an error when nothing matches. Errors: 9 null or unreadable data,
 * dataLength below 1, callback not code, startRecord above the count; decoding errors (3, 11, 16). */
int32_t DBFAPI dbfSearch(DBFHANDLE handle, int64_t startRecord, const void* data, int64_t dataLength,
                         int64_t bytePosition, int64_t byteLength, const char* key, int32_t reserved,
                         DBFSEARCHPROC callback, int32_t user, int64_t* result);
/* The record number of the entry at keyPosition. Errors: 8 out of range, 9 null result, 10, 11. */
int32_t DBFAPI dbfKeyToRecord(DBFHANDLE handle, const char* name, int64_t keyPosition, int64_t* record);
/* The key position of the record's entry. Errors: 8 out of range, 9 null result, 10, 11 entry
 * missing. */
int32_t DBFAPI dbfRecordToKey(DBFHANDLE handle, const char* name, int64_t record, int64_t* keyPosition);

/* ======================================================================================
 * Date and time utilities (run while an error is pending; no handle)
 * ====================================================================================== */

/* FILETIME helpers. They ignore and never replace a pending error; failures set error 9
 * (without a handle). Counts (years, months, days, hours, minutes, seconds) are Currency
 * values in compatibility mode; FILETIMEs never are.
 * dbfTimeNow: current UTC time, or local time when local is non-zero.
 * dbfTimeAdd: time + days, hours, minutes, seconds (signed); no calendar check; overflow: 9.
 * dbfTimeSplit: calendar non-zero: year, month, day, weekday (1 = Sunday), hour, minute,
 *   second of the moment. calendar 0 (an amount of time): year = whole years and month = whole
 *   calendar months elapsed since 1 January 1601 (the moment the amount 0 stands for); day,
 *   hour, minute, second = the whole amount in that unit; weekday unused. Null outputs are
 *   skipped; returns the number stored, 0 for a time that is not a valid moment (no error).
 * dbfTimeMake: calendar non-zero: the moment (impossible dates: 9); calendar 0: the amount
 *   days + hours + minutes + seconds (negative or too large: 9).
 * dbfTimeDiff: the distance between two times in either order, each unit counted over the
 *   whole distance, or as remainders when remainders is non-zero; returns the parts stored.
 * dbfTimePart: one DBFTIME_* part (week = (day of year - 1) / 7 + 1); bad time or selector: 9.
 * dbfTimeFormat: time (0 = now; local: converted to local time) formatted with the time
 *   picture (h hh H HH m mm s ss t tt) and the date picture (d dd ddd dddd M MM MMM MMMM y yy
 *   yyyy) for locale (low 16 bits; Windows formats, elsewhere English names); a null picture
 *   gives nothing; the parts are joined by a space and trimmed; at most 255 characters.
 *   Returns the length. */
int32_t DBFAPI dbfTimeNow(int64_t* timeOut, int32_t local);
int32_t DBFAPI dbfTimeAdd(int64_t time, int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t* result);
int32_t DBFAPI dbfTimeSplit(int64_t time, int64_t* year, int64_t* month, int64_t* day, int32_t* weekday, int64_t* hour,
                            int64_t* minute, int64_t* second, int32_t calendar);
int32_t DBFAPI dbfTimeMake(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                           int32_t calendar, int64_t* result);
int32_t DBFAPI dbfTimeDiff(int64_t first, int64_t second, int64_t* days, int64_t* hours, int64_t* minutes,
                           int64_t* seconds, int32_t remainders);
int32_t DBFAPI dbfTimePart(int64_t time, int32_t selector);
int32_t DBFAPI dbfTimeFormat(int64_t time, const char* timePicture, const char* datePicture, char* textOut,
                             int32_t local, int32_t locale);

/* ======================================================================================
 * Multi-user services
 * ====================================================================================== */

/* Shared files (multi-user mode) coordinate through the file: every operation also holds an
 * operating-system lock on a byte range no data uses (shared for reads, exclusive for writes);
 * one that cannot get it within a few seconds fails with error 4 and may be retried.
 *
 * Locks. Record number 0 means the whole database; numbers are Currency in compatibility
 * mode. A record lock stops other users from rewriting or deleting that record; the whole-
 * database lock stops other users' record writes and deletes; any lock stops pack and reset.
 * Locks end with unlock, close, disconnection of the holder, or a forced unlock by another
 * user. In single-user mode dbfLock, dbfLockRange, dbfUnlock, dbfUnlockRange and dbfLockInfo
 * return 0 without an error. Errors: 8 record number outside 0..count, 11 damaged record
 * table entry, 3 held by another user (or the whole-database lock already held, even by the
 * caller), 18 read-only handle, 4 busy, 17 disconnected. */
/* Takes the whole-database lock (0) or a record's lock; relocking one's own record is 1. */
int32_t DBFAPI dbfLock(DBFHANDLE handle, int64_t record);
/* Takes the locks of count records listed (the caller's array, only read); one's own locks are
 * passed over. A null list or count below 1: error 9. A failing element undoes the locks this
 * call took, so nothing changes. */
int32_t DBFAPI dbfLockRange(DBFHANDLE handle, const int64_t* list, int64_t count);
/* Releases the whole-database lock (0) or a record's lock; an unlocked one is 1. Another
 * user's lock needs force non-zero, else error 3. */
int32_t DBFAPI dbfUnlock(DBFHANDLE handle, int64_t record, int32_t force);
/* Releases this user's locks on the listed records (no force); unlocked ones are passed over.
 * Another user's lock stops the call with error 3 and puts back what it released. */
int32_t DBFAPI dbfUnlockRange(DBFHANDLE handle, const int64_t* list, int64_t count);
/* 1 when the database (0) or the record is locked by anyone, the caller included; else 0. */
int32_t DBFAPI dbfIsLocked(DBFHANDLE handle, int64_t record);
/* When locked, stores the holder's user slot in *userSlot and returns 1; 0 (no error) when
 * not locked. A null userSlot: error 9. */
int32_t DBFAPI dbfLockInfo(DBFHANDLE handle, int64_t record, int32_t* userSlot);

/* Users of a shared file (slots 1..250). In single-user mode these return 0 without an error.
 * A damaged user table (user count 0 or above 250, a slot pointing outside the file) is
 * error 11 for every operation on a shared file, and nothing is written. */
/* Calls callback(handle, slot, ordinal, user) for each occupied slot in order (ordinal 1 for
 * the first); a result of 0 stops. Each slot is one read operation (a fresh header, a log
 * line). callback may be null; one that is not code: error 9. Returns the users counted. */
int32_t DBFAPI dbfUserEnum(DBFHANDLE handle, DBFUSERENUMPROC callback, int32_t user);
/* 1 when slot is 1..250 and occupied, else 0 (no error). */
int32_t DBFAPI dbfUserValid(DBFHANDLE handle, int32_t slot);
/* Copies the 536-byte user record of slot into buffer (user name 128, computer name 128,
 * program path 260, connection FILETIME, last-activity FILETIME, time-out int32). For slot
 * 1..250 the buffer is zeroed first; an empty slot, a slot outside 1..250 or a null buffer:
 * error 9. */
int32_t DBFAPI dbfUserInfo(DBFHANDLE handle, int32_t slot, void* buffer);
/* Replaces this user's two names (cut to 127 characters); a write that raises DBFN_CHANGED.
 * An empty or null name: error 9, nothing changes. */
int32_t DBFAPI dbfUserEdit(DBFHANDLE handle, const char* userName, const char* computerName);
/* Disconnects every other user idle for longer than timeoutSeconds, or (0) than its own
 * time-out; users with time-out 0 are removed only with a non-zero argument. The caller is
 * never removed; negative time-outs count as none. Their locks are released. Returns 1. */
int32_t DBFAPI dbfUserClear(DBFHANDLE handle, int32_t timeoutSeconds);

/* Registers the handle's notification targets: procedure(code, handle, value) (stdcall) and
 * window (SendMessage: message = code, wParam = handle, lParam = value; Windows only). Null
 * targets unregister. Only events from now on are reported. While any shared handle has a
 * target, a watcher thread polls every 500 ms and raises DBFN_CHANGED (another handle or
 * process wrote), DBFN_MESSAGE (a message waits for this user; read it with dbfGetMessage
 * inside the handler, it is removed after the handler returns) and DBFN_USERS (the user
 * count changed); a handle removed by another user gets error 17 and DBFN_ERROR. Targets run
 * on the watcher thread, without the engine lock (in compatibility mode procedures run on the
 * thread that called dbfVBMode, which must pump messages). Returns 1. */
int32_t DBFAPI dbfNotifyProc(DBFHANDLE handle, DBFNOTIFYPROC procedure, void* window, int32_t value);
/* Stores text for the user in recipientSlot, replacing any unread message (one per file).
 * Not a database change: no last-write stamp, no DBFN_CHANGED. Single-user: 0, no error.
 * Errors (set without raising DBFN_ERROR): 9 slot not connected or empty text; 11 damaged
 * message fields. Any close discards the stored message. */
int32_t DBFAPI dbfSendMessage(DBFHANDLE handle, int32_t recipientSlot, const char* text);
/* Reads the message stored for this user without removing it: text as a string result,
 * sending FILETIME, sender's slot and text length (Currency in compatibility mode); every
 * pointer may be null. A positive *length on entry is the most characters textOut takes (the
 * buffer holds *length + 1 bytes, with the terminating zero; in compatibility mode the text is
 * a new BSTR and any length fits): a longer text fails with error 12, writes nothing and
 * stores its length in *length. Another user can replace the message at any time, so ask
 * with a null textOut for the length, then fetch with that length, and on error 12 try again
 * with the new one. *length 0 on entry (or a null length) leaves the text unbounded: the
 * buffer must then hold the text whatever it is. Single-user: 0, no error.
 * Errors: 3 no message for this user (no DBFN_ERROR), 11 damaged message block, 12 buffer too
 * short. */
int32_t DBFAPI dbfGetMessage(DBFHANDLE handle, char* textOut, int64_t* time, int32_t* sender, int64_t* length);
/* Compatibility mode for Visual Basic callers, for the life of the process: 64-bit counts,
 * numbers, lengths and positions are Currency (times 10000), string results replace the
 * caller's ANSI BSTR, and watcher notifications reach procedures through the hidden window
 * "TARNDB_VBHANDLER" on the calling thread. Runs while an error is pending. Windows only:
 * elsewhere it sets error 16 and the mode stays off. */
void DBFAPI dbfVBMode(void);
/* Raises DBFN_BROADCAST for one open handle (returns 1) or, with handle 0, for every open
 * handle of the process (returns how many). useValue non-zero sends value, else each
 * handle's notify value. Targets are called on this thread. A handle that is not open:
 * error 7. */
int32_t DBFAPI dbfBroadcast(DBFHANDLE handle, int32_t useValue, int32_t value);

/* Access log of one handle: mode DBFLOG_READ, _WRITE or _READWRITE appends a line
 * "yyyymmdd,hh:mm:ss,<database path>,<operation>,<user name or [SingleUserMode]>,Read|Write"
 * (UTC, CR LF) for each operation of those types; close is never logged. <operation> is the
 * operation's dbf name, or "journal set aside as <path>" when an open set a journal aside
 * (DBF_LOG_SET_ASIDE_PREFIX). The file is opened
 * and closed per line, so handles and processes may share it. deleteLog non-zero deletes
 * the existing file first (with DBFLOG_DISABLE: the current log file). Does not take the
 * engine lock: not for a handle another thread is using. Errors: 7 invalid handle, 9 mode
 * outside 0..3 or a path over 259 characters, 3 the log file cannot be created, or the mapped
 * error of a failed delete; settings stay as they were. A log line that cannot be written
 * fails the operation being logged. */
int32_t DBFAPI dbfLogging(DBFHANDLE handle, int32_t mode, const char* logFile, int32_t deleteLog);

#ifdef __cplusplus
}
#endif

#endif /* TARN32_H */
