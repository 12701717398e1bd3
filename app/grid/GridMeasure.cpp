// Measuring a column for the fitting commands. A table of millions of plain cells cannot afford a text
// layout per cell: the width of a plain single-line text is first estimated from per-character advances,
// and only the cells that could be the widest are measured exactly, so the result is the exact widest
// width at the cost of a table lookup per cell. Candidates of the same kind and text (a column of one value)
// are measured once.
#include <QFontMetrics>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "GridCtrl.h"

namespace {

// What every plain cell of one template and format measures alike.
struct PlainKind {
    char id = 0;
    bool fast = false;
    int margin = 0;
    int height = 0;
    std::array<int, 256> advance{};
};

// Any kerning or shaping of the exact layout stays within this many pixels per character of the estimate.
constexpr int kSlackPerChar = 1;
constexpr int kSlack = 2;

}  // namespace

int CGridCtrl::MeasureColumn(int col, int firstRow, int lastRow, QPainter* dc, bool skipHidden,
                             std::vector<int>* heights) {
    int width = 0;
    auto exact = [&](int row) {
        CGridCellBase* cell = CellAt(row, col);
        if (!cell) return;
        const QSize size = cell->MeasureCell(dc);
        width = std::max(width, size.width());
        if (heights) (*heights)[row] = std::max((*heights)[row], size.height());
    };
    std::map<std::tuple<bool, bool, uint8_t>, PlainKind> kinds;
    auto kindOf = [&](int row, const GridCellSlot& slot) -> const PlainKind& {
        const UINT state = slot.State();
        const bool fixedRow = state & GridStateFixedRow, fixedCol = state & GridStateFixedCol;
        auto [it, added] = kinds.try_emplace({fixedRow, fixedCol, slot.FormatIndex()});
        PlainKind& kind = it->second;
        if (!added) return kind;
        kind.id = static_cast<char>(kinds.size());
        // The plain cell's own view of its template decides; measure one the exact way to take its height.
        CGridCellBase* cell = CellAt(row, col);
        const UINT format = cell->GetFormat();
        if (((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) || cell->Escapement() != 0) return kind;
        const QFontMetrics metrics(cell->GetFontObject());
        kind.fast = true;
        kind.margin = cell->GetMargin();
        kind.height = metrics.height() + 2 * kind.margin;
        for (int c = 0; c < 256; ++c) kind.advance[c] = metrics.horizontalAdvance(QChar(c));
        return kind;
    };
    struct Estimate {
        int row;
        int width;
        int slack;
        const PlainKind* kind;
    };
    std::vector<Estimate> estimates;
    int widest = -1, widestSlack = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        if (skipHidden && m_rowHeights[row] <= 0) continue;
        const GridCellSlot* slot = SlotAt(row, col);
        if (!slot || slot->Object()) {
            exact(row);
            continue;
        }
        const PlainKind& kind = kindOf(row, *slot);
        if (!kind.fast) {
            exact(row);
            continue;
        }
        const std::string_view text = slot->Latin1();
        int estimate = 4 * kind.margin;
        for (char c : text) estimate += kind.advance[static_cast<unsigned char>(c)];
        const int slack = kSlack + kSlackPerChar * static_cast<int>(text.size());
        estimates.push_back({row, estimate, slack, &kind});
        if (estimate > widest) {
            widest = estimate;
            widestSlack = slack;
        }
        if (heights) (*heights)[row] = std::max((*heights)[row], kind.height);
    }
    std::unordered_map<std::string, int> measured;
    std::string key;
    for (const Estimate& e : estimates) {
        if (e.width + e.slack + widestSlack < widest) continue;
        const GridCellSlot* slot = SlotAt(e.row, col);
        key.assign(1, e.kind->id);
        key.append(slot->Latin1());
        auto [it, added] = measured.try_emplace(key, 0);
        if (added) {
            CGridCellBase* cell = CellAt(e.row, col);
            it->second = cell ? cell->MeasureCell(dc).width() : 0;
        }
        width = std::max(width, it->second);
    }
    return width;
}
