#!/usr/bin/env python3
"""The Windows builds' programs and DLLs run under wine, held against the Linux build.

    KSQ_WineTests.py setup|cleanup
    KSQ_WineTests.py info    LINUX_VSTTOOL LINUX_PLUGIN WIN_VSTTOOL WIN_PLUGIN
    KSQ_WineTests.py process LINUX_VSTTOOL LINUX_PLUGIN WIN_VSTTOOL WIN_PLUGIN DEMOSYNTH WORKDIR
    KSQ_WineTests.py probe   WIN_PROBE WIN_PLUGIN CHECK [ARG]

The wine prefix is $WINEPREFIX (the test registration puts it inside the build folder); setup creates it
and leaves its wine server running (persistent, with wine's own processes started), cleanup stops that
server only (wineserver -k for that prefix). Installer dialogs are kept away with
WINEDLLOVERRIDES="mscoree,mshtml=" and wine's own messages with WINEDEBUG=-all.

info:    `vsttool info` of the Linux file and of the DLL give the same answers (the file line aside, and
         the export names compared as a set).
process: the same input through the Linux file and the DLL with the same noise seed, 32- and 64-bit
         entries, the default program and presets 13 and 15, and 16-bit, 24-bit and float inputs: the
         outputs (float WAV for float input, else the input's encoding) agree within 1e-6 of full scale
         (PCM outputs: within one step). Prints the largest difference seen. Then the outputs: OUT and the
         level table replaced when they exist (twice over, no temporary file left), NUL as OUT, "-" refused
         with one line, and the help text of the Windows tool (WAV only, no standard output).
probe:   runs ksq_windows_probe (tests/windows/probe) on the DLL.
"""
import os
import struct
import subprocess
import sys

TOLERANCE = 1e-6


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env.setdefault("WINEDEBUG", "-all")
    if "WINEPREFIX" not in env:
        sys.exit("WINEPREFIX is not set")
    return env


def run(command, wine=False, check=True):
    result = subprocess.run((["wine"] if wine else []) + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=wine_environment() if wine else None, timeout=600)
    out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(command)} exited with {result.returncode}\n{out}{err}")
    return out


