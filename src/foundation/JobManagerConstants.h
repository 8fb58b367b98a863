// Shared text constant, group 2: the job-manager backup operation types that
// count for block-level replication, as one text (a blank after each comma).
// Internal linkage: each source file holds its own copy.
#pragma once
#include <string>

static const std::string JMBackupOptypeListForBLR = "4, 14, 18, 30, 43, 59, 60, 65";
