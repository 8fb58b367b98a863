// Stand-in for the platform's product-identity service: the OEM id of this
// installation and the product name that belongs to it, both read from the
// settings ([Base] nOEMId, [Base] sOEMName). No state; any thread.
#pragma once
#include <string>

class DBtran;

class KRCsl {
public:
    // True and the id when [Base] nOEMId is set to a number; false otherwise
    // (`id` untouched).
    static bool getOEMID(int& id);
    // The product name of the OEM id: [Base] sOEMName. 0 with `name` set, or
    // 1 when the setting is not there (`name` untouched). The flags and the
    // transaction are the platform's and change nothing here.
    static int getOemName(int id, std::string& name, int flags, DBtran* tran);
};
