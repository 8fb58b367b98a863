// Construction of the main facade and the operations it declares without
// implementing them.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringConstants.h"

namespace {

// Shared ending for the stubs below that have an err parameter: it replaces whatever text the
// caller left in err and hands back the code to return, so text and code stay paired across them.
unsigned int notImplemented(std::string& err) {
    err = kApiNotImplementedText;
    return kApiNotImplemented;
}
}  // namespace

// Both members are set here because no other code assigns them; the body itself does no database
// work.
AdaptersInterfaceDB::AdaptersInterfaceDB() : remoteClientId(2), remoteConnectionStr() {}

AdaptersInterfaceDB::~AdaptersInterfaceDB() {}

// The unnamed parameters are never touched: the list is not cleared, so entries the caller had in
// it survive, and the transaction pointer may be null.
unsigned int AdaptersInterfaceDB::getEntitiesList(std::list<EntityInfo>&, std::string& err, void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::getEntityMembersList(unsigned long, std::list<EntityMemberInfo>&, std::string& err,
                                                       void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::setEntityMembersList(const std::list<EntityMemberInfo>&, std::string& err, void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::removeEntityMembersList(unsigned long, const std::list<EntityMemberInfo>&, bool,
                                                          std::string& err, void*) {
    return notImplemented(err);
}

// The entity and level keep the caller's values, so they mean nothing unless the return code is
// checked first.
unsigned int AdaptersInterfaceDB::getAssociatedEntityInfo(EntityInfo&, AssocLevel&, const EntityMemberInfo&,
                                                          std::string& err, void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::getCostCategories(std::list<CostCategoryInfo>&, std::string& err, void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::lookupkeys(KrEntities::EntityType, unsigned long, std::string&, std::string& err,
                                             void*) {
    return notImplemented(err);
}

unsigned int AdaptersInterfaceDB::updatekeys(KrEntities::EntityType, unsigned long, std::string, std::string& err,
                                             void*) {
    return notImplemented(err);
}

// With no err parameter to fill, this one bypasses notImplemented and reports through the return
// code alone.
unsigned int AdaptersInterfaceDB::purgeAppCache(KrEntities::EntityType, unsigned long, krsDatabuf_v2*) {
    return kApiNotImplemented;
}

// Nothing is deleted and the id passed by reference stays as it was.
unsigned int AdaptersInterfaceDB::delComponentProp(unsigned long&, unsigned long, ComponentTypeEnum, const unsigned long&,
                                                   std::string& err, bool, unsigned long, void*) {
    return notImplemented(err);
}
