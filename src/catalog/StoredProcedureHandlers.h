// The handlers of the generic stored-procedure call: which procedure of the
// embedded database answers which message id. ExecuteSP looks the message id
// up in the table AppStoredProcedureHandler (messageId: the id's 32 bits as
// a signed int; procedureName), then among the handlers registered here
// (through the database function dbo.AppRegisteredSPHandler), and runs that
// procedure, so adding a handler never touches ExecuteSP. A subsystem
// registers its handlers from a namespace-scope static next to the handler's
// body; they hold in every process that loads the library, whoever made the
// database. Example seeds may add rows (and, for the embedded database, the
// handler's body in the procedure catalogue).
//
// A handler procedure takes (@messageId int, @inputXml nvarchar(max)) and
// answers its reply as one row with one text column (no row, or an empty
// text: an empty reply). ExecuteSP fails for a message id without a handler.
#pragma once
#include <map>
#include <string>

namespace catalog {

// Registers `procedureName` as the handler of `messageId` (compared as its 32
// bits). True when registered; false when the id already has a handler,
// which is kept. Call from static initialisation.
bool registerStoredProcedureHandler(unsigned int messageId, const char* procedureName);

// The registered handlers by message id.
std::map<unsigned int, std::string> storedProcedureHandlers();

}  // namespace catalog
