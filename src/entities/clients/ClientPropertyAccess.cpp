// Client properties of the client interface: reading (current or as of a
// time) with the caller's access check, version-5 password conversion and
// the global workstation-backup configuration; writing each property through
// the versioned one-property procedure; removal by property object (N'...')
// or by name, logical (retired at the call's time) or physical. Each
// operation runs in the one operation frame; names placed in quoted literals
// are quoted.
#include "entities/clients/clientinterfacedb.h"

#include "access/AppMgrAccessControl.h"
#include "applib/ApplProperty.h"
#include "applib/KRGlobalParam.h"
#include "applib/TimeZoneData.h"
#include "entities/AppPropertyHolder.h"
#include "entities/clients/ClientCloudCredentials.h"
#include "entities/clients/ClientPropertySideEffects.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/BasicConversion.h"
#include "foundation/PropCallBack.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CurrentPropertyRows.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"

#include "Db/Proc/AppInsertClientProp.h"
#include "Db/Proc/TM_ResetRunTimesForClient.h"
#include "Db/Tbl/SchedTimeZone.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_WLAName.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

const int kChanged = 4096;
// The client-property table's id in the access-control sensitivity set.
const unsigned long kClientPropTable = 21;
// The workstation-backup agent type, whose clients may override the global configuration.
const int kWbaAgentType = 107;
// Compared with every property's name: their lengths are known, so most names differ at once.
constexpr std::string_view kWbaOverride = "WBA Override Global settings";
const char* const kWbaConfiguration = "WBA Configuration Parameters";
constexpr std::string_view kCredentialAssocId = "Virtual Server Credential Assoc Id";

using clientprops::ClientPropWrite;
using clientprops::writeExtra;

// A whole text that is a (signed) integer, or a (signed) number with an
// optional fraction: the only forms a time zone's DST flag and offset take.
bool wholeInteger(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}
bool wholeNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits = true;
        else if (text[i] == '.' && !point) point = true;
        else return false;
    }
    if (!digits) return false;
    out = std::strtod(text.c_str(), nullptr);
    // Digits beyond the range of a double read as infinity, which would be
    // printed as a word into the condition: no number, so no zone.
    return std::isfinite(out);
}

