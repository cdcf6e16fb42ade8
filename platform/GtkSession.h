// GTK inside the platform layer: started once, on the first use, on the main
// thread. Only platform sources include this.
#pragma once

namespace platform {

// Starts GTK without touching the process locale (numbers in files are read
// and written in the C locale); false when there is no display.
bool StartGtk();

// Handles every event and source that waits in the default main context;
// never blocks.
void PumpMainContext();

}  // namespace platform
