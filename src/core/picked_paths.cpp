/*
 * Remembers up to 64 picked paths and answers whether a given path is covered by one of them.
 * remember() settles at pick time whether the entry is a folder, and covers() relies on that flag;
 * both lock the same list.
 */
#include "core/picked_paths.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRemembered = 64;

// Whole components, as the file system spells them.
bool same_or_below(const fs::path& path, const fs::path& base) {
    // For base /a/docs, /a/docs/x gives "x" and /a/docs itself gives ".", both inside; /a/docs2
    // gives "../docs2" and is outside.
    const auto relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

PickedPaths& PickedPaths::global() {
    static PickedPaths* picks = new PickedPaths();
    return *picks;
}

void PickedPaths::remember(const fs::path& picked) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(picked, ec);
    if (ec) return;
    struct stat info {};
    const bool is_folder = ::stat(canonical.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::lock_guard lock(m_mutex);
    m_picks.push_back({std::move(canonical), is_folder});
    if (m_picks.size() > kRemembered) m_picks.pop_front();
}

bool PickedPaths::covers(const fs::path& canonical) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_picks.begin(), m_picks.end(), [&](const Pick& pick) {
        return pick.is_folder ? same_or_below(canonical, pick.path) : canonical == pick.path;
    });
}

}  // namespace kestrova
