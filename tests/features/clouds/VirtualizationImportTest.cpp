// The import of a virtual-server discovery on a real database and real files
// in a temporary directory, through the factory's facade object: each listed
// file reaches the procedure of its kind, the logical delete follows the
// flags and is skipped after a failure, and the files are removed; lines
// that would lead out of the list's directory touch nothing there.
//
// Instance 9 (application id 500) is a virtual-server instance whose type
// each test sets. Where a test looks at the logical delete's inputs, the
// procedure is replaced by one that records them.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "event/EvLog.h"

#include <ctime>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Declared by hand with C linkage. The linker matches the plain name only, so a changed parameter
// list in the definition would not show up as a build error here. The result is untyped and has to
// be cast to the interface.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;
using Rows = std::vector<std::string>;

// Uses lstat, so a symbolic link counts as existing by itself, whatever its target. The tests with
// links depend on this to see that the link was left in place. Any other lstat failure also reads
// as "does not exist".
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Gives each test its own temporary tree with two sibling directories: one holds the master list
// and the discovery files, the other stands for everything outside it. The database starts with
// the one application row that ties application id 500 to client 3 and instance 9, so a test can
// leave out the instance and still have it found.
class VirtualizationImport : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        // mkdtemp replaces the X characters in place, so the template must be a writable array,
        // and root may be copied from it only after the call.
        char tmpl[] = "/tmp/appmgr-discovery-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root = tmpl;
        dir = root + "/jobs";
        outside = root + "/elsewhere";
        ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(outside.c_str(), 0700));
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'vcenter')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (30, 'defaultBackupSet', 0)");
        // The instance column of this row is the only link from application id 500 to instance 9.
        // The test that passes instance 0 gets its 9 from here.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (500, 3, 106, 9, 30, 'default', 0)");
        // Type 1 is a neutral default: unlike 401 to 403, it does not make the import write a
        // data-center record of its own, so tests can compare the whole data-center table with
        // what the files contain.
        instanceType(1);
    }
    // The rights are restored first because rm cannot empty a directory its owner may not write to
    // or search. The semicolon lets rm run even if chmod complains, and the status checked is that
    // of rm. Links are removed as links, so nothing is followed out of the tree.
    void TearDown() override {
        std::string cmd = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << root;
        TestDatabase::TearDown();
    }
    // Deletes before inserting, so exactly one type row is present even though SetUp has already
    // stored one and some tests call this once per case.
    void instanceType(int type) {
        sql("DELETE FROM APP_InstanceProp WHERE componentNameId = 9");
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(9, 'Virtual Server Instance Type', 1, '" + std::to_string(type) + "', 1, 0)");
    }
    // The binary mode keeps the text byte for byte, including a carriage return in a list line. A
    // failed ASSERT returns from this helper only; the test is marked as failed but runs on.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << path;
    }
    // The master list in the directory, one line per entry.
    std::string list(const std::vector<std::string>& lines, const std::string& name = "discovery.list") {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        write(dir + "/" + name, text);
        return dir + "/" + name;
    }
    // Client 3 and job 55 are fixed, which is why 55 turns up in the job column of the expected
    // rows. An empty master name stands for the usual list in the test's directory, whether or not
    // a test has written it.
    int import(int flags, unsigned long instance = 9, unsigned long appId = 500, std::string master = "") {
        if (master.empty()) master = dir + "/discovery.list";
        return facade->pushVSData(3, instance, appId, 55, master, flags, nullptr);
    }
    // The logical delete records its inputs in deleteCalls and succeeds.
    void recordDeletes() {
        // The integer primary key numbers the rows as they are inserted, so sorting by n gives the
        // order of the calls. The table is created without a check for an existing one, so call
        // this once per test, ahead of the loop over its cases.
        sql("CREATE TABLE deleteCalls (n INTEGER PRIMARY KEY, since INTEGER, reserved INTEGER, instanceId INTEGER,"
            " jobId INTEGER, text TEXT, mask INTEGER)");
        // With this replacement in place no entity row is marked as deleted. Tests that look at
        // the deleted column must therefore leave the real procedure alone and not call
        // recordDeletes.
        procedure("VMP_LogicalDeleteEntity",
                  "@since int, @reserved int, @instanceId int, @jobId int, @text nvarchar(max), @mask int",
                  "SET NOCOUNT ON\nINSERT INTO deleteCalls (since, reserved, instanceId, jobId, text, mask)"
                  " VALUES (@since, @reserved, @instanceId, @jobId, @text, "
                  "@mask)\nSELECT N'Success'\nSET NOCOUNT OFF");
    }
    // The start time differs from run to run, so it is reduced to 1 (not before the given time) or
    // 0. A row such as "1 -1 9 55  15" reads: recent enough, reserved -1, instance 9, job 55, an
    // empty text, mask 15. The two blanks around the text show that it is empty and not NULL,
    // which would print as NULL. Passing 0 accepts any ordinary time.
    Rows deleteCalls(long long notBefore) {
        return queryRows("SELECT CASE WHEN since >= " + std::to_string(notBefore) +
                         " THEN 1 ELSE 0 END, reserved, instanceId, jobId, text, mask FROM deleteCalls ORDER BY n");
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string root, dir, outside;
};

