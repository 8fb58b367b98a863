// The virtual-server instance stand-in on a real database: its type is the
// current property (an older, logically deleted one is not read), an
// instance without one answers 100 and keeps the caller's value, and the
// object is destroyed through either of its virtual bases.
#include "../support/TestDatabase.h"

#include "applib/InstanceTypeVirtualServer.h"

#include <memory>

namespace {

class InstanceTypeVirtualServerTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (40, 'vs'), (41, 'plain')");
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(40, 'Virtual Server Instance Type', 1, '402', 100, 0),"
            "(40, 'Virtual Server Instance Type', 1, '7', 50, 100)");
    }
};

TEST_F(InstanceTypeVirtualServerTest, reads_the_current_type_or_answers_100) {
    struct {
        unsigned long instance;
        int rc;
        int type;
    } cases[] = {{40, 0, 402}, {41, 100, 9}, {99, 100, 9}};
    for (auto c : cases) {
        auto type = static_cast<App::VirtualServerInstanceType>(9);
        EXPECT_EQ(c.rc, InstanceTypeVirtualServer(c.instance).getInstanceType(type, nullptr)) << c.instance;
        EXPECT_EQ(c.type, type) << c.instance;
    }
}

TEST_F(InstanceTypeVirtualServerTest, destroyed_through_either_virtual_base_with_its_caches) {
    {
        std::unique_ptr<ApplProperties> p(new InstanceTypeVirtualServer(40));
        auto* vs = dynamic_cast<InstanceTypeVirtualServer*>(p.get());
        ASSERT_NE(nullptr, vs);
        vs->getPropertiesCallback("a", 1, "b", 2);
        EXPECT_EQ(40u, vs->getInstanceId());
    }
    std::unique_ptr<ApplBackupContent> c(new InstanceTypeVirtualServer(40));
    dynamic_cast<InstanceTypeVirtualServer&>(*c).initContentCallback(1, "/data");
}

}  // namespace