// The "timezone" property: a changed value resets the client's schedule run
// times; the zone is resolved by its standard name, else by its DST flag and
// offset (the value then rewritten in the encoded form of that zone), else as
// the central client's; its id is written as "timezone Id". A zone none of
// the three resolves is logged and leaves no "timezone Id": the list goes on
// and the call's result does not depend on the property's position.
int applyTimeZone(ClientInterfaceDB& self, OperationFrame& f, ClientPropWrite& write, unsigned long clientId,
                  bool preservePIT, int now, const std::string& value, bool changed, void* callerTran) {
    const size_t last = value.rfind(':');
    const std::string stdName = last == std::string::npos ? value : value.substr(last + 1);
    if (changed) {
        f.error("As timezone changed, resetting schedule runtimes for client [%d]", static_cast<int>(clientId));
        TM_ResetRunTimesForClient reset(f.tran());
        reset.setValues(static_cast<int>(clientId), 0);
        int rc = SideRead(f.name(), f.tran()).getOneRow(reset, [](const auto&) {});
        if (rc != DB_SUCCESS)
            f.error("TM_ResetRunTimesForClient stored procedure execution failed. Error code [%d]",
                    reset.getDataPtr()->errorCode);
    }
    unsigned long zoneId = 0;
    std::string ignored;
    bool found = self.getTimeZoneIdFromTimeZoneStdName(stdName, zoneId, ignored, callerTran) == 0;
    if (!found) {
        const size_t first = value.find(':');
        const std::string dstText = first == std::string::npos ? value : value.substr(0, first);
        const std::string offsetText =
            first == std::string::npos || last == first ? std::string() : value.substr(first + 1, last - first - 1);
        long dst = 0;
        double offset = 0;
        // Only an integer flag and a numeric offset are looked up; any other
        // text matches no zone.
        if (wholeInteger(dstText, dst) && wholeNumber(offsetText, offset)) {
            SchedTimeZone zones(f.tran());
            zones.setWhere("TimeZoneID > 0 AND\tDSTFlag=%ld AND Bias=(%.10g * -60) AND flags=0", dst, offset);
            int rc = SideRead(f.name(), f.tran()).getOneRow(zones, [](const auto&) {});
            if (rc == DB_SUCCESS) {
                const SchedTimeZone_t* z = zones.getDataPtr();
                zoneId = static_cast<unsigned long>(static_cast<long>(z->TimeZoneID));
                TimeZoneData data;
                data.dstFlag = static_cast<unsigned long>(static_cast<long>(z->DSTFlag));
                data.offset = -(z->Bias / 60);
                // The encoded standard name holds at most 128 characters.
                const size_t nameLength = strnlen(z->TimeZoneStdName, 128);
                std::memcpy(data.stdName, z->TimeZoneStdName, nameLength);
                data.stdName[nameLength] = '\0';
                std::string encoded;
                encodeTimeZone(data, encoded);
                if (int w = writeExtra(f, write, clientId, preservePIT, now, "timezone", 1, encoded)) return w;
                found = true;
            }
        }
        if (!found) {
            f.error("Could not determine time zone ID for time zone dst_flag [%s] and offset [%s] tryig to use "
                    "hubrike time zone",
                    dstText.c_str(), offsetText.c_str());
            APP_ClientProp central(f.tran());
            central.setWhere("componentNameId = 2 and attrName='timezone id'");
            int rc = SideRead(f.name(), f.tran()).getOneRow(central, [](const auto&) {});
            if (rc == DB_SUCCESS) {
                BasicConversion::fromString(zoneId, central.getDataPtr()->attrVal);
                f.error("Setting time zone ID of hubriker");
                found = true;
            } else {
                f.error("Could not determine time zone ID for hubriker");
                return 0;
            }
        }
    }
    std::string idText;
    BasicConversion::toString(zoneId, idText);
    return writeExtra(f, write, clientId, preservePIT, now, "timezone Id", 8, idText);
}

// Ends the current rows of the names; nPrefix: the names compared as N'...'.
unsigned int removeByNames(unsigned long clientId, const std::vector<std::string>& names, bool nPrefix,
                           bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("ClientInterfaceDB::removeProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientId [%d], [%d] properties and preservePIt [%s]", static_cast<int>(clientId),
                static_cast<int>(names.size()), preservePIT ? "True" : "False");
        if (int rc = f.begin()) return rc;
        // A retirement of a plain name is traced as a deletion.
        if (int rc = endCurrentRowsByName<APP_ClientProp, APP_ClientProp_t>(
                f, platform::format("componentNameId = %lu", clientId), names, nPrefix, preservePIT,
                preservePIT && nPrefix, changeFlags, kChanged))
            return rc;
        return f.end(0);
    });
}

}  // namespace

