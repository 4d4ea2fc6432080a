#!/usr/bin/env python3
"""Fails when an include crosses the layer order of src/, or a tool reaches into src/ past the binary
interface.

    tools/checks/check_layers.py [ROOT]
    tools/checks/check_layers.py --self-test

Every quoted include in src/ and tools/ names its folder ("params/KSQ_VSTParameterProperties.h"). A unit in
src/LAYER may include the folders that LAYER's row allows; tools/ may include its own folders and, of
src/, only the files in TOOLS_MAY_INCLUDE, since the tools reach the plug-in through the C ABI alone (the
preset generator also reads the parameter table, plain constants that include nothing of ours).
Prints one line per offending include and exits 1 when there is any."""
import os
import re
import sys

# Who may include whom (besides itself). Layers lean one way: platform <- host <- params <- module <-
# lv2 <- plugin; dsp stands alone; gui sits on params, host and platform; lv2's UI joins gui to the
# parameters through ports; the plug-in is where they meet.
ALLOWED = {
    "platform": set(),
    "host": {"platform"},
    "params": {"host", "platform"},
    "module": {"params", "host", "platform"},
    "dsp": set(),
    "gui": {"params", "host", "platform"},
    "lv2": {"module", "params", "host", "platform", "gui"},
    "plugin": {"lv2", "module", "params", "host", "platform", "dsp", "gui"},
}
# plugin/KSQ_Version.h is generated into the build tree: the version constants, no code.
TOOLS_MAY_INCLUDE = {"host/KSQ_VSTEffect.h", "params/KSQ_VSTXml.h", "plugin/VeltrasonicCompressorParameters.h",
                     "plugin/KSQ_Version.h", "lv2/KSQ_Lv2Description.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def sources(folder):
    for base, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def check(root):
    problems = []
    src = os.path.join(root, "src")
    tools = os.path.join(root, "tools")
    for path in sources(src):
        layer = os.path.relpath(path, src).split(os.sep)[0]
        if layer not in ALLOWED:
            problems.append(f"{os.path.relpath(path, root)}: folder '{layer}' has no row in the layer table")
            continue
        for number, name in includes(path):
            where = f"{os.path.relpath(path, root)}:{number}: \"{name}\""
            if "/" not in name:
                problems.append(f"{where} does not name its folder")
                continue
            target = name.split("/")[0]
            if target != layer and target not in ALLOWED[layer]:
                problems.append(f"{where}: {layer} may not include {target}")
    tool_folders = {d for d in os.listdir(tools) if os.path.isdir(os.path.join(tools, d))}
    for path in sources(tools):
        for number, name in includes(path):
            where = f"{os.path.relpath(path, root)}:{number}: \"{name}\""
            if "/" not in name:
                problems.append(f"{where} does not name its folder")
                continue
            target = name.split("/")[0]
            if target in tool_folders:
                continue
            if name not in TOOLS_MAY_INCLUDE:
                problems.append(f"{where}: tools reach src/ only through {', '.join(sorted(TOOLS_MAY_INCLUDE))}")
    return problems


def self_test():
    """The checker on a small tree with one include of each kind: only the bad ones may be reported."""
    import tempfile

    files = {
        "src/platform/A.h": '#include <vector>\n',
        "src/host/B.h": '#include "platform/A.h"\n',
        "src/params/C.h": '#include "host/B.h"\n#include "module/D.h"\n',  # upward: bad
        "src/module/D.h": '#include "params/C.h"\n',
        "src/dsp/E.h": '#include "platform/A.h"\n',  # dsp depends on nothing of ours: bad
        "src/gui/F.h": '#include "params/C.h"\n#include "F2.h"\n',  # no folder: bad
        "src/lv2/I.cpp": '#include "module/D.h"\n#include "plugin/G.h"\n',  # upward: bad
        "src/plugin/G.cpp": '#include "gui/F.h"\n#include "dsp/E.h"\n#include "lv2/I.h"\n',
        "tools/t/H.cpp": '#include "host/KSQ_VSTEffect.h"\n#include "t/H.h"\n#include "module/D.h"\n',  # last: bad
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        found = sorted(p.split(":")[0] + ":" + p.split(":")[1] for p in check(root))
    expected = sorted(["src/params/C.h:2", "src/dsp/E.h:1", "src/gui/F.h:2", "src/lv2/I.cpp:2", "tools/t/H.cpp:3"])
    if found != expected:
        print(f"layer check self-test: reported {found}, expected {expected}")
        return 1
    print("layer check self-test: the five bad includes and only those were reported")
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layer check: every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
