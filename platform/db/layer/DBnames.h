// Names recognised as the database compares them, for code above the layer
// that must tell a secret name (a password setting, a sensitive property)
// as the table storing it matches it, never by a comparison of its own.
#pragma once
#include <string>
#include <vector>

class DBtran;

namespace krdb {

// Which of `names` the database takes the name `asked` for, compared as its
// text columns compare names (the KRNOCASE collation, with the engine's
// treatment of trailing blanks): `which` is its index (the first when
// several match), or -1 for none. Asked on the transaction's connection
// when it is started, else the thread's open transaction's or the thread's
// own. 0, or the database's code with err.
int whichNameInDatabase(DBtran* tran, const std::string& asked, const std::vector<std::string>& names, int& which,
                        std::string& err);

}  // namespace krdb
