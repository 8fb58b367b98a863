// The generic stored-procedure call of the main facade: a message id and a
// request text go to ExecuteSP, whose reply comes back behind an XML 1.0
// declaration. Which ids exist lies in the database (StoredProcedureHandlers.h).
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/CNMessageBase.h"

#include "Db/Proc/ExecuteSP.h"

#include <cstdint>

namespace {
// The message id of the modified-file list request.
constexpr unsigned long kModifiedFileListMessage = 0x1E5CE865;
}  // namespace

unsigned int AdaptersInterfaceDB::executeStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                         std::string& outputXml, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::executeStoredProcedure", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with messageId [%d]", static_cast<int>(messageId));
        if (f.traces(7)) f.traceAt(7, "input xml = [%s]", logXML(inputXml).c_str());
        if (int rc = f.begin()) return rc;
        SprocWrapper<ExecuteSP, ExecuteSP_t> p(f.name(), f.tran());
        // The id travels as its low 32 bits; the request's quotes are doubled by the binding.
        p.getCursor()->setValues(static_cast<int>(static_cast<uint32_t>(messageId)), inputXml.c_str());
        outputXml.clear();
        // A failure leaves the reply empty, with the failure's text in err; an
        // own transaction is rolled back by the guard.
        if (int rc = p.getXMLFromCursor(outputXml, &err, false, true)) return static_cast<unsigned int>(rc);
        int rc = f.commit();
        f.traceAt(7, "%s", kCompletedNoPeriod);
        if (f.traces(7)) f.traceAt(7, "output xml = [%s]", logXML(outputXml).c_str());
        return static_cast<unsigned int>(rc);
    });
}

unsigned int AdaptersInterfaceDB::executeSetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                            std::string& outputXml, std::string& err, void* tran) {
    return executeStoredProcedure(messageId, inputXml, outputXml, err, tran);
}

unsigned int AdaptersInterfaceDB::executeGetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                            std::string& outputXml, std::string& err, void* tran) {
    return executeStoredProcedure(messageId, inputXml, outputXml, err, tran);
}

unsigned int AdaptersInterfaceDB::getModifiedFileList(const std::string& inputXml, std::string& outputXml,
                                                      std::string& err, void* tran) {
    return executeStoredProcedure(kModifiedFileListMessage, inputXml, outputXml, err, tran);
}
