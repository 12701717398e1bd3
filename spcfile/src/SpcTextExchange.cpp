// The text form of a spectrum: two tab-separated columns under a label line, both ways.
#include <algorithm>
#include <cmath>
#include <optional>

#include "datrix/AxisLabels.h"
#include "datrix/NumberText.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// Largest departure of one X gap from the mean gap, as a fraction of the mean, for a column still
// to count as evenly spaced.
constexpr double kEvenTolerance = 0.02;

enum class Separator { Field, Line, End };

struct Token {
    std::string text;
    // What followed the token; End also stands when only line breaks and spaces were left before
    // the end or a NUL.
    Separator after;
};

// Tokens separated by TAB or comma within a line and by CR or LF between lines; a NUL ends the input.
class SpcTextToken {
  public:
    SpcTextToken(const char* text, size_t length) : p_(text), end_(text + length) {}

    // Spaces around a token are dropped and those inside it stay. An empty field is still a token:
    // "1,,2" gives "1", "" and "2". No value comes back only at the end of the input or at a NUL.
    std::optional<Token> Next() {
        while (p_ < end_ && *p_ == ' ') ++p_;
        if (p_ >= end_ || *p_ == 0) return std::nullopt;
        const char* start = p_;
        while (p_ < end_ && *p_ != 0 && *p_ != '\t' && *p_ != ',' && *p_ != '\r' && *p_ != '\n') ++p_;
        const char* stop = p_;
        while (stop > start && stop[-1] == ' ') --stop;
        Token t{std::string(start, stop), Separator::End};
        if (p_ < end_ && (*p_ == '\t' || *p_ == ',')) {
            ++p_;
            t.after = Separator::Field;
        } else if (p_ < end_ && (*p_ == '\r' || *p_ == '\n')) {
            while (p_ < end_ && (*p_ == '\r' || *p_ == '\n' || *p_ == ' ')) ++p_;
            // The whole run of breaks and spaces has been taken as one separator, so CR LF or
            // blank lines yield no empty rows, and a final line break reads as End rather than
            // Line.
            t.after = (p_ >= end_ || *p_ == 0) ? Separator::End : Separator::Line;
        }
        return t;
    }

  private:
    const char* p_;
    const char* end_;
};

enum class LabelKind { XColumn, YColumn, XUnit, Custom };
struct LabelClass {
    LabelKind kind;
    // The axis type code for YColumn and XUnit, 0 for the other kinds.
    int type = 0;
};

// Single letters are matched before the X unit names, so a one-letter column label never reaches
// the name lookup.
LabelClass SpcTextLabelClass(const std::string& token) {
    if (token.size() == 1) {
        switch (token[0]) {
            case 'X':
            case 'x':
                return {LabelKind::XColumn, 0};
            case 'Y':
            case 'y':
                return {LabelKind::YColumn, 0};
            case 'A':
            case 'a':
                return {LabelKind::YColumn, 2};
            case 'K':
            case 'k':
                return {LabelKind::YColumn, 3};
            case 'T':
            case 't':
                return {LabelKind::YColumn, 128};
        }
    }
    if (const auto code = SpcXTypeFromName(token)) return {LabelKind::XUnit, *code};
    return {LabelKind::Custom, 0};
}

}  // namespace

// Gives no text when no subfile is current, its values can't be read or it has no points.
std::optional<std::string> SpcEngine::SpcMakeClipboardText() {
    if (current_ >= table_.size()) return std::nullopt;
    const bool xValued = header_.U8(hdr::ftflgs) & kFlagXValues;
    std::vector<float> xs, ys;
    if (!ReadSubfileFloats(current_, xValued ? &xs : nullptr, &ys) || ys.empty()) return std::nullopt;
    const size_t n = ys.size();
    std::vector<double> xd(n);
    if (xValued && xs.size() == n) {
        std::copy(xs.begin(), xs.end(), xd.begin());
    } else {
        // Without stored X values the positions are spread evenly from the header's first to its
        // last X: 400 to 700 over 4 points gives 400, 500, 600, 700.
        const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
        // A one-point spectrum sits at the first X.
        for (size_t i = 0; i < n; ++i) xd[i] = n > 1 ? f + i * (l - f) / double(n - 1) : f;
    }
    auto columnLabel = [this](int axis, size_t typeOffset, const char* fallback) {
        std::string label = SpcAxisLabel(axis, true);
        // The bare fallback letter is used only when the first lookup is empty and the header's
        // type byte is 0.
        if (label.empty()) label = header_.U8(typeOffset) != 0 ? SpcAxisLabel(axis, false) : fallback;
        return label;
    };
    std::string text = columnLabel(0, hdr::fxtype, "X") + "\t" + columnLabel(1, hdr::fytype, "Y") + "\r\n";
    // An estimate of 24 bytes a row to spare reallocations, not a limit.
    text.reserve(text.size() + n * 24);
    for (size_t i = 0; i < n; ++i) {
        text += DoubleToText(xd[i]);
        text += '\t';
        text += DoubleToText(ys[i]);
        text += "\r\n";
    }
    return text;
}

