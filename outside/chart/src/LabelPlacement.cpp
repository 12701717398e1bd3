#include "LabelPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace chart {
namespace {

// Pixels kept between a moved label and its point's line, and between labels: two labels end to end would
// read as one.
constexpr double kGap = 2.0;
// A label moved along its point's line still reads as that point's; one moved sideways past other points'
// lines soon does not, so a pixel across counts as several up or down.
constexpr double kAcrossWeight = 4.0;

bool Finite(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

bool Crosses(const QRectF& r, double left, double width) {
    return r.left() - kGap < left + width && r.right() + kGap > left;
}

// Columns a label can take, nearest first: its own (kept inside the plot), then columns as wide as the label
// just beside its point's line and further out on each side.
std::vector<double> ColumnLefts(const LabelSpot& label, const QRectF& plot) {
    const double width = label.wanted.width();
    const double highest = std::max(plot.left(), plot.right() - width);
    const double own = std::clamp(label.wanted.left(), plot.left(), highest);
    std::vector<double> lefts{own};
    const double x = std::clamp(label.point.x(), plot.left(), plot.right());
    for (double right = x + kGap; right + width <= plot.right(); right += width + kGap)
        lefts.push_back(right);
    for (double left = x - kGap - width; left >= plot.left(); left -= width + kGap) lefts.push_back(left);
    std::stable_sort(lefts.begin(), lefts.end(),
                     [own](double a, double b) { return std::abs(a - own) < std::abs(b - own); });
    return lefts;
}

// The top nearest to the wanted one at which a label in the column at `left` lies clear of every box taken,
// inside the plot, and not across its own point's line below the point (it would hide the peak it names).
std::optional<double> NearestFreeTop(const LabelSpot& label, double left, const QRectF& plot,
                                     const std::vector<QRectF>& taken) {
    const QSizeF size = label.wanted.size();
    const double lowest = plot.top();
    double highest = plot.bottom() - size.height();
    if (left < label.point.x() && label.point.x() < left + size.width())
        highest = std::min(highest, label.point.y() - size.height());
    if (highest < lowest) return std::nullopt;
    // Tops that would bring the label onto a box taken: open ranges, so their ends are free.
    std::vector<std::pair<double, double>> blocked;
    for (const QRectF& r : taken)
        if (Crosses(r, left, size.width()))
            blocked.emplace_back(r.top() - kGap - size.height(), r.bottom() + kGap);
    std::sort(blocked.begin(), blocked.end());
    const double wanted = label.wanted.top();
    std::optional<double> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    auto consider = [&](double from, double to) {
        from = std::max(from, lowest), to = std::min(to, highest);
        if (from > to) return;
        const double top = std::clamp(wanted, from, to);
        if (std::abs(top - wanted) < bestDistance) best = top, bestDistance = std::abs(top - wanted);
    };
    double from = lowest;
    for (const auto& [start, end] : blocked) {
        if (start >= from) consider(from, start);
        from = std::max(from, end);
    }
    consider(from, highest);
    return best;
}

double CoveredArea(const QRectF& box, const std::vector<QRectF>& taken) {
    double area = 0;
    for (const QRectF& r : taken) {
        const QRectF common = box.intersected(r);
        area += common.width() * common.height();
    }
    return area;
}

QRectF Place(const LabelSpot& label, const QRectF& plot, const std::vector<QRectF>& taken) {
    const QSizeF size = label.wanted.size();
    const std::vector<double> lefts = ColumnLefts(label, plot);
    // The nearest free place wins.
    QRectF best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (double left : lefts) {
        const double across = kAcrossWeight * std::abs(left - label.wanted.left());
        if (across >= bestCost) break;
        const std::optional<double> top = NearestFreeTop(label, left, plot, taken);
        if (!top) continue;
        const double cost = across + std::abs(*top - label.wanted.top());
        if (cost < bestCost) best = QRectF(QPointF(left, *top), size), bestCost = cost;
    }
    if (std::isfinite(bestCost)) return best;
    // The plot is full: the place that covers least, at the wanted height kept inside the plot.
    const double top =
        std::clamp(label.wanted.top(), plot.top(), std::max(plot.top(), plot.bottom() - size.height()));
    double leastArea = std::numeric_limits<double>::infinity();
    for (double left : lefts) {
        const QRectF box(QPointF(left, top), size);
        const double area = CoveredArea(box, taken);
        if (area < leastArea) best = box, leastArea = area;
    }
    return best;
}

}  // namespace

std::vector<QRectF> PlaceLabels(const std::vector<LabelSpot>& labels, const QRectF& plot,
                                std::vector<QRectF> kept) {
    std::vector<QRectF> placed;
    placed.reserve(labels.size());
    // A point on the plot's edge (the highest of an auto-scaled trace) is on the plot.
    const QRectF seen = plot.adjusted(-1, -1, 1, 1);
    for (const LabelSpot& label : labels) {
        // A point off the plot (a zoomed graph, a label kept out of sight on purpose) is not seen, and
        // neither is its label: it stays at its point and takes no room.
        if (!seen.contains(label.point) || !Finite(label.wanted)) {
            placed.push_back(label.wanted);
            continue;
        }
        placed.push_back(Place(label, plot, kept));
        kept.push_back(placed.back());
    }
    return placed;
}

}  // namespace chart
