#pragma once
// The linear calibration model of the prediction stand-in (its file format is in ../README.md) and one
// prediction of every constituent from a spectrum.
#include <optional>
#include <string>
#include <vector>

namespace pls {

struct ConstituentModel {
    std::string name;
    double intercept = 0;
    std::vector<double> vector;  // one weight per axis point
    double low = 0, high = 0;    // accepted range of the predicted value
    double residualLimit = 0, distanceLimit = 0;
};

struct LoadingModel {
    double scale = 1;  // spread of the calibration samples' scores along it
    std::vector<double> direction;
};

struct CalibrationModel {
    std::vector<double> axis;
    std::vector<double> mean;
    std::vector<LoadingModel> loadings;
    std::vector<ConstituentModel> constituents;
};

// The model of the file; nullopt with the reason in `error`.
std::optional<CalibrationModel> ReadCalibrationModel(const std::string& path, std::string& error);

struct ConstituentPrediction {
    std::string name;
    double value = 0, residual = 0, distance = 0, fRatio = 0;
    bool concOk = false, residualOk = false, distanceOk = false, scoresOk = false;
    std::string error;  // not empty when the spectrum could not be predicted
};

// Resamples the spectrum (x ascending or descending) onto the model's axis and predicts every constituent.
// A spectrum that does not cover the axis gives rows carrying only the error.
std::vector<ConstituentPrediction> Predict(const CalibrationModel& model, const std::vector<float>& x,
                                           const std::vector<float>& y);

}  // namespace pls
