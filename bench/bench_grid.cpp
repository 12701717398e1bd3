// The grid at the data table's real size: 256 traces of 16,384 points, 16,385 rows by 257 columns. Filling it
// (with the numbers formatted as the table formats them), scrolling to its end and repainting, and copying a
// 1,000 x 256 selection, each beside a baseline of the same run: formatting alone, repainting a small grid,
// and joining the same texts without a grid.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "GridCtrl.h"
#include "plat/NumberText.h"

namespace {

constexpr int kTraces = 256;
constexpr int kPoints = 16384;
// The extra row holds the headings, the extra column the wavelengths.
constexpr int kRows = kPoints + 1;
constexpr int kCols = kTraces + 1;

// Repeatable values that cost little to compute. Column 0 rises by 0.125 a row, from 200.125 in
// row 1 to 2248 in row 16384. The others scatter between 1000 and about 1584.6: row 1, column 1
// gives 1000 + 20 / 7, shown as 1002.857.
float Value(int row, int col) {
    return col == 0 ? 200.0f + 0.125f * static_cast<float>(row)
                    : 1000.0f + static_cast<float>((row * 7 + col * 13) % 4093) / 7.0f;
}

// The table's "%.7g" cell text, formatted as the data table formats it.
std::string_view Text(int row, int col, char (&buffer)[32]) {
    // The returned view points into the caller's buffer, so it holds only until that buffer is
    // written again.
    const int n = plat::CrtFormatG(buffer, static_cast<double>(Value(row, col)), 7);
    return std::string_view(buffer, static_cast<size_t>(n));
}

QString Text(int row, int col) {
    char buffer[32];
    const std::string_view text = Text(row, col, buffer);
    // The characters are copied here, because the local buffer ends with the call.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The second field of statm is the resident page count, taken at 4 KiB a page: 1000 pages give
// 4000. The result is 0 when the file cannot be opened or parsed.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

void Fill(CGridCtrl& grid) {
    // Redraw stays off for the whole fill, to keep painting out of 16384 x 257 = 4,210,688 data
    // cell writes.
    grid.SetRedraw(false);
    grid.SetRowCount(kRows);
    grid.SetColumnCount(kCols);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    for (int c = 0; c < kCols; ++c)
        grid.SetCellText(0, c, c == 0 ? QString("Nm") : QString("trace %1").arg(c));
    char buffer[32];
    for (int r = 1; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) grid.SetCellLatin1(r, c, Text(r, c, buffer));
    grid.SetRedraw(true);
}

CGridCtrl& FilledGrid() {
    // Filled once, on the first call, and shared by the scrolling and copying benchmarks, which
    // call this before their timed loops. The grid is never deleted, so no widget is destroyed
    // after main's QApplication has gone.
    static CGridCtrl* grid = [] {
        auto* g = new CGridCtrl;
        Fill(*g);
        g->resize(1024, 768);
        g->show();
        QApplication::processEvents();
        return g;
    }();
    return *grid;
}

void BM_FormatBaseline(benchmark::State& state) {
    char buffer[32];
    for (auto _ : state) {
        // The same cells as the data part of Fill, so the time beyond this in BM_FillTable is the
        // grid's own share.
        for (int r = 1; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) benchmark::DoNotOptimize(Text(r, c, buffer).size());
    }
}
BENCHMARK(BM_FormatBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FillTable(benchmark::State& state) {
    long grown = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        auto grid = std::make_unique<CGridCtrl>();
        Fill(*grid);
        // Taken while the grid is still alive; the counter reports the last iteration's growth.
        grown = ResidentKiB() - before;
        // Destroying the grid is kept out of the fill time.
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = static_cast<double>(grown) / 1024.0;
}
BENCHMARK(BM_FillTable)->Unit(benchmark::kMillisecond)->Iterations(2);

void Repaint(CGridCtrl& grid, bool toEnd) {
    grid.SetScrollPos32(SB_VERT, toEnd ? grid.verticalScrollBar()->maximum() : 0);
    grid.SetScrollPos32(SB_HORZ, toEnd ? grid.horizontalScrollBar()->maximum() : 0);
    // Unlike update(), repaint() paints before it returns, so the painting falls inside the timed
    // step.
    grid.viewport()->repaint();
}

void BM_RepaintSmallBaseline(benchmark::State& state) {
    CGridCtrl grid(40, 12, 1, 0);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 12; ++c) grid.SetCellText(r, c, Text(r, c));
    // The same widget size as the filled grid, so that the two repaints differ in the table behind
    // them and not in the window.
    grid.resize(1024, 768);
    grid.show();
    QApplication::processEvents();
    bool toEnd = true;
    for (auto _ : state) {
        Repaint(grid, toEnd);
        // Switching ends makes the next iteration scroll again instead of repainting an unmoved
        // view.
        toEnd = !toEnd;
    }
}
BENCHMARK(BM_RepaintSmallBaseline)->Unit(benchmark::kMillisecond);

void BM_ScrollToEndRepaint(benchmark::State& state) {
    CGridCtrl& grid = FilledGrid();
    bool toEnd = true;
    for (auto _ : state) {
        Repaint(grid, toEnd);
        toEnd = !toEnd;
    }
}
BENCHMARK(BM_ScrollToEndRepaint)->Unit(benchmark::kMillisecond);

void BM_JoinBaseline(benchmark::State& state) {
    std::vector<QString> texts;
    // The 256,000 texts are formatted before the loop, row by row, which is the order in which i
    // walks them; only the joining is timed.
    for (int r = 1; r <= 1000; ++r)
        for (int c = 1; c < kCols; ++c) texts.push_back(Text(r, c));
    for (auto _ : state) {
        QString joined;
        size_t i = 0;
        for (int r = 0; r < 1000; ++r) {
            if (r) joined += QLatin1Char('\n');
            for (int c = 1; c < kCols; ++c) {
                if (c > 1) joined += QLatin1Char('\t');
                joined += texts[i++];
            }
        }
        benchmark::DoNotOptimize(joined);
    }
}
BENCHMARK(BM_JoinBaseline)->Unit(benchmark::kMillisecond);

void BM_CopySelection(benchmark::State& state) {
    CGridCtrl& grid = FilledGrid();
    // Rows 1 to 1000 and columns 1 to 256 leave out the headings and the wavelengths, matching the
    // cells of BM_JoinBaseline.
    grid.SetSelectedRange(1, 1, 1000, kCols - 1);
    for (auto _ : state) {
        // The caller owns the returned data, so each iteration also times its release.
        std::unique_ptr<QMimeData> data(grid.MakeClipboardData());
        benchmark::DoNotOptimize(data.get());
    }
    state.counters["selected"] = grid.SelectedCount();
}
BENCHMARK(BM_CopySelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so this has to come first. A value
    // already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets need a living QApplication, so it is created before any benchmark runs.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
