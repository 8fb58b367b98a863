// The cloud credentials of a client property read: the passwords inside a
// stored "Cloud Apps Credentials" message handed out in the version-3 form
// (read by the client's "Cloud Hypervisor Type"), and the properties derived
// from the credential record behind the client's "Virtual Server Credential
// Assoc Id". Runs inside the read's OperationFrame, on its transaction;
// failures are logged and never end the read.
#pragma once
#include "foundation/Export.h"
#include "entities/AppPropertyHolder.h"
#include "foundation/OperationFrame.h"

#include <functional>
#include <string>

class AdaptersInterfaceDB;

namespace clientcloud {

// Cloud types of "Cloud Hypervisor Type" whose credentials message is read.
constexpr int kAmazonCloud = 301;
constexpr int kAzureCloud = 402;

// Converts the version-5 passwords of a stored "Cloud Apps Credentials"
// (h.value, rewritten in place) by the client's cloud type as of refTime (0:
// current). An Azure message's subscription id is kept in
// subscriptionFromMessage. A value of an unknown cloud type, or one that
// does not read as its message, stays as stored.
void convertStoredCredentials(OperationFrame& f, unsigned long clientId, long refTime, AppPropertyHolder& h,
                              std::string& subscriptionFromMessage);

// Derived property handed on: name, value (type 1, id 0 for the sink).
using Deliver = std::function<void(const std::string& name, const std::string& value)>;

// Reads the credential record of the association (assocId > 0) and hands on
// the properties its record type derives (4 Azure, 102 Amazon keys, 16
// Amazon from the credential information, 123 Alibaba), in their fixed
// order; other types derive nothing. The passwords inside the built
// messages are the clear texts of the stored passwords, which the messages
// write in the strong stored form; a stored password that cannot be
// decrypted leaves the message's password field unset (logged).
void deliverDerived(OperationFrame& f, AdaptersInterfaceDB& facade, int assocId,
                    const std::string& subscriptionFromProperty, const std::string& subscriptionFromMessage,
                    const Deliver& deliver);

}  // namespace clientcloud
