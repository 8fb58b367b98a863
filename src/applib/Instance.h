// Stand-in for the application library's instance entity: an instance id
// with its property and content caches (virtual bases), filled through the
// property and content sinks it implements.
#pragma once
#include "applib/ApplBackupContent.h"
#include "applib/ApplProperties.h"
#include "foundation/ContentCallBack.h"
#include "foundation/PropCallBack.h"

class Instance : public PropCallBack,
                 public ContentCallBack,
                 public virtual ApplProperties,
                 public virtual ApplBackupContent {
public:
    explicit Instance(unsigned long instanceId) : m_instanceId(instanceId) {}
    ~Instance() override = default;

    unsigned long getInstanceId() const { return m_instanceId; }
    // 0 and the instance's name (APP_InstanceName); 100 when no instance has
    // the id; otherwise the database layer's code. `tran` may be null.
    int getInstanceName(std::string& name, void* tran) const;

    // Property sink: into the property cache (type and id narrowed to 32 bits).
    int getPropertiesCallback(std::string name, unsigned long type, std::string value,
                              unsigned long id) override;
    // Property update: the property cache's update result; the flag is not used.
    int getPropertiesCallbackUpdate(std::string name, unsigned long type, std::string value,
                                    unsigned long id, bool flag) override;
    // Content sink: into the content cache (id narrowed to 32 bits).
    void initContentCallback(unsigned long id, std::string text) override;
    void SetCaseSensitive(bool caseSensitive) override;

    // Loads the content (and, with `withProperties`, the properties) of the
    // instance. The stand-in's base loads nothing and answers 0; derived
    // classes read what they need from the database.
    virtual int initContent(void* tran, bool withProperties, bool refresh);
    int initAll(void* tran) { return initContent(tran, true, false); }

    // Writes into `flag` whether the entity ignores the Orvane's
    // operation-window rules (its current "Ignore Orvane Operation Rules" property is 1); an
    // absent property leaves `flag` false. 0, or the database layer's code
    // with `flag` untouched. `tran` is a DBtran* and may be null.
    int getIgnoreOrvaneOperationRules(bool& flag, void* tran);

    // 0 and the current value of one of the instance's properties
    // (APP_InstanceProp); 100 when it has none; otherwise the database
    // layer's code. `tran` is a DBtran* and may be null.
    int readCurrentProperty(const char* name, std::string& value, void* tran) const;

    // Instance property that marks an instance of virtual machines ("1").
    static constexpr const char* kVMInstanceProperty = "VM Instance";
    // 0 and whether the instance is marked as an instance of virtual
    // machines (false when not recorded); otherwise the database layer's code.
    int isVMInstance(bool& isVM, void* tran);

protected:
    // Stores one setting as the instance's current property `name`
    // (APP_InstanceProp), as the subclient's settings are stored: nothing when
    // unchanged, else the current row retired and a new one added. 0 or the
    // database layer's code. `tran` is a DBtran* or null.
    int writeProperty(const char* name, int type, const std::string& value, void* tran);

private:
    unsigned long m_instanceId;
};
