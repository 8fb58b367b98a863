#include "entities/CACertificateInterfaceDB.h"
#include "foundation/StringConstants.h"

CACertificateInterfaceDB::CACertificateInterfaceDB() {}

CACertificateInterfaceDB::~CACertificateInterfaceDB() {}
