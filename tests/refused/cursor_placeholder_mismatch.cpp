// A cursor whose printf placeholders do not match its parameter letters must
// not compile. Built twice by the tests: without REFUSE it must compile, with
// it it must fail.
// refused with: placeholders of TstBadCursor do not match its parameters
#include "foundation/KRDBBinding.h"

#define TstBadCursor_COLUMNS(COL) COL(id, i)
#ifdef REFUSE
KRDB_CURSOR(TstBadCursor, "TstBadCursor", "i", "select id from T where name = '%s'")
#else
KRDB_CURSOR(TstBadCursor, "TstBadCursor", "s", "select id from T where name = '%s'")
#endif
