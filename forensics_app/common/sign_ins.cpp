/*
 * Matches the sign-in log to the audit log's access contexts and formats sign-ins as text.
 * join_sign_ins indexes every sign-in by session, unique token and time-sorted address key. It
 * then gives each context the sign-ins that share its records' sessions or tokens. Only when
 * neither matches does it fall back to sign-ins from the context's addresses in a window before
 * its first access. Sign-ins joined to no context but coming from an address the audit log names
 * are listed apart.
 */
#include "common/sign_ins.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/date_time.h"

namespace {

// The sign-ins of one context by session or token, found through the indexes below.
struct SignInIndex {
    // The keys are views into the sign-ins' strings and into join_sign_ins' address keys, which
    // must outlive the index.
    std::unordered_map<std::string_view, std::vector<uint32_t>> by_session, by_token, by_address;
};

// Skips empty values and duplicates and keeps first-seen order, with a linear search over the
// values gathered so far.
void add_distinct(std::vector<std::string>& values, std::string value) {
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        values.push_back(std::move(value));
    }
}

// Sign-ins with a time come before those without, earlier times first; ties, including two missing
// times, go by index, so sorts are deterministic. Example: times 5 and none give true, none and 5
// give false.
bool earlier(const AccessLog& log, const JoinedSignIn& a, const JoinedSignIn& b) {
    const auto& ta = log.signins[a.signin].time;
    const auto& tb = log.signins[b.signin].time;
    if (ta != tb) {
        return !tb || (ta && *ta < *tb);
    }
    return a.signin < b.signin;
}

void add_field(std::vector<std::string>& lines, const char* name, const std::string& value) {
    if (!value.empty()) {
        lines.push_back(std::string(name) + ": " + value);
    }
}

}  // namespace

// Falls back to an empty name for a value outside the enum.
const char* join_name(SignInJoin join) {
    switch (join) {
        case SignInJoin::session:
            return "session";
        case SignInJoin::token:
            return "token";
        case SignInJoin::address:
            return "address";
    }
    return "";
}

std::string unique_token_id(std::string_view app_access_context) {
    // A plain substring test skips the JSON parse for texts that cannot hold the member.
    if (app_access_context.find("UniqueTokenId") == std::string_view::npos) {
        return {};
    }
    // Parsed without exceptions: bad JSON yields a discarded value, which is not an object and so
    // gives an empty identifier, as does a non-string member.
    const nlohmann::json member = nlohmann::json::parse(app_access_context, nullptr, false);
    if (!member.is_object()) {
        return {};
    }
    const auto found = member.find("UniqueTokenId");
    return found != member.end() && found->is_string() ? found->get<std::string>() : std::string();
}

