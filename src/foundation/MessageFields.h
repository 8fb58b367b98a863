// Field ids (the hash of the field's name) of XML message fields that
// several readers and writers of messages use, and the "True"/"False" text
// that operation traces show for a flag. One definition each.
#pragma once
#include "xmlmsg/MessageCatalog.h"

#include <cstdint>

inline const uint32_t kPasswordField = xmlmsg::nameHash24("password");
inline const uint32_t kCredentialField = xmlmsg::nameHash24("credential");
inline const uint32_t kUserNameField = xmlmsg::nameHash24("userName");
inline const uint32_t kErrorCodeField = xmlmsg::nameHash24("errorCode");

inline const char* trueFalse(bool b) { return b ? "True" : "False"; }
