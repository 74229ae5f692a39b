/*
 * Carries out an HTTP request on the page's behalf: the arguments are copied into one
 * HttpProxyArgs, the task runs it, and the response is turned into JSON.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/network/http_proxy.hpp"

namespace kestrova {
namespace {

Result<json> http_request(const CommandArgs& args, CommandContext&) {
    HttpProxyArgs request;
    request.url = args.text("url");
    request.method = args.opt_text("method");
    request.headers = args.opt_text_map("headers");
    request.body = args.opt_text("body");
    request.body_encoding = args.opt_text("bodyEncoding");
    request.timeout_ms = args.opt_u64("timeoutMs");
    request.called_at = args.called_at();
    // Hands the call's cancellation on to the task, along with the time it was made.
    request.cancelled = args.cancelled();
    return to_json(KESTROVA_TRY(http_request_task(request)));
}

}  // namespace

void register_http_commands(CommandRegistry& registry) { registry.add("http_request", http_request); }

}  // namespace kestrova
