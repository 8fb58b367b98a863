// Implementation of CertificateInterface (client certificates) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/CertificateInterface.h"

class CertificateInterfaceDB : public CertificateInterface {
public:
    CertificateInterfaceDB();
    ~CertificateInterfaceDB() override;
};
