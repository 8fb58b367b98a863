// What a host of the library may reach: the library is compiled with hidden
// visibility, and only declarations carrying APPMGR_EXPORT are exported from
// libAppMgrDB.so (the factory, the interface classes with their type
// information, and the free functions and classes other components call).
#pragma once

#define APPMGR_EXPORT __attribute__((visibility("default")))
