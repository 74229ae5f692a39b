/*
 * Answers the opener's commands with three kinds of result: nothing for a command it does not
 * know, an error text for a refusal, and JSON null for success. An `open_url` call has to pass the
 * argument checks, then the scope check, before the desktop is asked to open anything.
 */
#include "app/opener_plugin.hpp"

#include "app/command_args.hpp"

namespace kestrova {

std::optional<std::expected<json, std::string>> run_opener_command(const AccessList& access,
                                                                   DesktopPort* desktop,
                                                                   std::string_view command,
                                                                   const json& args) {
    using Answer = std::expected<json, std::string>;
    // Refused before the arguments are read, so these two answer the same text whatever was sent.
    if (command == "open_path" || command == "reveal_item_in_dir") {
        return Answer(std::unexpect, "plugin:opener|" + std::string(command) + " is not supported");
    }
    if (command != "open_url") return std::nullopt;

    // Arguments that are not an object get end() as a placeholder. The test below asks is_object()
    // first, so `url` is dereferenced only when it points at a real member.
    auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || url->is_null()) {
        return Answer(std::unexpect, invalid_args_text("plugin:opener|open_url", "url",
                                                       "command open_url missing required key url"));
    }
    if (!url->is_string()) {
        return Answer(std::unexpect, invalid_args_text("plugin:opener|open_url", "url",
                                                       invalid_type_text(*url, "a string")));
    }
    const auto text = url->get<std::string>();
    if (!url_in_scope(access, "opener", text))
        return Answer(std::unexpect, "Not allowed to open url " + text);
    // Tested after the scope, so a URL outside it gets the same refusal with or without a desktop.
    if (desktop == nullptr) return Answer(std::unexpect, "No desktop is available.");
    if (auto opened = desktop->open(text); !opened) return Answer(std::unexpect, opened.error().message);
    return Answer(json(nullptr));
}

}  // namespace kestrova
