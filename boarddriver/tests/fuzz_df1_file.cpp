// Fuzz target of the DF1 reader: the input is the file, read into arrays of a fixed capacity (the first
// byte chooses it, down to none); what it read is written back as a DF1 file when the second byte asks.
#include <cstdint>
#include <string>
#include <vector>

#include "BoardDataFiles.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    const std::string path = folder.Write("in.df1", data, size);
    const int capacity = size > 0 ? data[0] % 80 : 0;
    std::vector<float> x(static_cast<size_t>(capacity)), y(static_cast<size_t>(capacity));
    int count = -1;
    if (vrn32nt::ReadDF1File(x.data(), y.data(), path.c_str(), &count, capacity) != 1) return 0;
    if (count < 0 || count > capacity) __builtin_trap();
    if (size < 2 || !(data[1] & 2)) return 0;
    vrn32nt::Df1Header h;
    h.binary = data[1] & 1;
    h.firstX = capacity ? x[0] : 0.0f;
    h.step = capacity > 1 ? x[1] - x[0] : 1.0f;
    h.lastX = h.firstX + h.step * float(count > 0 ? count - 1 : 0);
    vrn32nt::WriteDF1File((folder.Path() + "/out.df1").c_str(), h, y.data(), count);
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

namespace {

// The two kinds as the writer makes them, and a header that promises far more than the data holds.
std::vector<plat::testing::FuzzInput> Seeds() {
    const std::string head =
        "\r\n 1 DF1A\r\n 100 c:\\vrn32\\s.df1\r\n 202 lamp\r\n 204 12/12/26\r\n"
        " 205 18:00:00\r\n 220 \r\n 802 400\r\n 804 402\r\n 806 0.5\r\n 9999 \r\n\r\n";
    std::string binary = head;
    binary.replace(binary.find("DF1A"), 4, "DF1B");
    const float values[5] = {1.5f, -2.25f, 1e-3f, 65535.0f, 0.0f};
    binary.append(reinterpret_cast<const char*>(values), sizeof values);
    std::string huge = head;
    huge.replace(huge.find(" 804 402"), 8, " 804 4e9");
    return {plat::testing::Bytes(head + "1.5\t\n-2.25\t\n0.001\t\n65535\t\n0\t\n"),
            plat::testing::Bytes(binary), plat::testing::Bytes(huge + "7\t\n")};
}

}  // namespace

int main(int argc, char** argv) {
    const auto mutate = plat::testing::MakeMutator({"\r\n", " 1 DF1B\r\n", " 1 DF1A\r\n", " 802 ", " 804 ",
                                                    " 806 ", " 9999 ", "0", "-1", "1e38", "nan"});
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), mutate, 3000, 20261212);
}
#endif
