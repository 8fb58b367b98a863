// Shared text constant, group 1: the fatal-error marker.
// Internal linkage on purpose: every source file builds its own copy, so no
// file depends on another file's static initialiser having run.
#pragma once
#include <string>

static const std::string vmFatalError = "**FatalError**";
