// Base of every generated column map: the typed value of each column under
// its name and in column order, the identity and key column names, and the
// process-wide semaphore that serialises the one-time static set-up of every
// column-map class. A column map belongs to one binding object and thread.
#pragma once
#include "db/layer/KRDBDataTypeBase.h"
#include "util/KrSync.h"

#include <map>
#include <string>
#include <vector>

// A counting semaphore owned through a pointer; release() always releases one.
class KRSimpleDBSem {
public:
    explicit KRSimpleDBSem(int count) : m_sem(new KrSemaphore(count)) {}
    ~KRSimpleDBSem() {
        delete m_sem;
        m_sem = nullptr;
    }
    void wait() { m_sem->wait(); }
    bool tryWait() { return m_sem->tryWait(); }
    void release(int /*count*/) { m_sem->release(1); }
    KRSimpleDBSem(const KRSimpleDBSem&) = delete;
    KRSimpleDBSem& operator=(const KRSimpleDBSem&) = delete;

private:
    KrSemaphore* m_sem;
};

class KRDBRowBase {
public:
    KRDBRowBase();
    virtual void lock();
    virtual void unLock();
    virtual ~KRDBRowBase();
    virtual std::string getColumnName(const int& index);
    virtual std::vector<KRDBDataTypeBase*> getData();
    virtual int getSerialColNum() = 0;
    virtual std::string getTableName() = 0;
    virtual std::string getPrimaryWhere() = 0;
    virtual std::vector<KRDBDataTypeBase*> getPrimaryData() = 0;
    virtual std::string getStructDef();
    virtual void setTableName(std::string name) = 0;
    virtual const char* getColumnName_t2(const int& index) const = 0;
    virtual void pushColumnName(const char* name) = 0;
    virtual int getHeaderType();
    virtual int searchForeignKey(std::string);
    virtual KRDBRowBase& operator=(KRDBRowBase&);

    // The schema text with every time code "x" turned into "b".
    std::string fillForTime(const char* schema);

    // Read access for the database layer and tests.
    KRDBDataTypeBase* value(const std::string& column) const {
        auto it = m_columnMap.find(column);
        return it == m_columnMap.end() ? nullptr : it->second;
    }
    const std::string& identityName() const { return m_identityName; }
    const std::vector<std::string>& keyNames() const { return m_keyNames; }

    // The process-wide schema semaphore, created before any binding.
    static KRSimpleDBSem* s_semColumnVec;

    KRDBRowBase(const KRDBRowBase&) = delete;

protected:
    bool m_rowBase = false;
    std::map<std::string, KRDBDataTypeBase*> m_columnMap;
    std::vector<KRDBDataTypeBase*> m_values;
    std::string m_identityName;
    std::vector<std::string> m_keyNames;
    KRSimpleDBSem* m_rowSem;
    void* m_spare1 = nullptr;
    void* m_spare2 = nullptr;
    void* m_spare3 = nullptr;
};
