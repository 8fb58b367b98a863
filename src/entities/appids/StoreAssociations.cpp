// Store and wildcard associations at the backup-set level: the subclient a
// store belongs to, and the store and wildcard-expression entries of all
// subclients of a backup set. Both lists are subclient properties in the one
// list format of foundation/AssociationList.h, which the subclient side
// writes and these readers split and decode.
//
// The store name is matched in its stored (escaped) form, taken literally
// inside the LIKE pattern (krdb::sqlLikeLiteral), so '%', '_', '[' and quotes
// in a name are characters, not pattern or statement text.
#include "entities/appids/BSInterfaceDB.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "foundation/AssociationList.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/SubclientPropertyConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_SubClientProp.h"

#include <list>
#include <string>

namespace {

// Hides subclients whose status has bit 4 (deleted) or 0x10.
constexpr int kListHideFlags = 5;

// What differs between the two list reads: the property and its trace line.
struct AssociationList {
    const char* operation;
    const std::string& property;
    void (*found)(OperationFrame& f, const std::string& value, unsigned long subclientId);
};

const AssociationList kStores = {
    "BSInterfaceDB::getStoreList", KR_PROP_ASSOCIATED_STORES,
    [](OperationFrame& f, const std::string& value, unsigned long id) {
        f.trace("Found storeNames [%s] in subclient [%d]", value.c_str(), static_cast<int>(id));
    }};
const AssociationList kWildcards = {
    "BSInterfaceDB::getWildcardExpressionList", KR_PROP_ASSOCIATED_WILDCARD_EXPRESSION,
    [](OperationFrame& f, const std::string& value, unsigned long id) {
        f.trace("Found associated wildcard expression [%s] for subclientId [%d]", value.c_str(), static_cast<int>(id));
    }};

// The entries of one property over the listed subclients of a backup set.
unsigned int gatherEntries(const AssociationList& which, unsigned long backupSetId, std::list<std::string>& entries,
                           std::string& err, void* tran) {
    OperationFrame f(which.operation, tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with backupsetId [%d]", static_cast<int>(backupSetId));
    if (int rc = f.begin()) return rc;

    std::list<unsigned long> ids;
    std::list<std::string> names;
    std::list<bool> defaultFlags;
    {
        AdaptersInterfaceDB facade;
        if (unsigned int rc = facade.getSubclientList(ids, names, defaultFlags, err, 0, backupSetId, f.tran(),
                                                      kListHideFlags))
            return rc;
    }
    for (unsigned long id : ids) {
        SCInterfaceDB subclient;
        std::string value;
        // The caller's transaction as given; on none the read joins the
        // thread's open transaction, which is this frame's own.
        if (unsigned int rc = subclient.getProperty(id, which.property, value, 0, err, tran)) return rc;
        which.found(f, value, id);
        appendAssociationEntries(value, entries);
    }
    return static_cast<unsigned int>(f.end(0));
}

}  // namespace

unsigned int BSInterfaceDB::getDefaultSubclientForStore(unsigned long& subclientId, unsigned long backupSetId,
                                                        const std::string& storeName, std::string& err, void* tran) {
    OperationFrame f("BSInterfaceDB::getDefaultSubclientForStore", tran, err, FrameOptions().hint6().success(nullptr));
    f.enter("called with backupsetId [%d], storeName [%s]", static_cast<int>(backupSetId), storeName.c_str());
    if (int rc = f.begin()) return rc;

    const std::string pattern =
        std::string(KR_DB_WILDCARD) + krdb::sqlLikeLiteral(associationEntryStored(storeName)) + KR_DB_WILDCARD;
    const std::string property = krdb::sqlText(KR_PROP_ASSOCIATED_STORES);

    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    t.setTop(1);
    t.setOrderBy("created ASC");
    t.setWhere("(attrName = '%s') AND (attrVal LIKE N'%s') AND (componentNameId IN \t(SELECT DISTINCT id \t"
               "FROM APP_Application \tWHERE (backupSet = %lu) AND \t"
               "(((subclientStatus & 2) = 2) OR ((subclientStatus & 4) = 4))))",
               property.c_str(), pattern.c_str(), backupSetId);
    unsigned long found = 0;
    int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) {
        found = static_cast<unsigned long>(static_cast<long>(r.componentNameId));
    });
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return static_cast<unsigned int>(rc);
    subclientId = found;
    rc = f.commit();
    f.trace("completed successfully. subclientId [%d]", static_cast<int>(subclientId));
    return static_cast<unsigned int>(rc);
}

unsigned int BSInterfaceDB::getStoreList(unsigned long backupSetId, std::list<std::string>& stores, std::string& err,
                                         void* tran) {
    return gatherEntries(kStores, backupSetId, stores, err, tran);
}

unsigned int BSInterfaceDB::getWildcardExpressionList(unsigned long backupSetId, std::list<std::string>& expressions,
                                                      std::string& err, void* tran) {
    return gatherEntries(kWildcards, backupSetId, expressions, err, tran);
}
