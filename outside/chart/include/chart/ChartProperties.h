#pragma once
// Names of the chart property numbers the programs set, so each number is written once.
namespace chartprop {
constexpr int Title = 2105, Subtitle = 2110, Subsets = 2115, Points = 2120, SubsetLabel = 2125, XData = 2135,
              YData = 2140, SubsetColours = 2190, Monochrome = 2230, DeskColour = 2320, PrintStyle = 2340,
              GraphColour = 2335, HotSpot = 2610, LegendSubsets = 2624, MousePosition = 2637, XLabel = 3000,
              YLabel = 3005, YScaleMode = 3050, YMin = 3055, YMax = 3060, ShownSubsets = 3080,
              LegendStyle = 3082, PanActive = 3205, CursorSetup = 3210, Threshold = 3212, MouseMode = 3247,
              ZoomXMin = 3248, ZoomXMax = 3249, ZoomYMin = 3284, ZoomYMax = 3285, XScaleMode = 3615,
              XMin = 3620, XMax = 3625;
// Graph annotations: shown flag, x, y, text, type, colour and text size of the annotation arrays.
constexpr int LabelsShown = 3290, LabelX = 3291, LabelY = 3292, LabelText = 3293, LabelType = 3246,
              LabelColour = 3236, LabelTextSize = 3242;
constexpr int ManualScale = 3;
constexpr int MouseZoomBox = 1, MousePan = 2;
}  // namespace chartprop
