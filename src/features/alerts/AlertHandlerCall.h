// The convention every console alert handler follows, written once: the
// message layer initialised once, the request parsed into its class (a
// tested parse that fails logs one line and answers 0xB0002), the
// procedure's parameters bound, the reply emptied and filled with the
// procedure's whole answer after the XML 1.0 declaration. A failed procedure
// answers 0xFFFFFFFF with the reply empty and err untouched. A handler keeps
// only its request class, its procedure and its parameters.
#pragma once
#include "features/alerts/AlertHandlers.h"

#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/CNMessageBase.h"

#include <string>

namespace alerts {

struct HandlerCall {
    const char* name;            // log source and trace name of the procedure wrapper
    const char* requestClass;    // the request class as the parse failure line names it
    bool testParse = true;       // false: go on with what the parse left
    const char* inputFormat = "]. InputString[%s] (trunc).";
};

// The parse failure line: "ErrorCode [%d] unserializing [<class>]. InputString[%s] (trunc).".
void logUnserializeFailure(const char* source, int code, const char* requestClass, const std::string& request,
                           const char* inputFormat);

// Runs one handler's procedure X on the caller's transaction. bind(X&) sets
// the parameters (it may read the request message and the request text,
// which is emptied only afterwards).
template <class X, class X_t, class Bind>
unsigned int runConsoleProcedure(const HandlerCall& call, CNMessageBase& request, std::string& xml,
                                 std::string& err, DBtran* tran, Bind&& bind) {
    initMessagesOnce();
    const int parsed = request.unserialize(xml);
    if (parsed != 0 && call.testParse) {
        logUnserializeFailure(call.name, parsed, call.requestClass, xml, call.inputFormat);
        err = kXmlUnserializeFailedText;
        return kXmlUnserializeFailed;
    }
    SprocWrapper<X, X_t> procedure(call.name, tran);
    bind(*procedure.getCursor());
    xml.clear();
    return static_cast<unsigned int>(procedure.getXMLFromCursor(xml, &err, false, true));
}

}  // namespace alerts
