/*
 * Lets the page inspect a GitHub repository, fingerprint it at an optional git ref, and download
 * it as a zipball. The first two tasks receive the time of the call through GithubSeams; the
 * download takes none.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/network/github.hpp"

namespace kestrova {
namespace {

// Sets only the call time; the other members of GithubSeams keep their defaults.
GithubSeams called_at(const CommandArgs& args) {
    GithubSeams seams;
    seams.called_at = args.called_at();
    return seams;
}

Result<json> github_inspect_repo(const CommandArgs& args, CommandContext&) {
    return github_inspect_repo_task(args.text("owner"), args.text("repo"), called_at(args));
}

Result<json> github_fingerprint(const CommandArgs& args, CommandContext&) {
    // An absent gitRef is passed on unset, so the choice of ref is left to the task.
    return github_fingerprint_task(args.text("owner"), args.text("repo"), args.opt_text("gitRef"), called_at(args));
}

Result<json> github_download_zipball(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(github_download_zipball_task(args.text("owner"), args.text("repo"), args.opt_text("gitRef"))));
}

}  // namespace

void register_github_commands(CommandRegistry& registry) {
    registry.add("github_inspect_repo", github_inspect_repo);
    registry.add("github_fingerprint", github_fingerprint);
    registry.add("github_download_zipball", github_download_zipball);
}

}  // namespace kestrova
