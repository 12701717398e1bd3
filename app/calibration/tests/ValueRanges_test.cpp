// Values no unit can take, typed into the dialogs of the program on the simulated unit as a user types them:
// each is refused with the range the field takes, the dialog stays open for a better value, and nothing is
// changed. One row per field and value.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AmplitudeCalDlg.h"
#include "AutoCalDialogs.h"
#include "CalibrationDialogs.h"
#include "CalibrationMenu.h"
#include "ColorimetryDlgs.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "LoggingDlg.h"
#include "NextDialog.h"
#include "PeakDetectionDlg.h"
#include "ProcessingDlgs.h"
#include "ProgramOnSimulatedUnit.h"
#include "SpcToolDlgs.h"
#include "TraceDisplayDlg.h"
#include "ViewOptionDlgs.h"
#include "plat/NumberText.h"

namespace {

// One refused entry. The dialogs have unrelated types, so the step that fills them is held behind
// a common signature and a single table can drive them all.
struct RangeRow {
    plat::UINT command;
    const char* typed;      // what the user types, for the trace
    // Where a bound depends on the unit or the view, the text stops before that bound, so it is
    // matched as a part of the message.
    std::string refusal;    // the message, with the range
    // Types the value into the dialog's field and presses the button that takes the values.
    std::function<void(QDialog&)> enter;
};

// Builds the entry step for a dialog with one field under test. D is named at the call, which lets
// a lambda without captures convert to the plain function pointer `field`.
template <typename D>
std::function<void(QDialog&)> Typed(QLineEdit* (*field)(D&), std::string text,
                                    std::function<void(D&)> before = nullptr) {
    // Captures by value, because the returned function is kept in the table and runs long after
    // this call has ended.
    return [field, text, before](QDialog& dialog) {
        // Casting to a reference throws if the command opened some other dialog, so a wrong
        // command cannot pass as a refusal.
        auto& d = dynamic_cast<D&>(dialog);
        // Runs ahead of the typing, for fields whose check depends on another control, such as the
        // x maximum that limits the x minimum.
        if (before) before(d);
        field(d)->setText(QString::fromStdString(text));
        d.OnOK();
    };
}

class ValueRanges : public ProgramOnSimulatedUnit {
  protected:
    // The ranges under test come partly from the wavelength axis, so the fixture needs the
    // installed unit with its calibration.
    void SetUp() override { StartOnInstalledUnit(); }

