#pragma once
// Where the labels of a graph's points go: each at its point when that place is free, else at the nearest
// free place beside or above it, so that none runs off the plot, lies under a table or covers another label.
#include <QPointF>
#include <QRectF>

#include <vector>

namespace chart {

struct LabelSpot {
    QPointF point;  // the point labelled, in widget pixels
    QRectF wanted;  // the place the label takes when nothing is in its way
};

// Places the labels of points on the plot in the order given (the first has the first pick), each inside
// `plot` and clear of `kept` and of the labels placed before it. A label that finds no free place anywhere in
// the plot takes the place that covers least; every label gets a place. A label of a point off the plot keeps
// its wanted place. Returns the boxes, one per label, in the same order.
std::vector<QRectF> PlaceLabels(const std::vector<LabelSpot>& labels, const QRectF& plot,
                                std::vector<QRectF> kept);

}  // namespace chart
