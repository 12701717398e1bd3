#include "GraphCommands.h"

#include <algorithm>
#include <cmath>

#include "ConvertTraceUnits.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "DriverXunits.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "ProcessingDlgs.h"
#include "Resource.h"
#include "ViewOptionDlgs.h"
#include "XAxisLabel.h"
#include "chart/ChartProperties.h"
#include "plat/Prompt.h"

namespace {

constexpr float kSmallestLaserWavelength = 0.0001f;

bool AnyRange(const AxisRange& r) {
    return r.xmin != 0 || r.xmax != 0 || r.ymin != 0 || r.ymax != 0;
}

void OnDerivative(CLumo32View& view) {
    if (!view.Chart() || !view.TraceX() || !view.TraceY()) return;
    CSavGolDlg dlg(&view, view.Chart());
    dlg.m_Points = view.DerivativePoints();
    dlg.m_Method = view.DerivativeOrder() + 1;
    dlg.m_Trace = std::clamp(view.DerivativeTrace(), 0, std::max(view.TraceCount() - 1, 0));
    dlg.m_AllTraces = view.DerivativeAll();
    DeviceState* device = view.CurrentDevice();
    dlg.m_Online = device ? device->SavGolayEnable : 0;
    if (dlg.DoModal() != plat::IDOK) return;
    // Online processing is the driver's own filter on every new spectrum.
    if (const DriverTable* driver = view.ViewDriver(0); device && driver) {
        device->SavGolayEnable = dlg.m_Online && dlg.m_Method > 0 ? 1 : 0;
        driver->Call(&DriverTable::VRN_OnCalcSavGolay, std::max(dlg.m_Method - 1, 0), dlg.m_Points,
                     device->SavGolayEnable);
    }
    view.ApplyDerivative(dlg.m_Method, dlg.m_Points, dlg.m_Trace, dlg.m_AllTraces);
}

// The Wavelength Interpolation dialog on the device's stored values: 1 when the device took the new axis, 0
// after a message or Cancel.
int OnWavelengthInterpolation(CLumo32View& view) {
    std::optional<WavelengthRange> range = view.StoredWavelengthRange();
    if (!range) return 0;
    CInterpolationDlg dlg(&view);
    dlg.m_Step = range->step;
    dlg.m_End = range->end;
    dlg.m_Start = range->start;
    dlg.m_Mode = range->rawCalibration;
    dlg.m_ApplyToAll = range->applyToAll;
    // The unit's calibrated wavelengths, in whole nanometres around them.
    if (const DeviceState* d = view.CurrentDevice(); d && d->Xunits == 0 && d->WavelengthStop > d->WavelengthStart)
        dlg.m_UnitSpan = std::pair(std::floor(d->WavelengthStart), std::ceil(d->WavelengthStop));
    dlg.m_MostPoints = kTraceValues / kMaxTraces;
    if (dlg.DoModal() != plat::IDOK) return 0;
    range->step = dlg.m_Step, range->end = dlg.m_End, range->start = dlg.m_Start;
    range->rawCalibration = dlg.m_Mode == 1 ? 1 : 0;
    range->applyToAll = dlg.m_ApplyToAll;
    return view.ApplyWavelengthRange(*range);
}

void OnWavelengthUnits(CLumo32View& view) {
    DeviceState* d = view.CurrentDevice();
    DriverTable* driver = view.ViewDriver(0);
    CLumo32Doc* doc = view.GetDocument();
    if (!d || !driver || !doc) return;
    if (view.ViewKind() != 1) {
        plat::MessageBox("Changing X Units in a multi-spectrograph view is unsupported.", "error",
                         plat::MB_OK);
        return;
    }
    int units = d->Xunits;
    float laser = d->LaserWavelength;
    ReadDriverXunits(*driver, units, laser);
    if (laser == 0) laser = kSmallestLaserWavelength;
    CWavelengthUnitsDlg dlg(&view);
    dlg.m_Units = units;
    dlg.m_LaserWavelength = laser;
    dlg.m_LaserWavenumber = static_cast<float>(1e7 / laser);
    if (dlg.DoModal() != plat::IDOK) return;
    int oldUnits = units;
    float oldLaser = laser;
    d->Xunits = units = dlg.m_Units;
    d->LaserWavelength = laser =
        dlg.m_LaserWavelength == 0 ? kSmallestLaserWavelength : dlg.m_LaserWavelength;
    if (units != 0) {
        d->LinearizeStatus[0] = 1;
        driver->Call(&DriverTable::VRN_LinearizeLive, static_cast<int16_t>(1), &d->Xincr, &d->Xstop,
                     &d->Xinit, 1);
    } else {
        // The interpolation takes the stored traces onto the nanometre axis: they come to nanometres first,
        // or in wavenumbers they lie nowhere on it and would be resampled to nothing.
        ChangeDriverXunits(*driver, units, laser);
        ReprocessLastSpectrum(view);
        ConvertTraceWavelengthUnits(view, view.LiveTraceCount(), oldUnits, oldLaser, units, laser);
        oldUnits = units;
        oldLaser = laser;
        // Cancel keeps the axis the calibration gives.
        OnWavelengthInterpolation(view);
    }
    ReprocessLastSpectrum(view);
    if (view.Chart())
        ChartSetString(view.Chart(), chartprop::XLabel, XAxisLabel(*driver, units).c_str());
    ChangeDriverXunits(*driver, units, laser);
    ReprocessLastSpectrum(view);
    ConvertTraceWavelengthUnits(view, view.LiveTraceCount(), oldUnits, oldLaser, units, laser);
    doc->UpdateAllViews(nullptr, 1);
    view.ZoomFit(true, true);
}

// Zoom Settings, Zoom In and Zoom Out: the range dialog opened on the command's remembered range, or on the
// view's ranges when the command was never used.
void OnZoomRange(CLumo32View& view, ZoomRangeCommand which) {
    if (!view.Chart()) return;
    const AxisRange& remembered = view.RememberedZoomRange(which);
    const AxisRange shown = AnyRange(remembered) ? remembered : view.ScaleRange();
    CAxisRangeDlg dlg(&view);
    dlg.m_XMin = shown.xmin, dlg.m_XMax = shown.xmax, dlg.m_YMin = shown.ymin, dlg.m_YMax = shown.ymax;
    // Wavelengths and wavenumbers are positive; a Raman shift may be negative (anti-Stokes).
    if (const DeviceState* d = view.CurrentDevice(); d && d->Xunits != 2) dlg.m_XLowest = 0.0;
    if (dlg.DoModal() != plat::IDOK) return;
    view.ZoomToRange(which, AxisRange{dlg.m_XMin, dlg.m_XMax, dlg.m_YMin, dlg.m_YMax});
}

}  // namespace

void AddGraphCommands(CLumo32View& view) {
    CLumo32View* v = &view;
    view.OnCommand(ID_DERIVATIVE, [v] { OnDerivative(*v); });
    view.OnCommand(ID_WAVELENGTH_INTERPOLATION, [v] { OnWavelengthInterpolation(*v); });
    view.OnCommand(ID_WAVELENGTH_UNITS, [v] { OnWavelengthUnits(*v); });
    view.OnCommand(ID_ZOOM_SETTINGS, [v] { OnZoomRange(*v, ZoomRangeCommand::Settings); });
    view.OnCommand(ID_ZOOM_IN, [v] { OnZoomRange(*v, ZoomRangeCommand::In); });
    view.OnCommand(ID_ZOOM_OUT, [v] { OnZoomRange(*v, ZoomRangeCommand::Out); });
}
