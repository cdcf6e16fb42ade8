// Fog of theme content: the shader constant of a linear fog range, shared by
// every theme whose content is fogged.
#pragma once

#include "Engine/LinearFog.h"
