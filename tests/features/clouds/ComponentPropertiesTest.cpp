// The facade's component-property write on a real database: insert, change in
// place with and without history, matching by value, the cloud row found by
// its own id, the kept data type, refusals, failures and the caller's
// transaction.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"

#include <ctime>
#include <memory>
#include <string>

// Exercises the facade's write, read and delete calls for component properties against real rows.
// A row with modified 0 is current, and a row with a nonzero modified time is history, valid from
// created up to but not including modified. Seeded rows usually carry a created time of 100 and
// the fixture notes the clock before each test, so a row written during the test can be told from
// a seeded one. Return code, output arguments and stored rows are checked together, since a
// refused or failed call must leave the rows unchanged.
extern "C" void* getLibraryInterface(int code);

namespace {

class ComponentProperties : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        // Taken before any call under test, so a row that a call writes has a created or modified
        // time at or after this second.
        before = static_cast<long long>(time(nullptr));
    }
    // Existing row: component type 7, component 40, property 1100.
    void existing(int dataType, const std::string& text, int longVal = 0, long long created = 100) {
        // The created time defaults to 100, far below the current time, so a rewritten row is
        // recognised by its newer value.
        sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, "
            "longlongVal, stringVal, created, modified) VALUES (7, 40, 1100, " +
            std::to_string(dataType) + ", " + std::to_string(longVal) + ", 0, '" + text + "', " +
            std::to_string(created) + ", 0)");
    }
    // Shortens the calls and routes the error text into the fixture. The id is passed by reference
    // and receives the row's id, while the component is a copy. Without a transaction argument the
    // facade gets a null pointer.
    unsigned int set(unsigned long& id, unsigned long property, ComponentTypeEnum type, unsigned long component,
                     PROPERTY_ENUM dataType, bool history, unsigned long longVal, long long longlong,
                     const std::string& text, bool byValue, void* tran = nullptr) {
        return facade->setComponentProp(id, property, type, component, dataType, history, longVal, longlong, text,
                                        err, byValue, tran);
    }
    // The condition goes into the SQL as written, so quotes inside it must already be doubled.
    long long n(const std::string& where) {
        return queryNumber("SELECT COUNT(*) FROM APP_ComponentProp WHERE " + where);
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
    long long before = 0;
};

TEST_F(ComponentProperties, a_new_property_is_inserted_with_every_value_and_its_id_returned) {
    unsigned long id = 0;
    // 0x100000005 is 2 to the power of 32 plus 5, and the low 32 bits that are kept give 5. The
    // quote in "it's" must reach the column unchanged.
    ASSERT_EQ(0u, set(id, 1008, COMPONENT_SEARCH_CLOUD, 12, static_cast<PROPERTY_ENUM>(7), false,
                      0x100000005ul, 77, "it's", false))
        << err;
    EXPECT_NE(0ul, id);
    const auto rows = queryRows("SELECT id, componentType, componentId, propertyTypeId, dataType, longVal, longlongVal, "
                                "stringVal, modified FROM APP_ComponentProp");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(std::to_string(id) + " 2 12 1008 7 5 77 it's 0", rows[0]) << "longVal cut to 32 bits";
    EXPECT_EQ(1, n("created >= " + std::to_string(before)));
    // An empty text is stored as the empty text.
    ASSERT_EQ(0u, set(id, 1009, COMPONENT_CLOUD_NODE, id, static_cast<PROPERTY_ENUM>(7), false, 1, 0, "", false));
    EXPECT_EQ(1, n("propertyTypeId = 1009 AND stringVal = ''"));
}

