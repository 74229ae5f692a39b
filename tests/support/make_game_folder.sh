#!/usr/bin/env bash
# Makes a stand-in game installation: a real PE executable whose version resource says
# "World of Warcraft" 3.3.5.12340, with Data/enUS/realmlist.wtf, WTF/Config.wtf and Interface/AddOns.
#   make_game_folder.sh FOLDER [REALMLIST]
# Needs binutils-mingw-w64-x86-64 (scripts/install-deps.sh installs it).
set -euo pipefail
folder=$1
realmlist=${2:-logon.example.test}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/version.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 3,3,5,12340
PRODUCTVERSION 3,3,5,12340
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "World of Warcraft Retail"
      VALUE "FileVersion", "3, 3, 5, 12340"
      VALUE "ProductName", "World of Warcraft"
      VALUE "ProductVersion", "3.3.5.12340"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
printf '.text\n.globl start\nstart:\n  ret\n' > "$work/start.s"
(cd "$work" &&
  x86_64-w64-mingw32-as -o start.o start.s &&
  x86_64-w64-mingw32-windres --preprocessor=cpp -i version.rc -O coff -o version.o)

mkdir -p "$folder/Data/enUS" "$folder/WTF" "$folder/Interface/AddOns"
x86_64-w64-mingw32-ld --entry=start -o "$folder/Wow.exe" "$work/start.o" "$work/version.o"
printf 'set realmlist %s\n' "$realmlist" > "$folder/Data/enUS/realmlist.wtf"
printf 'SET locale "enUS"\nSET realmList "%s"\nSET ffxDeath "1"\n' "$realmlist" > "$folder/WTF/Config.wtf"
