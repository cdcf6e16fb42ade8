// Setters of scene parts that are not built yet: each says so once in the
// log and changes nothing.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"

void CEarth::SetTexturesQuality(bool /*high*/) { LogNotBuiltOnce(__PRETTY_FUNCTION__); }
