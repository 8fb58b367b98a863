// Reads that several subclient operations share, each on the operation's
// frame (its transaction, its error text): a current property of the
// subclient's backup set (among them its dirty mark), one current subclient
// property read under hint 2 and the subclient that carries a client's
// "Include SRM Action". Failures come back as
// the frame's reads report them (open/fetch: code with err set; close: code).
#pragma once
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_BackupSetProp.h"

#include <string>

namespace subclient {

// The current backup-set property `name` of the subclient's backup set: 0
// with found and the stored text (absent text: empty), 0 with found false
// when it is not set, else the read's code.
int readBackupSetProperty(OperationFrame& f, unsigned long subclientId, const std::string& name, bool& found,
                          std::string& text);

// The current "Subclient Dirty" value of the subclient's backup set: 0 with
// found and the stored text (absent text: empty), 0 with found false when it
// is not set, else the read's code.
int readDirtyMark(OperationFrame& f, unsigned long subclientId, bool& found, std::string& text);

// The dirty mark as a time, read by an operation that writes at that time:
// made ahead of its use, so that it can go with another read of the
// operation it needs no row of (DBtable::readAlong with binding()). take
// answers 0 with the mark (0 when it is not set or holds no number), else
// the read's code.
class DirtyMarkRead {
public:
    DirtyMarkRead(OperationFrame& f, unsigned long subclientId);
    DBtable* binding() { return m_read.getCursor(); }
    int take(OperationFrame& f, unsigned long& mark);

private:
    TableWrapper<APP_BackupSetProp, APP_BackupSetProp_t> m_read;
};

// The subclient's current property `name`, read with the transaction's hint
// at 2 (the previous hint put back): 0 with found and the value (absent text:
// empty), 0 with found false without a row, else the read's code.
int readCurrentProperty(OperationFrame& f, unsigned long subclientId, const std::string& name, bool& found,
                        std::string& value);

// The first subclient, as the rows come, of the client's application type
// (hidden and deleted ones left out) that carries a current "Include SRM
// Action" property: 0 with its id in subclientId; else the read's code with
// dbError the database layer's text for it, subclientId 0 when there is no
// such row and untouched on another failure.
int findSRMActionSubclient(OperationFrame& f, unsigned long clientId, unsigned long appTypeId,
                           unsigned long& subclientId, std::string& dbError);

}  // namespace subclient
