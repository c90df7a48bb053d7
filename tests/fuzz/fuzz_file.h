// Fuzz support: hands each input to a loader as a real file, since the kit's loaders read files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes the input to a file of this process with the given extension; returns its path.
std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* extension);
