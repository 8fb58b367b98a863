#include "entities/CACertificateInterfaceDB.h"

CACertificateInterfaceDB::CACertificateInterfaceDB() {}

CACertificateInterfaceDB::~CACertificateInterfaceDB() {}
