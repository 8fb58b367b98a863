// The XML request path of the main facade: admission of a remote client's
// request, the gateway that hands admitted requests to the event-manager
// library (loaded by its logical name once per process), the generic
// request through a stored procedure, the HTTP proxy settings request, the
// access question and the related-companies question.
//
// Loader state moves forward only and is shared by every thread: the library
// and its entry points are published as atomic pointers (release/acquire),
// written only under the one loading critical section; a call that finds the
// three entry points known takes no lock. The library is never unloaded.
#include "features/network/XmlGateway.h"

#include "access/AppMgrAccessControl.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "features/network/MessageInfo.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"

#include "Db/Proc/AppCheckClientsBelongToRelatedCompanies.h"
#include "event/EvDebug.h"
#include "util/CZuLibrary.h"
#include "util/KrSync.h"
#include "util/WinCompat.h"
#include "xmlmsg/Messages.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

// Message types that a client outside the server set may still send. allowRequest looks a type up
// here by exact value, so 513903336 passes from any client, while 519512761, which isn't listed,
// needs a server client. Adding a value opens that type on both paths that call allowRequest: the
// event-manager gateway and the stored-procedure request. The set is const, so threads can look
// types up at the same time without a lock.
const std::unordered_set<unsigned long> allowedMsgTypes = {
    1994997433, 1988615698, 1986284763, 1979911560, 506536192,  513903336,  509764478, 519444589, 509526295,
    506916819,  510488317,  507317919,  507203872,  504272514,  514751369,  516377915, 517654181, 505862622,
    512293428,  519038180,  509216237,  505230729,  514629965,  514932470,  507909182, 519516847, 512750925,
    510425310,  515718722,  516574624,  506471702,  506795576,  1682736261, 229627096, 233994565, 378719529,
    375828175,  385107389,  379376671,  353795073,  356490292,  216380445,  202918642, 209619141, 215844879,
    204425887,  215600124,  206031065,  1979877193, 511693262,  519923453,  507139887, 515612753, 510851033,
    218105892,  221055924,  507064075};

// Decides in up to three steps: the server set as last read, the type list, then the server set
// after a refresh. handleXMLReq and processXMLRequest both call it before any other work and turn
// false into result 100.
bool allowRequest(unsigned long remoteClientId, unsigned long msgType) {
    AppMgrAccessControl* access = AppMgrAccessControl::getInstance();
    // A server client may send any type, so the list is consulted only for the others.
    if (access->isServer(remoteClientId)) return true;
    if (allowedMsgTypes.count(msgType)) return true;
    // Refused requests re-read the server-client set once each, so a client
    // made a server since the last read is admitted at once.
    access->refreshServerClientSet();
    if (access->isServer(remoteClientId)) return true;
    EvDebug::Error("allowRequest", "Error: Message type [%lu] from remote client [%lu] is not allowed.", msgType,
                   remoteClientId);
    return false;
}

