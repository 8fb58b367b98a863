// What a host of the library may reach: the library is compiled with hidden
// visibility, and only declarations carrying APPMGR_EXPORT are exported from
// libAppMgrDB.so (the factory, the interface classes with their type
// information, and the free functions and classes other components call).
#pragma once

#define APPMGR_EXPORT __attribute__((visibility("default")))
// Inside an exported class: a member kept out of the export, such as a
// member template instantiated in the library's own files, which the
// compiler emits (and the class would export) wherever it does not inline it.
#define APPMGR_HIDDEN __attribute__((visibility("hidden")))
