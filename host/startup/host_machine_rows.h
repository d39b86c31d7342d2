// The game program's rows in the machine's life cycle (host_machine_rows.cpp).
#pragma once

// Registers the host's rows with the machine, once before its boot; false when the machine
// refused one (it says why on stderr).
bool host_register_machine_rows();