unsigned int ClientInterfaceDB::getProperties(unsigned long clientId, long refTime, std::string& err,
                                              PropCallBack* callback, void* tran) {
    OperationFrame f("ClientInterfaceDB::getProperties", tran, err, FrameOptions().hint6().success(nullptr));
    f.enter("called with clientId [%d], refTime [%d]", static_cast<int>(clientId), static_cast<int>(refTime));
    AppMgrAccessControl* const control = AppMgrAccessControl::getInstance();
    // The access caches' change check is made here, ahead of the reads, and
    // not again for each row's name below.
    const int access = control->canAccess(m_remoteClientId, clientId, m_remoteConnectionStr, 1);
    if (int rc = f.begin()) return rc;

    // The three reads need none of each other's rows: the agent check, the
    // properties and the global configuration (read now, used only when no
    // override turns up) go to the database together.
    TableWrapper<APP_WLAName, APP_WLAName_t> agents(f.name(), f.tran());
    agents.setWhere("clientId = %lu AND appTypeId = %d", clientId, kWbaAgentType);
    APP_ClientProp props(f.tran());
    // The columns the rows are mapped from: the rest of the row is not read.
    props.setReadColumns({"id", "attrName", "attrType", "attrVal"});
    if (refTime != 0)
        props.setWhere("componentNameId = %lu AND ( created <= %d AND \t\t\t( modified = 0 OR modified > %d ))",
                       clientId, static_cast<int>(refTime), static_cast<int>(refTime));
    else
        props.setWhere("componentNameId = %lu AND modified = 0", clientId);
    KRGlobalParam::Read global(KRGlobalParam::kWbaConfiguration, f.tran());
    agents.getCursor()->readAlong({&props, global.binding()});

    // Agent check: any agent row of the type counts, whatever its status.
    bool hasWba = false;
    {
        SideRead read(f.name(), f.tran());
        if (read.fetchOnce(agents, [&](const APP_WLAName_t&) { hasWba = true; }) != 0 &&
            read.failedStep() == OperationFrame::ReadStep::Open)
            f.traceAt(10, "Could not verify id client [%lu] has WBA", clientId);
    }

    std::vector<AppPropertyHolder> rows;
    rows.reserve(256);
    {
        int rc = f.fetchAll(props, [&](const APP_ClientProp_t& r) {
            AppPropertyHolder& h = rows.emplace_back();  // filled in place: each text copied once
            h.id = r.id;
            h.type = r.attrType;
            h.name = r.attrName;
            h.value = r.attrVal;
        });
        if (rc != 0) return rc;
    }

    bool overridden = false;
    int assocId = 0;
    std::string subscriptionFromProperty, subscriptionFromMessage;
    AdaptersInterfaceDB facade;
    const bool traceRows = f.traces(10);  // asked once, not per property
    for (AppPropertyHolder& h : rows) {
        if (!overridden && hasWba && h.name == kWbaOverride && h.value == "1") overridden = true;
        bool isPassword = false;
        bool isValueCustom = false;
        const bool sensitive =
            control->isSensitiveProperty(kClientPropTable, h.name, isPassword, isValueCustom, true);
        if (isPassword) {
            f.trace("Converting version 5 property [%s].", h.name.c_str());
            if (!isValueCustom) {
                if (unsigned int rc = facade.getV3Password(h.value, f.tran()))
                    f.error("Error: Conversion of version 5 to version 3 failed for client [%lu] property [%s]. "
                            "ErrorCode [%d].",
                            clientId, h.name.c_str(), static_cast<int>(rc));
            } else if (h.name == KR_PROP_CLOUD_APPS_CREDENTIALS) {
                clientcloud::convertStoredCredentials(f, clientId, refTime, h, subscriptionFromMessage);
            } else {
                f.error("Error: Missing version 5 conversion handler for client[%lu] property [%s].", clientId,
                        h.name.c_str());
            }
        }
        if (access != 1 && sensitive) {
            f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], client [%lu]",
                    h.name.c_str(), m_remoteClientId, clientId);
        }
        if (h.name == kCredentialAssocId) BasicConversion::fromString(assocId, h.value);
        if (h.name == KR_CLOUD_AZURE_SUBSCRIPTION_ID) subscriptionFromProperty = h.value;
        if (access != 1 && sensitive) continue;
        const unsigned long type = static_cast<unsigned long>(static_cast<long>(h.type));
        const unsigned long id = static_cast<unsigned long>(static_cast<long>(h.id));
        if (!traceRows) {
            // The row's texts are not read again: the sink takes them.
            callback->getPropertiesCallback(std::move(h.name), type, std::move(h.value), id);
            continue;
        }
        callback->getPropertiesCallback(h.name, type, h.value, id);
        // A sensitive value never reaches the log.
        f.traceAt(10, "Found property [%s] with value [%s]", h.name.c_str(), sensitive ? "****" : h.value.c_str());
    }

    if (!overridden) {
        // As getGlobalConfigurationForWBA: a failed read delivers an empty text.
        std::string text;
        global.value(text);
        callback->getPropertiesCallbackUpdate(kWbaConfiguration, 1, text, 0, false);
    }
    if (assocId > 0) {
        // A caller the access check refuses gets a derived property only when
        // it is not sensitive, and never a password, a secret key or the
        // message that carries them: the same rule as for the stored rows.
        clientcloud::deliverDerived(
            f, facade, assocId, subscriptionFromProperty, subscriptionFromMessage,
            [&](const std::string& name, const std::string& value) {
                if (access != 1) {
                    bool isPassword = false, isValueCustom = false;
                    const bool secret = name == KR_CLOUD_USER_PASSWORD || name == KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY ||
                                        name == KR_PROP_CLOUD_APPS_CREDENTIALS;
                    if (secret || AppMgrAccessControl::getInstance()->isSensitiveProperty(kClientPropTable, name,
                                                                                          isPassword, isValueCustom)) {
                        f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], "
                                "client [%lu]",
                                name.c_str(), m_remoteClientId, clientId);
                        return;
                    }
                }
                callback->getPropertiesCallback(name, 1, value, 0);
            });
    }
    return f.commit();
}

