// Feeds arbitrary bytes through the sign-in log reader (the portal's CSV, Graph signIns pages,
// arrays and JSON lines, in UTF-8 and UTF-16) and joins what it reads to a small access log.
// A read either gives sign-ins or one message that names the file; the sniffer never throws;
// every sign-in names its source, and a join only names sign-ins the log holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audit/sign_in_logs.h"
#include "common/access_scope.h"
#include "common/sign_ins.h"
#include "network/ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)sniff_sign_in_log(bytes);
    SignInLog read;
    try {
        read = parse_sign_in_log(bytes, "fuzz.log");
    } catch (const SignInLogError& e) {
        if (std::string(e.what()).rfind("fuzz.log: ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    AccessLogBuilder builder;
    for (const SignIn& signin : read.signins) {
        if (signin.source != "fuzz.log" || !signin.time) {
            std::abort();
        }
        AccessRecordFields record;
        record.time = *signin.time + 600 * int64_t{1000000};
        record.client_ip = signin.address;
        record.aad_session = signin.session_id;
        record.app_access_context = "{\"UniqueTokenId\":\"" + signin.token_id + "\"}";
        record.access_type = "Bind";
        builder.add_record(record);
    }
    AccessLog log = std::move(builder).finish();
    log.signins = read.signins;
    const std::vector<AccessContext> contexts = access_contexts(log);
    const SignInJoins joins = join_sign_ins(log, contexts, address_key);
    for (const auto& joined : joins.contexts) {
        for (const JoinedSignIn& j : joined) {
            if (j.signin >= log.signins.size()) {
                std::abort();
            }
        }
        (void)sign_ins_summary(context_sign_ins(log, joined));
    }
    return 0;
}
