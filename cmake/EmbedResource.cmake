# Writes a C++ source that registers the bytes of INPUT as resource ID.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -DID=<number> -P EmbedResource.cmake

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
endif()

file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include \"platform/Resources.h\"

namespace {

const unsigned char kData[] = {
    ${bytes}
};

[[maybe_unused]] const bool kRegistered =
    (platform::RegisterResourceData(${ID}, std::span<const unsigned char>(kData, ${size})), true);

}  // namespace
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
