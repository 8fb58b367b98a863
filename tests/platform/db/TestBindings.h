// Bindings used only by the database-layer tests: one column of every schema
// code, a table with a composite key, one with an identity and a unique key,
// a procedure with both text forms of parameter, and a cursor.
#pragma once
#include "foundation/KRDBBinding.h"

#define TstAllCodes_COLUMNS(COL) \
    COL(id, i) COL(big, b) COL(stamp, x) COL(when_, t) COL(fixed8, s8) COL(ufixed8, u8) COL(heap, s) COL(uheap, u)
#define TstAllCodes_KEYS(K) K("id")
#define TstAllCodes_FKEYS(F)
KRDB_TABLE(TstAllCodes, "tstAllCodes", "1.0", "id", "id")

#define TstPair_COLUMNS(COL) COL(a, i) COL(b, i) COL(name, s32)
#define TstPair_KEYS(K) K("a") K("b")
#define TstPair_FKEYS(F)
KRDB_TABLE(TstPair, "TstPair", "1.0", "a, b", "")

#define TstNamed_COLUMNS(COL) COL(id, i) COL(name, s64) COL(flags, i)
#define TstNamed_KEYS(K) K("name")
#define TstNamed_FKEYS(F)
KRDB_TABLE(TstNamed, "TstNamed", "1.0", "", "id")

#define TstProc_COLUMNS(COL) COL(o_id, i) COL(o_text, s64)
KRDB_PROCEDURE(TstProc, "TstProc", "00010001000200010000", "iqN")

// One input of each kind a procedure takes: int, long long, text.
#define TstKinds_COLUMNS(COL) COL(o_i, b) COL(o_b, b) COL(o_s, s64)
KRDB_PROCEDURE(TstKinds, "TstKinds", "00010001000300010000", "ibq")

// TstAllCodes' columns as a procedure's result.
#define TstAllCodesProc_COLUMNS(COL) TstAllCodes_COLUMNS(COL)
KRDB_PROCEDURE(TstAllCodesProc, "TstAllCodesProc", "00010001000800010000", "i")

#define TstXmlProc_COLUMNS(COL) COL(xml, s)
KRDB_PROCEDURE(TstXmlProc, "TstXmlProc", "00010001000100010000", "i")

#define TstCursor_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_CURSOR(TstCursor, "TstCursor", "is", "select id, name from TstNamed where flags >= %d and name <> '%s' order by id")

// A cursor batch with a text value inside a literal and a caller-built list outside quotes.
#define TstClientByName_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_CURSOR(TstClientByName, "TstClientByName", "sf",
            "SET NOCOUNT ON\nDECLARE @n nvarchar(64)\nSET @n = N'%s'\n"
            "select id, name from APP_Client where name = @n and id in (%s) order by id\nSET NOCOUNT OFF")

// No key, no identity.
#define TstNoKey_COLUMNS(COL) COL(x, i) COL(y, s16)
#define TstNoKey_KEYS(K)
#define TstNoKey_FKEYS(F)
KRDB_TABLE(TstNoKey, "TstNoKey", "1.0", "", "")

// Identity in the sixth column; two foreign keys to one table (the later
// wins) and a composite foreign key.
#define TstSixth_COLUMNS(COL) COL(a, i) COL(b, i) COL(c, i) COL(d, i) COL(e, s10) COL(ident, i)
#define TstSixth_KEYS(K) K("ident")
#define TstSixth_FKEYS(F) F("TstPair", "a", "a") F("TstPair", "b", "b") F("TstOther", "c, d", "x, y")
KRDB_TABLE(TstSixth, "TstSixth", "1.0", "ident", "ident")

// Constructed for the first time only by the concurrency test.
#define TstFresh_COLUMNS(COL) COL(p, i) COL(q, s8) COL(r, x)
#define TstFresh_KEYS(K) K("p")
#define TstFresh_FKEYS(F)
KRDB_TABLE(TstFresh, "TstFresh", "1.0", "p", "")

#define TstNoArgs_COLUMNS(COL)
KRDB_PROCEDURE(TstNoArgs, "TstNoArgs", "00000000000000000001", "")
