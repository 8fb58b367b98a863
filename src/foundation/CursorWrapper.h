// Typed access template over one record binding: owns the binding object on
// the operation's transaction, formats a filter or parameter text, opens,
// fetches and closes the result set, hands out the row, reads a procedure's
// whole result as XML text, counts rows and keeps the last failure's text.
// Traces and failure lines go under the operation's qualified name and show
// the values of the binding's secret columns masked (SecretMask.h). A
// database failure never becomes an exception. One call, one thread, no lock.
#pragma once
#include "db/layer/DBtable.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "event/EvLog.h"
#include "foundation/SecretMask.h"
#include "util/Format.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>

enum WrapperKind { TABLE, CURSOR, SPROC };

inline const char* wrapperKindText(WrapperKind k) {
    return k == TABLE ? "Table" : k == CURSOR ? "Cursor" : "SProcedure";
}

namespace krdb {
// Formats as the database layer does: measure, a buffer of 2 x (n + 25), format.
std::string formatForDb(const char* format, va_list ap);

// The binding of one procedure that a thread keeps between the calls of its
// access templates (plain thread data: reached without a guard).
struct SpareSlot {
    DBtable* spare = nullptr;
    bool enrolled = false;  // to be freed when the thread ends
};
template <class X>
SpareSlot& spareSlot() {
    thread_local SpareSlot slot;
    return slot;
}
// Keeps a binding whose use ended in its slot (ending its use), or destroys
// it when the slot holds one already or the thread is ending.
void keepSpare(SpareSlot& slot, DBtable* binding);
}  // namespace krdb

template <class X, class X_t>
class CursorWrapper {
public:
    CursorWrapper(const char* name, DBtran* tran, WrapperKind kind)
        : m_dbTable(nullptr), m_isOpen(false), m_logName(name), m_kind(kind) {
        m_dbTable = makeBinding(tran);
    }

    virtual ~CursorWrapper() {
        if (m_isOpen) closeCursor(nullptr);
        if constexpr (kKept) {
            if (m_dbTable) krdb::keepSpare(krdb::spareSlot<X>(), m_dbTable);
        } else if constexpr (kInPlace) {
            if (m_dbTable) m_dbTable->~X();
        } else {
            delete m_dbTable;
        }
    }

    void setWhere(const char* format, ...) KR_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, format);
        m_heldParams.clear();
        m_queryParams = krdb::formatForDb(format, ap);  // kept for the failure texts
        va_end(ap);
        const std::string& text = m_queryParams;
        m_dbTable->setWhere("%s", text.c_str());
        // The masked copy of the text is made only for a line that is written.
        if (platform::EvLog::admits(10) && std::strcmp(m_dbTable->getTableName(), "QVGlobalParam") != 0) {
            EvEventWrapper ev(m_logName);
            ev.Debug(10, whereTraceFormat(), m_dbTable->getTableName(), logged(text).c_str());
        }
    }

    void setQueryParams(const char* format, ...) KR_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, format);
        const bool traced = platform::EvLog::admits(10);
        // A cursor's or procedure's text is read only by a trace or a
        // failure line: unless the trace is written now, its arguments are
        // kept and the text is formatted when a line asks for it.
        m_heldParams.clear();
        bool held = false;
        if (m_kind != TABLE && !traced) {
            va_list copy;
            va_copy(copy, ap);
            held = m_heldParams.hold(format, copy);
            va_end(copy);
        }
        if (!held) m_queryParams = krdb::formatForDb(format, ap);  // kept for the failure texts
        va_end(ap);
        if (held) return;
        const std::string& text = m_queryParams;
        if (m_kind == TABLE) m_dbTable->setWhere("%s", text.c_str());
        if (traced) {
            EvEventWrapper ev(m_logName);
            ev.Debug(10, paramsTraceFormat(), m_dbTable->getTableName(), logged(text).c_str());
        }
    }

    int openCursor(std::string* err) {
        int rc = m_dbTable->openCursor();
        if (rc != 0) {
            m_errorString = m_dbTable->getErrorStr(rc);
            EvDebug::Debug(m_logName, "Open Cursor on [%s] %s failed. Error [%s]", m_dbTable->getTableName(),
                           wrapperKindText(m_kind), m_errorString.c_str());
            if (err) *err = m_errorString;
        }
        m_isOpen = true;
        return rc;
    }

    int fetchCursor(bool flag, std::string* err) {
        int rc = m_dbTable->fetchCursor(flag);
        if (rc == 0) return 0;
        m_errorString = m_dbTable->getErrorStr(rc);
        if (rc != 100)
            EvDebug::Debug(m_logName, "Fetch Cursor on [%s] %s failed. QueryParams [%s]. Error [%s]",
                           m_dbTable->getTableName(), wrapperKindText(m_kind), logged(queryParams()).c_str(),
                           m_errorString.c_str());
        if (err) *err = m_errorString;
        closeCursor(err);
        return rc;
    }

    int closeCursor(std::string* err) {
        if (!m_isOpen) return 0;
        int rc = m_dbTable->closeCursor();
        if (rc != 0) {
            m_errorString = m_dbTable->getErrorStr(rc);
            EvDebug::Debug(m_logName, "Close Cursor on [%s] %s failed. Error [%s]", m_dbTable->getTableName(),
                           wrapperKindText(m_kind), m_errorString.c_str());
            if (err) *err = m_errorString;
        }
        m_isOpen = false;
        return rc;
    }

    X_t* getDataPtr() { return m_dbTable->getDataPtr(); }
    X* getCursor() { return m_dbTable; }
    std::string& getErrorString() { return m_errorString; }
    bool isOpen() const { return m_isOpen; }
    const std::string& getQueryParams() const { return queryParams(); }

    int getRowsInTable(int& code, bool flag, std::string* err) {
        int count = m_dbTable->getRowsInTable(&code, flag);
        if (count == -1) {
            m_errorString = m_dbTable->getErrorStr(code);
            EvDebug::Debug(m_logName, "Fetch numRows on [%s] %s failed. QueryParams [%s]. Error [%s]",
                           m_dbTable->getTableName(), wrapperKindText(m_kind), logged(queryParams()).c_str(),
                           m_errorString.c_str());
            if (err) *err = m_errorString;
        }
        return count;
    }

    int getXMLFromCursor(std::string& out, std::string* err, bool version11, bool withDeclaration) {
        int rc = m_dbTable->openCursor();
        if (rc != 0) return xmlFailure(rc, err);
        std::string xml;
        rc = m_dbTable->getXMLResult(xml);
        if (rc != 0) return xmlFailure(rc, err);
        rc = m_dbTable->closeCursor();
        if (rc != 0) {
            m_errorString = m_dbTable->getErrorStr(rc);
            if (err) *err = m_errorString;
            return -1;
        }
        if (xml.empty()) return 0;
        if (!withDeclaration)
            out = xml;
        else
            out = std::string(version11 ? "<?xml version='1.1' encoding='utf-8' ?>"
                                        : "<?xml version='1.0' encoding='utf-8' ?>") +
                  xml;
        return 0;
    }

    CursorWrapper(const CursorWrapper&) = delete;
    CursorWrapper& operator=(const CursorWrapper&) = delete;

