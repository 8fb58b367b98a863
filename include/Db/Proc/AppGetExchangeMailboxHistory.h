// The history rows of a mailbox (first input, its name) in a backup set
// (second input) that overlap a time window (third and fourth inputs).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetExchangeMailboxHistory_COLUMNS(COL)                                              \
    COL(o_mailboxId, i) COL(o_bsetId, i) COL(o_fromTime, i) COL(o_endTime, i) COL(o_mailboxName, s2049) \
    COL(o_mailboxGUID, s2049)

KRDB_PROCEDURE(AppGetExchangeMailboxHistory, "AppGetExchangeMailboxHistory", "00010008027400020000", "Niii")
