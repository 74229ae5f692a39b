// The one libcurl adapter of the program: only this file includes <curl/curl.h>.
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "core/async_runtime.hpp"
#include "core/text.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova::http {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append answers the head of the list, which is the same pointer as before unless the
// list was empty. The old owner therefore has to let go first; a plain reset would free the list
// it is about to hold. On failure the list keeps its earlier lines.
void slist_append(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
        (void)list.release();
        list.reset(next);
    }
}

// A part the URL does not have comes back as an empty string. The text belongs to libcurl and is
// copied before curl_free releases it.
std::string url_part(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

std::optional<ParsedUrl> parsed_from(CURLU* handle) {
    ParsedUrl parsed;
    parsed.url = url_part(handle, CURLUPART_URL);
    if (parsed.url.empty()) return std::nullopt;
    parsed.scheme = ascii_lowercase(url_part(handle, CURLUPART_SCHEME));
    parsed.host = url_part(handle, CURLUPART_HOST);
    return parsed;
}

// Host names compare without trailing dots and ASCII case.
std::string comparable_host(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // "Files.Test." becomes "files.test". Pool keys and the comparison that decides on sensitive
    // headers both use this form.
    return ascii_lowercase(host);
}

// DNS and TLS session caches shared by every transfer handle (connections are not shared between
// threads: each pooled handle keeps its own).
class Share {
public:
    // The lock callbacks are installed before anything is shared, because transfers on different
    // threads use the caches at the same time.
    Share() : m_handle(curl_share_init()) {
        curl_share_setopt(m_handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(m_handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(m_handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(m_handle); }
    CURLSH* get() const { return m_handle; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        // Each kind of shared data has its own mutex, so a DNS lookup does not wait for a TLS
        // session access. The modulo keeps the index inside the array.
        static_cast<Share*>(self)->m_locks[static_cast<std::size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Share*>(self)->m_locks[static_cast<std::size_t>(data) % kLocks].unlock();
    }
    static constexpr std::size_t kLocks = 8;
    CURLSH* m_handle;
    std::array<std::mutex, kLocks> m_locks;
};

// One transfer handle with its own multi handle, whose connection cache keeps connections alive
// between the requests this handle serves.
struct Session {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    // The easy handle goes first, then the multi handle that owns the connections. Either may be
    // null when its creation failed, which stream checks before use.
    ~Session() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

// State of one hop of a request, seen by the libcurl callbacks.
struct Hop {
    BodySink* sink = nullptr;
    bool follow_redirects = true;
    TimeoutMode mode = TimeoutMode::WholeExchange;
    std::chrono::milliseconds timeout{};
    // Moves during the transfer: on_header sets it anew when the final head arrives in
    // HeadThenBody mode, so the driving loop must read it afresh on each pass.
    Clock::time_point deadline;
    CURL* easy = nullptr;

    ResponseHead head;
    std::string location;
    // Set when the head is a redirect that will be followed; on_body then discards the body, and
    // the sink never hears of this hop.
    bool redirect_pending = false;
    bool head_delivered = false;
    // Keeps the sink's own error, since libcurl only learns that a callback refused its data.
    std::optional<CommandError> sink_error;
};

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Receives one header line per call, line end included and without a terminating zero. Answering
// anything but the line's length makes libcurl abort the transfer, which is how a sink's refusal
// in on_head stops it.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t length = size * count;
    std::string_view line(buffer, length);
    if (line.starts_with("HTTP/")) {
        // One transfer can bring several heads, for instance an interim 100 before the 200, so
        // each status line discards what the previous head left.
        hop->head.headers.clear();
        hop->location.clear();
        auto space = line.find(' ');
        unsigned status = 0;
        // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 4, 40, 404 and
        // stops at the next space. Without a space the loop does not run and the status is 0.
        for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
             i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            status = status * 10 + static_cast<unsigned>(line[i] - '0');
        }
        hop->head.status = static_cast<std::uint16_t>(std::min(status, 65535u));
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        // An interim head is not the answer; the next status line starts over.
        if (hop->head.status >= 100 && hop->head.status < 200) return length;
        // A redirect without a Location, or one the caller does not want followed, goes to the
        // sink like any other response.
        if (hop->follow_redirects && is_redirect(hop->head.status) && !hop->location.empty()) {
            hop->redirect_pending = true;
            return length;
        }
        curl_off_t announced = -1;
        curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        bool encoded = false;
        for (const auto& [name, value] : hop->head.headers) {
            // Names were stored in lowercase, so a plain comparison is enough for them; the value
            // still needs one that ignores case.
            if (name == "content-encoding" && !ascii_iequals(value, "identity")) encoded = true;
        }
        // A compressed body's announced length is not the length the sink will see.
        if (announced >= 0 && !encoded) hop->head.content_length = static_cast<std::uint64_t>(announced);
        hop->head_delivered = true;
        // From here the body has the full timeout to itself, however long the head took.
        if (hop->mode == TimeoutMode::HeadThenBody) hop->deadline = Clock::now() + hop->timeout;
        if (auto ok = hop->sink->on_head(hop->head); !ok) {
            hop->sink_error = std::move(ok).error();
            return 0;
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name = ascii_lowercase(trim_ows(line.substr(0, colon)));
    std::string value(trim_ows(line.substr(colon + 1)));
    // Copied before the next statement moves the value away.
    if (name == "location") hop->location = value;
    hop->head.headers.emplace_back(std::move(name), std::move(value));
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t length = size * count;
    // Claims the bytes of a redirect's body as handled, so the transfer ends normally and its
    // connection can serve the next hop.
    if (hop->redirect_pending) return length;
    if (hop->sink_error) return 0;
    std::string_view rest(data, length);
    while (!rest.empty()) {
        // The sink never gets more than kPieceSize bytes at once, even where libcurl delivers a
        // larger block after decompression.
        auto piece = rest.substr(0, kPieceSize);
        if (auto ok = hop->sink->on_data(piece); !ok) {
            hop->sink_error = std::move(ok).error();
            return 0;
        }
        rest.remove_prefix(piece.size());
    }
    return length;
}

// Groups libcurl's codes by the stage that failed. Whatever is not listed becomes Request, which
// stream extends with a further cause when the head had already been delivered.
FailureKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return FailureKind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER: return FailureKind::Connect;
        case CURLE_BAD_CONTENT_ENCODING: return FailureKind::Decode;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT: return FailureKind::Build;
        case CURLE_TOO_MANY_REDIRECTS: return FailureKind::Redirect;
        default: return FailureKind::Request;
    }
}

Failure make_failure(FailureKind kind, std::string text, std::vector<std::string> causes) {
    Failure failure{kind, std::move(text), std::move(causes), {}};
    // Reads the members and not the parameters, which were moved from one line above.
    failure.error = command_error_from_error_chain(failure.text, failure.causes);
    return failure;
}

}  // namespace

// The pool of idle sessions behind a Client. pool_mutex guards idle and stopping, and methods
// ending in "_locked" expect the caller to hold it. Between critical sections no host has an empty
// queue, so code that walks the map may call front() without a test.
struct Client::Impl {
    explicit Impl(SessionPolicy given) : policy(std::move(given)) {
        if (!policy.now) policy.now = [] { return Clock::now(); };
    }
    ~Impl() {
        {
            std::lock_guard lock(pool_mutex);
            // Changed under the mutex so that the janitor cannot test the flag, miss the
            // notification and then sleep on. The join comes after the unlock, because the loop
            // needs the mutex to finish.
            stopping = true;
        }
        wake.notify_all();
        janitor.join();
    }

    struct Idle {
        std::unique_ptr<Session> session;
        Clock::time_point since;
    };
    using Closing = std::vector<std::unique_ptr<Session>>;

    // Declared before the idle sessions and therefore destroyed after them: their handles still
    // refer to the share, and it cannot be cleaned up while they do.
    Share share;
    SessionPolicy policy;
    std::mutex pool_mutex;
    std::condition_variable wake;
    // By host as compared, oldest first.
    std::map<std::string, std::deque<Idle>, std::less<>> idle;
    OnDemandThread janitor{&AsyncRuntime::start_std_thread};
    bool stopping = false;

    // The session that served the host last keeps a live connection to it.
    std::unique_ptr<Session> take(const std::string& host) {
        {
            std::lock_guard lock(pool_mutex);
            auto it = idle.find(host);
            if (it != idle.end()) {
                auto session = std::move(it->second.back().session);
                it->second.pop_back();
                // Keeps the rule that no queue in the map is empty.
                if (it->second.empty()) idle.erase(it);
                return session;
            }
        }
        return std::make_unique<Session>();
    }

    // Puts a session back as the newest of its host, then applies the limits in turn: per host, by
    // age, over all hosts. It may close other sessions, or this one if a limit is 0.
    void give_back(const std::string& host, std::unique_ptr<Session> session) {
        Closing closing;  // closed after the lock is released
        std::lock_guard lock(pool_mutex);
        const auto now = policy.now();
        auto& kept = idle[host];
        kept.push_back({std::move(session), now});
        // With a limit of 2 and three sessions queued, the front one, idle the longest, is
        // dropped.
        while (kept.size() > policy.idle_per_host) {
            closing.push_back(std::move(kept.front().session));
            kept.pop_front();
        }
        // Has to run before the total is enforced: with a per-host limit of 0 the loop above
        // leaves an empty queue, which this call erases and the next one would call front() on.
        trim_locked(now, closing);
        close_oldest_beyond_total_locked(closing);
        ensure_janitor_locked();
    }

    // Moves expired sessions into closing instead of destroying them, so the caller can let the
    // mutex go before connections are shut down.
    void trim_locked(Clock::time_point now, Closing& closing) {
        for (auto it = idle.begin(); it != idle.end();) {
            auto& kept = it->second;
            // Each queue is ordered by age, so the first session still young enough ends the
            // search. A session idle since second 10 with a lifetime of 90 expires at second 100
            // exactly.
            while (!kept.empty() && kept.front().since + policy.idle_lifetime <= now) {
                closing.push_back(std::move(kept.front().session));
                kept.pop_front();
            }
            it = kept.empty() ? idle.erase(it) : std::next(it);
        }
    }

    void close_oldest_beyond_total_locked(Closing& closing) {
        std::size_t total = 0;
        for (const auto& [host, kept] : idle) total += kept.size();
        // With 5 sessions and a limit of 3 this runs twice, each time taking the longest idle
        // session of all hosts. Only the fronts need comparing, as each is the oldest of its
        // queue.
        while (total > policy.idle_total) {
            auto oldest = idle.begin();
            for (auto it = idle.begin(); it != idle.end(); ++it) {
                if (it->second.front().since < oldest->second.front().since) oldest = it;
            }
            closing.push_back(std::move(oldest->second.front().session));
            oldest->second.pop_front();
            if (oldest->second.empty()) idle.erase(oldest);
            --total;
        }
    }

    // The janitor lives while there are idle sessions; without a thread to spare, requests trim.
    void ensure_janitor_locked() {
        if (!policy.janitor || stopping || idle.empty()) return;
        (void)janitor.start([this] { janitor_loop(); });
    }

    // Holds the mutex except while it waits or closes sessions, and ends when the pool is empty or
    // the client is being destroyed.
    void janitor_loop() {
        std::unique_lock lock(pool_mutex);
        while (!stopping) {
            std::optional<Clock::time_point> oldest;
            for (const auto& [host, kept] : idle) {
                if (!oldest || kept.front().since < *oldest) oldest = kept.front().since;
            }
            if (!oldest) break;
            const auto due = *oldest + policy.idle_lifetime;
            const auto now = policy.now();
            if (due > now) {
                // The policy's clock may be a substitute, so only the difference is carried over:
                // due at 100 with its clock at 40 means a wait of 60 on the real clock. Sessions
                // returned meanwhile are due later and need not wake the thread.
                wake.wait_until(lock, Clock::now() + (due - now));
                continue;
            }
            Closing closing;
            trim_locked(now, closing);
            // Shutting down connections can take time, and requests must be able to use the pool
            // meanwhile. The loop then looks at stopping and the queues again, since both may have
            // changed.
            lock.unlock();
            closing.clear();
            lock.lock();
        }
        // Called with the mutex still held, as start is, so a session being given back finds
        // either a loop that will still see it or one already reported as finished.
        janitor.finished();
    }
};

Client::Client(SessionPolicy policy) : m_impl(std::make_unique<Impl>(std::move(policy))) {}
Client::~Client() = default;

// Counts what is in the pool at this moment, including sessions that have expired but were not
// trimmed yet.
std::size_t Client::idle_sessions(std::string_view host) {
    std::lock_guard lock(m_impl->pool_mutex);
    auto it = m_impl->idle.find(comparable_host(host));
    return it == m_impl->idle.end() ? 0 : it->second.size();
}

std::size_t Client::idle_sessions() {
    std::lock_guard lock(m_impl->pool_mutex);
    std::size_t count = 0;
    for (const auto& [host, kept] : m_impl->idle) count += kept.size();
    return count;
}

void Client::trim_idle(Clock::time_point now) {
    // Declared before the lock so that it is destroyed after it: the connections close once the
    // mutex is free.
    Impl::Closing closing;
    std::lock_guard lock(m_impl->pool_mutex);
    m_impl->trim_locked(now, closing);
}

// Runs one request on a pooled session, with one pass of the outer loop for each hop. A pass
// resets the easy handle, sets its options, drives the transfer to its end and then returns the
// final head, returns a failure or prepares the next hop. The sink sees only the response that is
// not followed further, and its calls happen on the calling thread.
std::expected<ResponseHead, Failure> Client::stream(const Request& request, BodySink& sink) {
    auto first = parse_url(request.url);
    if (!first) return std::unexpected(make_failure(FailureKind::Build, "builder error", {"relative URL without a base"}));

    std::string first_host = comparable_host(first->host);
    auto session = m_impl->take(first_host);
    // Tested before the guard below exists, so an incomplete session is destroyed and does not
    // enter the pool.
    if (!session->multi || !session->easy) {
        return std::unexpected(make_failure(FailureKind::Build, "builder error", {"could not create a transfer handle"}));
    }
    // Returns the session on every way out, failures included. It holds references to first_host
    // and session, so both must be declared before it. The pool key stays the first host, even if
    // redirects led elsewhere.
    struct GiveBack {
        Impl* impl;
        const std::string& host;
        std::unique_ptr<Session>& session;
        ~GiveBack() { impl->give_back(host, std::move(session)); }
    } give_back{m_impl.get(), first_host, session};

    TestHooks hooks = read_test_hooks(build::kTestHooks);
    std::string method = request.method;
    std::optional<std::string> body = request.body;
    ParsedUrl current = *first;
    bool keep_sensitive = true;
    // Taken once for all hops, so a redirect does not renew the time: with a timeout of 30 seconds
    // and 10 spent on the first hop, the second has 20 left for its head.
    auto start = Clock::now();

    for (int hop_index = 0;; ++hop_index) {
        CURL* easy = session->easy;
        // Clears the options, which still point to locals of an earlier pass or request, but keeps
        // live connections and caches.
        curl_easy_reset(easy);
        Hop hop;
        hop.sink = &sink;
        hop.follow_redirects = request.max_redirects > 0;
        hop.mode = request.timeout_mode;
        hop.timeout = request.timeout;
        hop.deadline = start + request.timeout;
        // Can only bring the deadline forward, never extend it.
        if (request.head_by && *request.head_by < hop.deadline) hop.deadline = *request.head_by;
        hop.easy = easy;

        char error_buffer[CURL_ERROR_SIZE] = {};
        Slist headers;
        bool has_accept = false;
        bool has_content_type = false;
        auto add_header = [&](const std::string& name, const std::string& value) {
            if (ascii_iequals(name, "accept")) has_accept = true;
            if (ascii_iequals(name, "content-type")) has_content_type = true;
            slist_append(headers, name + ": " + value);
        };
        for (const auto& [name, value] : request.headers) add_header(name, value);
        if (keep_sensitive) {
            for (const auto& [name, value] : request.sensitive_headers) add_header(name, value);
        }
        if (!has_accept) slist_append(headers, "Accept: */*");
        // libcurl's own defaults that the caller did not ask for.
        slist_append(headers, "Expect:");
        // A name with nothing after the colon tells libcurl to leave that header out; with a body
        // it would otherwise announce a form encoding.
        if (!has_content_type) slist_append(headers, "Content-Type:");
        Slist connect_to;
        for (const auto& entry : hooks.connect_to) slist_append(connect_to, entry);

        curl_easy_setopt(easy, CURLOPT_URL, current.url.c_str());
        // Applies to every hop, so a redirect that redirect_check accepted still fails here when
        // its scheme is not HTTPS.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_SHARE, m_impl->share.get());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
        // libcurl unpacks the body itself, so on_body and every size limit behind it count
        // decompressed bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
        // The list is used in place and not copied; it has to live until the easy handle has been
        // removed from the multi handle below.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this, a proxy's reply to CONNECT would reach on_header and be taken for the
        // response's head.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());
        // The fake site's CA alone, like `curl --cacert`: parsing the system's whole bundle on every
        // new connection (the cache stays off, as tests swap CA files) made test-build figures slow.
        if (!hooks.ca_file.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, hooks.ca_file.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        }
        if (method == "HEAD") {
            // Changing only the method's name would leave libcurl waiting for a body that a HEAD
            // response does not have.
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (body && method != "GET" && method != "HEAD") {
            // The explicit size allows zero bytes inside the body. The data is not copied, so body
            // stays untouched until the transfer is over.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
        } else if (method == "POST" || method == "PUT" || method == "PATCH") {
            // Sends these methods with a declared length of 0 when the request has no body.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        }

        // Drive the transfer ourselves so the deadline (which moves when the head arrives) is exact.
        curl_multi_add_handle(session->multi, easy);
        bool timed_out = false;
        bool cancelled = false;
        for (;;) {
            if (request.cancelled && request.cancelled->load()) {
                cancelled = true;
                break;
            }
            int running = 0;
            if (curl_multi_perform(session->multi, &running) != CURLM_OK) break;
            // Tested before the deadline, so a transfer that finished in this pass counts even if
            // the time has just run out.
            if (running == 0) break;
            auto now = Clock::now();
            if (now >= hop.deadline) {
                timed_out = true;
                break;
            }
            // The cast rounds down, so 0.4 ms left would become a poll of 0 ms and a busy loop;
            // adding one makes it 1 ms.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hop.deadline - now).count() + 1;
            // Returns early on network activity and waits at most kCancelCheck, which bounds how
            // long a cancellation goes unnoticed on a silent connection.
            curl_multi_poll(session->multi, nullptr, 0, static_cast<int>(std::min<long long>(left, kCancelCheck.count())),
                            nullptr);
        }
        CURLcode code = CURLE_OK;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(session->multi, &queued)) {
            // After a timeout or a cancellation there is no such message; code stays CURLE_OK and
            // the two flags decide below.
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
        }
        // Comes after the messages are read, since they do not survive the removal, and before the
        // lists and the Hop that the handle points to go out of scope.
        curl_multi_remove_handle(session->multi, easy);

        std::string where = hop.head_delivered ? "error reading response body from url (" + current.url + ")"
                                               : "error sending request for url (" + current.url + ")";
        // Asked first: when the sink refuses data, libcurl's write error is only the consequence.
        if (hop.sink_error) {
            Failure failure{FailureKind::Sink, hop.sink_error->message, {}, *hop.sink_error};
            return std::unexpected(std::move(failure));
        }
        if (cancelled) return std::unexpected(make_failure(FailureKind::Cancelled, where, {"request cancelled"}));
        if (timed_out) return std::unexpected(make_failure(FailureKind::Timeout, where, {"operation timed out"}));
        if (code != CURLE_OK) {
            std::vector<std::string> causes;
            // The detailed text goes before the general one for the code, and is left out when
            // libcurl wrote none.
            if (error_buffer[0] != '\0') causes.emplace_back(error_buffer);
            causes.emplace_back(curl_easy_strerror(code));
            FailureKind kind = kind_of(code);
            // A cut body is a failure of the connection, whatever libcurl calls it.
            if (kind == FailureKind::Request && hop.head_delivered) causes.emplace_back("connection closed before message completed");
            return std::unexpected(make_failure(kind, where, std::move(causes)));
        }
        if (!hop.redirect_pending) {
            hop.head.final_url = current.url;
            return std::move(hop.head);
        }

        // Follow the redirect by hand so every hop is checked before anything is sent to it.
        std::string redirect_text = "error following redirect for url (" + current.url + ")";
        // With max_redirects 2, the redirects of hops 0 and 1 are followed and the one of hop 2
        // fails, so at most three requests are sent.
        if (hop_index + 1 > request.max_redirects) {
            return std::unexpected(make_failure(FailureKind::Redirect, redirect_text, {"too many redirects"}));
        }
        auto next = resolve_url(current.url, hop.location);
        if (!next) return std::unexpected(make_failure(FailureKind::Redirect, redirect_text, {"invalid redirect location"}));
        // A caller's check replaces the scheme test in the other branch; it does not add to it.
        if (request.redirect_check) {
            if (auto ok = request.redirect_check(next->url, next->host); !ok) {
                return std::unexpected(make_failure(FailureKind::Redirect, redirect_text, {ok.error().message}));
            }
        } else if (next->scheme != "https") {
            return std::unexpected(make_failure(FailureKind::Redirect, redirect_text, {"redirect leaves HTTPS: " + next->url}));
        }
        std::string next_host = comparable_host(next->host);
        bool host_keeps = request.keeps_sensitive ? request.keeps_sensitive(next_host) : next_host == first_host;
        // Never set back to true: after going from host A to B and back to A, the sensitive
        // headers stay off.
        if (!host_keeps) keep_sensitive = false;
        std::uint16_t status = hop.head.status;
        // A 303 turns everything but HEAD into GET, and 301 or 302 do so only for POST. A 307 or
        // 308 repeats the method together with its body.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
        }
        current = *next;
    }
}

std::expected<Client::Response, Failure> Client::fetch(const Request& request, std::uint64_t cap,
                                                      std::string_view too_large) {
    // Gathers the body in memory and refuses the piece that would exceed the cap: with a cap of 10
    // and 8 bytes held, 2 more are accepted and 3 are not. The refusal reaches the caller as a
    // failure of kind Sink.
    struct Collect final : BodySink {
        std::uint64_t cap;
        std::string_view too_large;
        std::string body;
        Collect(std::uint64_t c, std::string_view t) : cap(c), too_large(t) {}
        Result<void> on_head(const ResponseHead&) override { return {}; }
        Result<void> on_data(std::string_view piece) override {
            if (body.size() + piece.size() > cap) return fail("IO_ERROR", std::string(too_large));
            body.append(piece);
            return {};
        }
    } collect(cap, too_large);
    auto head = stream(request, collect);
    if (!head) return std::unexpected(std::move(head).error());
    return Response{std::move(*head), std::move(collect.body)};
}

// Has the same text and cause as a stream that ran out of time before its head arrived.
CommandError timeout_error(std::string_view url) {
    return command_error_from_error_chain("error sending request for url (" + std::string(url) + ")",
                                          {"operation timed out"});
}

// Answers nullopt once the budget is used up, exactly zero included. The rest is rounded up so
// that it never becomes 0: of 1000 ms with 400.3 gone, 600 remain. The minimum keeps the answer
// within the budget if called_at lies in the future.
std::optional<std::chrono::milliseconds> time_left(std::chrono::steady_clock::time_point called_at,
                                                   std::chrono::milliseconds budget) {
    const auto left = called_at + budget - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    return std::min(budget, std::chrono::ceil<std::chrono::milliseconds>(left));
}

Result<Client*> build_http_client() {
    static std::once_flag global_init;
    static bool global_ok = false;
    // Runs once per process, and its outcome is kept: after a failure every later call fails as
    // well. The client is constructed only after success, because its members already call
    // libcurl.
    std::call_once(global_init, [] { global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!global_ok) return fail("IO_ERROR", "builder error: the HTTP library could not be initialised");
    static Client client;
    return &client;
}

TestHooks read_test_hooks(bool enabled) {
    TestHooks hooks;
    // When hooks are disabled the environment is not even read.
    if (!enabled) return hooks;
    if (const char* ca = std::getenv("KESTROVA_TEST_CA_FILE")) hooks.ca_file = ca;
    if (const char* list = std::getenv("KESTROVA_TEST_CONNECT_TO")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto comma = rest.find(',');
            // Takes everything up to the comma, or the whole rest if there is none. Blank entries
            // are dropped, so "a, ,b" yields "a" and "b".
            auto entry = trim_unicode_whitespace(rest.substr(0, comma));
            if (!entry.empty()) hooks.connect_to.emplace_back(entry);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return hooks;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
    UrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    std::string owned(text);
    // A relative URL fails here, as there is no base to resolve it against. The flag admits
    // schemes libcurl cannot transfer, which leaves judging the scheme to the caller.
    if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return parsed_from(handle.get());
}

std::optional<ParsedUrl> resolve_url(std::string_view base, std::string_view location) {
    UrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    std::string owned_base(base);
    std::string owned_location(location);
    // Setting a URL on a handle that already has one resolves the new one against it: "c" on a
    // base with the path "/a/b" gives "/a/c", and an absolute location replaces the base.
    if (curl_url_set(handle.get(), CURLUPART_URL, owned_base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, owned_location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return parsed_from(handle.get());
}

}  // namespace kestrova::http
