// The main facade's continuous-replication questions: the destination and
// source paths and the destination volumes of a client's replication pairs,
// the clean-up of a pair's job, and which agent types are storage-resource
// management ones. The procedures run on no transaction (the caller's is
// never joined): their bindings are built on none. Bodies and the pair-job
// table: ReplicationSchema.cpp.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "Db/Proc/AppCleanCDRJobByPairID.h"
#include "Db/Proc/AppGetFRSrcPathsbyClientID.h"
#include "Db/Proc/AppGetFSDMCDRSISContent.h"
#include "Db/Proc/FLRGetDestVolumesByDestClientId.h"

namespace {

// One list of a client's pairs: the list emptied, the procedure run on no
// transaction for the client, one entry appended per row. Any failure of the
// read is -1 with the one line below; the rows read before it stay and the
// caller's error text is not written (unless the database could not be
// reached: the frame names that).
template <class X, class List, class Append>
int readPairList(const char* name, unsigned int clientId, List& out, std::string& err, Append append) {
    OperationFrame f(name, nullptr, err, FrameOptions().noGuard().noErrorText().success(nullptr));
    X p(nullptr);
    out.clear();
    p.setValues(static_cast<int>(clientId));
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const auto& r) { append(out, r); });
    if (rc != DB_SUCCESS) {
        // The same line for every list, the source paths' included.
        f.error("No pairs found for destination client [ %d ]", static_cast<int>(clientId));
        return -1;
    }
    return 0;
}

}  // namespace

int AdaptersInterfaceDB::GetAllCDRDestinationPathsByClient(unsigned int destClientId,
                                                          std::list<std::string>& destPaths, std::string& err) {
    return readPairList<AppGetFSDMCDRSISContent>(
        "AdaptersInterfaceDB::GetAllCDRDestinationPathsByClient", destClientId, destPaths, err,
        [](std::list<std::string>& out, const AppGetFSDMCDRSISContent_t& r) { out.push_back(r.wsDestPath); });
}

int AdaptersInterfaceDB::GetCDRDestinationVolsByDestClient(unsigned int destClientId,
                                                          std::list<DestVolumesInfo>& volumes, std::string& err) {
    return readPairList<FLRGetDestVolumesByDestClientId>(
        "AdaptersInterfaceDB::GetCDRDestinationVolsByDestClient", destClientId, volumes, err,
        [](std::list<DestVolumesInfo>& out, const FLRGetDestVolumesByDestClientId_t& r) {
            out.push_back(DestVolumesInfo{r.wsDestPath, r.wsDestGUID});
        });
}

int AdaptersInterfaceDB::GetAllCDRSourcePathsByClient(unsigned int clientId, std::list<std::string>& srcPaths,
                                                     std::string& err) {
    return readPairList<AppGetFRSrcPathsbyClientID>(
        "AdaptersInterfaceDB::GetAllCDRSourcePathsByClient", clientId, srcPaths, err,
        [](std::list<std::string>& out, const AppGetFRSrcPathsbyClientID_t& r) { out.push_back(r.wsSrcPath); });
}

int AdaptersInterfaceDB::CleanCDRJobByPairId(unsigned long pairId, unsigned long jobId, std::string& err,
                                            void* /*tran*/) {
    // The procedure only runs when opened; whether it answered a row (0) or
    // had nothing to clean (100), it succeeded.
    OperationFrame f("AdaptersInterfaceDB::CleanCDRJobByPairId", nullptr, err,
                     FrameOptions().noGuard().keepNoRows().level(4).success(kCompletedNoPeriod));
    AppCleanCDRJobByPairID p(nullptr);
    p.setValues(static_cast<int>(pairId), static_cast<int>(jobId));
    int rc = f.runNoRows(p);
    if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
        err = p.getErrorStr(rc);
        f.error("Failed with errorCode [%d] -[%s]", rc, err.c_str());
        return rc;
    }
    f.traceSuccess();
    return rc;
}

bool AdaptersInterfaceDB::isSRMappType(unsigned long appType) {
    switch (appType) {
        case 0:
        case 600:
        case 601:
        case 602:
        case 604:
        case 605:
        case 606:
        case 607:
        case 650:
        case 652:
            return true;
        default:
            return false;
    }
}
