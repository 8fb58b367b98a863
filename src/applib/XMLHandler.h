// Stand-in for the platform's in-process executor of application-schema
// requests: the three requests that register Oracle RAC clusters, executed
// on the configuration tables.
//
// - App::CreatePseudoClientRequest (kCreatePseudoClient): a client that
//   stands for a cluster (pseudo-client type 3 marks it as an Oracle RAC
//   pseudo client, ClientProperties::kRacPseudoClientProperty), in the
//   company of the requesting user (UMUsers.companyId), on the request's
//   plan (ClientProperties::kPlanProperty). A name any client has answers
//   kNameTaken.
// - App::CreateInstanceRequest (kCreateInstance): an instance of agent type
//   80 under its owning client, created as every application id is (backup
//   set "defaultBackupSet" with the subclients "default" and "(command
//   line)"), the storage device's data and log policies as their archive
//   groups, the plan as the instance's kPlanProperty, and one node row
//   (APP_OracleRacInstance, through the main facade) per RAC instance, its
//   passwords stored in the strong form.
// - App::UpdateInstancePropertiesRequest (kUpdateInstanceProperties): the
//   node rows of an existing agent-type-80 instance replaced by the
//   request's.
//
// Each request runs in one transaction of its own: it is done whole or not
// at all. Every request handled is recorded (handledRequests) for hosts and
// tests to read. One object per call; no state of its own.
#pragma once
#include "applib/AdaptersBase.h"

#include <functional>
#include <string>
#include <vector>

class XMLHandler : public AdaptersBase {
public:
    static constexpr unsigned long kCreatePseudoClient = 0x1E0CCC6A;
    static constexpr unsigned long kCreateInstance = 0x1E62637E;
    static constexpr unsigned long kUpdateInstanceProperties = 0x1E6C78DE;
    // Error codes of an answer.
    static constexpr int kBadRequest = 1;
    static constexpr int kWrongAgentType = 2;
    static constexpr int kNameTaken = 3;
    static constexpr unsigned long kRacAgentType = 80;

    XMLHandler() = default;
    ~XMLHandler() override = default;

    // Executes one request: `xml` holds it on entry and the answer on return
    // (the answer's response tells whether the request was done: error code
    // 0, or one of the codes above, or the database layer's, with a text).
    // 0 when executed; non-zero with `errorText` set when the request could
    // not be executed at all (not readable as its type, or a type not
    // handled here); `xml` then stays as it was. The first, fifth and sixth
    // arguments are the platform's and are not used.
    int handleXMLReq(unsigned long, unsigned long messageType, std::string& xml, std::string& errorText,
                     std::string, unsigned long);

    struct HandledRequest {
        unsigned long messageType;
        std::string xml;
    };
    // The requests handled in this process, oldest first (passwords in them
    // in their encrypted form, as sent).
    static std::vector<HandledRequest> handledRequests();
    static void clearHandledRequests();

    // Test seam: a function that may answer a request in place of the
    // executor (returning true, with the result it sets; `xml` and
    // `errorText` as it leaves them). Null restores the executor.
    using Override = std::function<bool(unsigned long messageType, std::string& xml, std::string& errorText,
                                        int& result)>;
    static void setOverride(Override override);
};
