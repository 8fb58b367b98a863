// Implementation of SCInterface (subclients, their properties, content and filters) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/SCInterface.h"
#include <string>

class SCInterfaceDB : public SCInterface {
public:
    SCInterfaceDB();
    ~SCInterfaceDB() override;

    // ---- appended by this class after the base's operations (keep last)
    // One property's value of a subclient, or of the subclient policy it is
    // associated with: current (refTime 0) or as of refTime. 0 with the value,
    // or with the empty text when neither has it; the guard's or database
    // layer's code with err set otherwise. tran: a DBtran*, may be null.
    virtual unsigned int getProperty(unsigned long subclientId, std::string propName, std::string& value,
                                     long refTime, std::string& err, void* tran);

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
