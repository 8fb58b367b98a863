// Names recognised as the database compares them, for code above the layer
// that must tell a secret name (a password setting, a sensitive property)
// as the table storing it matches it, never by a comparison of its own.
#pragma once
#include <string>
#include <vector>

class DBtran;

namespace krdb {

// A name (any text a caller hands an operation) holding the character NUL
// has two readings: a statement text it is formatted into, a C string and
// the server's text parameters end at the NUL, while the caller's string and
// a bound text of the embedded engine go on past it. A name would then be
// found as one name and checked (is it a secret's?) as another. So such a
// text is refused before anything is looked up, on either engine:
// noteCallersText is called with every text from outside that a statement
// takes (the safe forms krdb::sqlText and sqlLikeLiteral, a binding's text
// inputs given as strings, the row copies of src/foundation/RecordTextFit.h)
// and, for one holding a NUL, notes that on the thread; the thread's next
// statement of a binding (DBtable) then fails with DB_ERR_TEXT_WITH_NUL and
// kTextWithNulText, and nothing is read or written. Returns whether the
// text is free of NUL.
bool noteCallersText(const std::string& text);
// Forgets a note no statement followed (an operation's frame does, at its
// end, so that a note never reaches another operation).
void forgetCallersTextNote();
// The note, taken (true when there was one).
bool takeCallersTextNote();
constexpr const char* kTextWithNulText =
    "A name or text given holds the character NUL (0), which no name or text of the configuration database may "
    "hold: refused, nothing was read or written";

// Which of `names` the database takes the name `asked` for, compared as its
// text columns compare names (the KRNOCASE collation, with the engine's
// treatment of trailing blanks): `which` is its index (the first when
// several match), or -1 for none. Asked on the transaction's connection
// when it is started, else the thread's open transaction's or the thread's
// own. 0, or the database's code with err.
int whichNameInDatabase(DBtran* tran, const std::string& asked, const std::vector<std::string>& names, int& which,
                        std::string& err);

}  // namespace krdb
