// Log templates: a template row with its XML and description, its column
// names, the XML of one template, and the list of live templates as XML.
// Each runs on the caller's transaction as passed (or on none) and commits
// nothing. Template 1 is the built-in one: it carries the product name.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorHelpers.h"

#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_Template.h"
#include "Db/Tbl/APP_TemplateColumn.h"
#include "foundation/RecordTextFit.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Templates = TableWrapper<APP_Template, APP_Template_t>;
using Columns = TableWrapper<APP_TemplateColumn, APP_TemplateColumn_t>;

// The row with this id gets special treatment in getListOfTemplates: its stored name and
// description are not sent, so changing them in the table does not change what the list shows.
constexpr int kBuiltInTemplate = 1;

// Shared by the operations below, which differ in the level they pass; getTemplateXML chains one
// more option onto the result.
FrameOptions templateOptions(int level) { return FrameOptions().noGuard().success(nullptr).level(level); }

// Heap text columns may be null, and building a std::string from a null pointer is undefined
// behaviour, so null reads as empty text.
std::string heapText(const char* text) { return text ? std::string(text) : std::string(); }

// A template as the list carries it, with the name it is sorted by.
struct ListedTemplate {
    // Kept beside the message so that sorting need not read the name back out of the nested
    // entity.
    std::string name;
    LogMonitoring::LMTemplate message;
};

}  // namespace

// Fills one template row and inserts it on the caller's transaction. newTemplateId is written only
// after the insert succeeds, so on an earlier return it still holds what the caller passed in.
unsigned int LogMonitorInterfaceDB::insertInTemplateTable(const unsigned long& orvaneId, std::string name,
                                                          std::string xml, std::string description,
                                                          unsigned long& newTemplateId,
                                                          const unsigned long& monitoringType, int status,
                                                          std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInTemplateTable", tran, errorText, templateOptions(10));
    f.enter("entry point");
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    // Only the name is checked, since it goes into a fixed-size field; the XML and the description
    // are stored through setHeapText. The check comes before the row is filled, so a name that is
    // too long is refused rather than inserted.
    if (!recordTextsFit(f, {{"templateName", &name, sizeof(APP_Template_t::templateName)}})) return kRecordTextTooLong;
    Templates t(f.name(), f.tran());
    APP_Template_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->status = status;
    r->templateForMonitoringType = static_cast<int>(monitoringType);
    setHeapText(r->templateXML, xml);
    copyText(r->templateName, name);
    setHeapText(r->templateDescription, description);
    r->created = static_cast<long long>(std::time(nullptr));
    // Zero is what getListOfTemplates filters on: a row with any other value here would not be
    // listed.
    r->modified = 0;
    if (int rc = t.rowInsert(true, &errorText)) return static_cast<unsigned int>(rc);
    // The identity the insert left in the row: two templates of one name
    // made in one second each get their own.
    newTemplateId = static_cast<unsigned long>(static_cast<long>(r->templateId));
    return static_cast<unsigned int>(f.end(0));
}

unsigned int LogMonitorInterfaceDB::insertInTemplateColTable(const unsigned long& orvaneId,
                                                             unsigned long& templateId,
                                                             const std::string& columnName,
                                                             unsigned long& newColumnId, std::string& errorText,
                                                             void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInTemplateColTable", tran, errorText, templateOptions(10));
    f.enter("entry point");
    // Set before begin(), so each failure path leaves the caller with the converted -1, the
    // largest unsigned long, and not with an old id that looks real.
    newColumnId = static_cast<unsigned long>(-1);
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    if (!recordTextsFit(f, {{"columnName", &columnName, sizeof(APP_TemplateColumn_t::columnName)}}))
        return kRecordTextTooLong;
    Columns t(f.name(), f.tran());
    APP_TemplateColumn_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->templateId = static_cast<int>(templateId);
    copyText(r->columnName, columnName);
    if (int rc = t.rowInsert(true, &errorText)) return static_cast<unsigned int>(rc);
    // The insert has put the new identity into the row buffer, so it can be read only after
    // rowInsert has returned 0.
    newColumnId = static_cast<unsigned long>(static_cast<long>(r->columnId));
    return static_cast<unsigned int>(f.end(0));
}

// Replaces the XML of one template, found by id alone; the first parameter is unnamed and has no
// effect. The modified column is not touched, so a listed template stays in the list after the
// update.
unsigned int LogMonitorInterfaceDB::updateTemplateXML(unsigned long, unsigned int templateId, std::string xml,
                                                      std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::updateTemplateXML", tran, errorText, templateOptions(10));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Templates t(f.name(), f.tran());
    t.setWhere("templateId = %ld ", static_cast<long>(templateId));
    // The XML is passed as an argument and not joined into the format, so a percent sign in it is
    // not taken for a conversion. It stands inside a quoted literal, hence the pass through
    // sqlText.
    int rc = t.rowUpdate("templateXML = N'%s' ", krdb::sqlText(xml).c_str());
    errorText = t.getErrorString();
    return static_cast<unsigned int>(rc);
}

