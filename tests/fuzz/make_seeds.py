#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into tests/fuzz/corpus/<target>/ (run once; the files
are committed). Crash reproducers sit beside them as crash-<what>."""
import io
import json
import pathlib
import struct
import zipfile

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# The genuine signature of b"kestrova update package" by the key minisign_fuzz.cpp derives (seed of
# 32 bytes 0x07, key id 01..08), prehashed with BLAKE2b-512.
SIGNATURE = (
    "untrusted comment: signature from minisign secret key\n"
    "RUQBAgMEBQYHCHpkSjsa3mDz0uZko2FW9G/2ph/wDZHaInlvwhysb77HFugEIlLnAkBfpHuGv2BhchDKK1gyRa5LXtrhQp9Ymwc=\n"
    "trusted comment: timestamp:1700000000\tfile:kestrova.AppImage\n"
    "UI6DiEXFEBfYwRJoZmZGpv4rafjSEnQMZ3NlDe3nTbTW9Zoj7/vJKyt/oUVTH6fs9QC1y9Q/2HLzDiM14WzUDg==\n"
)
PUBLIC_KEY = "untrusted comment: minisign public key 0807060504030201\nRWQBAgMEBQYHCOpKbGPinFIKvvVQexMuxfmVR3auvr57kkIe6mkURtIs\n"


# Targets that read the same kind of input share seeds.
SHARED = {"toc_file": ["toc_text"], "exe_version": ["exe_version_file"]}


def write(target, name, data):
    for other in SHARED.get(target, []):
        write(other, name, data)
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


def zip_of(entries, compression=zipfile.ZIP_STORED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for entry in entries:
            name, data = entry[0], entry[1]
            info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
            info.compress_type = compression
            if len(entry) > 2:
                info.create_system = 3
                info.external_attr = entry[2] << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def zip_seeds():
    addon = [("MyAddon/", ""), ("MyAddon/MyAddon.toc", "## Title: My\r\n## Version: 1.0\r\n"),
             ("MyAddon/core.lua", "print('hi')\n")]
    write("zip_extract", "addon-stored.zip", zip_of(addon))
    write("zip_extract", "addon-deflated.zip", zip_of(addon, zipfile.ZIP_DEFLATED))
    write("zip_extract", "escape-parent.zip", zip_of([("a.txt", "a"), ("../escape.txt", "x")]))
    write("zip_extract", "escape-absolute.zip", zip_of([("/abs.txt", "x")]))
    write("zip_extract", "escape-climb.zip", zip_of([("a/../../b.txt", "x")]))
    write("zip_extract", "backslash-name.zip", zip_of([("a\\..\\b.txt", "x")]))
    write("zip_extract", "dot-names.zip", zip_of([("./a/./b.txt", "x"), ("a/.", "y")]))
    write("zip_extract", "file-then-folder.zip", zip_of([("x", "file"), ("x/y", "inside")]))
    write("zip_extract", "folder-then-file.zip", zip_of([("x/", ""), ("x", "file")]))
    write("zip_extract", "duplicate-names.zip", zip_of([("d.txt", "one"), ("d.txt", "two")]))
    write("zip_extract", "symlink-entry.zip", zip_of([("link", "/etc", 0o120777), ("link/passwd", "x")]))
    write("zip_extract", "over-byte-limit.zip", zip_of([("zeros", "\0" * 300 * 1024)], zipfile.ZIP_DEFLATED))
    write("zip_extract", "over-entry-limit.zip", zip_of([(f"f{i}", "") for i in range(70)]))
    write("zip_extract", "empty.zip", zip_of([]))
    write("zip_extract", "truncated.zip", zip_of(addon)[:90])
    encrypted = bytearray(zip_of([("secret.txt", "s")]))
    for signature in (b"PK\x03\x04", b"PK\x01\x02"):
        at = encrypted.find(signature)
        flag_offset = 6 if signature == b"PK\x03\x04" else 8
        encrypted[at + flag_offset] |= 1
    write("zip_extract", "encrypted-flag.zip", bytes(encrypted))

    names = ["MyAddon/MyAddon.toc", "../x", "a/../../x", "a/./b/../c", "/etc/passwd", "a\\..\\..\\x", "",
             ".", "a/", "a//b", "..", "x/..", "x/../..", "C:/x", "a\0b", "a/b/c/../../../../d", "....//x"]
    for i, name in enumerate(names):
        write("zip_entry_name", f"name-{i:02d}", name)


def toc_seeds():
    write("toc_file", "full-crlf.toc",
          "## Interface: 30300\r\n## Title: |cFF00FF00Green|r Addon |TInterface\\Icons\\x:16|t\r\n"
          "## Version: 2.4.1\r\n## OptionalDeps: Ace3, LibStub ,, \r\n## LoadOnDemand: 1\r\ncore.lua\r\n")
    write("toc_file", "no-version-lf.toc", "## Title: Plain\n## Author: me\nmain.lua\n")
    write("toc_file", "empty-version.toc", "## Version:   \n## Title:\n")
    write("toc_file", "escapes.toc", "## Title: |Hitem:1|h[Link]|h |Aatlas|a |c short |r|R|| end|")
    write("toc_file", "unicode.toc", "## Title: \u00c9t\u00e9 \u2014 \U0001F600\u3000\n## Version: \u00a01.0\u00a0\n")
    write("toc_file", "invalid-utf8.toc", b"## Title: \xff\xfe|c\xe2\x82\n## Version: 1\xc3\n")
    write("toc_file", "version-twice.toc", "## Version: 1\n## Version: 2\r\nx\r")
    write("toc_file", "lone-cr.toc", "## Version: 3\r## Title: CR only\r")
    write("toc_file", "empty.toc", "")


def utf16(text):
    return text.encode("utf-16-le")


def exe_seeds():
    def version_block(pairs):
        return b"".join(utf16(key) + b"\0\0" * 2 + utf16(value) + b"\0\0" for key, value in pairs)

    header = b"MZ\x90\0" + b"\0" * 60
    write("exe_version", "wow-full.exe", header + version_block(
        [("ProductName", "World of Warcraft"), ("FileDescription", "World of Warcraft Retail"),
         ("ProductVersion", " 3, 3, 5, 12340 "), ("FileVersion", "3, 3, 5, 12340")]))
    write("exe_version", "wow-file-version-only.exe", header + version_block(
        [("FileDescription", "WORLD OF WARCRAFT"), ("FileVersion", "1, 12, 1, 5875")]))
    write("exe_version", "other-product.exe", header + version_block(
        [("ProductName", "Notepad"), ("ProductVersion", "10.0")]))
    write("exe_version", "surrogates.exe", header + version_block([("ProductName", "World of Warcraft \U0001F600")])
          + utf16("ProductVersion") + b"\0\0" + b"\x00\xd8\x41\x00" + b"\x00\xdc" + b"\0\0")
    write("exe_version", "no-mz.exe", version_block([("ProductName", "World of Warcraft"), ("ProductVersion", "1")]))
    write("exe_version", "key-at-end.exe", header + utf16("ProductName") + b"\0")
    write("exe_version", "long-value.exe", header + version_block(
        [("ProductName", "World of Warcraft"), ("ProductVersion", "9" * 150)]))
    write("exe_version", "empty.exe", b"")


def state_seeds():
    write("persistent_state", "full.json", json.dumps(
        {"guestMode": True, "authBackendUrl": "https://kestrova.app/", "devMode": False, "language": "de",
         "setupCompleted": True}, indent=2))
    write("persistent_state", "empty-object.json", "{}")
    write("persistent_state", "duplicate-key.json", '{"devMode": true, "devMode": false}')
    write("persistent_state", "null-bool.json", '{"guestMode": null}')
    write("persistent_state", "null-text.json", '{"language": null, "authBackendUrl": null}')
    write("persistent_state", "nested-unknown.json", '{"x": {"devMode": 1, "devMode": 2}, "language": "\\u00e9"}')
    write("persistent_state", "trailing.json", '{"devMode": true} x')
    write("persistent_state", "array.json", "[true]")
    write("persistent_state", "escapes.json", '{"authBackendUrl": "a\\u0000b\\ud83d\\ude00\\"\\\\"}')


def setup_seeds():
    def meta(paths, **extra):
        document = {"schema": "kestrova.setup.backup.v1", "includedPaths": paths}
        document.update(extra)
        return json.dumps(document)

    write("setup_metadata", "valid.json", meta(["WTF", "Interface/AddOns/Seed"], backupType="full",
                                                createdAt="2024-01-02T03:04:05Z", sourceWowDir="/games/wow"))
    write("setup_metadata", "single-file.json", meta(["WTF/Config.wtf", "\\Interface\\AddOns\\"]))
    write("setup_metadata", "traversal.json", meta(["WTF/../../escape", "../WTF", "/WTF/../..", "Interface/./x"]))
    write("setup_metadata", "outside-roots.json", meta(["Data", "wtf", "INTERFACE/AddOns", "", "  ", "WTF/"]))
    write("setup_metadata", "non-strings.json", meta([1, None, ["WTF"], {"p": "WTF"}]))
    write("setup_metadata", "wrong-schema.json", json.dumps({"schema": "v0", "includedPaths": ["WTF"]}))
    write("setup_metadata", "empty-paths.json", meta([]))
    write("setup_metadata", "not-json.json", "schema: kestrova")
    write("setup_metadata", "invalid-utf8.json", b'{"schema":"kestrova.setup.backup.v1","includedPaths":["WTF\xff"]}')


def command_seeds():
    key = "fuzz-invoke-key"

    def message(cmd, args, **extra):
        document = {"key": key, "cmd": cmd, "args": args}
        document.update(extra)
        return b"\0\0" + json.dumps(document).encode()

    write("command_args", "http-request.msg", message(
        "http_request", {"url": "https://kestrova.app/x", "method": "GET", "headers": {"a": "b"},
                         "timeoutMs": 18446744073709551615}))
    write("command_args", "http-request-bad-map.msg", message("http_request", {"url": "u", "headers": {"a": 1}}))
    write("command_args", "set-dev-mode.msg", message("set_dev_mode", {"enabled": "yes"}))
    write("command_args", "write-dev-log-missing.msg", message("write_dev_log", {"level": "info"}))
    write("command_args", "store-user-any.msg", message("store_user", {"user": None}))
    write("command_args", "open-dialog.msg", message("show_open_dialog", {"options": {"multiple": True,
                                                                                      "filters": [{"name": "zip"}]}}))
    write("command_args", "bytes-payload.msg", message("store_uuid", {"uuid": "x"}, bytes=True))
    write("command_args", "wrong-key.msg", b"\0\0" + json.dumps({"key": "k", "cmd": "get_app_info"}).encode())
    write("command_args", "unknown-command.msg", message("no_such_command_here", {}))
    table = pathlib.Path(__file__).resolve().parents[2] / "src" / "app" / "command_table.cpp"
    import re
    names = re.findall(r'\{"([a-z_0-9]+)", (?:Sync|Async)', table.read_text())
    samples = [{}, {"url": "x", "path": 1, "enabled": True, "timeoutMs": -1}, [1, 2],
               {"filePaths": ["a", 2], "options": None, "count": 4294967296}, "text"]
    for index in range(0, len(names), 9):
        for variant, args in enumerate(samples[:2] if index % 2 else samples[2:]):
            write("command_args", f"table-{index:02d}-{variant}.args", bytes([index, variant & 1]) + json.dumps(args).encode())


def update_seeds():
    manifest = {"version": "2.0.8", "notes": "Fixes", "pub_date": "2024-01-02T03:04:05Z",
                "platforms": {"linux-x86_64-appimage": {"url": "https://kestrova.app/k.AppImage", "signature": SIGNATURE},
                              "linux-x86_64-deb": {"url": "https://kestrova.app/k.deb?x=1", "signature": "bad"}}}
    write("update_manifest", "valid.json", json.dumps(manifest))
    write("update_manifest", "missing-signature.json", json.dumps(
        {"version": "1", "platforms": {"linux-x86_64": {"url": "https://x/y.rpm"}}}))
    write("update_manifest", "no-platforms.json", '{"version": "3.0.0", "notes": 4}')
    write("update_manifest", "version-number.json", '{"version": 3, "platforms": {}}')
    write("update_manifest", "broken-utf8.json", b'{"version": "2.0.8", "notes": "\xc3\x28"}')
    write("update_manifest", "truncated-multibyte.json", b'{"version": "\xe2\x82')
    write("update_manifest", "array.json", "[]")

    write("minisign", "genuine.minisig", SIGNATURE)
    write("minisign", "legacy-algorithm.minisig", SIGNATURE.replace("RUQB", "RWQB", 1))
    write("minisign", "changed-comment.minisig", SIGNATURE.replace("1700000000", "1700000001"))
    write("minisign", "crlf.minisig", SIGNATURE.replace("\n", "\r\n"))
    write("minisign", "three-lines.minisig", "\n".join(SIGNATURE.split("\n")[:3]))
    write("minisign", "public-key.pub", PUBLIC_KEY)
    write("minisign", "bad-base64.minisig", "untrusted comment: x\n!!!!\ntrusted comment: y\n====\n")


if __name__ == "__main__":
    zip_seeds()
    toc_seeds()
    exe_seeds()
    state_seeds()
    setup_seeds()
    command_seeds()
    update_seeds()
