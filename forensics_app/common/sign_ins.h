#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/access_log.h"
#include "common/access_scope.h"
#include "common/sign_in.h"

// Sign-ins joined to the contexts of an access log. A context's records name the Entra session
// and the token they used (AppAccessContext.AADSessionId and UniqueTokenId); a sign-in that
// names the same is the context's. A context that names neither, or whose session and token no
// sign-in names, takes the sign-ins from one of its addresses within the hour before its first
// record: a weaker join, said as such.

enum class SignInJoin { session, token, address };
// "session", "token", "address".
const char* join_name(SignInJoin join);

// How long before a context's first record a sign-in from its address still counts as its own.
inline constexpr int64_t kAddressJoinWindowMicros = int64_t{3600} * 1000000;

struct JoinedSignIn {
    uint32_t signin = 0;  // in AccessLog::signins
    SignInJoin join = SignInJoin::session;
};

struct SignInJoins {
    // Per context (in the order given), its sign-ins in time order.
    std::vector<std::vector<JoinedSignIn>> contexts;
    // Sign-ins from an address the log's records or actions name that joined no context, in time
    // order: a sign-in with no mail activity.
    std::vector<uint32_t> unmatched;
};

// The key addresses are compared by (the client address normalised); identity when empty.
using AddressKey = std::function<std::string(std::string_view)>;

// Joins the log's sign-ins to `contexts` (contexts of the same log). Cheap when the log holds
// no sign-ins.
SignInJoins join_sign_ins(const AccessLog& log, const std::vector<AccessContext>& contexts,
                          const AddressKey& address_key = {});

// The token identifier an AppAccessContext's JSON text names (UniqueTokenId); empty without.
std::string unique_token_id(std::string_view app_access_context);

// A sign-in with its join, as the reports and the window carry it.
struct ContextSignIn {
    SignIn signin;
    SignInJoin join = SignInJoin::session;
};
std::vector<ContextSignIn> context_sign_ins(const AccessLog& log,
                                            const std::vector<JoinedSignIn>& joined);

// One line: "2024-11-05T10:12:00 OfficeHome, Browser, 203.0.113.9, Success (session)".
std::string sign_in_line(const SignIn& signin);
std::string sign_in_line(const ContextSignIn& joined);
// A context's sign-ins in a few words: "2 sign-ins (session): first line; +1 more"; empty
// without any.
std::string sign_ins_summary(const std::vector<ContextSignIn>& signins);
// Every field that is set, one "Name: value" line each, the join first when given.
std::vector<std::string> sign_in_details(const SignIn& signin);
std::vector<std::string> sign_in_details(const ContextSignIn& joined);
