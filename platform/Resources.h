// Data built into the program and found by number: the stand-in for the
// programs' raw-data (RCDATA) resources. The build turns a content file into a
// source that registers its bytes under the number when the program starts.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

// The data registered under id; an empty span when there is none.
std::span<const unsigned char> FindResourceData(int id);

// Registers data under id; the bytes must stay valid for the life of the
// program. A second registration of the same id replaces the first.
void RegisterResourceData(int id, std::span<const unsigned char> data);

}  // namespace platform
