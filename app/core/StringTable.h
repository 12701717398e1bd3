#pragma once
// The program's string resources by id; an unknown id gives an empty text.
#include <string>

std::string LoadStringResource(unsigned id);
