// The log-monitoring tables and the task-detail procedure: the statics of
// each binding against the server objects they stand for, a round trip of
// every table through a real database file, and the task detail read whole
// on both ways of passing its inputs.
#include "../support/TableRoundTrip.h"
#include "../support/TestDatabase.h"

#include "Db/Proc/TM_GetTaskDetail.h"
#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorAlertAssoc.h"
#include "Db/Tbl/APP_MonitorAssocEntity.h"
#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/APP_MonitoringPolicyProp.h"
#include "Db/Tbl/APP_Template.h"
#include "Db/Tbl/APP_TemplateColumn.h"
#include "Db/Tbl/LMCurrentStatus.h"
#include "Db/Tbl/NTnotificationRule.h"
#include "Db/Tbl/TM_Task.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tablecheck;

// The outer key is the referenced table, and each inner pair gives this table's own column first
// and the referenced column second. The order shows in NTnotificationRule below, where categoryId
// points to id of NTcategory. A policy is found by its id together with orvaneId, so both columns
// belong here.
const FkMap kToPolicy = {{"APP_MonitoringPolicy", {{"monitorPolicyId", "monitorPolicyId"}, {"orvaneId", "orvaneId"}}}};
// Holds the inner map alone, unlike kToPolicy, because it is put under the key APP_Template in a
// copy of that map.
const std::map<std::string, std::string> kToTemplate = {{"templateId", "templateId"}, {"orvaneId", "orvaneId"}};

// What one binding has to report. The observer is a plain function pointer to an instantiated
// template, so bindings of different types fit into one vector and one loop can check them.
struct Expected {
    const char* name;
    Observed (*observe)();
    // One type code per column, each closed by "|". The number after "s" counts the terminating
    // zero: MonitorPolicyName is "s511" and holds 510 characters, description is "s4097" and holds
    // 4096.
    const char* schema;  // as stored: every x given as b
    const char* columns;
    const char* where;
    // Equals the number of "?" in the where text: 2 for an id with orvaneId, 1 for a single id, 0
    // where the binding has no primary where text.
    size_t keyValues;
    FkMap fk;
    const char* version;
    const char* ordering;
};

