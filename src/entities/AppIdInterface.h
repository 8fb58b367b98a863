// Abstract interface of application ids: resolving and creating the entity chain: what a host sees of the
// object that getLibraryInterface(2) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/AppIdInfo.h"

#include <string>

class AppIdInterface {
public:
    virtual ~AppIdInterface() {}
    // (The resolution's createApplicationId and getApplicationId come here.)

    // Removes one application id: the subclient's rows and its
    // APP_Application row, then its backup set and instance when no other
    // application id uses them. Agent type 1000 removes nothing. 0, or the
    // first failing step's code with its text in err. tran: the caller's
    // DBtran* or null (then one transaction of its own, committed at the end).
    virtual unsigned int removeApplicationId(AppIdInfo& info, std::string& err, void* tran) = 0;
};
