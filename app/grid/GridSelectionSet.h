#pragma once
// The selected cells of a grid: one bit per cell, row by row, with a running count. Selecting every cell of
// a table of millions costs a bit each, and finding a cell is an index, not a search.
#include <cstdint>
#include <functional>
#include <vector>

#include "GridTypes.h"

class GridSelectionSet {
  public:
    bool Contains(int row, int col) const;
    // True when the cell's membership changed.
    bool Set(int row, int col, bool selected);
    void Clear();
    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }
    // Every selected cell, row by row.
    void ForEach(const std::function<void(CellPos)>& visit) const;
    // The smallest span holding every selected cell; {rows, cols, -1, -1} style empty span when none.
    CellSpan Bounds(int rowLimit, int colLimit) const;

  private:
    std::vector<std::vector<uint64_t>> rows_;
    size_t count_ = 0;
};
