/*
 * Stores the bits in 64-bit words that grow only as far as a selected cell needs, so an absent row
 * or word reads as not selected. Set asks Contains first, which keeps count_ in step with the bits
 * that really change. Cleared bits leave their words in place until Clear, so ForEach and Bounds
 * pass over zero words.
 */
#include "GridSelectionSet.h"

#include <algorithm>
#include <bit>

bool GridSelectionSet::Contains(int row, int col) const {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
    const std::vector<uint64_t>& words = rows_[row];
    const size_t word = static_cast<size_t>(col) / 64;
    // Column 130 is bit 2 of word 2.
    return word < words.size() && (words[word] >> (col % 64) & 1u) != 0;
}

bool GridSelectionSet::Set(int row, int col, bool selected) {
    if (row < 0 || col < 0) return false;
    if (Contains(row, col) == selected) return false;
    if (selected) {
        if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
        std::vector<uint64_t>& words = rows_[row];
        const size_t word = static_cast<size_t>(col) / 64;
        if (word >= words.size()) words.resize(word + 1, 0);
        words[word] |= uint64_t{1} << (col % 64);
        ++count_;
    } else {
        // Needs no size check: Contains found the bit set, so its row and word exist.
        rows_[row][static_cast<size_t>(col) / 64] &= ~(uint64_t{1} << (col % 64));
        --count_;
    }
    return true;
}

void GridSelectionSet::Clear() {
    rows_.clear();
    count_ = 0;
}

void GridSelectionSet::ForEach(const std::function<void(CellPos)>& visit) const {
    if (count_ == 0) return;
    for (size_t row = 0; row < rows_.size(); ++row) {
        const std::vector<uint64_t>& words = rows_[row];
        for (size_t w = 0; w < words.size(); ++w) {
            // Each step drops the lowest set bit, so columns come in rising order: 0b1100 gives 2,
            // then 3. The visitor must not change this set, as growing or clearing it would
            // invalidate the words being read.
            for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                const int col = static_cast<int>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
                visit({static_cast<int>(row), col});
            }
        }
    }
}

CellSpan GridSelectionSet::Bounds(int rowLimit, int colLimit) const {
    CellSpan span{rowLimit, colLimit, -1, -1};
    if (count_ == 0) return span;
    for (size_t row = 0; row < rows_.size(); ++row) {
        const std::vector<uint64_t>& words = rows_[row];
        for (size_t w = 0; w < words.size(); ++w) {
            if (words[w] == 0) continue;
            const int first = static_cast<int>(w * 64 + static_cast<size_t>(std::countr_zero(words[w])));
            span.minRow = std::min(span.minRow, static_cast<int>(row));
            span.maxRow = std::max(span.maxRow, static_cast<int>(row));
            span.minCol = std::min(span.minCol, first);
            break;
        }
        for (size_t w = words.size(); w-- > 0;) {
            if (words[w] == 0) continue;
            // If bit 5 is the highest in word 1, there are 58 leading zeros and the column is 64 +
            // 63 - 58 = 69.
            const int last = static_cast<int>(w * 64 + 63 - static_cast<size_t>(std::countl_zero(words[w])));
            span.maxCol = std::max(span.maxCol, last);
            break;
        }
    }
    return span;
}
