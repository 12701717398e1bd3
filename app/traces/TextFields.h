#pragma once
// The pieces header, log and page lines are built from.
#include <string>
#include <vector>

// A value as "%g" prints it.
std::string G(double value);
// The texts with `separator` between them.
std::string Joined(const std::vector<std::string>& texts, const std::string& separator);
// The text with its ASCII letters in lower case, as file names and extensions compare.
std::string Lower(std::string text);
