// Access template for table bindings: everything of CursorWrapper plus row
// insert, update and delete, a row limit and an ordering for the next read.
// Update and delete work on the condition last set by setWhere.
#pragma once
#include "foundation/CursorWrapper.h"

template <class X, class X_t>
class TableWrapper : public CursorWrapper<X, X_t> {
    using Base = CursorWrapper<X, X_t>;

public:
    TableWrapper(const char* name, DBtran* tran) : Base(name, tran, TABLE) {}
    ~TableWrapper() override = default;

    // Inserts the row buffer; 0, or the database layer's code (100 included) with the text in *err.
    int rowInsert(bool flag, std::string* err) { return failedInsert(this->m_dbTable->rowInsert(flag), err); }

    // Keeps the row buffer to be inserted with the others kept (DBtable::stageRow),
    // then sends them all at once (insertStaged): 0, or the code with the text in *err.
    int stageRow(std::string* err) { return failedInsert(this->m_dbTable->stageRow(), err); }
    int insertStaged(std::string* err) { return failedInsert(this->m_dbTable->insertStaged(), err); }

    // Updates the rows matching the condition with a formatted set list: 0, 100 (nothing matched) or a code.
    int rowUpdate(const char* format, ...) KR_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, format);
        std::string setList = krdb::formatForDb(format, ap);
        va_end(ap);
        int rc = this->m_dbTable->rowUpdate("%s", setList.c_str());
        EvEventWrapper ev(this->m_logName);
        const std::string shown = Base::logged(setList);
        ev.Debug(9, "rowUpdate : Table %s {%s}", this->m_dbTable->getTableName(), shown.c_str());
        if (rc != 0) {
            this->m_errorString = this->m_dbTable->getErrorStr(rc);
            if (rc != 100)
                EvDebug::Debug(this->m_logName, "Update [%s] table failed. QueryParams [%s] Update values [%s]. Error [%s]",
                               this->m_dbTable->getTableName(), Base::logged(this->queryParams()).c_str(),
                               shown.c_str(), this->m_errorString.c_str());
        }
        return rc;
    }

    // Deletes the rows matching the condition: 0, 100 (nothing matched) or a code; the text in *err for 100 too.
    int rowDelete(std::string* err) {
        int rc = this->m_dbTable->rowDelete();
        EvEventWrapper ev(this->m_logName);
        ev.Debug(9, " rowDelete : Table %s {%s}", this->m_dbTable->getTableName(),
                 Base::logged(this->queryParams()).c_str());
        if (rc != 0) {
            this->m_errorString = this->m_dbTable->getErrorStr(rc);
            if (rc != 100)
                EvDebug::Debug(this->m_logName, "Delete from [%s] table failed. QueryParams [%s]. Error [%s]",
                               this->m_dbTable->getTableName(), Base::logged(this->queryParams()).c_str(),
                               this->m_errorString.c_str());
            if (err) *err = this->m_errorString;
        }
        return rc;
    }

    void setTop(int n) { this->m_dbTable->setTop(n); }
    void setOrderBy(const std::string& orderBy) {
        if (!orderBy.empty()) this->m_dbTable->setOrderBy(orderBy.c_str());
    }
    X* getTable() { return this->m_dbTable; }

private:
    // An insert's answer: a failure's text kept, logged and handed to *err.
    int failedInsert(int rc, std::string* err) {
        if (rc != 0) {
            this->m_errorString = this->m_dbTable->getErrorStr(rc);
            EvDebug::Debug(this->m_logName, "Insert into [%s] table failed. Error [%s]",
                           this->m_dbTable->getTableName(), this->m_errorString.c_str());
            if (err) *err = this->m_errorString;
        }
        return rc;
    }
};
