// A cursor text parameter declared as a value (s) must stand inside a quoted
// literal, where the binding doubles its quotes; one outside quotes must be
// declared as a caller-built fragment (f). Built twice by the tests: without
// REFUSE it must compile, with it it must fail.
// refused with: placeholders of TstOutsideQuotes do not match its parameters
#include "foundation/KRDBBinding.h"

#define TstOutsideQuotes_COLUMNS(COL) COL(id, i)
#ifdef REFUSE
KRDB_CURSOR(TstOutsideQuotes, "TstOutsideQuotes", "s", "select id from T where id in (%s)")
#else
KRDB_CURSOR(TstOutsideQuotes, "TstOutsideQuotes", "f", "select id from T where id in (%s)")
#endif