namespace {

using LoadMessageMap = void (*)();
using RegEncryptDecrypt = long (*)();
using OnMsgXmlSystem = long (*)(MessageInfo*, unsigned long, std::string&, std::string&, bool*, int, long, long*);

// The message type whose reply is never traced.
constexpr unsigned long kUntracedReply = 519512761;

// State of the one-time load. The atomic pointers are read outside the lock, so each is stored
// only once what it stands for is ready. The two plain pointers rely on order instead: libLoadCS
// is set once in handleXMLReq before anyone locks it, and lib is touched only while that lock is
// held.
struct Loader {
    std::atomic<void*> library{nullptr};
    // Doubles as the mark that the message map function has run: non-null means it was called and
    // returned.
    std::atomic<LoadMessageMap> messageMap{nullptr};
    std::atomic<OnMsgXmlSystem> xmlProc{nullptr};
    // Non-null means the registration function has been called, whatever code it returned.
    std::atomic<RegEncryptDecrypt> regPwdProc{nullptr};
    KrCriticalSection* libLoadCS = nullptr;
    CZuLibrary* lib = nullptr;  // the open library, kept for the process
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so callers don't depend on the initialization order of globals.
Loader& loader() {
    static Loader l;
    return l;
}

// Loads what is still missing under the loading lock: 0, or the code that
// ends the gateway call (the library or the required entry point missing).
long loadEventManager(OperationFrame& f) {
    Loader& l = loader();
    auto debug = [&f](const char* format, auto... args) { f.traceVia(FrameTrace::DebugUnlevelled, 0, format, args...); };
    KrCriticalSectionLock lock(l.libLoadCS);
    // Checked again under the lock, because another thread may have finished the load while this
    // one waited. Without it the waiting thread would go through the steps below for nothing.
    if (l.xmlProc.load(std::memory_order_acquire) && l.messageMap.load(std::memory_order_acquire) &&
        l.regPwdProc.load(std::memory_order_acquire))
        return 0;
    const std::string file = CZuLibrary::GetLibraryNameForName(network::kEventManagerLibrary);
    if (!l.library.load(std::memory_order_acquire)) {
        debug("Loading %s DLL.", file.c_str());
        // The object outlives a failed Load, so a later attempt reuses it instead of creating
        // another.
        if (!l.lib) l.lib = new CZuLibrary(false);
        CZuError e = l.lib->Load(file);
        if (e.IsError()) {
            long code = static_cast<long>(GetLastError());
            // handleXMLReq takes 0 to mean the entry point is ready and would go on to call a null
            // pointer, so a zero error code becomes EINVAL.
            if (code == 0) code = EINVAL;  // a failure is never reported as 0
            debug("Failed to Load %s, %d", file.c_str(), static_cast<int>(code));
            debug("%s", e.AsString().c_str());
            return code;
        }
        debug("Successfully loaded %s", file.c_str());
        // Stored only after a successful Load. A failure leaves the handle null, and the next
        // request tries to load again.
        l.library.store(l.lib->GetHandle(), std::memory_order_release);
    }
    void* address = nullptr;
    if (!l.messageMap.load(std::memory_order_acquire)) {
        // This entry point is optional: if it is missing the load goes on, but the pointer stays
        // null, so each later request takes the lock and looks for it again.
        if (l.lib->GetAddress("loadBLMessageMap", address).IsError() || !address) {
            debug("Failed to get proc address for loadMessageMap [%x], however continuing", static_cast<unsigned>(errno));
        } else {
            auto fn = reinterpret_cast<LoadMessageMap>(address);
            debug("%s", "Calling function to loadMessageMap");
            fn();
            debug("%s", "After call to load message map");
            // Published after the call, not before it. Otherwise another thread could find all the
            // pointers set and send a request while the map was still being filled.
            l.messageMap.store(fn, std::memory_order_release);
        }
    }
    if (!l.xmlProc.load(std::memory_order_acquire)) {
        address = nullptr;
        // The one required entry point. If it is missing the gateway call ends with a non-zero
        // code, but a message map already loaded stays marked as done and isn't loaded again on
        // the next attempt.
        if (l.lib->GetAddress("onMsgXMLSystem2", address).IsError() || !address) {
            long code = errno != 0 ? errno : EINVAL;
            debug("Failed to get proc address for onMsgXMLSystem [%x]", static_cast<unsigned>(code));
            return code;
        }
        l.xmlProc.store(reinterpret_cast<OnMsgXmlSystem>(address), std::memory_order_release);
    }
    if (!l.regPwdProc.load(std::memory_order_acquire)) {
        address = nullptr;
        if (l.lib->GetAddress("regEncryptDecryptForXml", address).IsError() || !address) {
            debug("Failed to get proc address for regEncryptDecryptForXml [%x], however continuing",
                  static_cast<unsigned>(errno));
        } else {
            auto fn = reinterpret_cast<RegEncryptDecrypt>(address);
            debug("%s", "Calling function to register algorithm for XML password");
            long rc = fn();
            debug("After call to register algorithm, errorcode [0x%x]", static_cast<unsigned>(rc));
            // Stored whatever rc was, so a registration that returns an error is traced once and
            // not repeated.
            l.regPwdProc.store(fn, std::memory_order_release);
        }
    }
    return 0;
}

// The request record for one call: zero-filled heap storage, constructed.
struct MessageInfoHolder {
    // Stays null when the allocation fails; handleXMLReq checks it and returns 14.
    MessageInfo* info = nullptr;
    MessageInfoHolder() {
        void* room = ::operator new(sizeof(MessageInfo), std::nothrow);
        if (!room) return;
        // Zeroing has to come before construction; done afterwards it would wipe whatever the
        // constructor had set.
        std::memset(room, 0, sizeof(MessageInfo));
        info = new (room) MessageInfo();
    }
    ~MessageInfoHolder() {
        if (!info) return;
        // Storage and object were created in separate steps, so they are released the same way:
        // the destructor first, then the operator delete that matches the raw operator new.
        info->~MessageInfo();
        ::operator delete(static_cast<void*>(info));
    }
};

}  // namespace

// Sends one request through the event-manager library. xml works both ways: it holds the request
// on entry and is traced as the reply after the call. The result is 100 for a refused request, 14
// when the record can't be allocated, the loader's code when loading fails, and otherwise whatever
// the entry point returns. feature is a copy because the entry point takes a non-const reference,
// so its changes never reach the caller.
long AdaptersInterfaceDB::handleXMLReq(unsigned long kind, unsigned long msgType, std::string& xml, std::string& err,
                                       std::string feature, unsigned long flags) {
    (void)err;  // never read or written
    std::string frameErr;
    OperationFrame f("AdaptersInterfaceDB::handleXMLReq", nullptr, frameErr, FrameOptions().noGuard().success(nullptr));
    if (!allowRequest(remoteClientId, msgType)) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Error: Request [%lu] from client [%lu] is not allowed, return DB_NODATA.", msgType,
                   remoteClientId);
        return 100;
    }
    static std::once_flag csMade;
    // Must run before loadEventManager, which locks through this pointer without testing it.
    // call_once makes simultaneous first requests share a single lock object.
    std::call_once(csMade, [] { loader().libLoadCS = new KrCriticalSection(); });  // kept for the process

    MessageInfoHolder record;
    if (!record.info) {
        EvDebug::Debug("handleXMLReq", "Failed to allocate memory for message info");
        return 14;
    }
    f.traceAt(5, "Enter - Input XML [%s],\n XML Feature [%s], message Type [%ld]", logXML(xml).c_str(),
              feature.c_str(), static_cast<long>(msgType));

    Loader& l = loader();
    // Fast path: with all three pointers set, no lock is taken. One missing pointer, even an
    // optional one, sends the call to the loader.
    if (!l.xmlProc.load(std::memory_order_acquire) || !l.regPwdProc.load(std::memory_order_acquire) ||
        !l.messageMap.load(std::memory_order_acquire)) {
        // A zero result guarantees only xmlProc; the other two may still be null, which is why
        // only xmlProc is called below.
        if (long rc = loadEventManager(f)) return rc;
    }

    MessageInfo& info = *record.info;
    info.kind = static_cast<uint32_t>(kind);
    std::memset(info.area60, 0, sizeof info.area60);
    info.number16 = 16;
    std::memset(info.payload, 0, sizeof info.payload);
    const uint64_t word = messageInfoFlagsWord(static_cast<long long>(flags));
    // The flags word fills the first eight bytes of the payload and the rest stays zero, so the
    // memset has to come first. memcpy makes no demand on the alignment of payload.
    std::memcpy(info.payload, &word, sizeof word);

    bool flag = true;
    long zero = 0;
    long rc = l.xmlProc.load(std::memory_order_acquire)(&info, msgType, feature, xml, &flag, 2, 0, &zero);
    // The reply may carry passwords: it is shown as the entry line shows the request.
    if (msgType != kUntracedReply)
        f.traceAt(5, "Exit - Output XML [%s]\n XML Feature [%s], ErrorCode [0x%x]", logXML(xml).c_str(),
                  feature.c_str(), static_cast<unsigned>(rc));
    return rc;
}

