#include "entities/CertificateInterfaceDB.h"
#include "foundation/StringConstants.h"

CertificateInterfaceDB::CertificateInterfaceDB() {}

CertificateInterfaceDB::~CertificateInterfaceDB() {}
