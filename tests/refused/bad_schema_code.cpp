// A binding whose column has a schema code the pattern does not know must not
// compile. Built twice by the tests: without REFUSE it must compile, with it
// it must fail.
// refused with: bad schema code q12 of b
#include "foundation/KRDBBinding.h"

#ifdef REFUSE
#define TstBadCode_COLUMNS(COL) COL(a, i) COL(b, q12)
#else
#define TstBadCode_COLUMNS(COL) COL(a, i) COL(b, s12)
#endif
#define TstBadCode_KEYS(K) K("a")
#define TstBadCode_FKEYS(F)
KRDB_TABLE(TstBadCode, "TstBadCode", "1.0", "a", "")
