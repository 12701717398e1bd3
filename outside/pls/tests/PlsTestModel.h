#pragma once
// Test material for prediction: two known pure spectra, mixtures of them, and a calibration model computed
// from simulated mixtures (principal-component regression on two components), written in the predictor's
// model format.
#include <Eigen/Dense>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace pls::testing {

struct PureSpectra {
    std::vector<double> axis, a, b;
};

// Two overlapping bands on 400..700 in steps of 2.
inline PureSpectra TwoBands() {
    PureSpectra p;
    for (double w = 400; w <= 700.0001; w += 2) {
        p.axis.push_back(w);
        p.a.push_back(std::exp(-std::pow((w - 500) / 30, 2)));
        p.b.push_back(0.6 * std::exp(-std::pow((w - 580) / 45, 2)));
    }
    return p;
}

// The mixture on its own axis (which may differ from the model's), as floats.
inline void Mixture(const PureSpectra&, double ca, double cb, const std::vector<float>& axis,
                    std::vector<float>& y) {
    y.clear();
    for (float w : axis) {
        const double a = std::exp(-std::pow((w - 500) / 30, 2)),
                     b = 0.6 * std::exp(-std::pow((w - 580) / 45, 2));
        y.push_back(static_cast<float>(ca * a + cb * b + 0.05));  // a flat offset the intercept absorbs
    }
}

// Calibrates on a grid of mixtures and writes the model file; names "Alpha" and "Beta".
inline void WriteTwoComponentModel(const std::string& path, const PureSpectra& p) {
    std::vector<std::pair<double, double>> c;
    for (double ca = 5; ca <= 50; ca += 9)
        for (double cb = 10; cb <= 80; cb += 14) c.emplace_back(ca, cb);
    const Eigen::Index m = static_cast<Eigen::Index>(c.size()), n = static_cast<Eigen::Index>(p.axis.size());
    Eigen::MatrixXd x(m, n);
    Eigen::MatrixXd conc(m, 2);
    for (Eigen::Index i = 0; i < m; ++i) {
        conc(i, 0) = c[static_cast<size_t>(i)].first;
        conc(i, 1) = c[static_cast<size_t>(i)].second;
        for (Eigen::Index j = 0; j < n; ++j)
            x(i, j) =
                conc(i, 0) * p.a[static_cast<size_t>(j)] + conc(i, 1) * p.b[static_cast<size_t>(j)] + 0.05;
    }
    const Eigen::RowVectorXd mean = x.colwise().mean();
    const Eigen::RowVectorXd cmean = conc.colwise().mean();
    const Eigen::MatrixXd xc = x.rowwise() - mean;
    const Eigen::MatrixXd cc = conc.rowwise() - cmean;
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(xc, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const int k = 2;
    const Eigen::MatrixXd v = svd.matrixV().leftCols(k);
    const Eigen::MatrixXd scores = xc * v;
    // Regression on the scores, back to weights on the spectrum.
    const Eigen::MatrixXd q = (scores.transpose() * scores).ldlt().solve(scores.transpose() * cc);
    const Eigen::MatrixXd b = v * q;

    std::ofstream out(path);
    out.precision(17);
    out << "PLS calibration 1\n# two-band test model\nAxis";
    for (double w : p.axis) out << '\t' << w;
    out << "\nMean";
    for (Eigen::Index j = 0; j < n; ++j) out << '\t' << mean[j];
    out << '\n';
    for (int l = 0; l < k; ++l) {
        const double spread = std::sqrt(scores.col(l).squaredNorm() / static_cast<double>(m - 1));
        out << "Loading\t" << spread;
        for (Eigen::Index j = 0; j < n; ++j) out << '\t' << v(j, l);
        out << '\n';
    }
    const char* names[2] = {"Alpha", "Beta"};
    const double high[2] = {60, 100};
    for (int r = 0; r < 2; ++r) {
        out << "Constituent\t" << names[r] << "\nIntercept\t" << (cmean[r] - mean.dot(b.col(r)))
            << "\nVector";
        for (Eigen::Index j = 0; j < n; ++j) out << '\t' << b(j, r);
        out << "\nLimits\t0\t" << high[r] << "\t0.5\t6\n";
    }
}

}  // namespace pls::testing
