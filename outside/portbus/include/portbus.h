#pragma once
// x86 port input and output. There is no port access from user space here: the bus dispatches each access
// to the simulated boards, the 8255 adapter card and the burst card hosted in this process. Linked directly,
// as the port instructions were compiled inline.
#include <cstdint>

// A C interface, as the port instructions have no C++ names to bind.
extern "C" {
uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
uint16_t PortIn16(uint16_t port);
void PortOut16(uint16_t port, uint16_t value);
}
