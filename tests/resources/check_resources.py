#!/usr/bin/env python3
"""Compiles the Windows resource script with the MinGW resource compiler (the
host's cpp as its preprocessor, as no MinGW compiler is installed) and
checks the icon group, the version block and the manifest in the .res file."""
import os
import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033


def read_id(buf, pos):
    if struct.unpack_from("<H", buf, pos)[0] == 0xFFFF:
        return struct.unpack_from("<H", buf, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", buf, end)[0] != 0:
        end += 2
    return buf[pos:end].decode("utf-16-le"), end + 2


def resources(buf):
    pos = 0
    while pos + 8 <= len(buf):
        data_size, header_size = struct.unpack_from("<II", buf, pos)
        rtype, p = read_id(buf, pos + 8)
        name, p = read_id(buf, p)
        p = (p + 3) & ~3
        _, _, lang, _, _ = struct.unpack_from("<IHHII", buf, p)
        data = buf[pos + header_size: pos + header_size + data_size]
        if data_size:
            yield rtype, name, lang, data
        pos = (pos + header_size + data_size + 3) & ~3


def check(cond, what):
    if not cond:
        print("FAIL:", what)
        sys.exit(1)


def main(rc, windres):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tavrel.res")
        subprocess.run([windres, "--preprocessor=cpp", "-O", "res", "-i", rc, "-o", out], check=True, cwd=os.path.dirname(rc))
        buf = open(out, "rb").read()
    res = list(resources(buf))
    groups = [(n, l, d) for t, n, l, d in res if t == RT_GROUP_ICON]
    check(len(groups) == 1, "one icon group")
    name, lang, data = groups[0]
    check(name == 32512 and lang == EN_US, f"icon group 32512/1033, got {name}/{lang}")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check(kind == 1 and count == 3, "three icon images")
    entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]
    check([(e[0], e[1]) for e in entries] == [(16, 16), (32, 32), (48, 48)], f"sizes 16/32/48: {entries}")
    check(all(e[5] == 32 for e in entries), "32 bits per pixel")
    check([e[7] for e in entries] == [1, 2, 3], "image ids 1, 2, 3")
    icons = {n: d for t, n, l, d in res if t == RT_ICON and l == EN_US}
    for e in entries:
        d = icons.get(e[7])
        check(d is not None, f"icon image {e[7]}")
        check(struct.unpack_from("<I", d, 0)[0] == 40, f"image {e[7]} is a device-independent bitmap")
        w, h2 = struct.unpack_from("<ii", d, 4)
        check(w == e[0] and h2 == 2 * e[0], f"image {e[7]} dimensions")

    versions = [(n, l, d) for t, n, l, d in res if t == RT_VERSION]
    check(len(versions) == 1 and versions[0][1] == EN_US, "one version block in 1033")
    vdata = versions[0][2]
    fixed = vdata.find(struct.pack("<I", 0xFEEF04BD))
    check(fixed >= 0, "fixed file info")
    (sig, _, fv_ms, fv_ls, pv_ms, pv_ls, _, flags, os_code, ftype, _, _, _) = struct.unpack_from("<13I", vdata, fixed)
    check((fv_ms, fv_ls, pv_ms, pv_ls) == (0x30001, 0, 0x30001, 0), "versions 3.1.0.0")
    check(flags == 0 and os_code == 0x40004 and ftype == 1, "flags, os and file type")
    text = vdata.decode("utf-16-le", errors="replace")
    for key, value in [("ProductName", "tavrel"), ("FileDescription", "tavrel"), ("CompanyName", "TAVREL"),
                       ("FileVersion", "3.1.0"), ("ProductVersion", "3.1.0")]:
        check(f"{key}\x00" in text and value in text.split(f"{key}\x00", 1)[1].lstrip("\x00")[:len(value) + 2],
              f"string {key} = {value}")
    check("000004b0" in text, "string table 000004b0")
    check(struct.pack("<HH", 0, 1200) in vdata, "translation 0x0000/1200")

    manifests = [d for t, n, l, d in res if t == RT_MANIFEST]
    check(len(manifests) == 1, "one manifest")
    m = manifests[0].decode("utf-8")
    for needle in ['name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"', 'type="win32"',
                   'processorArchitecture="*"', 'publicKeyToken="6595b64144ccf1df"', 'language="*"']:
        check(needle in m, needle)
    check("dpiAware" not in m and "requestedExecutionLevel" not in m and "supportedOS" not in m,
          "manifest declares nothing else")
    print("resources ok")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "x86_64-w64-mingw32-windres")
