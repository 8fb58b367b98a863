// A procedure called with an argument of the wrong kind must not compile.
// Built twice by the tests: without REFUSE it must compile, with it it must fail.
// refused with: parameter type does not match the declaration
#include "foundation/KRDBBinding.h"

#define TstTypedProc_COLUMNS(COL) COL(id, i)
KRDB_PROCEDURE(TstTypedProc, "TstTypedProc", "00000000000000000001", "iN")

void call(TstTypedProc& p) {
#ifdef REFUSE
    p.setValues("not a number", "x");
#else
    p.setValues(1, "x");
#endif
}
