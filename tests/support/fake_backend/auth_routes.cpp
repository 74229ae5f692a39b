// Desktop sign-in (start, poll, cancel), the website pages the browser opens for it, and profiles.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "backend_state.hpp"

namespace kestrova::fake_backend {
namespace {

// Base64 with the URL alphabet and no "=" padding. Bits collect in `buffer` and leave six at a
// time; at most five wait for the next byte, so older bits may shift out of the top. One byte 0xFF
// gives "_" for its first six bits, and the two left over are shifted up by four to 48, "w".
std::string base64url(const unsigned char* bytes, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// The S256 code challenge of a verifier.
std::string challenge_of(const std::string& verifier) {
    // The buffer fits OpenSSL's largest digest; SHA-256 sets `size` to 32, which encodes to 43
    // characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
    return base64url(digest, size);
}

std::string new_session_id() {
    // 18 bytes are 144 bits, exactly 24 characters with none left over. The URL alphabet lets the
    // id stand in a query string without escaping.
    unsigned char bytes[18];
    RAND_bytes(bytes, sizeof bytes);
    return base64url(bytes, sizeof bytes);
}

Json body_of(const httplib::Request& request) {
    auto parsed = Json::parse(request.body, nullptr, false);
    // Bad JSON and non-objects become an empty object, so a route answers with its own error for
    // the missing member instead of throwing.
    return parsed.is_object() ? parsed : Json::object();
}

std::string text_member(const Json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The session the body names when its verifier matches; else answers the error itself.
DesktopSession* verified_session(State& state, const Json& body, httplib::Response& response) {
    // The caller must hold state.mutex, and keep it while using the returned pointer, since the
    // session stays in the shared map. On nullptr the response is already filled in and the caller
    // just returns.
    const auto it = state.sessions.find(text_member(body, "session_id"));
    if (it == state.sessions.end()) {
        send_error(response, 404, "desktop_auth_invalid_session", "Unknown sign-in session.");
        return nullptr;
    }
    if (challenge_of(text_member(body, "code_verifier")) != it->second.challenge) {
        send_error(response, 403, "desktop_auth_invalid_verifier", "The code verifier does not match.");
        return nullptr;
    }
    return &it->second;
}

// The website page that confirms a session: the fake signs in as the first fixture user at once.
void confirm_in_browser(State& state, const std::string& session_id, httplib::Response& response) {
    std::string name;
    {
        // The lock covers the lookup and the change; the name is copied out so the page can be
        // built after it is released.
        std::lock_guard lock(state.mutex);
        const auto it = state.sessions.find(session_id);
        if (it == state.sessions.end() || state.data.users.empty()) {
            response.status = 404;
            response.set_content("<p>Unknown sign-in session.</p>", "text/html");
            return;
        }
        const auto& user = state.data.users.front();
        it->second.status = "complete";
        // Set together with "complete", because the poll route reads user_id without a check once
        // it sees that status.
        it->second.user_id = user.value("id", 0LL);
        name = user.value("display_name", user.value("username", std::string("user")));
    }
    response.set_content("<p>Signed in as " + name + ". You can return to Kestrova.</p>", "text/html");
}

}  // namespace

void add_auth_routes(State& state) {
    auto& router = state.router;
    router.add("POST", "/wp-json/wp/v2/desktop-auth/start", [&state](const auto& request, auto& response, const auto&) {
        const auto challenge = text_member(body_of(request), "code_challenge");
        // 43 characters is the length of a SHA-256 digest in unpadded base64url: 32 bytes are 256
        // bits, 42 full characters and one for the last four bits. Only the length is checked
        // here.
        if (challenge.size() != 43) {
            send_error(response, 400, "desktop_auth_invalid_challenge", "A S256 code challenge is required.");
            return;
        }
        const auto id = new_session_id();
        {
            std::lock_guard lock(state.mutex);
            // Indexing creates the session; its other members keep their defaults, "pending" with
            // no user and no polls.
            state.sessions[id].challenge = challenge;
        }
        send_json(response, 200, {{"session_id", id}, {"expires_in", 600}});
    });

    router.add("POST", "/wp-json/wp/v2/desktop-auth/poll", [&state](const auto& request, auto& response, const auto&) {
        // Held to the end of the handler, so checking the status, handing out the token and
        // marking the session expired are one step. Otherwise two polls at once could both receive
        // the token.
        std::lock_guard lock(state.mutex);
        auto* session = verified_session(state, body_of(request), response);
        if (!session) return;
        ++session->polls;
        // Pending, cancelled and expired sessions all answer 200 with their status word; a poll
        // with a wrong verifier does not get this far and is not counted.
        if (session->status != "complete") {
            send_json(response, 200, {{"status", session->status}});
            return;
        }
        const auto* user = state.data.find_user(*session->user_id);
        send_json(response, 200,
                  {{"status", "complete"}, {"token", user->value("token", std::string())}, {"user", public_user(*user)}});
        // A session signs in once.
        session->status = "expired";
    });

    router.add("POST", "/wp-json/wp/v2/desktop-auth/cancel", [&state](const auto& request, auto& response, const auto&) {
        std::lock_guard lock(state.mutex);
        auto* session = verified_session(state, body_of(request), response);
        if (!session) return;
        // The session stays in the map, so a later poll is told "cancelled" rather than getting
        // the 404 of an unknown session.
        session->status = "cancelled";
        send_json(response, 200, {{"success", true}});
    });

    router.add("GET", R"(/wp-json/wp/v2/users/(\d+))", [&state](const auto& request, auto& response, const auto& match) {
        const auto* user = state.data.find_user(std::stoll(match[1].str()));
        if (!user) {
            send_error(response, 404, "rest_user_invalid_id", "Invalid user ID.");
            return;
        }
        const auto token = user->value("token", std::string());
        // Only the token of the requested user opens the profile; another user's token gets the
        // same 401 as none. The empty test keeps a bare "Bearer " from matching a record without a
        // token.
        if (token.empty() || request.get_header_value("Authorization") != "Bearer " + token) {
            send_error(response, 401, "unauthorized", "Sorry, you are not allowed to do that.");
            return;
        }
        send_json(response, 200, public_user(*user));
    });

    router.add("GET", "/desktop-login/", [&state](const auto& request, auto& response, const auto&) {
        confirm_in_browser(state, request.get_param_value("session"), response);
    });
    // Differs from the page above only in the name of the query parameter that carries the session
    // id.
    router.add("GET", "/create-account/", [&state](const auto& request, auto& response, const auto&) {
        confirm_in_browser(state, request.get_param_value("desktop_session"), response);
    });
}

}  // namespace kestrova::fake_backend
