// What the Windows-only entry points call: the about box and compatibility mode.
#pragma once

namespace tarn {

// The modal about box, owned by parentWindow (may be null).
void showAboutBox(void* parentWindow);
// Switches compatibility mode on for the process (once) and creates the handler window on the
// calling thread.
void enterCompatibilityMode();

}  // namespace tarn
