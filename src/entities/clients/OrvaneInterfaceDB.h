// Implementation of OrvaneInterface (the Orvane record) on the configuration database.
// Objects belong to the caller; an object carries no lock. The record's
// password is stored and returned as the caller passes it; the log shows it
// masked.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/OrvaneInterface.h"

class APPMGR_EXPORT OrvaneInterfaceDB : public OrvaneInterface {
public:
    OrvaneInterfaceDB();
    ~OrvaneInterfaceDB() override;

    unsigned int lookup(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                        unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                        std::string& userName, std::string& userPassword, std::string& encodedTimeZone, int& flags,
                        std::string& hbGUID, std::string& err, void* tran) override;
    unsigned int create(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                        unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                        std::string& userName, std::string& userPassword, std::string& encodedTimeZone, int& flags,
                        std::string& hbGUID, std::string& err, void* tran) override;
    unsigned int modify(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                        unsigned long& parentOrvaneId, std::string& orvaneName, std::string& smtpServer,
                        std::string& userName, std::string& userPassword, std::string& encodedTimeZone, int& flags,
                        std::string& hbGUID, std::string& err, void* tran) override;
    unsigned int remove(unsigned long orvaneId, std::string& err, void* tran) override;
};
