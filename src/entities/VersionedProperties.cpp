// Shared steps of the versioned property tables: the owner filter, delivery
// with the sensitive-property rule, and the names of property objects.
#include "entities/VersionedProperties.h"

#include "access/AppMgrAccessControl.h"
#include "foundation/SecretMask.h"
#include "util/Format.h"

namespace versioned {

std::string ownerFilter(unsigned long ownerId, long refTime) {
    if (refTime == 0) return platform::format("componentNameId = %lu AND modified = 0 ", ownerId);
    const int t = static_cast<int>(refTime);
    return platform::format("componentNameId = %lu AND ( created <= %d AND \t\t\t( modified = 0 OR modified > %d ))",
                            ownerId, t, t);
}

void deliver(OperationFrame& f, AppMgrAccessControl& access, bool granted, const DeliveryRules& rules,
             std::vector<AppPropertyHolder>& holders, PropCallBack* callback) {
    for (AppPropertyHolder& h : holders) {
        bool isPassword = false, isCustom = false;
        const bool sensitive = access.isSensitiveProperty(rules.sensitiveTableId, h.name, isPassword, isCustom);
        if (isPassword && rules.convertPassword) rules.convertPassword(h, isCustom);
        if (sensitive && !granted) {
            if (rules.withheld) rules.withheld(h.name);
            continue;
        }
        if (callback) callback->getPropertiesCallback(h.name, static_cast<unsigned long>(h.type), h.value,
                                                      static_cast<unsigned long>(h.id));
        // A sensitive value (a password, an account list) never reaches the log.
        f.traceAt(10, "Found property [%s] with value [%s]", h.name.c_str(),
                  sensitive ? krdb::kSecretMask : h.value.c_str());
    }
}

std::list<std::string> namesOf(const std::list<const ApplProperty*>& properties) {
    std::list<std::string> names;
    for (const ApplProperty* p : properties)
        if (p) names.push_back(p->getName());
    return names;
}

}  // namespace versioned
