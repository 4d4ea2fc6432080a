#!/usr/bin/env python3
"""The LV2 tools of the system on the built bundle.

    lv2_tool_checks.py validate|info|apply|binary BUNDLE VSTTOOL PLUGINDIR

validate: lv2_validate (sord_validate over the LV2 schemas) reports no error and no warning.
info:     lv2info lists both plug-ins with their ports, ranges and the sixteen presets, as vsttool's own
          reading of the module (vsttool info BUNDLE) gives them, the X11 UI, and no required feature.
apply:    lv2apply runs a WAV through the stereo plug-in with control values on its command line; the
          output equals vsttool's run of the VST 2 file with the same settings within 1e-6 (the noise is
          not seeded there).
binary:   the DSP binary needs no X11 library and holds none of the editor's or the window system's code
          (readelf, nm), nor its pictures and font (the files' bytes); the UI binary is the one that does,
          and holds none of the signal path's block routines, which the DSP binary does."""
import os
import re
import struct
import subprocess
import sys
import tempfile

BASE = "https://ksq.invalid/lv2/veltrasonic-compressor"
URIS = [BASE + "/mono", BASE + "/stereo"]


def run(args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=120)
    return result.returncode, result.stdout, result.stderr


def lv2_env(bundle):
    env = dict(os.environ)
    env["LV2_PATH"] = os.path.dirname(os.path.abspath(bundle))
    return env


def check_validate(bundle, *_):
    files = sorted(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".ttl"))
    code, out, err = run(["lv2_validate"] + files)
    text = out + err
    bad = [line for line in text.splitlines() if re.search(r"\b(error|warning)\b", line, re.I)
           and not re.search(r"Found 0 errors", line)]
    if code != 0 or bad or "Found 0 errors" not in text:
        print(text)
        return f"lv2_validate: exit {code}, {len(bad)} error or warning line(s)"
    print("lv2_validate: no error, no warning over", len(files), "files")
    return None


def parse_lv2info(text):
    """Ports as {index: {symbol, name, min, max, default}} and the preset labels."""
    ports, presets, current, in_presets = {}, [], None, False
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("Presets:"):
            in_presets = True
            continue
        m = re.match(r"Port (\d+):", s)
        if m:
            in_presets = False
            current = ports.setdefault(int(m.group(1)), {})
            continue
        if in_presets and s and current is None:
            presets.append(s)
            continue
        if current is not None:
            for key in ("Symbol", "Name", "Minimum", "Maximum", "Default"):
                if s.startswith(key + ":"):
                    current[key] = s.split(":", 1)[1].strip()
    return ports, presets


def parse_vsttool_info(text):
    """Per plug-in URI: ports [(index, kind, symbol, name, min, max, default)] and preset labels."""
    plugins, uri = {}, None
    for line in text.splitlines():
        if line.startswith("plugin: "):
            uri = line[len("plugin: "):]
            plugins[uri] = {"ports": {}, "presets": []}
        elif uri and re.match(r"\s+\d+ ", line) and ("ctl" in line or "audio" in line):
            index = int(line.split()[0])
            plugins[uri]["ports"][index] = line
        elif uri and line.startswith("  https://"):
            plugins[uri]["presets"].append(line.split("  ", 2)[2])
    return plugins


