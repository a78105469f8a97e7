#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "common/sign_ins.h"

// A sign-in as the JSON summaries and reports write it: time (YYYY-MM-DDTHH:MM:SS UTC, null
// without one), app, user_agent, address, then the other fields under their own names and, for
// a joined one, `join` ("session", "token" or "address").
nlohmann::ordered_json sign_in_json(const SignIn& signin,
                                    std::optional<SignInJoin> join = std::nullopt);
nlohmann::ordered_json sign_ins_json(const std::vector<ContextSignIn>& signins);
