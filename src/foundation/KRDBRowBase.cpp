/*
 * Frees the column values a map has gathered, gates set-up with one semaphore shared by all
 * instances, and supplies overridable defaults.
 */
#include "foundation/KRDBRowBase.h"

KRSimpleDBSem* KRDBRowBase::s_semColumnVec = new KRSimpleDBSem(1);

KRDBRowBase::KRDBRowBase() : m_rowSem(new KRSimpleDBSem(1)) {}

KRDBRowBase::~KRDBRowBase() {
    // Frees through m_values alone, so each value must stand there exactly once.
    for (auto* v : m_values) delete v;
    m_values.clear();
    delete m_rowSem;
    m_rowSem = nullptr;
}

// Waits on the shared semaphore, not m_rowSem; with a count of one, a nested lock() blocks.
void KRDBRowBase::lock() { s_semColumnVec->wait(); }
void KRDBRowBase::unLock() { s_semColumnVec->release(1); }

std::string KRDBRowBase::getColumnName(const int& index) { return getColumnName_t2(index); }

// The vector is a copy; its pointers stay owned by this object.
std::vector<KRDBDataTypeBase*> KRDBRowBase::getData() { return m_values; }

std::string KRDBRowBase::getStructDef() { return std::string(); }
int KRDBRowBase::getHeaderType() { return -1; }
int KRDBRowBase::searchForeignKey(std::string) { return 0; }
KRDBRowBase& KRDBRowBase::operator=(KRDBRowBase&) { return *this; }

// Null gives an empty text; "xyx" gives "byb".
std::string KRDBRowBase::fillForTime(const char* schema) {
    std::string s = schema ? schema : "";
    for (auto& c : s)
        if (c == 'x') c = 'b';
    return s;
}
