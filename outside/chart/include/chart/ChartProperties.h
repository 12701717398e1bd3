#pragma once
// The graph's property numbers, named once: the graph library and the programs that set them use these names.
namespace chartprop {

// Data and subsets. XData and YData take floats (subsets x points); ZData one value per cell of an area plot;
// AppendX and AppendY add values at the end of every subset.
constexpr int Title = 2105, Subtitle = 2110, Subsets = 2115, Points = 2120, SubsetLabel = 2125, XData = 2135,
              YData = 2140, ZData = 2900, AppendX = 3658, AppendY = 3276, ShownSubsets = 3080,
              LegendSubsets = 2624, LegendStyle = 3082;

// Colours: the subsets' colour table, the grey table of an area plot, the window, the plot area, the area
// plot's background; PrintStyle is the colour scheme the tables copy.
constexpr int SubsetColours = 2190, GreyTable = 2195, Monochrome = 2230, DeskColour = 2320,
              ContourBackground = 2325, GraphColour = 2335, PrintStyle = 2340;

// Axes and scales. The no-value markers are one-element arrays: a point holding the marker is not drawn.
constexpr int XLabel = 3000, YLabel = 3005, YScaleMode = 3050, YMin = 3055, YMax = 3060, XScaleMode = 3615,
              XMin = 3620, XMax = 3625, PlotRect = 3023, ContourInterval = 3685, NoValueX = 3656,
              NoValueY = 3268, NoValueZ = 4050;
// Margins around the plot, in thousandths of an inch (negative: a fixed width).
constexpr int MarginTop = 2982, MarginLeft = 2983, MarginBottom = 2984, MarginRight = 2985;
constexpr int ManualScale = 3;

// The mouse: where it is and what it points at, zooming and panning, the data cursor (mode, point index,
// marker, prompt style and tracking) and the plotting threshold.
constexpr int HotSpot = 2610, MousePosition = 2637, PanActive = 3205, CursorSetup = 3210, Threshold = 3212,
              MouseMode = 3247, ZoomXMin = 3248, ZoomXMax = 3249, ZoomYMin = 3284, ZoomYMax = 3285,
              CursorMode = 2617, CursorPoint = 2618, CursorPromptStyle = 2620, CursorPromptTracking = 2621,
              CursorMarker = 2622;
constexpr int MouseZoomBox = 1, MousePan = 2;

// Annotations. Labels: shown flag, x, y, text, type, colour and text size by label index, with their
// clipping, layering and angle settings. Tables: the table chosen by TableSelector holds its own rows,
// columns, cells, column widths, text size, shown flag, position, colour, border and colour scheme.
constexpr int LabelsShown = 3290, LabelX = 3291, LabelY = 3292, LabelText = 3293, LabelType = 3246,
              LabelColour = 3236, LabelTextSize = 3242, LabelsClipped = 3229, LabelsInFront = 2324,
              LabelAngles = 2321;
constexpr int TableSelector = 2977, TableRows = 2951, TableColumns = 2952, TableCells = 2954,
              TableWidths = 2959, TablePosition = 2961, TableBorder = 2962, TablePrintStyle = 2963,
              TableColour = 2964, TableTextSize = 2965, TableShown = 2968;
constexpr int TableAtRight = 2;

// Settings the programs give fixed values when they build a graph. This graph keeps them (they are saved with
// its image) and draws nothing differently for them.
constexpr int FixedFonts = 2155, ImageAdjust = 2165, AllowSubsetHotSpots = 2180, PlottingStyle = 2240,
              DialogShown = 2330, AllowCustomize = 2435, FocusRect = 2574, AllowCursorKeys = 2623,
              DataPrecision = 2632, AllowImageCache = 2636, Edition = 2671, EditionMenu = 2702,
              AutoImageReset = 2921, AllowHotSpots = 2937, GridLineControl = 3016, GridInFront = 3017,
              ShowAnnotations = 3022, FontSize = 3027, TextShadows = 3029, BorderTypes = 3057,
              PlotMethodMenu = 3065, PlotMethod = 3066, AllowStyleMenu = 3070, ScrollingSubsets = 3090,
              GraphPlusTable = 3100, PointSize = 3104, LineStyles = 3262, SubsetLineTypes = 3271,
              ZoomStyle = 3282, LegendLocation = 3644, AllowDataHotSpots = 3653;

}  // namespace chartprop
