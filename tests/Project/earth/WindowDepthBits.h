// Depth buffers as the GL driver gives them, kept apart from the tests so that
// the X headers' macros do not meet theirs.
#pragma once

namespace earth_tests {

// Bits of the depth buffer of an X window's visual; -1 when it cannot be told.
int VisualDepthBits(unsigned long window);
// Bits of the depth buffer of the GL context current on this thread.
int CurrentDepthBits();

}  // namespace earth_tests