def check_info(bundle, vsttool, _):
    code, out, err = run([vsttool, "info", bundle])
    if code != 0:
        return f"vsttool info {bundle}: exit {code}: {err}"
    ours = parse_vsttool_info(out)
    problems = []
    for uri in URIS:
        code, text, err = run(["lv2info", uri], env=lv2_env(bundle))
        if code != 0:
            problems.append(f"lv2info {uri}: exit {code}: {err}")
            continue
        ports, presets = parse_lv2info(text)
        # The editor as an X11 UI of its own binary; no feature the plug-in could do without is required.
        if BASE + "/ui" not in text or "ui#X11UI" not in text or "VeltrasonicCompressorUI.so" not in text:
            problems.append(f"lv2info {uri}: no X11 UI of the UI binary")
        if "Required Features" in text:
            problems.append(f"lv2info {uri}: required features listed")
        expected = ours.get(uri)
        if expected is None:
            problems.append(f"vsttool info lists no {uri}")
            continue
        channels = 1 if uri.endswith("/mono") else 2
        if len(ports) != 7 + 2 * channels:
            problems.append(f"{uri}: {len(ports)} ports")
        for index, line in expected["ports"].items():
            port = ports.get(index, {})
            fields = line.split()
            symbol = fields[3] if fields[1] in ("ctl", "audio") else fields[2]
            if port.get("Symbol") != symbol:
                problems.append(f"{uri} port {index}: symbol {port.get('Symbol')}, the module has {symbol}")
            m = re.search(r" (-?[\d.e+-]+)\.\.(-?[\d.e+-]+)(?: default (-?[\d.e+-]+))?$", line)
            if m:
                for key, value in (("Minimum", m.group(1)), ("Maximum", m.group(2)), ("Default", m.group(3))):
                    if value is not None and abs(float(port.get(key, "nan")) - float(value)) > 1e-6 * max(1, abs(float(value))):
                        problems.append(f"{uri} port {index}: {key} {port.get(key)}, the module has {value}")
        if sorted(presets) != sorted(expected["presets"]) or len(presets) != 16:
            problems.append(f"{uri}: presets {sorted(presets)}, the module has {sorted(expected['presets'])}")
    if problems:
        return "\n".join(problems)
    print("lv2info: both plug-ins with their ports, ranges, defaults and 16 presets as the module has them")
    return None


def write_float_wav(path, channels, frames):
    rate = 44100
    data = bytearray()
    state = 1
    for i in range(frames):
        t = i / rate
        level = 0.9 * (2.718281828 ** (-4.0 * ((t * 6.0) % 1.0)))
        for ch in range(channels):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            import math
            s = level * math.sin(2 * math.pi * (100 + 50 * ch) * t) + 0.01 * (state / 2147483648.0 - 0.5)
            data += struct.pack("<f", s)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt +
                b"data" + struct.pack("<I", len(data)) + bytes(data))


def read_float_wav(path):
    b = open(path, "rb").read()
    i, fmt = 12, None
    while i + 8 <= len(b):
        cid, size = b[i:i + 4], struct.unpack("<I", b[i + 4:i + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", b[i + 8:i + 24])
        if cid == b"data":
            if fmt is None or fmt[5] != 32:
                raise ValueError(f"{path}: not 32-bit float ({fmt})")
            d = b[i + 8:i + 8 + size]
            return struct.unpack("<%df" % (len(d) // 4), d)
        i += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def check_apply(bundle, vsttool, plugin_dir):
    settings = [("threshold", "Threshold", "-24"), ("ratio", "Ratio", "8"), ("knee", "Knee", "3"),
                ("output_gain", "Output Gain", "9")]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.wav")
        write_float_wav(source, 2, 44100)
        lv2_out, vst_out = os.path.join(folder, "lv2.wav"), os.path.join(folder, "vst.wav")
        args = ["lv2apply", "-i", source, "-o", lv2_out]
        for symbol, _, value in settings:
            args += ["-c", symbol, value]
        env = lv2_env(bundle)
        preload = os.environ.get("KSQ_LV2APPLY_PRELOAD", "")
        if preload:
            # A sanitized plug-in in a host that is not: the runtime preloaded, the host's leaks not ours.
            env["LD_PRELOAD"] = preload
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        code, out, err = run(args + [URIS[1]], env=env)
        if code != 0:
            return f"lv2apply: exit {code}: {out}{err}"
        args = [vsttool, "process", source, vst_out, "--plugin",
                os.path.join(plugin_dir, "VeltrasonicCompressorStereo.so")]
        for _, name, value in settings:
            args += ["--param", f"{name}={value}"]
        code, out, err = run(args)
        if code != 0:
            return f"vsttool process: exit {code}: {out}{err}"
        a, b = read_float_wav(lv2_out), read_float_wav(vst_out)
        if len(a) != len(b):
            return f"lv2apply wrote {len(a)} samples, the VST 2 file {len(b)}"
        worst = max(abs(x - y) for x, y in zip(a, b))
        loud = max(abs(x) for x in b)
        if worst > 1e-6 or loud < 0.1:
            return f"lv2apply and the VST 2 file differ by up to {worst} (output peak {loud})"
        print(f"lv2apply: the stereo plug-in's output is the VST 2 file's within {worst:.3g}")
    return None


# Classes and calls of the editor and the window system, by the names they carry in a symbol table.
EDITOR_SYMBOLS = re.compile(r"TFmVeltrasonicCompressor|TGuiDial|TGuiSwitch|TGuiVUMeter|TGuiLabel|TX11Backend|XOpenDisplay")


def symbols_file(path):
    """The linked binary with its symbol table: a release bundle's binaries are stripped, and the build
    keeps the linked files in lv2-symbols/ beside the bundles' folder."""
    kept = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(path))), "..", "lv2-symbols",
                        os.path.basename(path))
    return kept if os.path.isfile(kept) else path


def binary_facts(path):
    code, dynamic, err = run(["readelf", "-d", path])
    if code != 0:
        raise RuntimeError(f"readelf -d {path}: {err}")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    code, symbols, err = run(["nm", "-C", symbols_file(path)])
    if code != 0:
        raise RuntimeError(f"nm {path}: {err}")
    return needed, sorted({m.group(0) for m in EDITOR_SYMBOLS.finditer(symbols)})


# The signal path's block entries, by the names they carry in a symbol table.
BLOCK_SYMBOLS = re.compile(r"TVeltrasonicCompressorSignalPath::Process(32|64)(Mono|Stereo)\(")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
FONT_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform", "fonts",
                         "DejaVuSans-Latin1.ttf")


