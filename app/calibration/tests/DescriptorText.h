/*
 * Builds the text in memory as CRLF-ended key=value lines under section headers, and nothing here
 * touches a file. A caller takes the full text first, then passes it through the editing function
 * once per value to change, since each call returns a new string.
 */
#pragma once
// A hardware descriptor file's text that passes validation.
#include <string>

namespace calibration::testing {

// Every key a descriptor needs, with a few lines per source.
inline std::string DescriptorText(const std::string& assem, const std::string& productID = "1",
                                  const std::string& deviceID = "1") {
    std::string text =
        "[Build]\r\nfirstPixel=1\r\nnumPix=1024\r\npitch=25\r\nfocal=100\r\ngrating=600\r\nangle=10\r\n"
        "order=1\r\noffAxis=20\r\ndisplacement=0\r\nslitSize=25\r\nassem=" +
        assem + "\r\n";
    for (const char* key : {"array", "optic", "rtmirror", "curvemirror", "gratingpn", "fiber", "filter",
                            "minWave", "maxWave", "aveDisp", "filterAssem", "filterAssemFilters", "holder",
                            "autocal", "Pcbused"})
        text += std::string(key) + "=1\r\n";
    // These two lines must come before the [Accept] header, so that they still belong to [Build].
    text += "productID=" + productID + "\r\ndeviceID=" + deviceID + "\r\n";
    text += "[Accept]\r\n";
    for (const char* key : {"2mmHigh", "2mmLow", "strayLightFilter", "highDarkNoise", "highLightNoise",
                            "lowDarkNoise", "lowLightNoise", "highGainLinLeft", "highGainLinRight",
                            "highGainLinTop", "highGainLinBottom", "lowGainLinLeft", "lowGainLinRight",
                            "lowGainLinTop", "lowGainLinBottom", "deltaT", "tecaMax", "tempSetPoint"})
        text += std::string(key) + "=1\r\n";
    text +=
        "[CalLines]\r\nsources=HgAr\r\nHgAr=435.84\r\nXe=0\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
        "[CheckLines]\r\ncheckLines=HgAr\r\nHgAr=435.84\r\nXe=0\r\nNe=0\r\nKr=0\r\nAr=0\r\nNa=0\r\n"
        "[Fwhm]\r\nfwhmCheck=1\r\nHgAr=1\r\nXe=1\r\nNe=1\r\nKr=1\r\nAr=1\r\nNa=1\r\n";
    return text;
}

// The text with one key's value replaced: the first `key` at or after the `section` header.
inline std::string WithKey(std::string text, const std::string& section, const std::string& key,
                           const std::string& value) {
    const size_t from = text.find("[" + section + "]");
    if (from == std::string::npos) return text;
    // The leading newline and the equals sign make the whole key match: Ar finds its own line, not
    // the tail of HgAr=435.84.
    const std::string at = "\n" + key + "=";
    const size_t start = text.find(at, from);
    // An absent section or key gives the text back unchanged, with no error, so a misspelled name
    // leaves the old values in place.
    if (start == std::string::npos) return text;
    const size_t valueAt = start + at.size();
    // Only the characters up to the line's CRLF go, so a longer, shorter or empty value leaves the
    // following lines intact.
    text.replace(valueAt, text.find("\r\n", valueAt) - valueAt, value);
    return text;
}

}  // namespace calibration::testing
