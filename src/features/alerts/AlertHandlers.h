// The console's alert and advisory handlers behind
// AdaptersInterfaceDB::controlALertsSystem, and what they share: the
// one-time initialisation of the message layer, the handler convention and
// the entry point of the XML-difference audit library.
//
// Every handler takes the dispatcher's ids, the request text (replaced by the
// reply), the error text and the caller's transaction exactly as the
// dispatcher received it (null included); it returns 0 or a result code.
// Handlers run on the caller's thread; the process-wide state here is set
// once under a lock and then only read.
#pragma once
#include "event/EvAlertEx.h"
#include "event/EvMessageContainer.h"
#include "foundation/ResultCodes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CZuLibrary;
class DBtran;
namespace KRGui {
class AlertDetailResp;
}

namespace alerts {


// Message types of the console's requests (the request messages' ids).
enum MessageType : unsigned long {
    kAlertList = 0x10003E9,
    kAlertStaticInfo = 0x10003EB,
    kAlertDetail = 0x10003ED,
    kAlertCreate = 0x10003EF,
    kAlertModify = 0x10003F1,
    kAlertDelete = 0x10003F2,
    kAlertSRMReportList = 0x10003F4,
    kAdvisoryTypeList = 0x10003F6,
    kAdvisoryTypeUpdate = 0x10003F8,
    kAdvisoryList = 0x10003F9,
    kAdvisoryClear = 0x10003FB,
    kAlertMsgsForLocale = 0x10003FF,
};

using Handler = unsigned int (*)(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                 std::string& xml, std::string& err, DBtran* tran);

// Console advisory handlers.
unsigned int GetADvisoryTypesList(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                  std::string& xml, std::string& err, DBtran* tran);
unsigned int UpdateAdvisoryTypes(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                 std::string& xml, std::string& err, DBtran* tran);
unsigned int GetADvisoriesList(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                               std::string& xml, std::string& err, DBtran* tran);
unsigned int ClearAdvisories(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                             std::string& xml, std::string& err, DBtran* tran);

// Console alert changes (AlertChanges.cpp).
unsigned int CreateAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran);
unsigned int ModifyAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran);
unsigned int DeleteAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran);

// Console alert queries (AlertQueries.cpp).
unsigned int GetAlertList(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                          std::string& err, DBtran* tran);
unsigned int GetAlertSRMReportList(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                   std::string& xml, std::string& err, DBtran* tran);
unsigned int GetAlertStaticInfo(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                std::string& xml, std::string& err, DBtran* tran);
unsigned int GetDefaultMsgsForAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                    std::string& xml, std::string& err, DBtran* tran);
// One alert's detail into xml (serialised with utf8Flag) and resp, its entity
// tree named by the converter (unless [EventManager] SKIPENTITYNAMEFIX is
// non-zero). 0x90001 "Content not found." for an alert that is not stored.
unsigned int GetAlertDetailInfo(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                std::string& xml, std::string& err, DBtran* tran, bool utf8Flag,
                                KRGui::AlertDetailResp& resp);
// The detail request of an alert id.
void getAlertDetailReqXmlFromId(unsigned int alertId, std::string& xml);
// Rewrite a detail reply with its delivery settings and RSS feeds, and a
// default-message reply with the alerts directory and RSS feeds.
unsigned int FillDetailInfo(std::string& xml);
unsigned int FillStaticInfo(std::string& xml);

// Initialises the message layer once per process (the query and advisory
// handlers; the result is not tested).
void initMessagesOnce();

// ---- the XML-difference audit

// Operation codes the audit entry point receives.
constexpr unsigned int kAuditAlertCreated = 0x540001AE;
constexpr unsigned int kAuditAlertModified = 0x540001AF;
constexpr unsigned int kAuditAlertDeleted = 0x540001B0;
// Message id of the one container handed to the audit (the alert's name).
constexpr int kAuditAlertMessageId = 0x550004B7;

// The audit entry point: operation code, user id, old XML, new XML, the
// messages, the alert record; no result.
using XmlDiffAuditProc = void (*)(unsigned int operation, unsigned int userId, const char* oldXml,
                                  const char* newXml, std::vector<EvMessageContainer>* messages, EvAlertEx* alert);

// Loads the audit library (logical name "XmlManagedUtil") through the
// library loader and finds its entry point "KrXmlDiffManagedSerializedAudit".
// A library once loaded stays loaded for the process; a library or entry
// point that could not be found is tried again at the next load(), with its
// failure line written each time. Safe to call from several threads.
class XmlDiffAuditLoader {
public:
    // Tries to load what is still missing; the entry point afterwards, or null.
    XmlDiffAuditProc load();
    // The entry point found so far, or null.
    XmlDiffAuditProc entryPoint() const;
    // True once the library is loaded.
    bool libraryLoaded() const;
    // Forgets the library and entry point (they stay mapped): a later load()
    // starts over. For tests that need the process's loader unloaded.
    void forget();

    XmlDiffAuditLoader();
    ~XmlDiffAuditLoader();
    XmlDiffAuditLoader(const XmlDiffAuditLoader&) = delete;
    XmlDiffAuditLoader& operator=(const XmlDiffAuditLoader&) = delete;

private:
    mutable std::mutex m_lock;                // held while loading
    std::unique_ptr<CZuLibrary> m_library;    // made with "keep loaded"
    std::atomic<XmlDiffAuditProc> m_entry{nullptr};
};

// The process's loader, which the alert changes use.
XmlDiffAuditLoader& xmlDiffAudit();
// Fills the process's library handle and entry point (callers test
// xmlDiffAudit().entryPoint() afterwards).
void getXmlDiffAuditProcAddr();

}  // namespace alerts
