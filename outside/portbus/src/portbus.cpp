// Port instructions dispatched to the boards and cards hosted in this process.
#include "portbus.h"

#include "sim/Instruments.h"

uint8_t PortIn8(uint16_t port) {
    return sim::Instruments::Get().PortIn8(port);
}

void PortOut8(uint16_t port, uint8_t value) {
    sim::Instruments::Get().PortOut8(port, value);
}

uint16_t PortIn16(uint16_t port) {
    return sim::Instruments::Get().PortIn16(port);
}

void PortOut16(uint16_t port, uint16_t value) {
    sim::Instruments::Get().PortOut16(port, value);
}
