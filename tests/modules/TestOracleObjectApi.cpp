// A small Oracle object library for the database-agent tests, opened by its
// logical name from a test's library directory. It exports the ten entry
// points with the callers' argument lists. A request whose instanceId (or,
// for the redirect paths, osType) is negative fails: errno is set to its
// absolute value and the entry point returns 1; otherwise each writes a
// fixed answer into the message or string. Built without GetDataSize when
// TEST_ORACLE_OBJECT_API_NO_DATA_SIZE is set.
#include "xmlmsg/Messages.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

uint32_t id(const char* name) { return xmlmsg::nameHash24(name); }

int64_t number(const CNMessageBase& m, int no, const char* name) { return m.getint64(no, m.getTagID(), id(name)); }

// 0 when the request asks for success; else sets errno and answers 1.
int failsFor(int64_t selector) {
    if (selector >= 0) return 0;
    errno = static_cast<int>(-selector);
    return 1;
}

void addTableSpace(CNMessageBase& content, const char* name, std::initializer_list<const char*> files) {
    Wla::OraTableSpace space;
    space.setstring(1, 1, name, space.getTagID(), id("tableSpaceName"));
    std::vector<CNMessageBase>& list = space.getlistobject(2, 2, space.getTagID(), id("dataFiles"), true);
    for (const char* f : files) {
        Wla::OraDataFile file;
        file.setstring(1, 1, f, file.getTagID(), id("path"));
        list.push_back(file);
    }
    content.getlistobject(3, 3, content.getTagID(), id("tableSpaces"), true).push_back(space);
}

}  // namespace

extern "C" int UpdateRepository(Wla::OraDatabase* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setint64(3, 3, number(*m, 1, "instanceId") * 10, m->getTagID(), id("dbId"));
    return 0;
}

extern "C" int GetObjectList(Wla::OraObjectList* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    std::vector<std::string> objects = {"SYSTEM", "USERS"};
    m->setliststring(2, 2, &objects, m->getTagID(), id("objects"));
    return 0;
}

// Instance 7 holds two table spaces (three data files), any other none; the
// content is given only for content flag 1.
extern "C" int GetDatabaseContent(Wla::OraDatabaseContent* m) {
    const int64_t instance = number(*m, 1, "instanceId");
    if (int rc = failsFor(instance)) {
        addTableSpace(*m, "PARTIAL", {"/u01/partial.dbf"});
        return rc;
    }
    if (instance == 7 && number(*m, 2, "contentFlag") == 1) {
        addTableSpace(*m, "SYSTEM", {"/u01/orcl/system01.dbf", "/u01/orcl/system02.dbf"});
        addTableSpace(*m, "USERS", {"/u02/orcl/users01.dbf"});
    }
    return 0;
}

extern "C" int CheckBkpPhaseSkip(Wla::OraBkpPhaseCheck* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setint64(2, 2, 1, m->getTagID(), id("skipPhase"));
    return 0;
}

#ifndef TEST_ORACLE_OBJECT_API_NO_DATA_SIZE
extern "C" int GetDataSize(Wla::OraDataSize* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setint64(2, 2, number(*m, 1, "instanceId") * 1024, m->getTagID(), id("dataSize"));
    return 0;
}
#endif

extern "C" int SetBrowseError(Wla::OraBrowseError* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setstring(2, 2, "browse error recorded", m->getTagID(), id("errorString"));
    return 0;
}

extern "C" int GetRacJobControlHost(Wla::GetRacJobControlHostReq* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setstring(2, 2, "racnode-1", m->getTagID(), id("controlHost"));
    return 0;
}

extern "C" int DisableBlockTrackingOnRacNode(Wla::DisableBlockLevelOnRacNodeWorkQReq* m) {
    if (int rc = failsFor(number(*m, 1, "instanceId"))) return rc;
    m->setint64(3, 3, 1, m->getTagID(), id("disabled"));
    return 0;
}

// Writes one path named after the job it was handed and marks the job id
// it was handed as read (its high bit set); a failing call still writes
// the path.
extern "C" int GetOracleRedirectPaths(int64_t& restoreJobId, Wla::OracleDB2DatabasePaths* m) {
    std::vector<std::string> paths = {"/restore/" + std::to_string(restoreJobId) + "/system01.dbf"};
    m->setliststring(3, 3, &paths, m->getTagID(), id("paths"));
    restoreJobId |= int64_t(1) << 40;
    return failsFor(number(*m, 2, "osType"));
}

// A request text holding "fail" fails with EACCES; any other is replaced by
// the install directory's reply.
extern "C" int GetProxyDBInstallDir(std::string& xml) {
    if (xml.find("fail") != std::string::npos) {
        errno = EACCES;
        return 1;
    }
    xml = "<Wla_ProxyDBInstallDir installDir=\"/opt/oracle/proxy\"/>";
    return 0;
}
