// Placeholder index side of the record store until indexes are built: a database without
// indexes needs nothing, one with indexes is not supported.
#include "index_hooks.h"

namespace tarn {

int indexPlanWrite(DbfDatabase*, const Header& header, int64_t, bool, const uint8_t*, int64_t, IndexWritePlan* plan) {
    plan->placements.clear();
    return header.indexCount == 0 ? kOk : kErrUnsupported;
}

int indexRenumberForInsert(DbfDatabase*, Header& header, int64_t) {
    return header.indexCount == 0 ? kOk : kErrUnsupported;
}

int indexApplyWrite(DbfDatabase*, Header& header, const IndexWritePlan&, int64_t, int64_t, bool, const uint8_t*,
                    int64_t) {
    return header.indexCount == 0 ? kOk : kErrUnsupported;
}

int indexRemoveRecord(DbfDatabase*, Header& header, int64_t) { return header.indexCount == 0 ? kOk : kErrUnsupported; }

int indexKeyToRecordNumber(DbfDatabase*, const Header&, const char*, int64_t, int64_t*) { return kErrNoIndex; }

}  // namespace tarn