SignInJoins join_sign_ins(const AccessLog& log, const std::vector<AccessContext>& contexts,
                          const AddressKey& address_key) {
    SignInJoins joins;
    // Sized before the early return, so callers can index every context even when there are no
    // sign-ins.
    joins.contexts.resize(contexts.size());
    if (log.signins.empty()) {
        return joins;
    }
    auto key = [&](std::string_view address) {
        return address_key ? address_key(address) : std::string(address);
    };
    // Address keys live here so that the index can hold views of them.
    std::vector<std::string> signin_keys(log.signins.size());
    SignInIndex index;
    for (uint32_t s = 0; s < log.signins.size(); ++s) {
        const SignIn& signin = log.signins[s];
        if (!signin.session_id.empty()) {
            index.by_session[signin.session_id].push_back(s);
        }
        if (!signin.token_id.empty()) {
            index.by_token[signin.token_id].push_back(s);
        }
        signin_keys[s] = key(signin.address);
    }
    // Only sign-ins with a time enter the address index, because the sort and the window search
    // below dereference the time; views are taken once every key is stored.
    for (uint32_t s = 0; s < log.signins.size(); ++s) {
        if (!signin_keys[s].empty() && log.signins[s].time) {
            index.by_address[signin_keys[s]].push_back(s);
        }
    }
    // An address's sign-ins in time order, so that a context finds those of its hour by a search:
    // a shared egress address can have thousands of sign-ins and as many contexts.
    for (auto& [address, signins] : index.by_address) {
        std::sort(signins.begin(), signins.end(), [&](uint32_t a, uint32_t b) {
            return *log.signins[a].time < *log.signins[b].time;
        });
    }

    std::vector<bool> matched(log.signins.size(), false);
    // A token's records share their AppAccessContext text: each text is parsed once.
    std::unordered_map<TextId, std::string> token_of;
    for (size_t c = 0; c < contexts.size(); ++c) {
        const AccessContext& context = contexts[c];
        std::vector<std::string> sessions, tokens;
        for (const uint32_t r : context.record_indices) {
            const AccessRecord& record = log.records[r];
            add_distinct(sessions, std::string(log.text(record.aad_session)));
            // try_emplace reports whether the TextId is new, so each AppAccessContext text is
            // parsed at most once across all contexts.
            auto [token, first] = token_of.try_emplace(record.app_access_context);
            if (first) {
                token->second = unique_token_id(log.text(record.app_access_context));
            }
            add_distinct(tokens, token->second);
        }
        std::vector<JoinedSignIn>& joined = joins.contexts[c];
        // A sign-in already joined to this context is not added again.
        std::unordered_set<uint32_t> taken;
        auto take = [&](const std::vector<std::string>& values,
                        const std::unordered_map<std::string_view, std::vector<uint32_t>>& by,
                        SignInJoin how) {
            for (const std::string& value : values) {
                const auto found = by.find(value);
                if (found == by.end()) {
                    continue;
                }
                for (const uint32_t s : found->second) {
                    if (taken.insert(s).second) {
                        joined.push_back({s, how});
                    }
                }
            }
        };
        // Sessions are tried before tokens, so a sign-in sharing both is labelled session.
        take(sessions, index.by_session, SignInJoin::session);
        take(tokens, index.by_token, SignInJoin::token);
        // The address join is a fallback, used only when no session or token matched and the
        // context has a first access time.
        if (joined.empty() && context.first) {
            const int64_t start = *context.first - kAddressJoinWindowMicros;
            for (const std::string& address : context.addresses) {
                const auto found = index.by_address.find(key(address));
                if (found == index.by_address.end()) {
                    continue;
                }
                const std::vector<uint32_t>& at_address = found->second;
                // Finds the first sign-in at or after the window's start; the loop then takes
                // sign-ins up to the context's first access, both ends included. A sign-in at
                // first − window is joined; one a microsecond after first is not.
                auto from = std::lower_bound(
                    at_address.begin(), at_address.end(), start,
                    [&](uint32_t s, int64_t time) { return *log.signins[s].time < time; });
                for (; from != at_address.end() && *log.signins[*from].time <= *context.first;
                     ++from) {
                    if (taken.insert(*from).second) {
                        joined.push_back({*from, SignInJoin::address});
                    }
                }
            }
        }
        // Sign-ins joined by session, token and address are merged into one time order.
        std::sort(joined.begin(), joined.end(),
                  [&](const JoinedSignIn& a, const JoinedSignIn& b) { return earlier(log, a, b); });
        for (const JoinedSignIn& j : joined) {
            matched[j.signin] = true;
        }
    }

    // The addresses the audit log names: its records', its actions' and, when the audit side gave
    // them, every row's of the view.
    std::unordered_set<std::string> log_addresses;
    // Holds TextIds already keyed, so each distinct address text passes through the key function
    // once; TextId 0 is skipped.
    std::unordered_set<TextId> seen;
    auto note = [&](TextId address) {
        if (address != 0 && seen.insert(address).second) {
            log_addresses.insert(key(log.text(address)));
        }
    };
    for (const AccessRecord& record : log.records) {
        note(record.client_ip);
    }
    for (const MailboxAction& action : log.actions) {
        note(action.client_ip);
    }
    for (const TextId address : log.view_addresses) {
        note(address);
    }
    for (uint32_t s = 0; s < log.signins.size(); ++s) {
        // Unmatched means joined to no context yet coming from an address the audit log names;
        // sign-ins from other addresses are left out.
        if (!matched[s] && !signin_keys[s].empty() && log_addresses.count(signin_keys[s])) {
            joins.unmatched.push_back(s);
        }
    }
    std::stable_sort(joins.unmatched.begin(), joins.unmatched.end(), [&](uint32_t a, uint32_t b) {
        return earlier(log, {a, SignInJoin::session}, {b, SignInJoin::session});
    });
    return joins;
}

