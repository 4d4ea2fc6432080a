// Whether an X server answers at all, asked within a time limit before Xlib connects: XOpenDisplay
// waits for ever on a server that accepts the connection and never sends its set-up reply (a stopped
// server, a hung one, a socket some other program listens on), which would hang the host's effEditOpen.
// No Xlib here: plain sockets, so the wait is ours to bound.
#pragma once

#include <string>

/** What the probe found. */
enum class TXServerAnswer
{
    Answers,         // the server sent a set-up reply (of any kind) in time
    NoServer,        // nothing listens there, or the name is not one we parse: Xlib finds out by itself
    NoAnswerInTime,  // connected (or connecting), but no reply within the limit
};

/** Connects to the X server of `displayName` ("[host]:n[.s]", "unix:n", a protocol prefix "tcp/",
    "unix/"; nullptr or empty: $DISPLAY), sends a set-up request without authorisation and waits at most
    `timeoutMs` for the first byte of the reply, then closes the connection. UNIX sockets are tried as
    Xlib tries them (the abstract name first, then /tmp/.X11-unix/Xn). Never throws; any thread. */
TXServerAnswer ProbeXServer(const char* displayName, int timeoutMs) noexcept;
