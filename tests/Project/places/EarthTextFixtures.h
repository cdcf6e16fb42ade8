// The content's caption programs and the tests' small font, for the tests
// that lay out and draw captions.
#pragma once

#include "tests/Engine/FontFixtures.h"
#include "tests/support/TestSupport.h"

#include <map>
#include <string>

namespace earth_text_fixtures {

// The caption material with its programs and the small font (with its
// outline picture when asked), by file name, for a test's resource folder.
inline std::map<std::string, std::string> CaptionResources(bool outline) {
    std::map<std::string, std::string> files;
    for (const char* name : {"EarthText.material", "EarthText.vert", "EarthText.frag", "EarthTextShadow.frag"})
        files[name] = testing_support::ReadFile(std::string(ORBISLE_SOURCE_DIR) + "/content/materials/" + name);
    files["Small.fnt"] = font_fixtures::SmallFont().Bytes();
    if (outline) files["SmallOutline.tga"] = font_fixtures::MakeTga(32, 32, font_fixtures::SmallFont().glyphs);
    return files;
}

}  // namespace earth_text_fixtures