std::vector<ContextSignIn> context_sign_ins(const AccessLog& log,
                                            const std::vector<JoinedSignIn>& joined) {
    std::vector<ContextSignIn> signins;
    signins.reserve(joined.size());
    for (const JoinedSignIn& j : joined) {
        signins.push_back({log.signins[j.signin], j.join});
    }
    return signins;
}

std::string sign_in_line(const SignIn& signin) {
    std::string line = signin.time ? format_datetime(*signin.time) : std::string("(no time)");
    std::string what;
    // Example: app X, client app Browser, no address and status Success give "TIME X, Browser,
    // Success"; with none of the three parts, the status follows the time after a space.
    for (const std::string* part : {&signin.app, &signin.client_app, &signin.address}) {
        if (!part->empty()) {
            what += (what.empty() ? "" : ", ") + *part;
        }
    }
    if (!what.empty()) {
        line += " " + what;
    }
    if (!signin.status.empty()) {
        line += (what.empty() ? " " : ", ") + signin.status;
    }
    return line;
}

std::string sign_in_line(const ContextSignIn& joined) {
    return sign_in_line(joined.signin) + " (" + join_name(joined.join) + ")";
}

std::string sign_ins_summary(const std::vector<ContextSignIn>& signins) {
    if (signins.empty()) {
        return {};
    }
    // Example: three sign-ins give "3 sign-ins: LINE; +2 more", where LINE is the first one's
    // line; a single sign-in gives "1 sign-in: LINE".
    std::string text = std::to_string(signins.size()) +
                       (signins.size() == 1 ? " sign-in" : " sign-ins") + ": " +
                       sign_in_line(signins.front());
    if (signins.size() > 1) {
        text += "; +" + std::to_string(signins.size() - 1) + " more";
    }
    return text;
}

std::vector<std::string> sign_in_details(const SignIn& signin) {
    std::vector<std::string> lines;
    // add_field drops empty values, so the time, with its UTC suffix, and each other field appear
    // only when recorded.
    add_field(lines, "Time", signin.time ? format_datetime(*signin.time) + " UTC" : std::string());
    add_field(lines, "User", signin.user);
    add_field(lines, "Application", signin.app);
    add_field(lines, "Client app", signin.client_app);
    add_field(lines, "User agent", signin.user_agent);
    add_field(lines, "Address", signin.address);
    add_field(lines, "Location", signin.location);
    add_field(lines, "Device", signin.device);
    add_field(lines, "Status", signin.status);
    add_field(lines, "Authentication method", signin.auth_method);
    add_field(lines, "Authentication requirement", signin.auth_requirement);
    add_field(lines, "Authentication result", signin.auth_result);
    add_field(lines, "Conditional access", signin.conditional_access);
    add_field(lines, "Risk", signin.risk);
    add_field(lines, "Sign-in type", signin.interactive);
    add_field(lines, "Session ID", signin.session_id);
    add_field(lines, "Unique token identifier", signin.token_id);
    add_field(lines, "Request ID", signin.request_id);
    // The source is written as "FILE #POSITION" and is left out when no file is recorded.
    add_field(lines, "Source",
              signin.source.empty() ? std::string()
                                    : signin.source + " #" + std::to_string(signin.position));
    return lines;
}

std::vector<std::string> sign_in_details(const ContextSignIn& joined) {
    std::vector<std::string> lines = sign_in_details(joined.signin);
    // The join kind comes first, before the sign-in's own fields.
    lines.insert(lines.begin(), std::string("Joined by: ") + join_name(joined.join));
    return lines;
}