// Looks a template up by id or by name; a match on either is enough. The error text is dropped, so
// the return code is all the caller learns of a failure.
unsigned int LogMonitorInterfaceDB::getTemplateXML(unsigned long templateId, std::string name, std::string& xml) {
    std::string ignored;
    OperationFrame f("LogMonitorInterfaceDB::getTemplateXML", nullptr, ignored,
                     templateOptions(10).noErrorText());
    APP_Template b(nullptr);
    b.setIsolationType(4);
    b.setWhere("templateId = %ld OR templateName = N'%s'", static_cast<long>(templateId),
               krdb::sqlText(name).c_str());
    std::string found;
    int rc = f.getOneRow(b, [&](const APP_Template_t& r) { found = heapText(r.templateXML); });
    // On a nonzero code the caller's xml stays as it was. A row whose XML column is null counts as
    // found and gives empty text.
    if (rc == 0) xml = found;
    return static_cast<unsigned int>(rc);
}

// Builds a filter, reads the matching rows into messages and serializes them. A nonzero policyId
// takes precedence, and monitoringType is then ignored. The text parameter goes both ways: the
// request in it is only traced, and it comes back holding the list's XML or, on failure, the error
// text.
unsigned int LogMonitorInterfaceDB::getListOfTemplates(unsigned long, unsigned long policyId,
                                                       unsigned long monitoringType, std::string& text) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getListOfTemplates", nullptr, err, templateOptions(4));
    f.trace("Input request [%s]", text.c_str());
    std::string filter = "modified = 0 and status != 3";
    // Needed because a policy without links adds no id condition: running the query with the bare
    // filter would return all live templates instead of none.
    bool noLinks = false;
    if (policyId != 0) {
        APP_MonitorTemplateAssoc links(nullptr);
        links.setWhere("monitorPolicyId = %ld ", static_cast<long>(policyId));
        TemplateIdsIn ids(" and templateId IN ( ", " ,");
        int rc = f.fetchAll(links, [&](const APP_MonitorTemplateAssoc_t& r) { ids.add(r.templateId); });
        // A fetch that breaks off may have collected only some of the ids, and a list built from
        // them would look complete, so the call stops here.
        if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Fetch) {
            text = err;
            return static_cast<unsigned int>(rc);
        }
        // A link query that cannot be opened leaves the filter as it was:
        // every live template. A policy without links has none.
        if (rc == 0 && ids.empty()) noLinks = true;
        // For example, links to templates 4 and 7 narrow the live templates to those two ids.
        if (rc == 0 && !ids.empty()) filter += ids.condition();
    } else if (monitoringType != 0) {
        filter += " and templateForMonitoringType = " + std::to_string(monitoringType);
    }
    std::vector<ListedTemplate> list;
    if (!noLinks) {
        std::string builtInName;
        bool builtInNamed = false;
        APP_Template rows(nullptr);
        rows.setWhere("%s", filter.c_str());
        int rc = f.fetchAll(rows, [&](const APP_Template_t& r) {
            const bool builtIn = r.templateId == kBuiltInTemplate;
            // The name is looked up at most once per call, and only if the built-in row is among
            // the results. The separate flag keeps an empty name from being looked up again.
            if (builtIn && !builtInNamed) {
                builtInName = builtInTemplateName(f.name());
                builtInNamed = true;
            }
            ListedTemplate item{builtIn ? builtInName : std::string(r.templateName), {}};
            LogMonitoring::LMTemplate& m = item.message;
            const unsigned long id = m.getTagID();
            m.setstring(2, 2, heapText(r.templateXML), id, 0);
            m.setstring(3, 6, builtIn ? std::string() : heapText(r.templateDescription), id, 0);
            KrEntities::TemplateEntity entity;
            const unsigned long eid = entity.getTagID();
            entity.setint64(0, 0, r.templateId, eid, 0);
            entity.setstring(1, 1, item.name, eid, 0);
            m.setObjectAccessor(&entity, 1, 1, id, 0);
            m.setint64(4, 10, r.templateForMonitoringType, id, 0);
            m.setint64(6, 12, r.status, id, 0);
            // Here m still refers into item, so the message must be complete before this move.
            list.push_back(std::move(item));
        });
        if (rc != 0) {
            text = err;
            // Either kind of failure returns the error text, but only a query that could not be
            // opened is reported here as well.
            if (f.failedStep() == OperationFrame::ReadStep::Open)
                f.error("Error in getting template list [%s]", text.c_str());
            return static_cast<unsigned int>(rc);
        }
    }
    // Only the unfiltered list is sorted; the others keep the order in which the rows were read.
    // The comparison is by character code, so "Zeta" comes before "alpha", and the built-in
    // template is placed by its product name, not its stored one.
    if (policyId == 0 && monitoringType == 0) {
        std::sort(list.begin(), list.end(),
                  [](const ListedTemplate& a, const ListedTemplate& b) { return a.name < b.name; });
    }
    std::vector<LogMonitoring::LMTemplate> messages;
    messages.reserve(list.size());
    // Moving in list order carries the sorting over to the response; the items' messages must not
    // be used afterwards.
    for (ListedTemplate& item : list) messages.push_back(std::move(item.message));
    LogMonitoring::GetListOfTemplatesResp resp;
    resp.setlistobject(1, 1, &messages, resp.getTagID(), 0);
    std::string out;
    resp.serialize(out);
    f.traceAt(8, "XML %s", out.c_str());
    // Also reached when a policy has no links: the caller then gets a response with an empty list
    // and code 0, not an error.
    text = out;
    return 0;
}