// Answers a request through a stored procedure: the message is serialized to text, the procedure
// turns that into reply text, and the decoder builds the reply object. reply is assigned only
// after the procedure succeeds, so earlier failures leave the caller's pointer as it was, while a
// reply that can't be decoded sets it to null.
unsigned int AdaptersInterfaceDB::processXMLRequest(CNMessageBase& request, CNMessageBase*& reply, std::string& err,
                                                    void* tran) {
    std::string frameErr;
    OperationFrame f("AdaptersInterfaceDB::processXMLRequest", nullptr, frameErr,
                     FrameOptions().noGuard().success(nullptr));
    auto debug = [&f](const char* format, auto... args) { f.traceVia(FrameTrace::DebugUnlevelled, 0, format, args...); };
    // Admitted as the gateway admits: a server client, or an admitted type.
    if (!allowRequest(remoteClientId, request.getTagID())) {
        err = "Message type [" + std::to_string(request.getTagID()) + "] is not allowed from client [" +
              std::to_string(remoteClientId) + "].";
        debug("Error: Request [%lu] from client [%lu] is not allowed, return DB_NODATA.", request.getTagID(),
              remoteClientId);
        return 100;
    }
    XMLDecoder decoder;
    // The decoder is prepared before the procedure runs, so a failure here ends the call with
    // nothing executed.
    if (int rc = decoder.initialize()) {
        debug("Failed to initialize XMLDecoder. Error [%d].", rc);
        err = "XML Message serilization failed";
        return kXmlInitFailed;
    }
    std::string requestText;
    if (int rc = request.serialize(requestText, false)) {
        debug("Error : Failed to serialize request. ErrorCode [%d] for input tag [%s].", rc, request.getTagName());
        err = "XML Message serilization failed";
        return kRequestNotSerialisable;
    }
    std::string replyText;
    if (unsigned int rc = executeStoredProcedure(request.getTagID(), requestText, replyText, err, tran)) {
        debug("Error : Execute stored procedure returned errorCode [%d] for input tag [%s].", static_cast<int>(rc),
              request.getTagName());
        // Replaces any text the procedure call left in err; the cause remains in the returned
        // code.
        err = "Failed to execute stored procedure for request.";
        return rc;
    }
    reply = decoder.unSerialize(replyText);
    if (!reply) {
        debug("%s", "Error : Unserialize response is NULL.");
        err = kXmlUnserializeFailedText;
        return kXmlUnserializeFailed;
    }
    return 0;
}

