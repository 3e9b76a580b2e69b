"""Inspects build/win32/zigpath.dll: machine, DLL flag, exports and
ordinals, imports, and every field of its version resource.

Usage: /usr/bin/python3 tests/win32/inspect_dll.py [path]
Ends with a line "N passed, N failed"; exits 1 on any failure.
"""
import sys

import pefile

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
RT_VERSION = 16
LANG_EN_US = 0x0409

R_IMPORTS = {"GetRNGstate", "PutRNGstate", "R_CheckUserInterrupt",
             "Rf_error", "Rf_rnorm", "Rf_runif"}
OTHER_DLLS = {"kernel32.dll", "msvcrt.dll"}

FIXED = {
    "FileVersionMS": (2 << 16) | 31, "FileVersionLS": 38247 << 16,
    "ProductVersionMS": 3 << 16, "ProductVersionLS": 0,
    "FileFlagsMask": 0x3, "FileFlags": 0, "FileOS": 4, "FileType": 1,
    "FileSubtype": 0, "FileDateMS": 0, "FileDateLS": 0,
}
STRINGS = [
    ("FileDescription", "DLL for R package `zigpath'"),
    ("FileVersion", "0.0"),
    ("Compiled under R Version", "2.3.1 (2006-06-01)"),
    ("Project info", "https://www.r-project.org/"),
]

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))


def text(b):
    return b.decode("utf-8") if isinstance(b, bytes) else b


def main(path):
    pe = pefile.PE(path)
    check("machine is i386", pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386,
          hex(pe.FILE_HEADER.Machine))
    check("file is a DLL",
          bool(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL))
    check("has a loader entry", pe.OPTIONAL_HEADER.AddressOfEntryPoint != 0)

    exp = pe.DIRECTORY_ENTRY_EXPORT
    check("export table names the library zigpath",
          text(pe.get_string_at_rva(exp.struct.Name)) == "zigpath.dll")
    exports = [(e.ordinal, text(e.name)) for e in exp.symbols]
    check("exports zigpath @1 and zigpath2 @2 only",
          exports == [(1, "zigpath"), (2, "zigpath2")], repr(exports))

    imports = {text(d.dll).lower(): {text(i.name) for i in d.imports}
               for d in pe.DIRECTORY_ENTRY_IMPORT}
    check("imports exactly the six host functions from R.dll",
          imports.get("r.dll") == R_IMPORTS, repr(imports.get("r.dll")))
    others = set(imports) - {"r.dll"}
    check("other imports only from the C runtime and KERNEL32",
          others <= OTHER_DLLS, repr(sorted(others)))

    versions = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                if e.id == RT_VERSION]
    ids = [(r.id, [lang.id for lang in r.directory.entries])
           for v in versions for r in v.directory.entries]
    check("one version resource, id 1, US English",
          ids == [(1, [LANG_EN_US])], repr(ids))

    fixed = pe.VS_FIXEDFILEINFO[0]
    for field, want in FIXED.items():
        got = getattr(fixed, field)
        check("fixed field " + field, got == want, "%#x != %#x" % (got, want))

    tables = [t for fi in pe.FileInfo[0] if text(fi.Key) == "StringFileInfo"
              for t in fi.StringTable]
    check("one string block 040904E4",
          [text(t.LangID).upper() for t in tables] == ["040904E4"],
          repr([t.LangID for t in tables]))
    if tables:
        entries = [(text(k), text(v)) for k, v in tables[0].entries.items()]
        check("string keys and values, in order", entries == STRINGS,
              repr(entries))

    translations = [v for fi in pe.FileInfo[0] if text(fi.Key) == "VarFileInfo"
                    for var in fi.Var for v in var.entry.values()]
    check("translation 0x0409 / 1252",
          translations == ["0x0409 0x04e4"], repr(translations))


if __name__ == "__main__":
    try:
        main(sys.argv[1] if len(sys.argv) > 1 else "build/win32/zigpath.dll")
    except Exception as e:  # a broken file is a failure, not a crash
        check("DLL parses", False, repr(e))
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    sys.exit(1 if failed else 0)
