#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One Entra ID sign-in as the sign-in logs record it, every field as the log writes it (the
// readers say which column or property each comes from). The audit side reads the logs and
// hands them over in the AccessLog beside the records they explain.
struct SignIn {
    std::optional<int64_t> time;  // UTC microseconds
    std::string request_id;       // the sign-in's own identifier
    std::string user;             // the user principal name
    std::string app;              // the application signed in to
    std::string client_app;       // the client app ("Browser", "Mobile Apps and Desktop clients")
    std::string user_agent;
    std::string address;  // the client address as recorded
    std::string device;   // operating system, browser, device name and state, joined by "; "
    std::string location;
    // "Success", or the failure with its code and reason ("Failure (50126: Invalid ...)").
    std::string status;
    std::string auth_method;       // the authentication methods used, joined by "; "
    std::string auth_requirement;  // single- or multifactor
    std::string auth_result;       // the multifactor result or the steps' result details
    std::string conditional_access;
    std::string risk;         // the aggregated and sign-in risk levels and the risk state
    std::string session_id;   // the Entra session: AppAccessContext.AADSessionId
    std::string token_id;     // the unique token identifier: AppAccessContext.UniqueTokenId
    std::string interactive;  // "interactive", "non-interactive" or empty when not recorded
    // Where it was read: the file (as given) and its data row (CSV) or record (JSON), from 1.
    std::string source;
    uint32_t position = 0;
};