// Uses the real logical delete and a list that mixes good, missing, unreadable and unclassified
// files. The import must answer 0 in spite of them and still retire what was not updated.
TEST_F(VirtualizationImport, each_file_reaches_the_procedure_of_its_kind_and_every_listed_file_goes) {
    const struct {
        const char* file;  // as written in the directory
        const char* line;  // as listed
        const char* xml;
    } files[] = {
        {"a_vcDiscovery_1.xml", "a_vcDiscovery_1.xml", "<dc name=\"east\"/>"},
        {"a_hostDiscovery_1.xml", "a_hostDiscovery_1.xml", "<host name=\"h0\"/>"},
        {"a_hostNetworkDiscovery_1.xml", "a_hostNetworkDiscovery_1.xml\r", "<net name=\"h1\"/>"},
        {"a_hostBasicInfoDiscovery_1.xml", "a_hostBasicInfoDiscovery_1.xml", "<basic name=\"h1\"/>"},
        {"a_vmDiscovery_1.xml", "a_vmDiscovery_1.xml", "<vm guid=\"G1\" name=\"O'Brien\"/>"},
        // A name ending in digits, dots and blanks is opened without them;
        // its kind is still found in the whole line.
        {"b_vmDiscovery_2.xml", "b_vmDiscovery_2.xml.123 ", "<vm guid=\"G2\"/>"},
        {"a_InstanceTypesDiscovery_1.xml", "a_InstanceTypesDiscovery_1.xml", "<types><t name=\"s\"/></types>"},
        {"notes.xml", "notes.xml", "<other/>"},  // no kind: read, sent nowhere
        {"c_vmDiscovery_3.xml", "c_vmDiscovery_3.xml", "<vm guid=\"G3\"/>"},
    };
    std::vector<std::string> lines;
    for (const auto& f : files) {
        write(dir + "/" + f.file, f.xml);
        lines.push_back(f.line);
    }
    // Listed but absent from the disk: this must cost one log line and nothing else. The reverse
    // case follows, a file on disk that is not listed, which must be neither imported (no G4
    // below) nor removed.
    lines.push_back("missing_vmDiscovery_9.xml");
    write(dir + "/unlisted.xml", "<vm guid=\"G4\"/>");
    list(lines);
    // Unreadable where the test runs without the right to read everything.
    ASSERT_EQ(0, ::chmod((dir + "/c_vmDiscovery_3.xml").c_str(), 0));
    // Root can read a file of mode 0, so the outcome is asked of the system and not assumed. It
    // decides both whether G3 is expected and whether a log line about the file is.
    const bool unreadable = ::access((dir + "/c_vmDiscovery_3.xml").c_str(), R_OK) != 0;
    // Both rows carry an update time of 1, far older than the run. Only the one of instance 9 may
    // be retired; the other shows that the delete is limited to the imported instance.
    sql("INSERT INTO VMP_VM (instanceId, guid, updated) VALUES (9, 'stale', 1), (8, 'other instance', 1)");

    platform::EvLogCapture log(10);
    EXPECT_EQ(0, import(0));

    EXPECT_EQ(Rows{"9 east <dc name=\"east\"/> 55"},
              queryRows("SELECT instanceId, name, discoveryXml, jobId FROM VMP_DataCenter"));
    // The network and basic-info files both name h1 and end up in one row, so hosts are matched by
    // name and each procedure fills its own column. h0 received only a host file, hence its two
    // NULLs.
    EXPECT_EQ((Rows{"h0 <host name=\"h0\"/> NULL NULL", "h1 NULL <net name=\"h1\"/> <basic name=\"h1\"/>"}),
              queryRows("SELECT name, hostXml, networkXml, basicInfoXml FROM VMP_VSHost ORDER BY name"));
    Rows machines{"G1 O'Brien 0", "G2 NULL 0", "G3 NULL 0", "other instance NULL 0", "stale NULL 1"};
    // Index 2 is G3 in the sorted list. Anyone adding a machine with a smaller guid has to move
    // this index as well.
    if (unreadable) machines.erase(machines.begin() + 2);
    EXPECT_EQ(machines, queryRows("SELECT guid, name, deleted FROM VMP_VM ORDER BY guid"));
    EXPECT_EQ(Rows{"<types><t name=\"s\"/></types>"}, queryRows("SELECT discoveryXml FROM VMP_InstanceTypes"));

    // Includes notes.xml, which was sent to no procedure, and the file of mode 0: removing a file
    // needs rights on its directory, not on the file itself.
    for (const auto& f : files) EXPECT_FALSE(exists(dir + "/" + f.file)) << f.file;
    EXPECT_FALSE(exists(dir + "/discovery.list"));
    EXPECT_TRUE(exists(dir + "/unlisted.xml"));
    EXPECT_TRUE(log.contains("Processing " + dir + "/b_vmDiscovery_2.xml", "AdaptersInterfaceDB::pushVSData"));
    EXPECT_TRUE(log.contains("Processing XML contents <other/>"));
    EXPECT_TRUE(log.contains("Unable to read " + dir + "/missing_vmDiscovery_9.xml ; proceeding"));
    if (unreadable) {
        EXPECT_TRUE(log.contains("Unable to read " + dir + "/c_vmDiscovery_3.xml ; proceeding"));
    }
    EXPECT_TRUE(log.contains("Logically deleted all dataCenters, hosts and VMs for instanceId 9 not updated"));
}