protected:
    // The empty form that SprocWrapper completes.
    CursorWrapper() : m_dbTable(nullptr), m_isOpen(false), m_logName(""), m_kind(SPROC) {}

    // The binding, built inside the wrapper when it is small enough to sit
    // on the operation's stack (most are): a wrapper per call then takes
    // no large block from the heap. Destroyed by the wrapper's destructor.
    // A procedure's binding is kept by the thread after the call and taken
    // again by the next call of that procedure on the thread (one binding
    // per procedure and thread; one made while the kept one is in use is
    // destroyed after its call): a binding, its row and its result's cells
    // are then made once per thread instead of once per call.
    static constexpr size_t kInPlaceLimit = 4096;
    static constexpr bool kKept = X::kKind == krdb::ObjectKind::Procedure;
    static constexpr bool kInPlace = !kKept && sizeof(X) <= kInPlaceLimit;
    X* makeBinding(DBtran* tran) {
        if constexpr (kKept) {
            krdb::SpareSlot& slot = krdb::spareSlot<X>();
            if (slot.spare) {
                X* x = static_cast<X*>(slot.spare);
                slot.spare = nullptr;
                x->reuse(tran);
                return x;
            }
            return new X(tran);
        } else if constexpr (kInPlace) {
            return new (m_place) X(tran);
        } else {
            return new X(tran);
        }
    }

    int xmlFailure(int rc, std::string* err) {
        m_errorString = m_dbTable->getErrorStr(rc);
        if (err) *err = m_errorString;
        m_dbTable->closeCursor();
        return -1;
    }

    // The filter or parameter text last set, formatted now if it was held.
    const std::string& queryParams() const {
        if (m_heldParams.held()) {
            m_queryParams = m_heldParams.text();
            m_heldParams.clear();
        }
        return m_queryParams;
    }

    // A filter, set list or parameter text as it may be logged.
    static std::string logged(const std::string& text) { return krdb::maskSecretValues(text, X::declaration()); }

    const char* whereTraceFormat() const {
        return m_kind == TABLE ? "TABLE -> %s {%s}" : m_kind == CURSOR ? "CURSOR ->  %s {%s}" : "STORED PROC -> %s {%s}";
    }
    const char* paramsTraceFormat() const {
        return m_kind == TABLE ? "TABLE -> %s {%s}" : m_kind == CURSOR ? "CURSOR -> %s {%s}" : "STORED PROC -> %s {%s}";
    }

    X* m_dbTable;
    bool m_isOpen;
    const char* m_logName;
    // The text of setWhere/setQueryParams; a cursor's or procedure's may be
    // held unformatted (m_heldParams) until queryParams() reads it.
    mutable std::string m_queryParams;
    mutable platform::HeldFormat m_heldParams;
    WrapperKind m_kind;
    std::string m_errorString;
    alignas(X) unsigned char m_place[kInPlace ? sizeof(X) : 1];
};
