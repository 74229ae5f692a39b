/*
 * Gives the page its file operations: testing, reading, writing, listing, creating, deleting and
 * copying paths, and reading a modification time. Each handler passes the path arguments as
 * received to a function from user_files.hpp, and a failure there ends the handler and becomes the
 * command's error. Operations with nothing to report answer null. Some handlers are registered
 * under two names, so a change to one of them reaches both commands.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

Result<json> exists(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(user_path_exists(args.text("filePath"))));
}

Result<json> read_text(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(read_user_text_file(args.text("filePath"))));
}

Result<json> read_base64(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(read_user_file_base64(args.text("filePath"))));
}

// Absent or null keeps the usual behaviour: missing folders are made.
CreateParents create_parents(const CommandArgs& args) {
    // An unset optional never equals false, so only an explicit false gives No; true, null and
    // absent all give Yes.
    return args.opt_bool("createParents") == false ? CreateParents::No : CreateParents::Yes;
}

Result<json> write(const CommandArgs& args, CommandContext&) {
    // Kept in a local because the string_view passed below points into it and needs it alive until
    // write_user_file returns.
    const auto encoding = args.opt_text("encoding");
    KESTROVA_TRY_VOID(write_user_file(args.text("filePath"), args.text("contents"),
                                      encoding ? std::optional<std::string_view>(*encoding) : std::nullopt,
                                      args.opt_bool("overwrite"), create_parents(args)));
    return json(nullptr);
}

// Takes no encoding argument: the text goes out as utf8 whatever the page sends. Overwrite stays
// optional, as in write, so the service can tell an absent value from false.
Result<json> write_wow_text(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(write_user_file(args.text("filePath"), args.text("contents"), "utf8",
                                      args.opt_bool("overwrite"), create_parents(args)));
    return json(nullptr);
}

Result<json> read_dir(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(list_dir_names(args.text("directoryPath"))));
}

Result<json> read_dir_and_files(const CommandArgs& args, CommandContext&) {
    auto listing = KESTROVA_TRY(list_dir_entries(args.text("directoryPath")));
    json out = json::object();
    // The listing is a local that is not read again, so both lists are moved out of it.
    out["files"] = std::move(listing.files);
    out["directories"] = std::move(listing.directories);
    return out;
}

Result<json> create_dir(const CommandArgs& args, CommandContext&) {
    // `hidden` is accepted for the page's sake; both forms create the same folder.
    KESTROVA_TRY_VOID(create_user_dir(args.text("directoryPath")));
    return json(nullptr);
}

Result<json> remove(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(delete_user_path(args.text("targetPath")));
    return json(nullptr);
}

Result<json> copy(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(copy_user_path(args.text("sourcePath"), args.text("destinationPath")));
    return json(nullptr);
}

Result<json> mtime_ms(const CommandArgs& args, CommandContext&) {
    const auto millis = KESTROVA_TRY(user_file_mtime_ms(args.text("filePath")));
    // Null means the lookup succeeded but had no time to give; a failed lookup has already
    // returned as an error.
    return millis ? json(*millis) : json(nullptr);
}

}  // namespace

void register_file_commands(CommandRegistry& registry) {
    // Both names share one handler, as do the two names for read_text and for read_dir below.
    registry.add("fs_exists", exists);
    registry.add("wow_file_exists", exists);
    registry.add("fs_read_text", read_text);
    registry.add("read_wow_text_file", read_text);
    registry.add("fs_read_base64", read_base64);
    registry.add("fs_write", write);
    registry.add("write_wow_text_file", write_wow_text);
    registry.add("fs_read_dir", read_dir);
    registry.add("read_wow_dir", read_dir);
    registry.add("fs_read_dir_and_files", read_dir_and_files);
    registry.add("fs_create_dir", create_dir);
    registry.add("fs_delete", remove);
    registry.add("fs_copy", copy);
    registry.add("fs_mtime_ms", mtime_ms);
}

}  // namespace kestrova