// With history on and a changed value, the current row keeps its id and takes the new text, while
// the old text moves to an added row that keeps created 100 and gets modified set to now. That
// makes two rows. With unchanged values, history decides whether the row is touched at all.
TEST_F(ComponentProperties, an_existing_property_changes_in_place) {
    const struct {
        const char* what;
        bool history;
        const char* text;
        long long rows, current, closed;  // closed: history rows with the old text closed now
        bool rewritten;                   // the current row's created became now
    } cases[] = {
        {"history, same values: nothing written", true, "old", 1, 1, 0, false},
        {"no history, same values: rewritten", false, "old", 1, 1, 0, true},
        {"history, changed value: old values closed", true, "new", 2, 1, 1, true},
        {"no history, changed value", false, "new", 1, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a single seeded row, so the row counts do not depend on the case
        // before.
        sql("DELETE FROM APP_ComponentProp");
        existing(1, "old");
        const long long rowId = queryNumber("SELECT id FROM APP_ComponentProp");
        unsigned long id = 0;
        ASSERT_EQ(0u, set(id, 1100, COMPONENT_MAILBOX_PROPERTY, 40, PROPERTY_STRING, c.history, 0, 0, c.text, false))
            << err;
        EXPECT_EQ(static_cast<unsigned long>(rowId), id) << "the current row keeps its id";
        EXPECT_EQ(c.rows, n("1 = 1"));
        EXPECT_EQ(c.current, n("modified = 0 AND stringVal = '" + std::string(c.text) + "' AND id = " +
                               std::to_string(rowId)));
        // A history row is recognised by three things together: the old text, the original created
        // time of 100, and a modified time from during the test.
        EXPECT_EQ(c.closed, n("modified >= " + std::to_string(before) + " AND created = 100 AND stringVal = 'old'"));
        EXPECT_EQ(c.rewritten ? 1 : 0, n("modified = 0 AND created >= " + std::to_string(before)));
    }
}

// The row was stored with data type 1 and the call passes 7. Number and text are replaced, but the
// type stays 1.
TEST_F(ComponentProperties, the_data_type_of_an_existing_row_is_kept) {
    existing(1, "old");
    unsigned long id = 0;
    ASSERT_EQ(0u, set(id, 1100, COMPONENT_MAILBOX_PROPERTY, 40, static_cast<PROPERTY_ENUM>(7), false, 9, 0, "x",
                      false));
    EXPECT_EQ(1, n("dataType = 1 AND longVal = 9 AND stringVal = 'x'"));
}

// With matching by value the value is part of the key. Writing 11, 12 and 11 again gives two rows,
// and the third call returns the id of the first.
TEST_F(ComponentProperties, matching_by_value) {
    // Cloud nodes: one current row per value of property 1008.
    unsigned long first = 0, second = 0, again = 0;
    const auto node = static_cast<PROPERTY_ENUM>(7);
    ASSERT_EQ(0u, set(first, 1008, COMPONENT_SEARCH_CLOUD, 3, node, false, 11, 0, "", true));
    ASSERT_EQ(0u, set(second, 1008, COMPONENT_SEARCH_CLOUD, 3, node, false, 12, 0, "", true));
    ASSERT_EQ(0u, set(again, 1008, COMPONENT_SEARCH_CLOUD, 3, node, false, 11, 0, "", true));
    EXPECT_NE(first, second);
    EXPECT_EQ(first, again);
    EXPECT_EQ(2, n("propertyTypeId = 1008 AND modified = 0"));
    // Texts and 64-bit values match in their own columns; a quote in the
    // text stays inside the value.
    const struct {
        // The data type decides which column is compared: the text for a string, the 64-bit number
        // for type 14. The value 1 shifted left by 40 does not fit into 32 bits, so it has to be
        // kept and matched at full width.
        PROPERTY_ENUM type;
        long long longlong;
        const char* text;
    } cases[] = {
        {PROPERTY_STRING, 0, "O'Brien"},
        {PROPERTY_STRING, 0, "x' OR '1' = '1"},
        {static_cast<PROPERTY_ENUM>(14), 1LL << 40, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned long a = 0, b = 0;
        ASSERT_EQ(0u, set(a, 1014, COMPONENT_SEARCH_CLOUD, 3, c.type, false, 0, c.longlong, c.text, true)) << err;
        ASSERT_EQ(0u, set(b, 1014, COMPONENT_SEARCH_CLOUD, 3, c.type, false, 0, c.longlong, c.text, true)) << err;
        EXPECT_EQ(a, b) << "the same value finds its row";
    }
    // Three cases written twice each leave three rows. The text with OR in it therefore matched
    // neither the O'Brien row nor any other, and got a row of its own.
    EXPECT_EQ(3, n("propertyTypeId = 1014"));
}

TEST_F(ComponentProperties, a_cloud_row_is_found_by_its_own_id) {
    sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, longlongVal, "
        "stringVal, created, modified) VALUES (1, 2, 1, 1, 0, 0, 'cloud', 100, 0)");
    const long long cloudId = queryNumber("SELECT id FROM APP_ComponentProp");
    unsigned long id = 0;
    // For property 1 of this component type the component argument is compared with the row's own
    // id and not with its componentId. The stored componentId stays 2, as the last check confirms.
    ASSERT_EQ(0u, set(id, 1, COMPONENT_ORVANE, static_cast<unsigned long>(cloudId), PROPERTY_STRING, false, 0, 0,
                      "renamed", false));
    EXPECT_EQ(static_cast<unsigned long>(cloudId), id);
    EXPECT_EQ(1, n("stringVal = 'renamed' AND componentId = 2"));
}

TEST_F(ComponentProperties, matching_by_a_data_type_without_a_value_column_is_refused) {
    existing(1, "old");
    // A marker of 55 shows that a refused call does not touch the id.
    unsigned long id = 55;
    // Data type 11 has no column to match on, so the call is refused before anything is written,
    // even though history is requested and the values differ.
    EXPECT_EQ(kComponentPropNoValueColumn,
              set(id, 1100, COMPONENT_MAILBOX_PROPERTY, 40, static_cast<PROPERTY_ENUM>(11), true, 1, 1, "new", true));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(55ul, id);
    EXPECT_EQ(1, n("stringVal = 'old' AND created = 100"));
}

// With history on, a change needs both an insert and an update. When the update fails, the history
// row added before it must disappear as well, so each case expects exactly the one seeded row.
TEST_F(ComponentProperties, failures_and_the_callers_transaction) {
    existing(1, "old");
    const struct {
        const char* what;
        krdb::DBfault::Op op;
        bool errSet;
    } cases[] = {
        {"open", krdb::DBfault::Open, true},
        {"history insert", krdb::DBfault::Insert, true},
        {"update", krdb::DBfault::Update, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        krdb::DBfault::failNth(c.op, 1);
        err.clear();
        unsigned long id = 0;
        EXPECT_NE(0u, set(id, 1100, COMPONENT_MAILBOX_PROPERTY, 40, PROPERTY_STRING, true, 0, 0, "new", false));
        EXPECT_EQ(c.errSet, !err.empty());
        // Disarmed before the counting queries, so they cannot hit the injected failure.
        krdb::DBfault::reset();
        EXPECT_EQ(1, n("1 = 1"));
        EXPECT_EQ(1, n("stringVal = 'old' AND created = 100")) << "nothing of the call stays";
    }
    DBtran tran(true);
    unsigned long id = 0;
    ASSERT_EQ(0u, set(id, 1100, COMPONENT_MAILBOX_PROPERTY, 40, PROPERTY_STRING, true, 0, 0, "new", false, &tran));
    EXPECT_EQ(1, n("stringVal = 'old'")) << "the caller's transaction is not committed";
    // The new text is checked as the current row only after the caller itself commits.
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(1, n("stringVal = 'new' AND modified = 0"));
}

// A row is valid when created <= time < modified, with modified 0 meaning no end, and time 0 asks
// for the current row. Time 199 lies in 100 to 200 and gives v1, while 200 already gives v2. Time
// 99 is before the first row and gives kNotFound.
TEST_F(ComponentProperties, reading_the_current_row_or_the_row_valid_at_a_time) {
    // Property 1100: v1 from 100 until 200, then v2. Property 1101 changes
    // after 2038 (3000000000 does not fit 32 bits).
    sql("INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, dataType, longVal, "
        "longlongVal, stringVal, created, modified) VALUES "
        "(31, 7, 40, 1100, 1, -5, 8589934592, 'v1', 100, 200), (32, 7, 40, 1100, 1, 6, 7, 'v2', 200, 0), "
        "(33, 7, 40, 1101, 1, 0, 0, 'early', 100, 3000000000), (34, 7, 40, 1101, 1, 0, 0, 'late', 3000000000, 0)");
    const struct {
        unsigned long property, atTime;
        unsigned int rc;
        unsigned long id;
        const char* text;
    } cases[] = {
        {1100, 0, 0, 32, "v2"},           {1100, 100, 0, 31, "v1"},          // exactly created
        {1100, 199, 0, 31, "v1"},         {1100, 200, 0, 32, "v2"},          // exactly modified: the new row
        {1100, 99, kNotFound, 77, ""},                           // before the first row
        {1101, 2999999999ul, 0, 33, "early"}, {1101, 3000000000ul, 0, 34, "late"}, {1101, 0, 0, 34, "late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + " at " + std::to_string(c.atTime));
        // Markers that a miss treats differently: the two numbers become 0 and the text becomes
        // empty, but the id stays 77.
        unsigned long longVal = 9, id = 77;
        long long longlong = 9;
        std::string text = "stale";
        EXPECT_EQ(c.rc, facade->getComponentProp(c.property, COMPONENT_MAILBOX_PROPERTY, 40, PROPERTY_STRING, longVal,
                                                 longlong, text, id, c.atTime, err, nullptr));
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.text, text);
        if (c.id == 31) {
            // The column holds a signed 32-bit -5. Read into an unsigned long, it keeps its sign
            // bits and equals -5 converted to that type, not the 32-bit pattern padded with zeros.
            EXPECT_EQ(static_cast<unsigned long>(-5L), longVal) << "widened with its sign";
            EXPECT_EQ(8589934592LL, longlong);
        }
        if (c.rc) {
            EXPECT_EQ(0ul, longVal);
            EXPECT_EQ(0, longlong);
        }
    }
}

// For the cloud row the text argument is also an input: it carries the name to look for. Row 7 has
// the same name under component 3 and must not be returned. Time 50 is before created 100, so a
// correct name is still not found.
TEST_F(ComponentProperties, a_cloud_of_orvane_2_is_found_by_its_name) {
    sql("INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, dataType, longVal, "
        "longlongVal, stringVal, created, modified) VALUES (5, 1, 2, 1, 1, 0, 0, 'first', 100, 0), "
        "(6, 1, 2, 1, 1, 0, 0, 'O''Brien', 100, 0), (7, 1, 3, 1, 1, 0, 0, 'O''Brien', 100, 0)");
    const struct {
        const char* name;
        unsigned long atTime;
        unsigned int rc;
        unsigned long id;
    } cases[] = {
        {"O'Brien", 0, 0, 6}, {"O'Brien", 150, 0, 6}, {"O'Brien", 50, kNotFound, 0},
        {"x' OR '1' = '1", 0, kNotFound, 0}, {"", 0, 0, 5},  // no name: the first current row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long longVal = 0, id = 0;
        long long longlong = 0;
        // The name goes in through the same string that receives the stored text, so it needs a
        // fresh copy for each case.
        std::string text = c.name;
        EXPECT_EQ(c.rc, facade->getComponentProp(1, COMPONENT_ORVANE, 2, PROPERTY_STRING, longVal, longlong, text,
                                                 id, c.atTime, err, nullptr));
        EXPECT_EQ(c.id, id);
    }
}

// The number column is a signed 32-bit one, so 0x80000000 is stored as -2147483648 and 0x1FFFFFFFF
// is cut to -1. The second call must compare with the same cut value, otherwise it would miss the
// row and insert another one.
TEST_F(ComponentProperties, a_value_of_2_31_or_more_finds_the_row_it_was_stored_in) {
    const auto node = static_cast<PROPERTY_ENUM>(7);
    for (unsigned long value : {0x80000000ul, 0xFFFFFFFFul, 0x1FFFFFFFFul}) {
        SCOPED_TRACE(value);
        // 0xFFFFFFFF and 0x1FFFFFFFF are cut to the same stored value, so without this the third
        // value would find the row of the second.
        sql("DELETE FROM APP_ComponentProp");
        unsigned long a = 0, b = 0;
        ASSERT_EQ(0u, set(a, 1008, COMPONENT_SEARCH_CLOUD, 3, node, false, value, 0, "", true)) << err;
        ASSERT_EQ(0u, set(b, 1008, COMPONENT_SEARCH_CLOUD, 3, node, false, value, 0, "", true)) << err;
        EXPECT_EQ(a, b);
        EXPECT_EQ(1, n("propertyTypeId = 1008 AND modified = 0"));
    }
}

TEST_F(ComponentProperties, search_server_counts_analytics_texts_and_missing_properties) {
    // Only the ids, the collection size and the failed items vary, because the expected count is
    // the sum of those last two. The other columns get fixed fillers.
    auto core = [&](int coreId, int cloudId, int clientId, long long size, long long failed) {
        sql("INSERT INTO DMSSearchServerCoreInfo (CoreId, CoreName, OrvaneId, CloudId, ClientId, CreateTime, SoftState,"
            " Enabled, Attributes, ServiceLink, CoreRoles, CollectionSize, FreeSpace, OccupiedSpace, skippedItems,"
            " failedItems, numFiles, numEmails, status, CloudType, PortNo, modifiedTime, TotalSpace) VALUES (" +
            std::to_string(coreId) + ", 'c', 2, " + std::to_string(cloudId) + ", " + std::to_string(clientId) +
            ", '2030-01-01 00:00:00.000', 0, 1, 0, '', 0, " + std::to_string(size) + ", 0, 0, 0, " +
            std::to_string(failed) + ", 0, 0, 0, 0, 0, 0, 0)");
    };
    // Client 21 is expected to report 10 + 5 = 15. Its other core, number 4, would give 100 and is
    // passed over.
    core(1, 5, 21, 10, 5);
    core(4, 8, 21, 90, 10);  // a second core of client 21: the first in core order counts
    core(2, 6, 22, 7, 0);    // its cloud is listed in DMSCloud
    core(3, 7, 23, 0, 0);    // counts 0
    sql("INSERT INTO DMSCloud (CloudId) VALUES (6)");
    // Cloud 5 has role 2, which brings the default analytics text for property 1014. Cloud 6 has
    // only role 1 and gets an empty text.
    sql("INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (5, 2), (6, 1)");
    // Each client has a stored 99 to fall back on. It is returned for client 22 (cloud listed in
    // DMSCloud), 23 (count of 0) and 24 (no core at all). The NULL text is read as an empty
    // string.
    for (int client : {21, 22, 23, 24})
        sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, longlongVal,"
            " stringVal, created, modified) VALUES (2, " + std::to_string(client) + ", 1002, 14, 3, 99, NULL, 1, 0)");
    const struct {
        unsigned long property, component;
        unsigned int rc;
        long long longlong;
        const char* text;
    } cases[] = {
        {1002, 21, 0, 15, ""}, {1002, 22, 0, 99, ""}, {1002, 23, 0, 99, ""}, {1002, 24, 0, 99, ""},
        {1014, 5, 0, 0, "Analytics 1.0"},  // an analytics cloud without a stored text
        {1014, 6, 0, 0, ""},               // no core with role 2: success with an empty text
        {1015, 5, kNotFound, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + "/" + std::to_string(c.component));
        unsigned long longVal = 1, id = 77;
        long long longlong = 1;
        std::string text = "stale";
        EXPECT_EQ(c.rc, facade->getComponentProp(c.property, COMPONENT_SEARCH_CLOUD, c.component, PROPERTY_STRING,
                                                 longVal, longlong, text, id, 0, err, nullptr));
        EXPECT_EQ(c.longlong, longlong);
        EXPECT_EQ(c.text, text);
        // Property 1002 has a real row whose id is assigned by the database, so the marker 77 is
        // expected only for the other properties.
        if (c.property != 1002) {
            EXPECT_EQ(77ul, id) << "no row: id as passed";
        }
    }
}

// The call answers a fixed code and text whatever it is given. The id and the stored row are
// checked to show that nothing was deleted or closed.
TEST_F(ComponentProperties, deleting_a_property_is_not_implemented) {
    existing(1, "old");
    unsigned long id = 12;
    const unsigned long component = 40;
    EXPECT_EQ(kApiNotImplemented,
              facade->delComponentProp(id, 1100, COMPONENT_MAILBOX_PROPERTY, component, err, true, 1, nullptr));
    EXPECT_EQ("Api not implemented.", err);
    EXPECT_EQ(12ul, id);
    EXPECT_EQ(1, n("stringVal = 'old' AND modified = 0"));
}

}  // namespace
