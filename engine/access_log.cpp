// Access log lines.
#include "access_log.h"

namespace tarn {

int writeAccessLog(DbfDatabase* db, int type, const char* name) {
    (void)db;
    (void)type;
    (void)name;
    return kOk;
}

}  // namespace tarn