// Compares the texts each binding declares with literals written out here, so a changed column,
// order, length or version fails until the literal is changed too. No database is opened for this.
TEST(LogMonitorTables, every_binding_matches_the_server_table_it_stands_for) {
    FkMap criteriaFk = kToPolicy;
    // Criteria and template links refer to a policy and to a template, so both rows below use this
    // widened copy. APP_TemplateColumn also carries a templateId, yet its binding declares no
    // foreign key and is expected with an empty map.
    criteriaFk["APP_Template"] = kToTemplate;
    const std::vector<Expected> tables = {
        {"APP_MonitoringPolicy", observe<APP_MonitoringPolicy, APP_MonitoringPolicy_t2>, "i|i|s511|i|i|s4097|i|",
         "monitorPolicyId, orvaneId, MonitorPolicyName, created, modified, description, status",
         "monitorPolicyId = ?AND orvaneId = ?", 2, {}, "1.1.210.2", "monitorPolicyId, orvaneId"},
        {"APP_MonitoringPolicyProp", observe<APP_MonitoringPolicyProp, APP_MonitoringPolicyProp_t2>,
         "i|i|i|s2049|i|s|b|b|", "id, monitorPolicyId, orvaneId, attrName, attrType, attrVal, created, modified", "",
         0, kToPolicy, "1.1.210.3", "id"},
        {"APP_Criteria", observe<APP_Criteria, APP_Criteria_t2>, "i|i|i|i|s|i|i|",
         "criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity, created",
         "criteriaId = ?AND orvaneId = ?", 2, criteriaFk, "1.2.210.1", "criteriaId, orvaneId"},
        {"APP_Template", observe<APP_Template, APP_Template_t2>, "i|i|s511|s|s|b|b|i|i|",
         "templateId, orvaneId, templateName, templateXML, templateDescription, created, modified, "
         "templateForMonitoringType, status",
         "templateId = ?AND orvaneId = ?", 2, {}, "1.6.210.2", "templateId, orvaneId"},
        {"APP_TemplateColumn", observe<APP_TemplateColumn, APP_TemplateColumn_t2>, "i|i|i|s511|",
         "columnId, orvaneId, templateId, columnName", "columnId = ?AND orvaneId = ?", 2, {}, "1.2.210.2",
         "columnId, orvaneId"},
        {"APP_MonitorTemplateAssoc", observe<APP_MonitorTemplateAssoc, APP_MonitorTemplateAssoc_t2>, "i|i|i|i|",
         "templateAssocId, monitorPolicyId, orvaneId, templateId", "templateAssocId = ?AND orvaneId = ?", 2,
         criteriaFk, "1.1.210.1", "templateAssocId, orvaneId"},
        {"APP_MonitorAssocEntity", observe<APP_MonitorAssocEntity, APP_MonitorAssocEntity_t2>, "i|i|i|i|i|i|i|i|",
         "monitorAssocId, monitorPolicyId, orvaneId, flags, created, clientGroupId, clientId, exclude",
         "monitorAssocId = ?AND orvaneId = ?", 2, kToPolicy, "1.2.190.1", "monitorAssocId, orvaneId"},
        {"APP_MonitorAlertAssoc", observe<APP_MonitorAlertAssoc, APP_MonitorAlertAssoc_t2>, "i|i|i|i|",
         "alertAssocId, monitorPolicyId, orvaneId, alertId", "alertAssocId = ?AND orvaneId = ?", 2, kToPolicy,
         "1.2.208.1", "alertAssocId, orvaneId"},
        {"LMCurrentStatus", observe<LMCurrentStatus, LMCurrentStatus_t2>, "i|i|i|i|i|i|i|i|i|i|i|i|b|b|u|",
         "Id, orvaneId, jobId, type, monitorPolicyId, criteriaId, clientId, clientFileId, JobStatus, Reason, "
         "NoOfLineMatched, quitFlag, created, modified, xmlString",
         "", 0, {}, "1.2.88.1", "Id"},
        {"TM_Task", observe<TM_Task, TM_Task_t2>,
         "i|s511|i|i|i|i|i|i|i|i|i|s256|i|s4097|i|i|i|i|i|i|i|i|i|s41|i|i|i|",
         "taskId, taskName, taskType, flags, status, created, modified, alertId, ownerId, runUserId, "
         "initiatedFrom, sequenceNumber, localeId, description, deleted, disabled, uninstalled, invalid, "
         "defaultTask, savedReport, serial, policyType, origOVId, GUID, isEZOperation, isAgentlessSRM, hidden",
         "taskId = ?", 1, {}, "1.22.200.2", "taskId"},
        {"NTnotificationRule", observe<NTnotificationRule, NTnotificationRule_t2>,
         "i|i|i|s257|i|i|s2049|i|i|i|i|i|i|t|t|t|i|i|s|i|s65|",
         "id, categoryId, alertTypeId, notificationName, revision, lastModified, description, notifType, "
         "notifOwner, locale, status, ruleState, ruleState2, lastTimeTriggered, lastTimeTriggered2, "
         "lastTimeChecked, hasAttachments, hasAttachments2, xmlEntityList, origOVId, GUID",
         "id = ?", 1,
         {{"NTcategory", {{"categoryId", "id"}}},
          {"NTAlertType", {{"alertTypeId", "id"}}},
          {"UMUsers", {{"notifOwner", "id"}}}},
         "1.12.210.3", "id"},
    };
    // The expectations do not stop the loop at a mismatch, so one run reports the differences of
    // every table, and the trace adds the table's name to each of them.
    for (const Expected& e : tables) {
        SCOPED_TRACE(e.name);
        Observed o = e.observe();
        EXPECT_EQ(e.name, o.name);
        // Header type 1 goes with the label "Table ...". The procedure binding in the next test
        // reports 2 and the label "Procedure ...".
        EXPECT_EQ(1, o.headerType);
        EXPECT_EQ(std::string("Table ") + e.name, o.label);
        EXPECT_EQ(e.schema, o.schema);
        EXPECT_EQ(e.columns, o.columns);
        // Column numbers count from 0. A binding without an identity column, such as the procedure
        // below, reports -1 instead.
        EXPECT_EQ(0, o.serial) << "the identity is the first column";
        EXPECT_EQ(e.where, o.where);
        EXPECT_EQ(e.keyValues, o.keyValues);
        EXPECT_EQ(e.fk, o.fk);
        EXPECT_EQ(e.version, o.version);
        EXPECT_EQ(e.ordering, o.ordering);
    }
}

