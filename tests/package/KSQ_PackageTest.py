#!/usr/bin/env python3
"""The Debian package declares every library its files need, and no other.

    KSQ_PackageTest.py CPACK CPACK_CONFIG WORKDIR

Builds the package with CPack into WORKDIR (not the build folder's own package folder), reads its
Depends (dpkg-deb -f), unpacks it, and collects the NEEDED entries (readelf -d) of every ELF file in it.
Each needed library is mapped to the installed package that holds it (dpkg -S); the set of those
packages must equal the set of package names in Depends. Fails with one line per difference.
"""
import os
import re
import shutil
import subprocess
import sys


def output(command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120).stdout.decode("utf-8", "replace")


def needed_libraries(root):
    needed = {}
    for base, _, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            for line in output(["readelf", "-d", path]).splitlines():
                m = re.search(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", line)
                if m:
                    needed.setdefault(m.group(1), []).append(os.path.relpath(path, root))
    return needed


def package_of(soname):
    """The installed package that holds the library this name resolves to (ldconfig's cache, then the
    name anywhere), or None."""
    paths = [line.split(" => ")[1].strip() for line in output(["ldconfig", "-p"]).splitlines()
             if line.strip().startswith(soname + " ") and " => " in line]
    candidates = [p for path in paths for p in (path, os.path.realpath(path))] + ["*/" + soname]
    for path in candidates:
        result = subprocess.run(["dpkg", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        if result.returncode == 0:
            # "libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6"
            return result.stdout.decode().splitlines()[0].split(":")[0].split(",")[0].strip()
    return None


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    cpack, config, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    output([cpack, "-G", "DEB", "--config", config, "-B", work])
    packages = [f for f in os.listdir(work) if f.endswith(".deb")]
    if len(packages) != 1:
        sys.exit(f"expected one package in {work}, found {packages}")
    deb = os.path.join(work, packages[0])
    depends = output(["dpkg-deb", "-f", deb, "Depends"]).strip()
    declared = {re.split(r"[\s(:]", item.strip())[0] for group in depends.split(",") for item in group.split("|")
                if item.strip()}
    root = os.path.join(work, "root")
    output(["dpkg-deb", "-x", deb, root])
    needed = needed_libraries(root)
    if not needed:
        sys.exit("no ELF file in the package needs any library: nothing was packaged?")
    problems = []
    wanted = set()
    for soname, users in sorted(needed.items()):
        package = package_of(soname)
        if package is None:
            problems.append(f"{soname} (needed by {', '.join(users)}) belongs to no installed package")
            continue
        wanted.add(package)
        if package not in declared:
            problems.append(f"{soname} (needed by {', '.join(users)}, from {package}) is missing from Depends: {depends}")
    for package in sorted(declared - wanted):
        problems.append(f"Depends names {package}, which no packaged file needs")
    if problems:
        sys.exit("\n".join(problems))
    print(f"Depends: {depends}")
    print(f"needed: {', '.join(sorted(needed))}")


if __name__ == "__main__":
    main(sys.argv)
