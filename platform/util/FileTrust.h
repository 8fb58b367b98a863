// Whether another user could change a file the process trusts (the settings
// file, a library it loads): the file, or a directory it lies in, written
// by its group or by anyone, or owned by neither root nor this process's
// user. Used by the settings reader and the library loader alike.
#pragma once
#include <string>

namespace platform {

// Why the entry at path could be changed by another user: it may be written
// by its group or by anyone, or it belongs to neither root nor this
// process's user. stickyDirectoryTrusted: a directory with the sticky bit
// (such as /tmp) is trusted however writable, since nobody but an entry's
// owner may then rename or remove it. Empty when none of these holds.
std::string writableByOthers(const std::string& path, bool stickyDirectoryTrusted = false);

// The same asked of every directory from the one holding path up to the
// root, both as path names them and once links are resolved (a link in a
// directory anyone may write could be replaced as the file itself could),
// sticky directories trusted: the first directory refused, in the form
// "[<directory>] <why>", or empty.
std::string directoriesWritableByOthers(const std::string& path);

}  // namespace platform
