// The pause of work that lost a conflict with another writer before it runs
// again: an operation's run (the operation frame) and a procedure's unit
// (the T-SQL layer) pause by the one rule.
#pragma once

namespace platform {

// How many times such work runs again at most ([Database] dConflictRetries).
int conflictRetries();

// The pause in milliseconds before the runsLost-th run again (from 1):
// writers that met each other pause for different times, so they do not
// meet again at once, anywhere from 1 ms up to a bound that doubles with
// each run lost (8, 16, 32 ... ms, at most 256). A pause drawn from the
// whole range (not half of it fixed) spreads writers that lost together
// the widest, so the fewest of them meet again.
int conflictPauseMs(int runsLost);

}  // namespace platform
