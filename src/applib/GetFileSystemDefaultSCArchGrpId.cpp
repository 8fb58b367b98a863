/*
 * Passes the caller's arguments on to a local AdaptersInterfaceDB and narrows its answer to int;
 * the facade's error text is dropped on return.
 */
#include "applib/GetFileSystemDefaultSCArchGrpId.h"

#include "catalog/AdaptersInterfaceDB.h"

#include <string>

int GetFileSystemDefaultSCArchGrpId::getFileSystemDefaultSCArchGrpId(unsigned long clientId,
                                                                      unsigned long& storagePolicyId, void* tran) {
    std::string err;
    AdaptersInterfaceDB facade;
    return static_cast<int>(facade.getFileSystemDefaultSCArchGrpId(clientId, storagePolicyId, err, tran));
}