// A procedure has no key, no foreign keys and no identity, so those statics are expected empty or
// -1, while its result is the single text column xmlText. The second half passes the same inputs
// as a text clause and then as bound values.
TEST(LogMonitorTables, task_detail_procedure_statics_and_its_inputs_both_ways) {
    TM_GetTaskDetail_t2 map;
    TM_GetTaskDetail binding(nullptr);
    EXPECT_EQ("TM_GetTaskDetail", map.getTableName());
    EXPECT_EQ(2, map.getHeaderType());
    EXPECT_EQ(-1, map.getSerialColNum());
    EXPECT_EQ("", map.getPrimaryWhere());
    EXPECT_TRUE(map.getPrimaryData().empty());
    EXPECT_TRUE(map.getForeignKeyMap().empty());
    EXPECT_EQ("s|", map.getStructDef());
    EXPECT_STREQ("Procedure TM_GetTaskDetail", TM_GetTaskDetail::declaration().label().c_str());
    EXPECT_EQ("xmlText", TM_GetTaskDetail::declaration().columnList());
    EXPECT_STREQ("v1.62.2.30.4.1", TM_GetTaskDetail::declaration().version);

    // The flag is a static shared by the whole process, so its old value is put back at the end.
    // The checks in between are EXPECTs, which carry on after a failure; an ASSERT here would
    // return early and leave the flag changed for later tests.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    // Constructed after the flag is set, like the typed object further down, so neither object is
    // built under one setting and filled under the other.
    TM_GetTaskDetail text(nullptr);
    text.setValues(-3, 7, 0);
    EXPECT_EQ("-3,7,0", text.getValuesClause()) << "negative ids keep their sign, no blanks";
    DBtable::b_newDBBase = 1;
    TM_GetTaskDetail typed(nullptr);
    typed.setValues(-3, 7, 0);
    typed.setValues(4, 7, 0);  // a second call replaces the first inputs
    // If the second call added to the first, six inputs would be bound here instead of three.
    EXPECT_EQ(3u, typed.boundInputCount());
    DBtable::b_newDBBase = saved;
}

// ---- on the database -----------------------------------------------------------

class LogMonitorTablesDb : public TestDatabase {};

// Covers the same eleven tables as the statics test, this time with the plain _t row types. A
// binding added to one list needs its entry in the other as well.
TEST_F(LogMonitorTablesDb, every_table_round_trips_through_the_database) {
    const std::vector<std::pair<const char*, void (*)()>> tables = {
        {"APP_MonitoringPolicy", roundTrip<APP_MonitoringPolicy, APP_MonitoringPolicy_t>},
        {"APP_MonitoringPolicyProp", roundTrip<APP_MonitoringPolicyProp, APP_MonitoringPolicyProp_t>},
        {"APP_Criteria", roundTrip<APP_Criteria, APP_Criteria_t>},
        {"APP_Template", roundTrip<APP_Template, APP_Template_t>},
        {"APP_TemplateColumn", roundTrip<APP_TemplateColumn, APP_TemplateColumn_t>},
        {"APP_MonitorTemplateAssoc", roundTrip<APP_MonitorTemplateAssoc, APP_MonitorTemplateAssoc_t>},
        {"APP_MonitorAssocEntity", roundTrip<APP_MonitorAssocEntity, APP_MonitorAssocEntity_t>},
        {"APP_MonitorAlertAssoc", roundTrip<APP_MonitorAlertAssoc, APP_MonitorAlertAssoc_t>},
        {"LMCurrentStatus", roundTrip<LMCurrentStatus, LMCurrentStatus_t>},
        {"TM_Task", roundTrip<TM_Task, TM_Task_t>},
        {"NTnotificationRule", roundTrip<NTnotificationRule, NTnotificationRule_t>},
    };
    for (auto& t : tables) {
        SCOPED_TRACE(t.first);
        // The function returns nothing, so it reports through the test framework, and the trace
        // above tells which table a failure belongs to.
        t.second();
    }
}

