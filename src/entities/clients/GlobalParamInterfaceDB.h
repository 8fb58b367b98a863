// Implementation of GlobalParamInterface (global parameters) on the configuration database.
// Objects belong to the caller; an object carries no lock. The value of
// "DisableGeoLocation" is served from a process-wide cache (under a lock)
// until the database's change version moves (krdb::changeEpoch: another
// process or host wrote the global parameters), then read again.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/GlobalParamInterface.h"

class APPMGR_EXPORT GlobalParamInterfaceDB : public GlobalParamInterface {
public:
    GlobalParamInterfaceDB();
    ~GlobalParamInterfaceDB() override;

    unsigned int getProperty(const std::string& name, std::string& value, std::string& err, long refTime,
                             void* tran) override;
    unsigned int setProperty(const ApplProperty& property, std::string& err, bool preservePIT, void* tran) override;
    unsigned int removeProperty(const ApplProperty& property, std::string& err, void* tran) override;
    unsigned int removeProperty(const std::string& name, std::string& err, void* tran) override;
    unsigned int getAppProperty(unsigned long appType, unsigned long propType, std::string& value, std::string& err,
                                void* tran) override;
    unsigned int setAppProperty(unsigned long appType, unsigned long propType, const std::string& value,
                                std::string& err, void* tran) override;
    // The current value from QVGlobalParam, else the value of the view
    // AppGlobalParam; 100 and an empty value when neither has the name.
    virtual unsigned int getPropertyOld(const std::string& name, std::string& value, std::string& err, void* tran);
};

namespace globalparam {
// Forgets the cached "DisableGeoLocation" value, so that a test can read it
// afresh. Not part of the interface; the library never calls it.
void resetCacheForTests();
}  // namespace globalparam
