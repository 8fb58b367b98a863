#include "entities/CertificateInterfaceDB.h"

CertificateInterfaceDB::CertificateInterfaceDB() {}

CertificateInterfaceDB::~CertificateInterfaceDB() {}
