// A column flag other than "secret" must not compile (a misspelt flag would
// otherwise leave a password column unmasked). Built twice by the tests:
// without REFUSE it must compile, with it it must fail.
// refused with: bad column flag secrte of pw
#include "foundation/KRDBBinding.h"

#ifdef REFUSE
#define TstBadFlag_COLUMNS(COL) COL(a, i) COL(pw, s64, secrte)
#else
#define TstBadFlag_COLUMNS(COL) COL(a, i) COL(pw, s64, secret)
#endif
#define TstBadFlag_KEYS(K) K("a")
#define TstBadFlag_FKEYS(F)
KRDB_TABLE(TstBadFlag, "TstBadFlag", "1.0", "a", "")