// Flags 1 and flags 7 must not be confused: with 1 the procedure is not called, with 7 it is
// called with mask 0. Flags 3 contain bit 1 and still delete, so that bit alone does not settle
// the question.
TEST_F(VirtualizationImport, the_flags_choose_the_logical_delete_mask) {
    recordDeletes();
    const struct {
        int flags;
        bool deletes;
        int mask;
    } cases[] = {{1, false, 0}, {0, true, 15}, {2, true, 30}, {3, true, 14}, {7, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        sql("DELETE FROM deleteCalls");
        write(dir + "/x_vmDiscovery_1.xml", "<vm guid=\"G1\"/>");
        list({"x_vmDiscovery_1.xml"});
        // Taken before the import, so a recorded start time at or after it must come from this
        // run. Both are whole seconds and may be equal, which is why the comparison accepts
        // equality.
        const long long before = static_cast<long long>(time(nullptr));
        EXPECT_EQ(0, import(c.flags));
        EXPECT_EQ(c.deletes ? Rows{"1 -1 9 55  " + std::to_string(c.mask)} : Rows{}, deleteCalls(before));
        // The machine table is not cleared between the cases, so a count of 1 after several
        // imports also shows that G1 is updated in place and not inserted again.
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM VMP_VM WHERE guid = 'G1'"));
        EXPECT_FALSE(exists(dir + "/x_vmDiscovery_1.xml"));
    }
}

// A failed data-center, host or instance-types step keeps the other files'
// imports but retires nothing; a failed machine does not stop the delete.
TEST_F(VirtualizationImport, a_failed_step_keeps_the_other_imports_and_decides_the_delete) {
    recordDeletes();
    const struct {
        const char* what;
        const char* line;
        const char* xml;
        int openToFail;  // the n-th open fails (the instance-type read is the first); 0 none
        bool deletes;
        const char* logged;
    } cases[] = {
        {"a host answering an error", "bad_hostDiscovery_1.xml", "<host/>", 0, false,
         " ErrorString [The host discovery XML does not name a host] from the SP VMP_AddUpdateVSHost SP for "
         "[bad_hostDiscovery_1.xml] , continuing "},
        {"a data center answering an error", "bad_vcDiscovery_1.xml", "<dc/>", 0, false,
         " Error [The data-center discovery XML does not name a data center] from the SP VMP_AddUpdateDataCenter"},
        {"instance types answering an error", "bad_InstanceTypesDiscovery_1.xml", "<types>", 0, false,
         " ErrorString [The instance-types discovery XML cannot be read] from the SP VMP_AddUpdateVSInstanceTypes"},
        {"a data-center row that cannot be fetched", "bad_vcDiscovery_1.xml", "<dc name=\"west\"/>", 2, false,
         "Error Fetching VMP_AddUpdateDataCenter SP row!! ErrorCode [2000099]"},
        {"a host row that cannot be fetched", "bad_hostDiscovery_1.xml", "<host name=\"h\"/>", 2, false,
         "Error Fetching VMP_AddUpdateVSHost SP row!! Error Code [2000099]"},
        {"a machine answering an error", "bad_vmDiscovery_1.xml", "<vm/>", 0, true,
         " ErrorString [The virtual-machine discovery XML carries no GUID] from the SP VMP_AddUpdateVM SP"},
        {"a machine row that cannot be fetched", "bad_vmDiscovery_1.xml", "<vm guid=\"Gx\"/>", 2, true,
         "Error Fetching VMP_AddUpdateVM SP row!! Error Code [2000099]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the rows of the previous case would satisfy the checks for "east" and G1,
        // or double their count.
        sql("DELETE FROM deleteCalls; DELETE FROM VMP_DataCenter; DELETE FROM VMP_VM;");
        std::string bad = c.line;
        write(dir + "/" + bad, c.xml);
        write(dir + "/ok_vcDiscovery_1.xml", "<dc name=\"east\"/>");
        write(dir + "/ok_vmDiscovery_1.xml", "<vm guid=\"G1\"/>");
        // The bad file has to come first. Its procedure is then the second open of the run, after
        // the instance-type read, which is the one the fetch cases make fail. It also puts both
        // good files after the failure, so they show that the import went on.
        list({bad, "ok_vcDiscovery_1.xml", "ok_vmDiscovery_1.xml"});
        platform::EvLogCapture log(10);
        // Armed only now, so that the statements preparing the case do not use up the count. It is
        // reset straight after the import, before the test's own queries open anything.
        if (c.openToFail) DBfault::failNth(DBfault::Open, c.openToFail, DB_ERR_INJECTED);
        EXPECT_EQ(0, import(0));
        DBfault::reset();
        EXPECT_TRUE(log.contains(c.logged, "AdaptersInterfaceDB::pushVSData"));
        EXPECT_EQ(c.deletes ? 1u : 0u, deleteCalls(0).size());
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM VMP_DataCenter WHERE name = 'east'"));
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM VMP_VM WHERE guid = 'G1'"));
        // A file whose step failed is removed like the others, so a later run would not find it
        // again.
        EXPECT_FALSE(exists(dir + "/" + bad));
    }
}

TEST_F(VirtualizationImport, instance_types_401_to_403_first_request_the_instances_own_data_center_record) {
    // The first and last cases both lack a list but differ in their answer: type 402 has written
    // its own record and gives 0, type 404 has done nothing and gives 100.
    const struct {
        int type;
        bool listExists;
        int rc;
        bool record, retired;
    } cases[] = {
        {402, false, 0, true, false},  // no list: the import and its delete are skipped
        {402, true, 0, true, true},
        {401, true, 0, true, true},
        {403, true, 0, true, true},
        {400, true, 0, false, true},
        {404, false, 100, false, false},  // no row fetched at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.listExists ? " with an empty list" : " without a list"));
        // Also removes the record with the empty name left by the case before. Otherwise type 400,
        // which follows 403, would seem to have written one.
        sql("DELETE FROM VMP_DataCenter");
        sql("INSERT INTO VMP_DataCenter (instanceId, name, updated) VALUES (9, 'stale', 1)");
        instanceType(c.type);
        // Each import removes its list, so one is present only if it is written here. An empty
        // list is enough to reach the logical delete.
        if (c.listExists) list({});
        EXPECT_EQ(c.rc, import(0));
        // The instance's own record is written after the run's start, so
        // the delete never retires it.
        EXPECT_EQ(c.record ? Rows{" 0"} : Rows{},
                  queryRows("SELECT name, deleted FROM VMP_DataCenter WHERE instanceId = 9 AND name = ''"));
        // The stale row has an update time of 1 and is not in any file, so its flag tells whether
        // the real logical delete ran.
        EXPECT_EQ(c.retired ? 1 : 0, queryNumber("SELECT deleted FROM VMP_DataCenter WHERE name = 'stale'"));
        EXPECT_FALSE(exists(dir + "/discovery.list"));
    }
}

TEST_F(VirtualizationImport, a_failed_own_data_center_record_skips_the_delete) {
    recordDeletes();
    instanceType(402);
    // With no lines in the list, the own data-center record is the only step that can fail, so
    // nothing else can explain the missing delete.
    list({});
    platform::EvLogCapture log(1);
    // The first open reads the instance type, the second runs the procedure for the own record.
    // Unlike a failure on a listed file, which leaves the answer at 0, this one is returned to the
    // caller.
    DBfault::failNth(DBfault::Open, 2, DB_ERR_INJECTED);
    EXPECT_EQ(DB_ERR_INJECTED, import(0));
    DBfault::reset();
    EXPECT_TRUE(log.contains("Error Fetching VMP_AddUpdateDataCenter SP row!! ErrorCode [2000099]"));
    // The brackets are empty because the row that would have carried the procedure's text was not
    // fetched.
    EXPECT_TRUE(log.contains(" Error [] from the SP VMP_AddUpdateDataCenter SP for Azure instanceType"));
    EXPECT_EQ(Rows{}, deleteCalls(0));
    EXPECT_FALSE(exists(dir + "/discovery.list"));
}

// With instance 0 the application row decides: 500 leads to 9, while 777 and 0 lead nowhere. In
// those two cases the machine is still imported, under instance 0, and the answer is still 0; only
// the delete is left out.
TEST_F(VirtualizationImport, the_instance_comes_from_the_application_id_and_without_one_nothing_is_retired) {
    recordDeletes();
    const struct {
        unsigned long instance, appId;
        const char* stored;   // instance of the imported machine
        Rows deletes;
        bool skippedLine;
    } cases[] = {
        {0, 500, "9", {"1 -1 9 55  15"}, false},
        {0, 777, "0", {}, true},  // the application id names no row
        {0, 0, "0", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appId);
        sql("DELETE FROM deleteCalls; DELETE FROM VMP_VM;");
        write(dir + "/x_vmDiscovery_1.xml", "<vm guid=\"G1\"/>");
        list({"x_vmDiscovery_1.xml"});
        platform::EvLogCapture log(1);
        EXPECT_EQ(0, import(0, c.instance, c.appId));
        EXPECT_EQ(Rows{c.stored}, queryRows("SELECT instanceId FROM VMP_VM"));
        EXPECT_EQ(c.deletes, deleteCalls(0));
        // Compares in both directions, so the message must also be absent when the instance was
        // found.
        EXPECT_EQ(c.skippedLine, log.contains("no entity is logically deleted"));
    }
}

// Covers five ways a line can be refused: a climb with "..", an absolute path, a link to a file, a
// link used as a directory on the way, and excessive length. A plain name and a real subdirectory
// must still work in the same run.
TEST_F(VirtualizationImport, lines_leading_out_of_the_directory_touch_nothing_there) {
    recordDeletes();
    ASSERT_EQ(0, ::mkdir((dir + "/sub").c_str(), 0700));
    // Each file uses its own name as the guid, so an import of any of them would appear by name in
    // the machine table.
    for (const char* n : {"o_vmDiscovery_1.xml", "o_vmDiscovery_2.xml", "o_vmDiscovery_3.xml", "o_vmDiscovery_4.xml"})
        write(outside + "/" + n, std::string("<vm guid=\"") + n + "\"/>");
    ASSERT_EQ(0, ::symlink((outside + "/o_vmDiscovery_3.xml").c_str(), (dir + "/link_vmDiscovery_3.xml").c_str()));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (dir + "/away").c_str()));
    write(dir + "/in_vmDiscovery_1.xml", "<vm guid=\"inside\"/>");
    write(dir + "/sub/deep_vmDiscovery_1.xml", "<vm guid=\"deep\"/>");
    // The name is 22 characters long, the number subtracted below: 1078 fillers plus 22 give a
    // line of 1100. The file must survive, which shows that the end of an overlong line is not
    // taken for a line of its own.
    write(dir + "/tail_vmDiscovery_5.xml", "<vm guid=\"tail\"/>");
    // 1100 characters whose last part names a file of the directory.
    const std::string longLine = std::string(1100 - 22, 'a') + "tail_vmDiscovery_5.xml";
    // "sub/../in_vmDiscovery_1.xml" would end up inside the directory and is refused all the same,
    // because of its "..". The same file is listed again later by its plain name, and that line
    // imports and removes it.
    list({"../elsewhere/o_vmDiscovery_1.xml", outside + "/o_vmDiscovery_2.xml", "link_vmDiscovery_3.xml",
          "away/o_vmDiscovery_4.xml", "sub/../in_vmDiscovery_1.xml", longLine, "in_vmDiscovery_1.xml",
          "sub/deep_vmDiscovery_1.xml"});
    platform::EvLogCapture log(1);
    EXPECT_EQ(0, import(0));

    EXPECT_EQ((Rows{"deep", "inside"}), queryRows("SELECT guid FROM VMP_VM ORDER BY guid"));
    for (const char* n : {"o_vmDiscovery_1.xml", "o_vmDiscovery_2.xml", "o_vmDiscovery_3.xml", "o_vmDiscovery_4.xml"})
        EXPECT_TRUE(exists(outside + "/" + n)) << n;
    EXPECT_TRUE(exists(dir + "/link_vmDiscovery_3.xml"));
    EXPECT_TRUE(exists(dir + "/away"));
    EXPECT_TRUE(exists(dir + "/tail_vmDiscovery_5.xml"));
    EXPECT_FALSE(exists(dir + "/in_vmDiscovery_1.xml"));
    EXPECT_FALSE(exists(dir + "/sub/deep_vmDiscovery_1.xml"));
    EXPECT_FALSE(exists(dir + "/discovery.list"));
    // The wording shows how a line was refused: those with ".." or an absolute path are quoted as
    // listed, while those caught at a link are quoted with the list's directory in front.
    const struct {
        std::string line;
    } logged[] = {
        {"Listed file [../elsewhere/o_vmDiscovery_1.xml] leads out of the list's directory; skipped"},
        {"Listed file [" + outside + "/o_vmDiscovery_2.xml] is an absolute path; skipped"},
        {"Listed file [" + dir + "/link_vmDiscovery_3.xml] leads out of the list's directory; skipped"},
        {"Listed file [" + dir + "/away/o_vmDiscovery_4.xml] leads out of the list's directory; skipped"},
        {"Listed file [sub/../in_vmDiscovery_1.xml] leads out of the list's directory; skipped"},
        {"of 1100 characters is too long; skipped"},
    };
    for (const auto& l : logged) EXPECT_TRUE(log.contains(l.line, "AdaptersInterfaceDB::pushVSData")) << l.line;
    EXPECT_EQ(1u, deleteCalls(0).size()) << "refused lines are no failed step";
}

