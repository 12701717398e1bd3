#pragma once
// The spectrum view's graph commands that open a dialog: the derivative, wavelength interpolation and units,
// and the zoom range dialogs. They act through the view's public members.
class CLumo32View;

void AddGraphCommands(CLumo32View& view);
