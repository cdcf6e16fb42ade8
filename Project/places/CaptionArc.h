// The arc a caption's letters are measured along, shared by the globe's grid
// and the celestial grid.
#pragma once

// Length of the arc that five points along a latitude span, step degrees of
// longitude apart (longitudes 0 to 4 x step), at the radius.
float MeasureCaptionArc(float longitudeStep, float radius, const float& latitude);
