// platform/os/signals: SIGINT and SIGTERM end the player.
//
// The first signal only asks the frame loop to quit, so the run shuts down
// in order (files written, devices released). A second signal, or the first
// one going unanswered for a few seconds (a load that never returns to the
// loop), ends the process at once.
#pragma once

namespace os {

// Installs the handlers (after the window system, which installs its own).
void InstallQuitSignals();
// Whether SIGINT or SIGTERM arrived since InstallQuitSignals.
bool QuitSignalled();

}  // namespace os
