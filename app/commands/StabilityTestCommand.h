#pragma once
// The stability test's settings dialog on the spectrum view: it starts or stops the test the view runs on
// every redraw.
class CLumo32View;

void AddStabilityTestCommand(CLumo32View& view);
