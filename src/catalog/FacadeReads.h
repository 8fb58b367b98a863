// Read helpers shared by the main facade's lookups, on top of the operation
// frame: one fetch where a missing row is either success or 100.
#pragma once
#include "db/layer/DBcodes.h"
#include "foundation/OperationFrame.h"

enum class Missing { IsSuccess, Is100 };

// One fetch on an access template. A missing row is success (0, nothing
// handed over) or 100 with the template's text for it in err.
template <class W, class OnRow>
int readOne(OperationFrame& f, W& w, Missing missing, OnRow onRow) {
    int rc = f.fetchOnce(w, onRow);
    if (rc != DB_NO_DATA) return rc;
    if (missing == Missing::IsSuccess) return 0;
    f.err() = w.getErrorString();
    return rc;
}
