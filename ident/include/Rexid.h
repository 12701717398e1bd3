#pragma once
// Exports of libRexid.so, the identification library: a basis of up to ten target traces that share one
// X axis, basis files, and the least-squares match of a measured trace against the targets.
// Results: 1 / 0, -1 for no match or a refused argument, or the target count. Texts are caller-owned
// buffers of 256 characters.

extern "C" {

int REXID_SaveBasis(const char* basisFile);
int REXID_LoadBasis(const char* basisFile);
int REXID_FindMatch(const float* trace, int pointCount, float* bestGain, float* bestError, float* bestRatio,
                    float* errorOfBestRatio);
int REXID_AddTraceToBasis(const char* traceFile, const char* name);
int REXID_DeleteTraceFromBasis(int index);
int REXID_BasisSettings(const float* axis, int pointCount, float wavelenMin, float wavelenMax, int gain,
                        int criteria, float signalMin, float spare, float noiseMax, int savitskyMethod,
                        int convNumPts);
int REXID_GetBasisSettings(float* axis, int* pointCount, float* wavelenMin, float* wavelenMax, int* gain,
                           int* criteria, float* signalMin, float* spare, float* noiseMax, int* savitskyMethod,
                           int* convNumPts);
int REXID_GetBasisTarget(int index, float* trace, char* name, char* fileName);

}
