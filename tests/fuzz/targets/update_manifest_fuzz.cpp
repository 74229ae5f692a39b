// The update feed's manifest and the signatures it carries.
#include "fuzz_support.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/update_manifest.hpp"

using namespace kestrova;

// Parses arbitrary bytes as an update manifest and, when that succeeds, feeds the URL and
// signature of the listed packages to the parsers that come next. A refused manifest must carry
// the labelled prefix, and a refused signature some reason.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = parse_update_manifest(fuzz::as_text(data, size));
    if (!manifest) {
        fuzz::expect(manifest.error().starts_with("Invalid update manifest: "), "an unlabelled refusal",
                     manifest.error());
        return 0;
    }
    for (const auto& [key, package] : manifest->platforms) {
        (void)package_kind_of_url(package.url);
        const auto signature = parse_minisign_signature(package.signature);
        if (!signature) fuzz::expect(!signature.error().empty(), "a signature refusal without a reason");
    }
    // These keys need not be in the manifest, so lookups that miss are exercised as well.
    for (const auto kind : {PackageKind::AppImage, PackageKind::Deb, PackageKind::Rpm}) {
        for (const auto& key : platform_keys("x86_64", kind)) (void)manifest->platforms.find(key);
    }
    return 0;
}
