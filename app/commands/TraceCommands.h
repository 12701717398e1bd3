#pragma once
// The spectrum view's trace commands that open a dialog: the trace display with its save, trace logging, the
// legend, the data table and the SPC tools. They act through the view's public members.
class CLumo32View;

void AddTraceCommands(CLumo32View& view);
