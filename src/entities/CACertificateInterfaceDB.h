// Implementation of CACertificateInterface (CA certificates) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/CACertificateInterface.h"

class CACertificateInterfaceDB : public CACertificateInterface {
public:
    CACertificateInterfaceDB();
    ~CACertificateInterfaceDB() override;
};
