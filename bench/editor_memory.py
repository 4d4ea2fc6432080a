#!/usr/bin/env python3
"""Resident memory of open editors: loads a plug-in file into this process (ctypes, no host library),
opens COUNT instances, each with its editor in a window of its own on $DISPLAY's server, and prints the
process's resident memory above what it was before the first instance, after each COUNT.

    DISPLAY=:77 bench/editor_memory.py build/plugins/VeltrasonicCompressorStereo.so 1 10 50
    ... --no-editor 1 10 50      the same instances without their editors
"""
import ctypes
import sys

AM_VERSION = 1
EFF_OPEN, EFF_SET_SAMPLE_RATE, EFF_EDIT_OPEN, EFF_EDIT_IDLE = 0, 10, 14, 19

Callback = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_ssize_t,
                            ctypes.c_void_p, ctypes.c_float)


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS"):
                return int(line.split()[1])
    return 0


def main(argv):
    args = [a for a in argv[1:] if a != "--no-editor"]
    editors = "--no-editor" not in argv
    path, counts = args[0], [int(n) for n in args[1:]]
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x11.XDefaultRootWindow(display)
    host = Callback(lambda effect, opcode, index, value, ptr, opt: 2400 if opcode == AM_VERSION else 0)
    plugin = ctypes.CDLL(path)
    entry = plugin.VSTPluginMain
    entry.restype = ctypes.c_void_p
    entry.argtypes = [Callback]
    base = resident_kib()
    instances = []
    for count in counts:
        while len(instances) < count:
            effect = entry(host)
            # The dispatcher is the record's second field, after the 32-bit magic, pointer-aligned.
            dispatch = Callback(ctypes.cast(effect + ctypes.sizeof(ctypes.c_void_p),
                                            ctypes.POINTER(ctypes.c_void_p))[0])
            dispatch(effect, EFF_SET_SAMPLE_RATE, 0, 0, None, 44100.0)
            dispatch(effect, EFF_OPEN, 0, 0, None, 0.0)
            if editors:
                window = x11.XCreateSimpleWindow(display, root, 0, 0, 860, 186, 0, 0, 0)
                x11.XMapWindow(display, window)
                x11.XSync(display, 0)
                if dispatch(effect, EFF_EDIT_OPEN, 0, 0, ctypes.c_void_p(window), 0.0) != 1:
                    sys.exit("effEditOpen answered 0")
            instances.append((effect, dispatch))
        for _ in range(3):
            for effect, dispatch in instances:
                dispatch(effect, EFF_EDIT_IDLE, 0, 0, None, 0.0)
        above = (resident_kib() - base) / 1024.0
        print(f"{count:4d} {'editors' if editors else 'instances'}: {above:7.1f} MB above the host, "
              f"{above / count:5.2f} MB each")


if __name__ == "__main__":
    main(sys.argv)
