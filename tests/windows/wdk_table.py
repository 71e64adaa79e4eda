#!/usr/bin/env python3
"""The driver's stand-in held to the distribution's own Windows headers.

Every constant, enumerator and structure that platform/wdk declares and that mingw-w64's
ntstatus.h, ntddndis.h or USB headers declare too is listed; the stand-in's values (each constant,
each structure's size and the offset of each of its members) are printed by a small program built
against the stand-in, and become static assertions that the mingw-w64 compiler checks against those
headers. No program runs on Windows or Wine: the check is the compile.

The NDIS status codes stand in the distribution's ddk/ndis.h, which does not compile beside
ntddndis.h; its object-like NDIS_STATUS_ macros are taken from its preprocessed text. KMDF has no
header in the distribution: its declarations (the WDF_ names) follow the driver's documentation
alone and are not in the table.

Usage: wdk_table.py ROOT WORK_DIR   (exits 1 and lists each difference when one is found)
"""
import os
import re
import subprocess
import sys

MINGW = "x86_64-w64-mingw32-g++-posix"
INCLUDE = "/usr/share/mingw-w64/include"
# The headers the table holds the stand-in to, and the files they pull in of their own family.
SYSTEM_HEADERS = ["ntstatus.h", "ntddndis.h", "usb.h", "usbioctl.h"]
# Members of the stand-in's own, never in the system's headers: (structure, member).
STAND_IN_ONLY = {("URB", "OtherKinds")}
SYSTEM_FILE = re.compile(r"/(ntstatus|ntddndis|usb\w*)\.h$")
PRELUDE = """#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <ntddndis.h>
#include <usb.h>
#include <usbioctl.h>
"""


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def matching_brace(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    raise ValueError("unbalanced braces")


def split_top(body, sep):
    """Splits at sep outside braces, brackets and parentheses."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(body):
        if c in "{[(":
            depth += 1
        elif c in "}])":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(body[start:i])
            start = i + 1
    parts.append(body[start:])
    return parts


def members(body):
    """The member names a structure's body declares; an anonymous union's members count as its own."""
    names = []
    for statement in split_top(body, ";"):
        statement = statement.strip()
        if not statement or re.match(r"(static|using|friend|typedef|template)\b", statement):
            continue
        brace = statement.find("{")
        if brace >= 0:
            close = matching_brace(statement, brace)
            declarator = statement[close + 1:].strip()
            if declarator:
                names += [d.strip().split("[")[0].strip() for d in declarator.split(",")]
            else:
                names += members(statement[brace + 1:close])
            continue
        if "(" in statement or re.search(r"[^:]:[^:]", statement):
            continue  # a member function, or a bit-field (offsetof cannot name one)
        for declarator in split_top(statement, ","):
            declarator = declarator.split("=")[0].split("[")[0].strip()
            match = re.search(r"(\w+)$", declarator)
            if match:
                names.append(match.group(1))
    return names


def stand_in(root):
    """Constants (name list) and structures (name -> member names) of platform/wdk's headers."""
    constants, structures = [], {}
    folder = os.path.join(root, "platform", "wdk")
    for name in sorted(os.listdir(folder)):
        if not (name.startswith("wdk") and name.endswith(".h")):
            continue
        text = strip_comments(open(os.path.join(folder, name)).read())
        constants += re.findall(r"inline\s+constexpr\s+[\w:]+\s+(\w+)\s*=", text)
        constants += re.findall(r"^#define\s+(\w+)\s+\S", text, flags=re.M)
        for match in re.finditer(r"\benum\s+(?:class\s+)?(?:\w+\s*)?(?::\s*\w+\s*)?\{", text):
            close = matching_brace(text, match.end() - 1)
            for item in text[match.end():close].split(","):
                item = item.split("=")[0].strip()
                if item:
                    constants.append(item)
        for match in re.finditer(r"^(?:struct|union)\s+(\w+)\s*\{", text, flags=re.M):
            close = matching_brace(text, match.end() - 1)
            structures[match.group(1)] = members(text[match.end():close])
    return constants, structures


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def system(work):
    """The names the system's headers declare: their macros, and the words of their own text."""
    prelude = os.path.join(work, "prelude.cpp")
    with open(prelude, "w") as f:
        f.write(PRELUDE)
    base = os.path.join(work, "base.cpp")
    with open(base, "w") as f:
        f.write("#include <windows.h>\n")
    flags = [MINGW, "-std=c++20", "-E"]
    macros = set(re.findall(r"^#define (\w+) ", run(flags + ["-dM", prelude]), flags=re.M))
    macros -= set(re.findall(r"^#define (\w+) ", run(flags + ["-dM", base]), flags=re.M))
    text, own = [], False
    for line in run(flags + [prelude]).splitlines():
        marker = re.match(r'# \d+ "([^"]+)"', line)
        if marker:
            own = bool(SYSTEM_FILE.search(marker.group(1)))
        elif own:
            text.append(line)
    text = "\n".join(text)
    words = set(re.findall(r"\w+", text))
    # A structure is theirs where they define it: "struct NAME {" or a typedef's "} NAME".
    types = set(re.findall(r"(?:struct|union)\s+(\w+)\s*\{", text)) | set(re.findall(r"\}\s*(\w+)", text))
    # ddk/ndis.h's status codes: its object-like macros, read off the preprocessor alone.
    ndis = os.path.join(work, "ndis.c")
    with open(ndis, "w") as f:
        f.write("#define NDIS_MINIPORT_DRIVER 1\n#define NDIS_MINIPORT_MAJOR_VERSION 6\n#define NDIS_MINIPORT_MINOR_VERSION 0\n#define NDIS_SUPPORT_NDIS6 1\n#include <ntddk.h>\n#include <ndis.h>\n")
    ndis_macros = {}
    text = subprocess.run([MINGW.replace("g++", "gcc"), "-E", "-dM", "-I" + INCLUDE + "/ddk", ndis],
                          capture_output=True, text=True).stdout
    for name, body in re.findall(r"^#define (NDIS_STATUS_\w+) (.+)$", text, flags=re.M):
        if name not in macros:
            ndis_macros[name] = body
    return macros | set(ndis_macros), words, types, ndis_macros


def main():
    root, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    constants, structures = stand_in(root)
    macros, words, types, ndis_macros = system(work)
    common_constants = sorted({c for c in constants if c in macros or c in words})
    common_structures = sorted(s for s in structures if s in types)
    # A member the system's headers never name is a difference too, but for the stand-in's own
    # padding that sizes a union the driver fills only one kind of.
    own = {(s, m) for s in common_structures for m in structures[s] if m not in words}
    unexpected = sorted(own - STAND_IN_ONLY)

    # The stand-in's side: a program built against platform/wdk that prints each value.
    values = os.path.join(work, "wdk_values.cpp")
    with open(values, "w") as f:
        f.write('#include <cstddef>\n#include <cstdio>\n#include "platform/wdk/wdk.h"\nint main() {\n')
        for c in common_constants:
            f.write(f'    std::printf("value {c} %zu %llu\\n", sizeof({c}), '
                    f"static_cast<unsigned long long>({c}));\n")
        for s in common_structures:
            f.write(f'    std::printf("size {s} %zu\\n", sizeof({s}));\n')
            for m in (m for m in structures[s] if (s, m) not in own):
                f.write(f'    std::printf("offset {s} {m} %zu\\n", offsetof({s}, {m}));\n')
        f.write("}\n")
    program = os.path.join(work, "wdk_values")
    run(["g++", "-std=c++20", "-Wno-invalid-offsetof", "-I" + root, values, "-o", program])
    rows = run([program]).splitlines()

    # The system's side: each row an assertion the mingw-w64 compiler checks against its headers.
    assertions = []
    for row in rows:
        kind, *rest = row.split()
        if kind == "value":
            name, size, value = rest
            mask = (1 << (8 * min(int(size), 8))) - 1
            shown = f"{name} is {int(value) & mask:#x} in the stand-in"
            test = f"(static_cast<unsigned long long>({name}) & {mask}ULL) == {int(value) & mask}ULL"
        elif kind == "size":
            shown = f"sizeof({rest[0]}) is {rest[1]} in the stand-in"
            test = f"sizeof({rest[0]}) == {rest[1]}"
        else:
            s, m, offset = rest
            shown = f"offsetof({s}, {m}) is {offset} in the stand-in"
            test = f"offsetof({s}, {m}) == {offset}"
        assertions.append((kind, shown, test))
    head = PRELUDE + "#include <cstddef>\n" + "".join(f"#define {n} {b}\n" for n, b in sorted(ndis_macros.items()))
    checks = os.path.join(work, "wdk_checks.cpp")
    with open(checks, "w") as f:
        f.write(head)
        for _, shown, test in assertions:
            f.write(f'static_assert({test}, "{shown}");\n')
    result = subprocess.run([MINGW, "-std=c++20", "-fsyntax-only", "-fmax-errors=0", checks],
                            capture_output=True, text=True)
    first = head.count("\n") + 1
    differences, undefined, other = [], [], []
    for line, message in re.findall(r"wdk_checks\.cpp:(\d+):\d+: error: (.+)$", result.stderr, flags=re.M):
        index = int(line) - first
        if not 0 <= index < len(assertions):
            other.append(message)
            continue
        kind, shown, _ = assertions[index]
        if "static assertion failed" in message:
            differences.append(shown)
        elif kind == "value" and "was not declared" in message:
            # A macro of theirs whose body names what no header of theirs declares: nothing to hold.
            undefined.append(shown.split()[0])
        else:
            differences.append(f"{shown}, but there: {message}")
    differences += [f"{s}.{m} is the stand-in's alone" for s, m in unexpected]
    print(f"-- the driver's stand-in against the system's headers: {len(common_constants)} constants, "
          f"{len(common_structures)} structures, {len(rows) - len(undefined)} rows held")
    for name in undefined:
        print(f"   {name}: the system's headers define it over a name they never declare")
    for d in sorted(set(differences)):
        print(f"   differs from the system's headers: {d}")
    if result.returncode != 0 and not differences and not undefined or other:
        print(result.stderr)
        return 1
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
