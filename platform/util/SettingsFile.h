// Whether the settings file could be taken: see Settings.h for where the
// settings come from.
#pragma once
#include <string>

namespace platform {

// Why the file APPMGR_SETTINGS names was refused (it cannot be opened or
// read, is no regular file, or may be changed by another user: it names the
// library directory and the password key file), naming the file; empty when
// it was read or none is named. Nothing of a refused file is read, and every
// open of the configuration database fails with this text: a host must not
// run on a database its settings did not choose.
std::string settingsFileRefused();

}  // namespace platform
