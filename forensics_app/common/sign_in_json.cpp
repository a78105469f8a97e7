/*
 * Turns sign-ins into nlohmann ordered_json objects. Their members keep the order in which they
 * are added, so every summary lists a sign-in's fields the same way.
 */
#include "common/sign_in_json.h"

#include "common/date_time.h"

using ordered_json = nlohmann::ordered_json;

ordered_json sign_in_json(const SignIn& signin, std::optional<SignInJoin> join) {
    ordered_json value = {
        {"time", signin.time ? ordered_json(format_datetime(*signin.time)) : ordered_json(nullptr)},
        {"app", signin.app},
        {"user_agent", signin.user_agent},
        {"address", signin.address}};
    // Placed after the first four members and before the rest, only for a joined sign-in.
    if (join) {
        value["join"] = join_name(*join);
    }
    value["user"] = signin.user;
    value["client_app"] = signin.client_app;
    value["device"] = signin.device;
    value["location"] = signin.location;
    value["status"] = signin.status;
    value["authentication_method"] = signin.auth_method;
    value["authentication_requirement"] = signin.auth_requirement;
    value["authentication_result"] = signin.auth_result;
    value["conditional_access"] = signin.conditional_access;
    value["risk"] = signin.risk;
    value["interactive"] = signin.interactive;
    value["session_id"] = signin.session_id;
    value["unique_token_id"] = signin.token_id;
    value["request_id"] = signin.request_id;
    value["source"] = signin.source;
    // Written as a number, not as text.
    value["position"] = signin.position;
    return value;
}

ordered_json sign_ins_json(const std::vector<ContextSignIn>& signins) {
    // Starting from an empty array makes a list with no sign-ins write [] rather than null.
    ordered_json list = ordered_json::array();
    for (const ContextSignIn& joined : signins) {
        list.push_back(sign_in_json(joined.signin, joined.join));
    }
    return list;
}
