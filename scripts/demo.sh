#!/usr/bin/env bash
# Clicks through Kestrova offline: starts the fake backend with the seeded records of
# tests/fixtures/backend and the test-hooks build against it, in a throw-away HOME (removed at exit;
# KESTROVA_DEMO_KEEP=1 keeps it). Links open in a stand-in browser that "visits" the fake site, so
# "Sign in with Kestrova" signs in as the first fixture user. A game folder with a real Windows
# executable and a few recorded play sessions is made in HOME/Games/Northrend for "Add Server".
#   scripts/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}

home=$(mktemp -d -t kestrova-demo-XXXXXX)
backend_pid=
cleanup() {
  if [[ -n "$backend_pid" ]]; then kill "$backend_pid" 2>/dev/null || true; wait "$backend_pid" 2>/dev/null || true; fi
  if [[ "${KESTROVA_DEMO_KEEP:-}" == 1 ]]; then echo "[demo] kept $home"; else rm -rf "$home"; fi
}
trap cleanup EXIT INT TERM

"$build/tests/kestrova_fake_backend" --fixtures tests/fixtures/backend --env-file "$home/backend.env" \
  > >(sed -u 's/^/[demo] /') 2>&1 &
backend_pid=$!
for _ in $(seq 100); do [[ -s "$home/backend.env" ]] && break; sleep 0.1; done
[[ -s "$home/backend.env" ]] || { echo "[demo] the fake backend did not start" >&2; exit 1; }
set -a
# shellcheck disable=SC1091
source "$home/backend.env"
set +a
connect_args=$(tr ',' '\n' <<<"$KESTROVA_TEST_CONNECT_TO" | sed "s/.*/--connect-to '&'/" | tr '\n' ' ')

# The program's own folders, all inside the throw-away HOME.
mkdir -p "$home/data/com.kestrova.app" "$home/config" "$home/cache" "$home/data/applications"
printf '{"setupCompleted": true}' > "$home/data/com.kestrova.app/state.json"

# Stand-in browser: the desktop's default handler for http(s) links in this HOME.
cat > "$home/browser" <<SCRIPT
#!/bin/sh
echo "[demo] browser opens \$1"
exec curl -sS -o /dev/null --cacert '$KESTROVA_TEST_CA_FILE' $connect_args "\$1"
SCRIPT
chmod +x "$home/browser"
printf '[Desktop Entry]\nType=Application\nName=Demo Browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n' \
  "$home/browser" > "$home/data/applications/kestrova-demo-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/https=kestrova-demo-browser.desktop\nx-scheme-handler/http=kestrova-demo-browser.desktop\n' \
  > "$home/config/mimeapps.list"

# A game installation to add as a server.
if command -v x86_64-w64-mingw32-ld >/dev/null; then
  tests/support/make_game_folder.sh "$home/Games/Northrend" logon.example.test
  mkdir -p "$home/Games/Northrend/GameSessions"
  cp tests/fixtures/demo/sessions.json "$home/Games/Northrend/GameSessions/sessions.json"
  echo "[demo] game folder: $home/Games/Northrend (choose Wow.exe in \"Add Server\")"
fi

# A private session bus with a throw-away keyring: the sign-in token never reaches your own keyring.
"$root/scripts/with-secret-service.sh" env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_CURRENT_DESKTOP=X-Kestrova-Demo "$build/kestrova"