    // Runs the row's command, enters the value and finds it refused with its range and the dialog still up.
    void Walk(const RangeRow& row) {
        SCOPED_TRACE(plat::CrtFormat("command %u, \"%s\"", row.command, row.typed));
        // Registered before the command is sent, since the message appears while the command is
        // still running.
        prompts.ExpectMessage(row.refusal);
        // Starts false, so a dialog that never appears also fails the final check.
        bool stayed = false;
        {
            // Has to exist before the command is sent: the dialog is modal and SendCommand does
            // not return until it closes, so the answer must already be waiting.
            NextDialog<QDialog> answer([&](QDialog& d) {
                row.enter(d);
                // Read straight after the entry step and before reject(), which would hide the
                // dialog in either case.
                stayed = d.isVisible();
                // Closes the dialog without taking its values, which lets SendCommand return and
                // leaves the settings as they were for the next row.
                d.reject();
            });
            ASSERT_TRUE(frame->SendCommand(row.command));
            // Tells a refused value from a command that opened nothing.
            ASSERT_TRUE(answer.Shown());
        }
        prompts.VerifyAllShown();
        EXPECT_TRUE(stayed) << "the dialog stays open for a value it takes";
    }
};

TEST_F(ValueRanges, ImpossibleValuesAreRefusedWithTheirRange) {
    // The installed unit's axis runs from about 200 to 1,100 nm.
    const std::vector<float> axis = [this] {
        // Room for 16,384 points, the most an axis is given here. `count` goes in as that capacity
        // and comes back as the number of points filled in.
        std::vector<float> x(16384);
        int count = static_cast<int>(x.size());
        // The driver entry takes an int pointer whatever the array holds; the values written are
        // floats, hence the cast.
        view->GetDocument()->Driver(0)->Call(&DriverTable::VRN_GetInternalArray,
                                                reinterpret_cast<int*>(x.data()), &count, 3, nullptr);
        // A negative count would turn into a huge size, so it is raised to zero and then caught by
        // the size check below.
        x.resize(static_cast<size_t>(std::max(count, 0)));
        return x;
    }();
    ASSERT_GT(axis.size(), 2u);
    // The dialogs write a float range with six digits.
    const std::string first = plat::CrtFormat("%.6g", static_cast<double>(std::min(axis.front(), axis.back())));
    // Taking the smaller and larger end keeps the span positive whether the wavelengths rise or
    // fall along the pixels. An axis from 200 to 1,100 nm gives 900.
    const float spanNm = std::max(axis.front(), axis.back()) - std::min(axis.front(), axis.back());
    const std::string span = plat::CrtFormat("%.6g", static_cast<double>(spanNm));

    // These selectors capture nothing, as the function pointer taken by Typed requires, and differ
    // only in the dialog and the field they return.
    auto shift = [](CShiftWavelengthDlg& d) { return d.Edit(); };
    auto pixel = [](CRemovePixelDlg& d) { return d.Edit(); };
    auto levels = [](CAmpCalDataDlg& d) { return d.Levels(); };
    auto xMin = [](CAxisRangeDlg& d) { return d.m_XMinEdit; };
    auto xMax = [](CAxisRangeDlg& d) { return d.m_XMaxEdit; };
    auto dydx = [](CPeakDetectionDlg& d) { return d.m_DyDxEdit; };
    auto baseline = [](CPeakDetectionDlg& d) { return d.m_BaselineEdit; };
    auto peakThreshold = [](CPeakDetectionDlg& d) { return d.m_PeakThresholdEdit; };
    auto lightness = [](CLabDlg& d) { return d.m_RefLEdit; };
    // Wavelength Interpolation with the linear axis chosen and its three numbers typed.
    auto interpolation = [](std::string start, std::string end, std::string step) {
        // Typed fills a single field, while this dialog checks three numbers against each other,
        // so the step is written out. From 400 to 900 nm, for example, a step of 0.001 would need
        // 500,001 points, far above 16,384.
        return std::function<void(QDialog&)>([start, end, step](QDialog& dialog) {
            auto& d = dynamic_cast<CInterpolationDlg&>(dialog);
            // The controls are found by object name, which is their resource number as text. A
            // name that no longer exists gives a null pointer and a crash here, not a failed
            // expectation.
            d.findChild<QRadioButton*>("1055")->setChecked(true);
            d.findChild<QLineEdit*>("1046")->setText(QString::fromStdString(start));
            d.findChild<QLineEdit*>("1047")->setText(QString::fromStdString(end));
            d.findChild<QLineEdit*>("1048")->setText(QString::fromStdString(step));
            d.OnOK();
        });
    };
    // Fixes the upper end at 700 so that the refusal for the lower end has a known limit: typing
    // 700 there as well must fail, because the minimum has to stay below the maximum.
    const std::function<void(CAxisRangeDlg&)> setXMax700 = [](CAxisRangeDlg& d) { d.m_XMaxEdit->setText("700"); };
    auto points = [](CSavGolDlg& d) { return d.PointsEdit(); };
    auto trace = [](CSavGolDlg& d) { return d.TraceEdit(); };
    auto start = [](CAutocalSamplingDlg& d) { return d.m_StartEdit; };
    auto offset = [](CAutocalSamplingDlg& d) { return d.m_OffsetEdit; };
    auto averages = [](CAutocalSamplingDlg& d) { return d.m_AveragesEdit; };
    auto sourceStart = [](CAutoCalSettingsDlg& d) { return d.m_StartEdit; };
    auto blackbody = [](CAmplitudeCalDlg& d) { return d.TemperatureEdit(); };
    auto maxFiles = [](CLoggingDlg& d) { return d.findChild<QLineEdit*>("1057"); };
    auto illuminant = [](CColorimetryDlg& d) { return d.m_TemperatureEdit; };
    auto sheetMax = [](CSpreadsheetDlg& d) { return d.m_MaxEdit; };
    // The temperature belongs to the blackbody reference unit, so that unit is selected before the
    // value is typed and checked.
    const std::function<void(CAmplitudeCalDlg&)> blackbodyUnit = [](CAmplitudeCalDlg& d) {
        d.UnitRadio(CAmplitudeCalDlg::kUnitBlackbodyReference)->setChecked(true);
    };
    // Picks the last entry of the list by its position, the one that goes with a typed
    // temperature. An illuminant added after it would break the colorimetry row.
    const std::function<void(CColorimetryDlg&)> otherIlluminant = [](CColorimetryDlg& d) {
        d.m_IlluminantBox->setCurrentIndex(d.m_IlluminantBox->count() - 1);
    };
    // A shift may go either way by at most the whole span, so an axis of 200 to 1,100 nm gives
    // -900 to 900, and 99999 fails on both sides.
    const std::string shiftRange = "Please enter a number between -" + span + " and " + span + ".";
    // Ends before the upper bound; the lower one is the shortest wavelength on the axis, in the
    // same six digits the dialog uses.
    const std::string pixelRange = "Please enter a number between " + first + " and ";
    // The wording separates the kinds of refusal: text that is not a number is refused without a
    // range, as with "abc" and "0.2abc", and whole-number fields say "integer". The derivative's
    // points fail in two ways, since 4 is even while -5 is odd but negative. Zero is tried where a
    // field must be positive, beside the negative values, because a check for the sign alone would
    // let it through.
    const std::vector<RangeRow> table = {
        {ID_SHIFT_WAVELENGTH_CAL, "99999", shiftRange, Typed<CShiftWavelengthDlg>(shift, "99999")},
        {ID_SHIFT_WAVELENGTH_CAL, "-99999", shiftRange, Typed<CShiftWavelengthDlg>(shift, "-99999")},
        {ID_SMART_SAMPLE_AMP_CAL, "99999", "Please enter an integer between 1 and 500.",
         Typed<CAmpCalDataDlg>(levels, "99999")},
        {ID_SMART_SAMPLE_AMP_CAL, "0", "Please enter an integer between 1 and 500.",
         Typed<CAmpCalDataDlg>(levels, "0")},
        {ID_ZOOM_SETTINGS, "1e30", "Please enter a number between 0 and 1000000000.",
         Typed<CAxisRangeDlg>(xMax, "1e30")},
        {ID_ZOOM_SETTINGS, "-1e30", "Please enter a number of at least 0 and below ",
         Typed<CAxisRangeDlg>(xMin, "-1e30")},
        {ID_ZOOM_SETTINGS, "-500", "Please enter a number of at least 0 and below ",
         Typed<CAxisRangeDlg>(xMin, "-500")},
        {ID_ZOOM_SETTINGS, "x max = x min", "Please enter a number of at least 0 and below 700.",
         Typed<CAxisRangeDlg>(xMin, "700", setXMax700)},
        // 500 nm in 16,384 points at most: a step of 500 / 16383 = 0.0305194, shown rounded up.
        {ID_WAVELENGTH_INTERPOLATION, "step -1", "Step Size (nm) must be between 0.03052 and 500.",
         interpolation("400", "900", "-1")},
        {ID_WAVELENGTH_INTERPOLATION, "step 0.001", "Step Size (nm) must be between 0.03052 and 500.",
         interpolation("400", "900", "0.001")},
        {ID_WAVELENGTH_INTERPOLATION, "start 1000 > end 500", "Please enter a number of at least ",
         interpolation("1000", "500", "1")},
        {ID_WAVELENGTH_INTERPOLATION, "start -500", "Please enter a number of at least ",
         interpolation("-500", "900", "1")},
        {ID_WAVELENGTH_INTERPOLATION, "end 5000", "Please enter a number between ",
         interpolation("400", "5000", "1")},
        {ID_AMPLITUDE_CALIBRATION, "-5", "Please enter a number between 1000 and 25000.",
         Typed<CAmplitudeCalDlg>(blackbody, "-5", blackbodyUnit)},
        {ID_CIE_COLORIMETRY, "0", "Please enter a number between 1000 and 25000.",
         Typed<CColorimetryDlg>(illuminant, "0", otherIlluminant)},
        {ID_DERIVATIVE, "4", "Please enter an odd number of points between ", Typed<CSavGolDlg>(points, "4")},
        {ID_DERIVATIVE, "0", "Please enter an odd number of points between ", Typed<CSavGolDlg>(points, "0")},
        {ID_DERIVATIVE, "-5", "Please enter an odd number of points between ", Typed<CSavGolDlg>(points, "-5")},
        // "Select Trace": a trace the view does not hold was taken as another or as the live one.
        {ID_DERIVATIVE, "trace 9", "Please enter an integer between 0 and ", Typed<CSavGolDlg>(trace, "9")},
        {ID_DERIVATIVE, "trace -4", "Please enter an integer between 0 and ", Typed<CSavGolDlg>(trace, "-4")},
        {ID_DERIVATIVE, "trace abc", "Please enter an integer.", Typed<CSavGolDlg>(trace, "abc")},
        {ID_REMOVE_PIXEL, "-5", pixelRange, Typed<CRemovePixelDlg>(pixel, "-5")},
        {ID_REMOVE_PIXEL, "0.2abc", "Please enter a number.", Typed<CRemovePixelDlg>(pixel, "0.2abc")},
        {ID_PEAK_DETECTION, "-50", "Please enter a number between 0 and 1e+09.",
         Typed<CPeakDetectionDlg>(dydx, "-50")},
        {ID_PEAK_DETECTION, "baseline -5", "Please enter a number between 0 and 1e+09.",
         Typed<CPeakDetectionDlg>(baseline, "-5")},
        {ID_PEAK_DETECTION, "threshold -5", "Please enter a number between 0 and 1e+09.",
         Typed<CPeakDetectionDlg>(peakThreshold, "-5")},
        {ID_LAB_COLORIMETRY, "L* -5", "Please enter a number between 0 and 100.",
         Typed<CLabDlg>(lightness, "-5")},
        {ID_LAB_COLORIMETRY, "L* 500", "Please enter a number between 0 and 100.",
         Typed<CLabDlg>(lightness, "500")},
        // A sample of no time or of no averages measures nothing; each refusal names its field.
        {ID_SET_AUTOCAL_AVERAGES, "-1", "Start Integration Time (sec) must be between 1e-06 and 167.775.",
         Typed<CAutocalSamplingDlg>(start, "-1")},
        {ID_SET_AUTOCAL_AVERAGES, "0", "Start Integration Time (sec) must be between 1e-06 and 167.775.",
         Typed<CAutocalSamplingDlg>(start, "0")},
        {ID_SET_AUTOCAL_AVERAGES, "1000", "DAC Offset Volts must be between -10 and 100.",
         Typed<CAutocalSamplingDlg>(offset, "1000")},
        {ID_SET_AUTOCAL_AVERAGES, "-5", "Autocal Averages must be between 1 and 32767.",
         Typed<CAutocalSamplingDlg>(averages, "-5")},
        {ID_SET_AUTOCAL_AVERAGES, "0", "Autocal Averages must be between 1 and 32767.",
         Typed<CAutocalSamplingDlg>(averages, "0")},
        {ID_AUTOCAL_SETTINGS, "-1", "Start Integration Time must be between 1e-06 and 167.775.",
         Typed<CAutoCalSettingsDlg>(sourceStart, "-1")},
        {ID_AUTOCAL_SETTINGS, "0", "Start Integration Time must be between 1e-06 and 167.775.",
         Typed<CAutoCalSettingsDlg>(sourceStart, "0")},
        {ID_TRACE_LOGGING, "-3", "Please enter an integer between 0 and 2147483647.",
         Typed<CLoggingDlg>(maxFiles, "-3")},
        {ID_CREATE_SPREADSHEET, "-3", "Please enter an integer between 0 and 2147483647.",
         Typed<CSpreadsheetDlg>(sheetMax, "-3")},
    };
    // The rows share one running program, and the expected ranges were computed once above, so
    // they hold only while no row changes the axis. A failed assertion inside Walk leaves that row
    // alone and the loop goes on to the next.
    for (const RangeRow& row : table) Walk(row);
}

// The trace display names traces by number: one the view does not hold is refused at its buttons.
TEST_F(ValueRanges, TraceDisplayRefusesTracesTheViewDoesNotHold) {
    // Without the spectrum-file library here the view says so as well; the refusal is what counts.
    prompts.AnswerAllMessages(plat::IDOK);
    // One number below the range and one above it, so that both ends of the check are exercised.
    for (const char* typed : {"-5", "99999"}) {
        SCOPED_TRACE(typed);
        // The prompt log keeps growing across the loop. Remembering its length stops the refusal
        // of "-5" from counting as the refusal of "99999".
        const size_t before = prompts.Seen().size();
        NextDialog<CTraceDisplayDlg> answer([&](CTraceDisplayDlg& d) {
            d.m_StartEdit->setText(typed);
            // The refusal comes from the Show button, which leaves the dialog open, so visibility
            // is checked before it is cancelled.
            d.OnShow();
            EXPECT_TRUE(d.isVisible());
            d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRACE_DISPLAY));
        ASSERT_TRUE(answer.Shown());
        // Other messages may appear before or after the refusal, so the new entries are searched
        // for one that begins with the range text; its upper bound depends on the traces held and
        // is left out.
        bool refused = false;
        for (size_t i = before; i < prompts.Seen().size(); ++i)
            refused = refused || prompts.Seen()[i].text.rfind("Please enter an integer between 0 and ", 0) == 0;
        EXPECT_TRUE(refused);
    }
}

}  // namespace
#endif
