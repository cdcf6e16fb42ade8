/*
 * Runs a spline through five points on one latitude and returns its length; a step of 2 puts them
 * at longitudes 0, 2, 4, 6 and 8.
 */
#include "Project/places/CaptionArc.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/SplinePath.h"

#include <OgreVector.h>

float MeasureCaptionArc(float longitudeStep, float radius, const float& latitude) {
    CSplinePath path;
    for (int i = 0; i < 5; ++i) {
        Ogre::Vector3 point;
        LatLongToPosition(point, latitude, radius, static_cast<float>(i) * longitudeStep);
        path.AddPoint(point, false);
    }
    return path.GetLength();
}
