// Stand-in for the application library's cloud-application instance: an
// instance whose type is its current "Cloud Apps Instance Type" property (a
// decimal number).
#pragma once
#include "applib/AppInstanceTypes.h"
#include "applib/Instance.h"

class CloudAppsInstance : public Instance {
public:
    static constexpr const char* kInstanceTypeProperty = "Cloud Apps Instance Type";

    explicit CloudAppsInstance(unsigned long instanceId) : Instance(instanceId) {}
    ~CloudAppsInstance() override = default;

    // 0 and the type; 100 when the instance has no such property (the type
    // is then left as it was); otherwise the database layer's code.
    int getInstanceType(App::CloudAppsInstanceType& type, void* tran);
};
