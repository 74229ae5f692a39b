#pragma once
// A "browser" registered in a test HOME through the desktop's own default-application files
// (a .desktop entry under $XDG_DATA_HOME/applications, chosen in $XDG_CONFIG_HOME/mimeapps.list),
// so the program opens links through its real path; the browser only writes each URL to a file.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kestrova::e2e {

class FakeBrowser {
  public:
    // `home` is the test HOME; its data and config homes are home/data and home/config (AppSession).
    static void install(const std::filesystem::path& home) {
        const auto script = home / "fake-browser";
        testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls_file(home).string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        testing::write_file(home / "data" / "applications" / "kestrova-test-browser.desktop",
                            "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + script.string() +
                                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        testing::write_file(home / "config" / "mimeapps.list",
                            "[Default Applications]\nx-scheme-handler/https=kestrova-test-browser.desktop\n"
                            "x-scheme-handler/http=kestrova-test-browser.desktop\n");
    }

    // No desktop-specific default lists ("<desktop>-mimeapps.list") may win over the one above.
    static std::map<std::string, std::string> environment() {
        return {{"XDG_CURRENT_DESKTOP", "X-Kestrova-Test"}};
    }

    static std::vector<std::string> opened(const std::filesystem::path& home) {
        std::vector<std::string> urls;
        std::ifstream in(urls_file(home));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) urls.push_back(line);
        }
        return urls;
    }

  private:
    static std::filesystem::path urls_file(const std::filesystem::path& home) { return home / "opened-urls.txt"; }
};

}  // namespace kestrova::e2e
