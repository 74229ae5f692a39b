// .toc text: the readers and the version rewrite, in memory.
#include "core/json.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "services/addons/toc_file.hpp"

using namespace kestrova;

namespace {

// What reaches the page must serialise: answers are JSON strings.
void expect_page_text(const std::string& text, std::string_view what) {
    // Validity is checked before the dump, so bad bytes are reported under the caller's message.
    fuzz::expect(is_valid_utf8(text), what, text);
    (void)json(text).dump();
}

void check_in_memory(std::string_view text) {
    const bool utf8 = is_valid_utf8(text);
    (void)toc_lines(text);
    const auto version = toc_version_in(text);
    const auto title = toc_title_in(text);
    const auto dependencies = toc_dependencies_in(text);
    // UTF-8 output is demanded only for UTF-8 input; the checks after this block hold for any
    // bytes.
    if (utf8) {
        expect_page_text(strip_ui_escapes(text), "escape stripping broke UTF-8");
        if (version) expect_page_text(*version, "version text is not UTF-8");
        if (title) expect_page_text(*title, "title text is not UTF-8");
        for (const auto& name : dependencies) expect_page_text(name, "dependency name is not UTF-8");
    }
    if (version) fuzz::expect(!version->empty(), "an empty version is reported");
    if (title) fuzz::expect(!title->empty(), "an empty title is reported");

    const auto rewritten = with_toc_version(text, "9.8.7");
    // The comparison is with an optional, so a missing version fails too: the rewrite must yield a
    // readable version even when the text had none.
    fuzz::expect(toc_version_in(rewritten) == "9.8.7", "the rewritten version does not read back");
    // Both sides are optionals: a title that was absent must stay absent, and one that was present
    // must keep its text.
    fuzz::expect(toc_title_in(rewritten) == title, "rewriting the version changed the title");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_in_memory(fuzz::as_text(data, size));
    return 0;
}
