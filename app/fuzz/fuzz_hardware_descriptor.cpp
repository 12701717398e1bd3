// Fuzz target of the hardware-descriptor reader: the input is a descriptor file, validated and read (missing
// entries answered by the first byte), and the ideal grating model evaluated on what was read.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "FuzzPrompts.h"
#include "HardwareDescriptor.h"

// No result is compared here, so an input counts as a failure only if one of the calls crashes or
// is stopped by a runtime check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plat::testing::FuzzFolder folder;
    static plat::testing::FuzzPrompts prompts;
    // An odd first byte answers No; an even one or an empty input answers Yes. The byte is not
    // stripped from the file, so a descriptor starting with "[" (0x5B) answers No.
    prompts.answer = (size > 0 && (data[0] & 1)) ? plat::IDNO : plat::IDYES;
    const std::string path = folder.Write("QZ1_a.hd", data, size);
    calibration::ValidateHardwareDescriptor(path);
    calibration::HardwareDescriptor record;
    // The return value is not looked at, so the model below runs on whatever the record holds,
    // even after an incomplete read.
    calibration::ReadHardwareDescriptor(record, path);
    // The braced list needs a single type, so numPix is a double and its half is not truncated:
    // 2048 gives 0, 1, 1024 and 2048.
    for (double x : {0.0, 1.0, record.numPix / 2, record.numPix}) {
        calibration::IdealWavelength(record, x);
        calibration::IdealDispersion(record, x);
    }
    // The splitter gets the raw bytes directly, embedded zeros included, whatever the reader made
    // of the file.
    calibration::SplitDescriptorWords(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include "FuzzMutator.h"

int main(int argc, char** argv) {
    // Descriptors come with the spectrograph; these carry every key the reader asks for.
    const std::string build =
        "[Build]\r\nfirstPixel=1\r\nnumPix=2048\r\npitch=14\r\nfocal=100\r\ngrating=600\r\nangle=10\r\n"
        "order=1\r\noffAxis=20\r\ndisplacement=0\r\nslitSize=25\r\nassem=ASM-1\r\narray=a\r\noptic=o\r\n"
        "rtmirror=r\r\ncurvemirror=c\r\ngratingpn=g\r\nfiber=f\r\nfilter=f\r\nminWave=200\r\nmaxWave=1100\r\n"
        "aveDisp=0.44\r\nfilterAssem=f\r\nfilterAssemFilters=f\r\nholder=h\r\nautocal=0\r\nPcbused=p\r\n"
        "productID=1\r\ndeviceID=2\r\n"
        "[Accept]\r\n2mmHigh=\r\n2mmLow=1\r\nstrayLightFilter=1\r\nhighDarkNoise=1\r\nhighLightNoise=1\r\n"
        "lowDarkNoise=1\r\nlowLightNoise=1\r\nhighGainLinLeft=1\r\nhighGainLinRight=1\r\nhighGainLinTop=1\r\n"
        "highGainLinBottom=1\r\nlowGainLinLeft=1\r\nlowGainLinRight=1\r\nlowGainLinTop=1\r\n"
        "lowGainLinBottom=1\r\ndeltaT=1\r\ntecaMax=1\r\ntempSetPoint=1\r\n";
    // The first HgAr list mixes comma, space and tab as separators.
    const std::string lines =
        "[CalLines]\r\nsources=HgAr, Xe\r\nHgAr=253.652, 296.728 302.150\t313.160\r\n"
        "Xe=916.265 992.319\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
        "[CheckLines]\r\ncheckLines=HgAr\r\nHgAr=435.84 546.08 0 700\r\nXe=0\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
        "[Fwhm]\r\nfwhmCheck=1\r\nHgAr=1\r\nXe=1\r\nNe=1\r\nKr=1\r\nAr=1\r\nNa=1\r\n";
    // A long variant: HgAr is named twice among the sources and gets 160 lines, 300 to 459.
    std::string many = "[CalLines]\r\nsources=HgAr,Xe,Ne,Kr,Ar,Na,HgAr\r\nHgAr=";
    for (int i = 0; i < 160; ++i) many += std::to_string(300 + i) + " ";
    many += "\r\n";
    const std::vector<plat::testing::FuzzInput> seeds = {
        plat::testing::Bytes(build + lines), plat::testing::Bytes("\x01" + build + lines),
        plat::testing::Bytes(build + many + lines.substr(lines.find("Xe=")))};
    const auto mutate = plat::testing::MakeMutator({"\r\n", "=", ",", " ", "[CalLines]", "sources=", "numPix=",
                                                    "firstPixel=", "checkLines=", "-1", "1e308", "0"});
    return plat::testing::RunFuzzDriver(argc, argv, seeds, mutate, 800, 20261212);
}
#endif