TEST_F(LogMonitorTablesDb, a_policy_name_and_description_at_their_longest_come_back_whole) {
    // The longest texts that fit, one less than the declared 511 and 4097, which leaves room for
    // the terminating zero.
    const std::string name(510, 'n'), description(4096, 'd');
    TableWrapper<APP_MonitoringPolicy, APP_MonitoringPolicy_t> w("LogMonitorTablesTest", nullptr);
    // strcpy checks no bounds and writes the terminating zero too, 511 bytes here and 4097 below.
    // Longer texts must not be tried this way.
    std::strcpy(w.getDataPtr()->MonitorPolicyName, name.c_str());
    std::strcpy(w.getDataPtr()->description, description.c_str());
    ASSERT_EQ(0, w.rowInsert(true, nullptr)) << w.getErrorString();
    // The id is read after the insert, which fills it in. Without a successful insert the two
    // queries below would have no row to measure, hence the ASSERTs.
    const int id = w.getDataPtr()->monitorPolicyId;
    ASSERT_GT(id, 0);
    // The database measures the length itself, so the check does not depend on reading the row
    // back through the same binding.
    EXPECT_EQ(510, queryNumber("SELECT length(MonitorPolicyName) FROM APP_MonitoringPolicy WHERE monitorPolicyId = " +
                               std::to_string(id)));
    EXPECT_EQ(4096, queryNumber("SELECT length(description) FROM APP_MonitoringPolicy WHERE monitorPolicyId = " +
                                std::to_string(id)));
}

// Runs the task detail on the values-clause path (0) or the typed path (1).
int taskDetail(int newBase, int taskId, std::string& out) {
    // The flag is set before the wrapper exists and restored after the fetch. There is no return
    // in between, so a failing fetch restores it too and passes its code on.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = newBase;
    SprocWrapper<TM_GetTaskDetail, TM_GetTaskDetail_t> p("LogMonitorTablesTest::taskDetail", nullptr);
    p.getCursor()->setValues(taskId, 7, 0);
    int rc = p.getXMLFromCursor(out, nullptr, false, true);
    DBtable::b_newDBBase = saved;
    return rc;
}

TEST_F(LogMonitorTablesDb, task_detail_answers_a_live_task_and_nothing_for_a_missing_or_deleted_one) {
    // The doubled quote in the SQL stores a single one, so the name is backup <&'> "nightly". It
    // holds the five characters that XML escapes and shows whether they survive the way out and
    // back.
    sql("INSERT INTO TM_Task (taskId, taskName, taskType, deleted) VALUES"
        " (41, 'backup <&''> \"nightly\"', 2, 0), (42, 'retired', 2, 1)");
    for (int newBase : {0, 1}) {
        SCOPED_TRACE(newBase ? "typed inputs" : "values clause");
        std::string xml;
        ASSERT_EQ(0, taskDetail(newBase, 41, xml));
        const std::string decl = "<?xml version='1.0' encoding='utf-8' ?>";
        // rfind with position 0 looks at the start of the text and nowhere else, so 0 means the
        // answer begins with the declaration. The declaration is then cut off, and the rest is
        // what gets parsed.
        ASSERT_EQ(0u, xml.rfind(decl, 0)) << xml;
        TMMsg::GetTaskDetailResp resp;
        ASSERT_EQ(0, resp.unserialize(xml.substr(decl.size()))) << xml;
        CNMessageBase& task = resp.getObjectAccessor(true, false, 1, 1, resp.getTagID(), 0, 12, 40);
        EXPECT_EQ(41, task.getint64(1, task.getTagID(), 0));
        EXPECT_EQ("backup <&'> \"nightly\"", task.getstring(2, 2, task.getTagID(), 0));
        EXPECT_EQ(2, task.getint64(6, task.getTagID(), 0));

        // Task 42 exists but is deleted, and 99 has no row. Both give success and leave the
        // caller's text alone, so a caller learns from the unchanged text, not from the return
        // code, that there was no task.
        for (int gone : {42, 99}) {
            std::string untouched = "as the caller had it";
            EXPECT_EQ(0, taskDetail(newBase, gone, untouched)) << gone;
            EXPECT_EQ("as the caller had it", untouched) << gone;
        }
    }
}

}  // namespace
