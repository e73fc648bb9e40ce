// Producing an output file in one go: encoders write through a ByteWriter, so
// the same code fills a file or a memory buffer, and a failed write never
// leaves a truncated image behind that passes for a whole one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace strialis::platform {

// Receives encoded bytes in order; false aborts the encoding.
using ByteWriter = std::function<bool(const unsigned char* data, std::size_t n)>;

// Creates path (replacing any file of that name), hands produce a writer into
// it and closes it. True when produce succeeded and every byte reached the
// file. A failure after the file was created removes the partial file.
bool WriteFileWith(const std::string& path, const std::function<bool(const ByteWriter&)>& produce);

// A writer appending to out.
ByteWriter MemoryWriter(std::vector<unsigned char>& out);

}  // namespace strialis::platform