// Fetches the settings by way of handleXMLReq, so the client's admission check and the library
// load apply here too. A failure at any step returns that step's code, and settings is filled only
// once the gateway has returned 0.
long AdaptersInterfaceDB::GetHTTPProxySettings(App::GetHTTPProxySettingsReq& req, App::HTTPProxySettings& settings,
                                               std::string& err) {
    static const char* const kSource =
        "virtual long int AdaptersInterfaceDB::GetHTTPProxySettings(App::GetHTTPProxySettingsReq&, "
        "App::HTTPProxySettings&, std::string&)";
    std::string xml;
    if (int rc = req.serialize(xml, false)) {
        EvDebug::Error(kSource, "Error serializing input http request : [%ld]", static_cast<long>(rc));
        return rc;
    }
    // The same string carries the request in and the reply out, so after this call xml is what
    // unserialize reads.
    if (long rc = handleXMLReq(1, network::kHttpProxySettingsRequest, xml, err, std::string(), 0)) {
        const std::string line = "Failed to fetch HTTP Proxy Settings for the request : [" + logXML(xml) +
                                 "]. Error [" + std::to_string(rc) + "] : [" + err + "]";
        EvDebug::error(line.c_str());
        return rc;
    }
    if (int rc = settings.unserialize(xml)) {
        EvDebug::Error(kSource, "Error constructing response for input : [%s]. Error : [%ld]", logXML(xml).c_str(),
                       static_cast<long>(rc));
        return rc;
    }
    return 0;
}

// Adds this object's remoteConnectionStr to the question and hands back the access control's
// answer unchanged.
int AdaptersInterfaceDB::canAccess(unsigned long remoteClient, unsigned long clientId) {
    return AppMgrAccessControl::getInstance()->canAccess(remoteClient, clientId, remoteConnectionStr, 1);
}

// False can mean either unrelated or failed, so callers need to read errorCode as well. The answer
// comes from the procedure's row: o_relatedCompany 1 with errorCode 0 gives true and 0, and any
// value other than 1 gives false.
bool AdaptersInterfaceDB::checkClientsBelongToRelatedCompanies(unsigned long requestingClientId,
                                                               unsigned long targetClientId, int& errorCode,
                                                               std::string& err, void* tran) {
    errorCode = 1;
    bool related = false;
    OperationFrame f("AdaptersInterfaceDB::checkClientsBelongToRelatedCompanies", tran, err,
                     FrameOptions().hint6().end(FrameEnd::NoCommit).success(nullptr));
    errorCode = f.begin();
    // When begin fails the procedure is never run, and its code goes back through errorCode.
    if (errorCode != 0) return false;
    AppCheckClientsBelongToRelatedCompanies p(f.tran());
    p.setValues(static_cast<long long>(requestingClientId), static_cast<long long>(targetClientId));
    // Two kinds of error meet here: the row carries the procedure's own errorCode and message,
    // while rc tells whether the row was fetched at all. With rc 0, errorCode may still be
    // non-zero.
    int rc = f.getOneRow(p, [&](const AppCheckClientsBelongToRelatedCompanies_t& r) {
        related = r.o_relatedCompany == 1;
        errorCode = r.errorCode;
        // The message may be null, and assigning a null char pointer to a std::string is
        // undefined, so it becomes empty text.
        err = r.errorMsg ? r.errorMsg : "";
    });
    if (rc != 0) {
        // A failed fetch takes precedence over anything the row callback stored.
        errorCode = rc;
        err = p.getErrorStr(rc);
        f.traceAt(5,
                  "Failed to get one row from AppCheckClientsBelongToRelatedCompanies Procedure. ErrorCode [%d] "
                  "ErrorString [%s].",
                  rc, err.c_str());
    }
    f.traceAt(7, "Input requestingClientId [%lu], targetClientId [%lu], output belongToRelatedCompanies [%d]",
              requestingClientId, targetClientId, related ? 1 : 0);
    f.end(0);
    return related;
}
