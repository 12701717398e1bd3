#pragma once
// "Kinetic Mode...": the kinetic sampling of every device of the active view, set up through the board
// driver of each.
class CLumo32View;
class QWidget;

// One "Kinetic Sample Settings" dialog per device of the view, the same dialog each time so that a device
// starts from the entries made for the one before. After OK the device's flag in `kinetic` (indexed by
// configured device) is set and its driver told: the file, the sample length and the pre-trigger interval
// when enabled, an empty name and zeros when not. Cancel leaves that device as it was.
void KineticSampleSettings(CLumo32View& view, QWidget* parent, int (&kinetic)[16]);
