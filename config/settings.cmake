# Build settings (CMake cache variables). Keys and tokens are never committed: pass them when
# configuring (-DKESTROVA_...=...) or through the environment variables that override them at run time.
set(KESTROVA_PRODUCT_NAME "Kestrova" CACHE STRING "Product name")
set(KESTROVA_IDENTIFIER "com.kestrova.app" CACHE STRING "Application identifier (names the data folder)")
set(KESTROVA_AUTHORS "Kestrova" CACHE STRING "The maker's name")

# The service's site (backend base URL is https://<host>/, the update feed lives there too).
set(KESTROVA_SITE_HOST "kestrova.app" CACHE STRING "Host of the service's site")
set(KESTROVA_BACKEND_URL "https://${KESTROVA_SITE_HOST}/" CACHE STRING "Backend base URL (with trailing slash)")
