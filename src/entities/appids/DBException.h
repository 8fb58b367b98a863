// The exceptions of the application-id layer: the fetch and create members of
// AppIdInterfaceDB throw one of them by value on every failure, and only the
// resolution catches them (by reference to Exception) and turns them into a
// result code and an error text. Deliberately not derived from the standard
// exception classes: a generic catch of those never swallows one.
#pragma once
#include "foundation/Export.h"
#include <string>

// Prefix texts of the nine exception classes, built when the library loads.
extern APPMGR_EXPORT const std::string ScCreateException;
extern APPMGR_EXPORT const std::string BsCreateException;
extern APPMGR_EXPORT const std::string InstCreateException;
extern APPMGR_EXPORT const std::string AppIdCreateException;
extern APPMGR_EXPORT const std::string ScFetchException;
extern APPMGR_EXPORT const std::string BsFetchException;
extern APPMGR_EXPORT const std::string InstFetchException;
extern APPMGR_EXPORT const std::string AppIdFetchException;
extern APPMGR_EXPORT const std::string ScRenameException;

class APPMGR_EXPORT Exception {
public:
    // errorCode: the result code that failed; message: the thrower's text
    // (as a rule its error string); type: the class code; prefix: the class's text.
    Exception(int errorCode, const std::string& message, int type, const std::string& prefix);
    ~Exception();

    // The prefix followed directly by the message (no blank between).
    virtual std::string toString();
    virtual int getErrorCode();
    // The class code, 12290 (SubclientCreateException) to 12298 (SubclientRenameException).
    virtual int getType();

protected:
    int type;
    int errorCode;
    std::string message;
    std::string prefix;
};

// Class codes of the subclasses.
enum ExceptionType : int {
    kSubclientCreateException = 0x3002,
    kBackupsetCreateException = 0x3003,
    kInstanceCreateException = 0x3004,
    kApplicationIdCreateException = 0x3005,
    kSubclientFetchException = 0x3006,
    kBackupsetFetchException = 0x3007,
    kInstanceFetchException = 0x3008,
    kApplicationIdFetchException = 0x3009,
    kSubclientRenameException = 0x300A,
};

#define KR_DECLARE_APPID_EXCEPTION_(Name)                  \
    class APPMGR_EXPORT Name : public Exception {                        \
    public:                                                \
        Name(int errorCode, const std::string& message);   \
        ~Name();                                           \
    };

KR_DECLARE_APPID_EXCEPTION_(SubclientCreateException)
KR_DECLARE_APPID_EXCEPTION_(BackupsetCreateException)
KR_DECLARE_APPID_EXCEPTION_(InstanceCreateException)
KR_DECLARE_APPID_EXCEPTION_(ApplicationIdCreateException)
KR_DECLARE_APPID_EXCEPTION_(SubclientFetchException)
KR_DECLARE_APPID_EXCEPTION_(BackupsetFetchException)
KR_DECLARE_APPID_EXCEPTION_(InstanceFetchException)
KR_DECLARE_APPID_EXCEPTION_(ApplicationIdFetchException)
KR_DECLARE_APPID_EXCEPTION_(SubclientRenameException)

#undef KR_DECLARE_APPID_EXCEPTION_
