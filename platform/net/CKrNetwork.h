// Stand-in for the platform's network relay to another machine's
// communication service: attach to a library and entry point there, then
// exchange XML messages with it. One object is one connection, used by one
// thread.
//
// The stand-in speaks over TCP to [LogMonitoring] dProxyRelayPort on the
// first address of the host that accepts (names resolved through
// CZuIPAddr, and so through its resolver seam). Every exchange is a frame: a
// 4-byte big-endian length, then that many bytes of text, at most
// [XmlMessage] dMaxBytes. Attaching sends "ATTACH\n<library>\n<entry>\n<flags>"
// and waits for "OK <library> <entry>" naming the same two; any other answer
// refuses the attach. Messages are their XML text; a received message is
// made as the class its root element names. Every wait is bounded by the
// time-out given in seconds.
#pragma once
#include "util/CZuError.h"

#include <string>

class CNMessageBase;

// The remote library and its entry point an attach asks for.
struct krsExecuteRemoteDllType {
    char libraryName[257];
    char entryName[257];
    int flags;  // handed to the remote side as given
};

class CKrNetwork {
public:
    CKrNetwork() = default;
    ~CKrNetwork();
    CKrNetwork(const CKrNetwork&) = delete;
    CKrNetwork& operator=(const CKrNetwork&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    // Connects to `host` and asks for the record's library and entry point.
    // Names other than letters, digits, '_', '.' and '-' are refused before
    // anything is sent. `text` is not sent. `flag` is set true on success.
    CZuError Attach_RemoteDLL(const std::string& host, const krsExecuteRemoteDllType& record, const std::string& text,
                              int timeoutSeconds, bool& flag);
    // Sends the message's XML text (its passwords as stored forms).
    CZuError SendXMLMessage(const CNMessageBase& message, int flags, int timeoutSeconds, bool& flag);
    // Receives one message; on success `message` is a new object the caller
    // deletes. The first and third arguments are unused.
    CZuError ReceiveXMLMessage(void*, CNMessageBase*& message, void*, int flags, int timeoutSeconds, bool& flag);
    // Closes the connection; no error when there was none.
    CZuError Disconnect(int timeoutSeconds, bool& flag);

private:
    CZuError sendFrame(const std::string& text, int timeoutSeconds);
    CZuError receiveFrame(std::string& text, int timeoutSeconds);
    int m_fd = -1;
};
