// Text helpers of the HTTP adapter: reason phrases, header checks, query and path encoding.
#include <array>
#include <cstdint>

#include "core/http_client.hpp"
#include "core/text.hpp"

namespace kestrova::http {

// Phrases are views of string literals, so they stay valid for the life of the process and callers
// may keep them without copying. The empty default is a signal that status_line tests for, so a
// new code needs only a new case here.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

std::string status_line(std::uint16_t status) {
    std::string_view phrase = reason_phrase(status);
    // Both arms become a string_view before the copy into a string. A status of 299 has no case
    // above, so it gives "299 <unknown status code>".
    return std::to_string(status) + " " + std::string(phrase.empty() ? "<unknown status code>" : phrase);
}

// An empty name fails, since a token needs at least one character. "X-Rate" passes, while "X Rate"
// fails at the blank and "a:b" at the colon, which would otherwise end the name early on the wire.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = is_ascii_alnum(static_cast<char>(c)) ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool is_header_value(std::string_view value) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and be refused, so UTF-8 text would fail. An empty value passes.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

namespace {

// The set for path segments, which differs from the one in form_encode: "~" stays as it is here
// but is escaped there, and "*" the other way round.
bool is_unreserved(unsigned char c) {
    return is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Taking an unsigned byte keeps `c >> 4` within 0 to 15, so the index into `hex` stays in range.
// For 0xE9 the halves are 14 and 9, which appends "%E9".
void percent_byte(std::string& out, unsigned char c) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0x0f];
}

// A literal "+" is escaped as "%2B", so it can't be confused with the "+" written for a blank.
// Other text is escaped byte by byte: "é" in UTF-8 becomes "%C3%A9".
std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == ' ') {
            out += '+';
        } else if (is_ascii_alnum(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            percent_byte(out, c);
        }
    }
    return out;
}

}  // namespace


std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Without pairs the URL goes back unchanged; going on would leave a bare "?" at its end.
    if (pairs.empty()) return std::string(url);
    std::string_view fragment;
    // The fragment is set aside first, so the pairs land before it and a "?" inside it isn't taken
    // for the start of the query. Both views still point into the caller's text.
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash);
        url = url.substr(0, hash);
    }
    std::string out(url);
    // Three cases: "/p" gets a "?", "/p?x=1" gets an "&", and "/p?" or "/p?x=1&" gets nothing
    // because it is already open for the next pair.
    auto question = out.find('?');
    bool first = question == std::string::npos;
    if (first) {
        out += '?';
    } else if (question + 1 < out.size() && out.back() != '&') {
        out += '&';
    }
    bool separator = false;
    for (const auto& [name, value] : pairs) {
        if (separator) out += '&';
        separator = true;
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    out += fragment;
    return out;
}

// Pass one raw segment at a time: "/" becomes "%2F", so a whole path would lose its separators,
// and "%" becomes "%25", so text that is already encoded would be encoded twice.
std::string encode_path_segment(std::string_view segment) {
    std::string out;
    for (unsigned char c : segment) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            percent_byte(out, c);
        }
    }
    return out;
}

}  // namespace kestrova::http