// Null or empty input returns before the reset and leaves the engine as it was. Any later failure
// comes after SpcReset, so the earlier spectrum is given up even when the text is refused.
int SpcEngine::SpcImportText(const char* text, size_t length) {
    if (text == nullptr || length == 0) return kSpcInconsistent;
    SpcReset();
    SpcTextToken tokens(text, length);

    // Label line.
    const auto first = tokens.Next();
    // End here means a label with no data after it.
    if (!first || first->after == Separator::End) return kSpcNotSpc;
    const LabelClass firstClass = SpcTextLabelClass(first->text);
    bool hasX = false;
    int xType = 0, yType = 0;
    std::string customX, customY;
    if (firstClass.kind == LabelKind::YColumn) {
        // A Y label in first place allows no second column.
        if (first->after != Separator::Line) return kSpcNotSpc;
        yType = firstClass.type;
    } else if (first->after == Separator::Line) {
        if (firstClass.kind == LabelKind::Custom) customY = first->text;
        yType = firstClass.type;
    } else {
        const auto second = tokens.Next();
        if (!second || SpcTextLabelClass(second->text).kind == LabelKind::XColumn) return kSpcNotSpc;
        if (const auto code = SpcYTypeFromName(second->text))
            yType = *code;
        else
            customY = second->text;
        // A third label on the line is refused.
        if (second->after != Separator::Line) return kSpcNotSpc;
        // From here on every data row has to bring two numbers.
        hasX = true;
        if (firstClass.kind == LabelKind::XUnit) xType = firstClass.type;
        if (firstClass.kind == LabelKind::Custom) customX = first->text;
    }

    // Data lines.
    std::vector<float> xs, ys;
    bool twoNumbers = false;
    try {
        // The arrays grow geometrically: a large text imports in time in proportion to its length.
        while (const auto a = tokens.Next()) {
            const double v = TextToDouble(a->text.c_str());
            if (a->after == Separator::Field) {
                const auto b = tokens.Next();
                // A row ends after its second number; a third field, or even a separator trailing
                // the second number, refuses the whole text.
                if (!b || b->after == Separator::Field) {
                    SpcReset();
                    return kSpcNotSpc;
                }
                xs.push_back(NarrowToFloat(v));
                ys.push_back(NarrowToFloat(TextToDouble(b->text.c_str())));
                twoNumbers = true;
            } else {
                // A lone number is refused once the label line or an earlier row has shown an X
                // column.
                if (hasX || twoNumbers) {
                    SpcReset();
                    return kSpcNotSpc;
                }
                // The row's index serves as X, the size being read before the push: 0, 1, 2 and so
                // on.
                xs.push_back(static_cast<float>(xs.size()));
                ys.push_back(NarrowToFloat(v));
            }
        }
    } catch (const std::bad_alloc&) {
        SpcReset();
        return kSpcNoMemory;
    }
    if (ys.empty()) return kSpcNotSpc;

    const size_t n = ys.size();
    bool even = true;
    // Index positions are even by construction, and a single point has no step to divide by.
    if ((hasX || twoNumbers) && n >= 2) {
        // For X of 10, 20, 30.1, 40 the mean step is 10 and the tolerance 0.2; the gaps 10, 10.1
        // and 9.9 all pass. For 10, 20, 40 the step is 15 and the tolerance 0.3, so the first gap
        // of 10 fails. The absolute value lets descending X pass too.
        const double step = (double(xs[n - 1]) - xs[0]) / double(n - 1);
        const double tolerance = std::fabs(kEvenTolerance * step);
        for (size_t i = 1; i < n && even; ++i)
            even = std::fabs(double(xs[i]) - (double(xs[i - 1]) + step)) <= tolerance;
    }
    SpectrumDescriptor d;
    d.totalPoints = n;
    d.pointsPerSubfile = static_cast<uint32_t>(n);
    d.subfileCount = 1;
    d.firstX = xs[0];
    d.lastX = xs[n - 1];
    d.xType = static_cast<uint8_t>(xType);
    d.yType = static_cast<uint8_t>(yType);
    // The descriptor points into the local vectors, so they must not grow or go away before the
    // call below has returned.
    d.y = ys.data();
    // With a null x, only the first X, the last X and the count describe the axis, and small
    // departures within the tolerance are dropped.
    d.x = even ? nullptr : xs.data();
    const int result = SpcCreateFromDescriptor(d);
    if (result != kSpcOk) {
        SpcReset();
        return result;
    }
    // A label that matched no known type left its type code at 0; its text is attached once the
    // spectrum has been created.
    if (!customX.empty()) SpcSetCustomLabels(0, customX);
    if (!customY.empty()) SpcSetCustomLabels(1, customY);
    return kSpcOk;
}

}  // namespace datrix