// Opening a FIFO for reading waits for a writer: a listed FIFO must be
// refused at once, not hold the import for ever. Like a directory it is
// logged, skipped and left where it is; the files around it are imported.
TEST_F(VirtualizationImport, a_listed_fifo_or_directory_is_skipped_and_left_in_place) {
    recordDeletes();
    ASSERT_EQ(0, ::mkfifo((dir + "/pipe_vmDiscovery_1.xml").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir((dir + "/folder_vmDiscovery_2.xml").c_str(), 0700));
    write(dir + "/plain_vmDiscovery_3.xml", "<vm guid=\"plain\"/>");
    list({"pipe_vmDiscovery_1.xml", "folder_vmDiscovery_2.xml", "plain_vmDiscovery_3.xml"});
    platform::EvLogCapture log(1);
    EXPECT_EQ(0, import(0));

    EXPECT_EQ(Rows{"plain"}, queryRows("SELECT guid FROM VMP_VM"));
    // Checks the type and not just the existence, so a pipe or directory replaced by an ordinary
    // file would be noticed.
    struct stat st;
    ASSERT_EQ(0, ::lstat((dir + "/pipe_vmDiscovery_1.xml").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(0, ::lstat((dir + "/folder_vmDiscovery_2.xml").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(exists(dir + "/plain_vmDiscovery_3.xml"));
    EXPECT_FALSE(exists(dir + "/discovery.list"));
    // The message is the same as for a missing file; the log does not tell the two apart.
    for (const char* n : {"pipe_vmDiscovery_1.xml", "folder_vmDiscovery_2.xml"})
        EXPECT_TRUE(log.contains("Unable to read " + dir + "/" + n + " ; proceeding", "AdaptersInterfaceDB::pushVSData"))
            << n;
    EXPECT_EQ(1u, deleteCalls(0).size()) << "a skipped line is no failed step";
}

TEST_F(VirtualizationImport, a_list_named_without_a_directory_is_read_in_the_current_one) {
    write(dir + "/x_vmDiscovery_1.xml", "<vm guid=\"here\"/>");
    list({"x_vmDiscovery_1.xml"}, "here.list");
    char previous[4096];
    // The current directory belongs to the whole process. It is saved here and restored before the
    // results are checked, with the answer kept in rc, so that a failed check cannot leave later
    // tests in a directory that TearDown removes.
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(dir.c_str()));
    const int rc = import(1, 9, 500, "here.list");
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(Rows{"here"}, queryRows("SELECT guid FROM VMP_VM"));
    EXPECT_FALSE(exists(dir + "/x_vmDiscovery_1.xml"));
    EXPECT_FALSE(exists(dir + "/here.list"));
}

TEST_F(VirtualizationImport, a_master_name_of_1024_characters_or_more_is_refused_whole) {
    // One character goes to the slash. With a directory of 33 characters, for example, 990 fillers
    // follow: 33 + 1 + 990 = 1024, the shortest length that is refused.
    const std::string name = dir + "/" + std::string(1024 - dir.size() - 1, 'm');
    ASSERT_EQ(1024u, name.size());
    platform::EvLogCapture log(1);
    EXPECT_EQ(100, import(0, 9, 500, name));
    // The answer 100 is also what a missing list can give, and no file of this name exists. Only
    // the message proves that the length was the reason.
    EXPECT_TRUE(log.contains("Master discovery list file name of 1024 characters is too long; nothing imported."));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM VMP_DataCenter"));
}

}  // namespace