unsigned int ClientInterfaceDB::setProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                              bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("ClientInterfaceDB::setProperties()", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientId [%d]", static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        const int now = static_cast<int>(time(nullptr));
        SprocWrapper<AppInsertClientProp, AppInsertClientProp_t> write(f.name(), f.tran());
        if (changeFlags) *changeFlags = 0;
        size_t left = props.size();
        for (const ApplProperty* prop : props) {
            write.getCursor()->setValues(static_cast<int>(clientId), preservePIT ? 1 : 0, now, prop->getName().c_str(),
                                         prop->getType(), prop->getValue().c_str());
            // What the write changes beside it, once it is stored.
            enum class Beside { Nothing, FullBackups, TimeZone, GeoLocation };
            const Beside beside = clientprops::isSnapshotDriver(prop->getName(), prop->getValue()) ? Beside::FullBackups
                                  : strcasecmp(prop->getName().c_str(), "timezone") == 0        ? Beside::TimeZone
                                  : clientprops::isGeoLocation(prop->getName())                 ? Beside::GeoLocation
                                                                                                : Beside::Nothing;
            // The last write, with nothing to change beside it: its answer
            // ends the operation.
            if (--left == 0 && beside == Beside::Nothing) f.lastCallDecides("errCode");
            int errCode = 0;
            int hasChanged = 0;
            std::string errString;
            int rc = f.getOneRow(write, [&](const AppInsertClientProp_t& r) {
                errCode = r.errCode;
                hasChanged = r.hasChanged;
                errString = r.errString;
            });
            if (rc != 0) return rc;
            if (hasChanged != 0 && changeFlags) *changeFlags = kChanged;
            if (errCode != 0) err = errString;
            if (!errString.empty()) f.error("%s: %s", errCode != 0 ? "Error" : "Info", errString.c_str());
            if (errCode != 0) return static_cast<unsigned int>(errCode);
            if (beside == Beside::FullBackups) {
                clientprops::forceFullBackups(f, clientId, tran);
            } else if (beside == Beside::TimeZone) {
                if (int rc2 = applyTimeZone(*this, f, write, clientId, preservePIT, now, prop->getValue(), hasChanged != 0,
                                            tran))
                    return rc2;
            } else if (beside == Beside::GeoLocation) {
                if (int rc2 = clientprops::applyGeoLocation(f, write, clientId, now, prop->getValue(), hasChanged != 0))
                    return rc2;
            }
        }
        return f.end(0);
    });
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                                 bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    std::vector<std::string> names;
    for (const ApplProperty* p : props) names.push_back(p->getName());
    return removeByNames(clientId, names, true, preservePIT, err, tran, changeFlags);
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long clientId, const std::list<std::string>& names,
                                                 bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return removeByNames(clientId, std::vector<std::string>(names.begin(), names.end()), false, preservePIT, err,
                         tran, changeFlags);
}