def resource_facts(path):
    """How many PNG pictures the binary's bytes hold, and whether they hold the editor's font."""
    with open(path, "rb") as f:
        data = f.read()
    with open(FONT_FILE, "rb") as f:
        font_head = f.read(256)  # the table directory: the font's own, offsets and sums included
    return data.count(PNG_SIGNATURE), font_head in data


def block_symbols(path):
    code, symbols, err = run(["nm", "-C", symbols_file(path)])
    if code != 0:
        raise RuntimeError(f"nm {path}: {err}")
    return sorted({m.group(0) for m in BLOCK_SYMBOLS.finditer(symbols)})


def check_binary(bundle, *_):
    dsp = os.path.join(bundle, "VeltrasonicCompressor.so")
    ui = os.path.join(bundle, "VeltrasonicCompressorUI.so")
    needed, editor = binary_facts(dsp)
    problems = []
    if any(n.startswith("libX11") for n in needed):
        problems.append(f"the DSP binary needs {needed}")
    if editor:
        problems.append(f"the DSP binary holds editor or window code: {editor}")
    ui_needed, ui_editor = binary_facts(ui)
    if not any(n.startswith("libX11") for n in ui_needed) or "TFmVeltrasonicCompressor" not in ui_editor:
        problems.append(f"the UI binary should carry the editor and X11 (needs {ui_needed}, holds {ui_editor})")
    pictures, font = resource_facts(dsp)
    if pictures or font:
        problems.append(f"the DSP binary holds the editor's resources ({pictures} pictures, font {font})")
    ui_pictures, ui_font = resource_facts(ui)
    if ui_pictures == 0 or not ui_font:
        problems.append(f"the UI binary should hold the editor's pictures and font ({ui_pictures}, {ui_font})")
    if len(block_symbols(dsp)) != 4:
        problems.append(f"the DSP binary should hold the four block entries (holds {block_symbols(dsp)})")
    if block_symbols(ui):
        problems.append(f"the UI binary holds the signal path's block entries: {block_symbols(ui)}")
    if problems:
        return "\n".join(problems)
    print("the DSP binary needs", ", ".join(needed), "and holds no editor or window code")
    return None


def main():
    checks = {"validate": check_validate, "info": check_info, "apply": check_apply, "binary": check_binary}
    if len(sys.argv) != 5 or sys.argv[1] not in checks:
        print(__doc__)
        return 2
    check = checks[sys.argv[1]]
    problem = check(sys.argv[2], sys.argv[3], sys.argv[4])
    if problem:
        print(problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
