// The project's web address and the one way the editor opens it: through the window back-end, which
// hands it to the desktop's browser (the headless back-end only records it). On Linux the browser is
// reached through xdg-open, started without a shell; the child is reaped later without waiting for it.
#pragma once

#include <string>
#include <string_view>

/** The address the editor's logo and credit line open. */
inline constexpr const char* kProjectWebAddress = "https://veltrasonic.example/";

/** Asks the current window back-end to open the project's web address (editor thread). */
void OpenProjectWebAddress();

/** Whether an address may be handed to a browser: http:// or https://, printable ASCII, no blank, and
    not starting with '-' (which a launcher would read as an option). */
bool IsOpenableWebAddress(std::string_view address) noexcept;

/** Starts `program address` as a child process (no shell; the program is looked up in PATH unless it
    holds a '/'), first reaping children of earlier launches that have ended. Returns false when the
    address is refused or the program could not be started. Never blocks on the child. Native back-ends
    call it with their launcher ("xdg-open" on Linux). */
bool LaunchWebBrowser(const std::string& address, const char* program = "xdg-open");

/** Reaps launched children that have ended, without waiting; returns how many are still running. */
int ReapWebBrowserLaunchers() noexcept;
