// Abstract interface of the Orvane record: what a host sees of the
// object that getLibraryInterface(3) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>

class APPMGR_EXPORT OrvaneInterface {
public:
    virtual ~OrvaneInterface() {}

    // Reads one record by the first key given: orvaneId, orvaneNumber,
    // hbGUID, clientId, else orvaneName. 0 with every parameter filled; 100
    // (no row) or a database code with its text in err, parameters untouched.
    virtual unsigned int lookup(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                                std::string& userName, std::string& userPassword, std::string& encodedTimeZone,
                                int& flags, std::string& hbGUID, std::string& err, void* tran) = 0;
    // Inserts a record (orvaneId ignored) and gives its new id in orvaneId.
    virtual unsigned int create(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                                std::string& userName, std::string& userPassword, std::string& encodedTimeZone,
                                int& flags, std::string& hbGUID, std::string& err, void* tran) = 0;
    // Rewrites record orvaneId when something in it differs (stamping
    // modified); 0 also when nothing differs or no such record exists.
    virtual unsigned int modify(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                                std::string& userName, std::string& userPassword, std::string& encodedTimeZone,
                                int& flags, std::string& hbGUID, std::string& err, void* tran) = 0;
    // Deletes record orvaneId; 100 when there is none.
    virtual unsigned int remove(unsigned long orvaneId, std::string& err, void* tran) = 0;
};