def read_wav(path):
    """(encoding tag, bits, channels, samples as floats in -1..1) of a WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    at, fmt = 12, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, bits, channels)
        elif chunk == b"data":
            tag, bits, channels = fmt
            if tag == 3 and bits == 32:
                samples = struct.unpack(f"<{len(body) // 4}f", body)
            elif tag == 3 and bits == 64:
                samples = struct.unpack(f"<{len(body) // 8}d", body)
            elif tag == 1 and bits == 16:
                samples = [v / 32768.0 for v in struct.unpack(f"<{len(body) // 2}h", body)]
            elif tag == 1 and bits == 24:
                samples = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(body) - 2, 3)]
            else:
                sys.exit(f"{path}: encoding {tag}/{bits} not compared")
            return tag, bits, channels, samples
        at += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def write_wav24(path, channels, rate, samples):
    body = b"".join(max(-8388608, min(8388607, int(round(s * 8388607)))).to_bytes(3, "little", signed=True) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 3, channels * 3, 24)
    pad = b"\0" if len(body) % 2 else b""
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body) + len(pad)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body + pad)


def windows_path(path):
    """A path as a Windows program in the prefix sees it (wine maps Z: to /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def command_info(linux_tool, linux_plugin, win_tool, win_plugin):
    def normalised(text):
        lines = []
        for line in text.splitlines():
            if line.startswith("file "):
                continue
            if line.startswith("exports "):
                line = "exports " + " ".join(sorted(line.split()[1:]))
            lines.append(line.rstrip())
        return lines

    linux = normalised(run([linux_tool, "info", linux_plugin]))
    windows = normalised(run([win_tool, "info", windows_path(win_plugin)], wine=True))
    if linux != windows:
        import difflib
        sys.exit("info differs (--- Linux, +++ Windows):\n" + "\n".join(difflib.unified_diff(linux, windows, lineterm="")))
    print(f"info equal: {len(linux)} lines")


def command_process(linux_tool, linux_plugin, win_tool, win_plugin, demosynth, workdir):
    os.makedirs(workdir, exist_ok=True)
    mono = "Mono" in os.path.basename(win_plugin)
    source = os.path.join(workdir, "input-float.wav")
    run([demosynth, source, "--seconds", "2", "--float"] + (["--left"] if mono else []))
    pcm16 = os.path.join(workdir, "input-16.wav")
    run([demosynth, pcm16, "--seconds", "2"] + (["--left"] if mono else []))
    _, _, channels, samples = read_wav(source)
    pcm24 = os.path.join(workdir, "input-24.wav")
    write_wav24(pcm24, channels, 44100, samples)
    largest = 0.0
    cases = []
    for name, path in (("float", source), ("pcm16", pcm16), ("pcm24", pcm24)):
        for precision in ([], ["--double"]):
            for program in ([], ["--program", "13"], ["--program", "15"]):
                if name != "float" and program:
                    continue
                cases.append((name, path, precision, program))
    for name, path, precision, program in cases:
        label = f"{name} {'64' if precision else '32'}-bit {' '.join(program) or 'program 0'}"
        out_linux = os.path.join(workdir, "linux.wav")
        out_windows = os.path.join(workdir, "windows.wav")
        settings = ["--noise-seed", "1"] + precision + program
        run([linux_tool, "process", path, out_linux, "--plugin", linux_plugin] + settings)
        run([win_tool, "process", windows_path(path), windows_path(out_windows), "--plugin", windows_path(win_plugin)] + settings, wine=True)
        a, b = read_wav(out_linux), read_wav(out_windows)
        if a[:3] != b[:3] or len(a[3]) != len(b[3]):
            sys.exit(f"{label}: the outputs differ in format or length: {a[:3]} {len(a[3])} vs {b[:3]} {len(b[3])}")
        step = 1.0 / 32768 if a[1] == 16 else 1.0 / 8388608 if a[1] == 24 else 0.0
        difference = max(abs(x - y) for x, y in zip(a[3], b[3]))
        allowed = max(TOLERANCE, step * 1.0001)
        print(f"{label}: {len(a[3])} samples, largest difference {difference:.3g}")
        if difference > allowed:
            sys.exit(f"{label}: largest difference {difference:.3g} exceeds {allowed:.3g}")
        if name == "float":
            largest = max(largest, difference)
    print(f"largest difference of the float outputs: {largest:.3g}")
    check_outputs(win_tool, win_plugin, pcm16, workdir)


def check_outputs(win_tool, win_plugin, source, workdir):
    folder = os.path.join(workdir, "outputs")
    os.makedirs(folder, exist_ok=True)
    out, levels = os.path.join(folder, "out.wav"), os.path.join(folder, "levels.csv")
    plugin = ["--plugin", windows_path(win_plugin)]
    for _ in range(2):  # the second run replaces both files
        run([win_tool, "process", windows_path(source), windows_path(out), "--levels", windows_path(levels)] + plugin, wine=True)
        if read_wav(out)[3] == [] or not open(levels).readline().startswith("time_s,"):
            sys.exit("the output or the level table is missing or empty")
    left = sorted(set(os.listdir(folder)) - {"out.wav", "levels.csv"})
    if left:
        sys.exit(f"left behind: {left}")
    run([win_tool, "process", windows_path(source), "NUL"] + plugin, wine=True)
    result = subprocess.run(["wine", win_tool, "process", windows_path(source), "-"] + plugin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=wine_environment(), timeout=600)
    message = result.stderr.decode("utf-8", "replace").strip()
    if result.returncode == 0 or "not standard output" not in message or len(message.splitlines()) != 1:
        sys.exit(f"OUT '-' was not refused with one line: {result.returncode} {message!r}")
    help_text = run([win_tool, "help"], wine=True)
    help_text += subprocess.run(["wine", win_tool, "process"], stderr=subprocess.PIPE, env=wine_environment(),
                                timeout=600).stderr.decode("utf-8", "replace")
    for wrong in ("FLAC", "libsndfile", "- is standard output", ".so "):
        if wrong in help_text:
            sys.exit(f"the Windows help text speaks of {wrong!r}")
    if "WAV only" not in help_text:
        sys.exit("the Windows help text does not say WAV only")
    print("outputs: replaced twice, NUL written, - refused, help text of the Windows tool")


def command_probe(probe, plugin, check, *extra):
    out = run([probe, windows_path(plugin), check] + list(extra), wine=True, check=False)
    print(out, end="")
    if "FAIL" in out or "ok " not in out:
        sys.exit(f"probe {check} failed")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    command, args = argv[1], argv[2:]
    if command == "setup":
        env = wine_environment()
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineboot", "-i"], env=env, timeout=600, check=True, **quiet)
        subprocess.run(["wineserver", "-w"], env=env, timeout=600)
        # The server and wine's own processes (services, devices) stay up from here to the cleanup. Started
        # by a test's program instead, they would hold that test's output pipes open until the last wine
        # program of the run had ended, and the test with them (a 0.2 s check measured at 168 s).
        subprocess.run(["wineserver", "-p"], env=env, timeout=60, check=True, **quiet)
        subprocess.run(["wineboot"], env=env, timeout=600, check=True, **quiet)
        print("wine prefix ready, its server up:", env["WINEPREFIX"])
    elif command == "cleanup":
        subprocess.run(["wineserver", "-k"], env=wine_environment(), timeout=120)
    elif command == "info":
        command_info(*args)
    elif command == "process":
        command_process(*args)
    elif command == "probe":
        command_probe(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
