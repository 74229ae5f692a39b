# Build settings (CMake cache variables). Keys and tokens are never committed: pass them when
# configuring (-DKESTROVA_...=...) or through the environment variables that override them at run time.
set(KESTROVA_PRODUCT_NAME "Kestrova" CACHE STRING "Product name")
set(KESTROVA_IDENTIFIER "com.kestrova.app" CACHE STRING "Application identifier (names the data folder)")
set(KESTROVA_AUTHORS "Kestrova" CACHE STRING "The maker's name")
set(KESTROVA_DESCRIPTION "World of Warcraft Private Servers Addon Manager Application" CACHE STRING
    "One-line description (application metadata, package summary, desktop entry comment)")

# The service's site (backend base URL is https://<host>/, the update feed lives there too).
set(KESTROVA_SITE_HOST "kestrova.app" CACHE STRING "Host of the service's site")
set(KESTROVA_BACKEND_URL "https://${KESTROVA_SITE_HOST}/" CACHE STRING "Backend base URL (with trailing slash)")

# Hosts of the outside services. The http_request allow-list is built from these: exact hosts, and
# suffix domains whose subdomains (any depth) are allowed but whose bare name is not, unless listed exact.
set(KESTROVA_GITHUB_WEB_HOST "github.com" CACHE STRING "GitHub web host (clone and web archive URLs)")
set(KESTROVA_GITHUB_API_HOST "api.github.com" CACHE STRING "GitHub REST API host")
set(KESTROVA_GITHUB_ARCHIVE_HOST "codeload.github.com" CACHE STRING "GitHub archive download host")
set(KESTROVA_GITHUB_RAW_HOST "raw.githubusercontent.com" CACHE STRING "GitHub raw-content host")
set(KESTROVA_GITHUB_OBJECTS_HOST "objects.githubusercontent.com" CACHE STRING "GitHub release-objects host")
set(KESTROVA_GITHUB_USERCONTENT_DOMAIN "githubusercontent.com" CACHE STRING "GitHub user-content domain")
set(KESTROVA_CURSEFORGE_API_HOST "api.curseforge.com" CACHE STRING "CurseForge REST API host")
set(KESTROVA_CURSEFORGE_WEB_HOST "www.curseforge.com" CACHE STRING "CurseForge web host")
set(KESTROVA_CURSEFORGE_WEB_DOMAIN "curseforge.com" CACHE STRING "CurseForge web domain")
set(KESTROVA_CURSEFORGE_MEDIA_HOST "media.forgecdn.net" CACHE STRING "CurseForge media CDN host")
set(KESTROVA_CURSEFORGE_CDN_DOMAIN "forgecdn.net" CACHE STRING "CurseForge file CDN domain")
set(KESTROVA_CURSEFORGE_CDN2_DOMAIN "cursecdn.com" CACHE STRING "CurseForge second file CDN domain")

set(KESTROVA_HTTP_ALLOWED_HOSTS
    "${KESTROVA_SITE_HOST};${KESTROVA_GITHUB_WEB_HOST};${KESTROVA_GITHUB_API_HOST};${KESTROVA_GITHUB_ARCHIVE_HOST};${KESTROVA_GITHUB_RAW_HOST};${KESTROVA_GITHUB_OBJECTS_HOST};${KESTROVA_CURSEFORGE_API_HOST};${KESTROVA_CURSEFORGE_WEB_HOST};${KESTROVA_CURSEFORGE_MEDIA_HOST}"
    CACHE STRING "http_request: exact hosts")
set(KESTROVA_HTTP_ALLOWED_SUFFIXES
    "${KESTROVA_SITE_HOST};${KESTROVA_GITHUB_WEB_HOST};${KESTROVA_GITHUB_USERCONTENT_DOMAIN};${KESTROVA_CURSEFORGE_CDN_DOMAIN};${KESTROVA_CURSEFORGE_CDN2_DOMAIN}"
    CACHE STRING "http_request: suffix domains (subdomains of these are allowed)")
# The page's fetch patch sends requests for these base domains (and their subdomains) through http_request.
set(KESTROVA_FETCH_PATCH_DOMAINS
    "${KESTROVA_SITE_HOST};${KESTROVA_GITHUB_WEB_HOST};${KESTROVA_GITHUB_USERCONTENT_DOMAIN};${KESTROVA_CURSEFORGE_CDN_DOMAIN};${KESTROVA_CURSEFORGE_CDN2_DOMAIN};${KESTROVA_CURSEFORGE_WEB_DOMAIN}"
    CACHE STRING "Base domains of the page's fetch patch, in order")

# Default API keys: empty unless given when configuring; environment variables override them at run time.
set(KESTROVA_BACKEND_API_KEY "" CACHE STRING "Built-in backend API key (x-api-key); never commit a value")
set(KESTROVA_CURSEFORGE_API_KEY "" CACHE STRING "Built-in CurseForge API key; never commit a value")
mark_as_advanced(KESTROVA_BACKEND_API_KEY KESTROVA_CURSEFORGE_API_KEY)

# Lists rendered for the generated C++ and TypeScript constants.
function(kestrova_quoted_list out_var)
  set(result "")
  foreach(item ${ARGN})
    if(result STREQUAL "")
      set(result "\"${item}\"")
    else()
      string(APPEND result ", \"${item}\"")
    endif()
  endforeach()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()
kestrova_quoted_list(KESTROVA_HTTP_ALLOWED_HOSTS_CPP ${KESTROVA_HTTP_ALLOWED_HOSTS})
kestrova_quoted_list(KESTROVA_HTTP_ALLOWED_SUFFIXES_CPP ${KESTROVA_HTTP_ALLOWED_SUFFIXES})
kestrova_quoted_list(KESTROVA_FETCH_PATCH_DOMAINS_CPP ${KESTROVA_FETCH_PATCH_DOMAINS})
string(REPLACE "\"" "'" KESTROVA_FETCH_PATCH_DOMAINS_TS "${KESTROVA_FETCH_PATCH_DOMAINS_CPP}")
