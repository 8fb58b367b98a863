// Access template for stored-procedure bindings: the inputs pass through the
// binding's setValues; run with getXMLFromCursor, open/fetch/close, or the
// row readers getOneRow/getNextRow on getCursor().
#pragma once
#include "foundation/CursorWrapper.h"

template <class X, class X_t>
class SprocWrapper : public CursorWrapper<X, X_t> {
public:
    SprocWrapper(const char* name, DBtran* tran) : CursorWrapper<X, X_t>() {
        this->m_logName = name;
        this->m_isOpen = false;
        this->m_kind = SPROC;
        this->m_dbTable = this->makeBinding(tran);
    }
    ~SprocWrapper() override = default;
};
