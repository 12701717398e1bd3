#pragma once
// The spectrum view's commands for probe accessories (reference shutter, two lamps, external source), the
// dual-beam reference mode, the fan switch, USB2 stream counters and raw DAC counts. Some act on every
// device of the view, the fan, counter and DAC commands on the first device only.
class CLumo32View;

void AddProbeCommands(CLumo32View& view);
