// The toolkit on a machine switched on afresh under the virtual host, for the
// tests: the machine alone, or with every module started as the program
// starts them.
#pragma once

#include <string>

#include "console/machine.h"

namespace support {

// The PC switched on with these settings under the virtual host. The window
// stack is emptied too: the previous run's windows went with its heap. No
// module is started; the program starts them itself.
void switch_on(const console::MachineSettings& settings = {});

// switch_on, then the modules in the program's own order: the console
// services, the screen output, the input and the screen and window store.
void start_toolkit(const console::MachineSettings& settings = {});

// switch_on, today's date by the local clock, and program run on the
// virtual clock with keys typed one every two seconds from the second
// second: the screen it leaves is the one a real session shows after them.
void run_with_keys_today(const std::string& keys, void (*program)());

}  // namespace support
