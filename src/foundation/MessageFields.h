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
inline const uint32_t kErrorStringField = xmlmsg::nameHash24("errorString");

// A field of a message as its readers address it: its number and its id (the
// hash of its name, or the id a message class gives where that is not the
// hash). Id 0 addresses the field by its number alone.
struct MessageField {
    int number;
    uint32_t id;
    static MessageField named(int number, const char* name) { return {number, xmlmsg::nameHash24(name)}; }
};

inline const char* trueFalse(bool b) { return b ? "True" : "False"; }
