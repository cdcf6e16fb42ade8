// What the place captions hand to the weather marks beside them: the record
// of one place with a weather id, and the weather object's side of the
// hand-off (its feed state, its mark texts and the list of marks to draw).
#pragma once

#include "ObjectsDB/ObjectsDB.h"

#include <OgreVector.h>

class CEarthText;

// One place with a weather id, made and owned by the Earth scene.
struct WeatherLocation {
    struct ImageHandle {
        int batch = -1;
        int slot = -1;
    };

    int m_nIcon = 0;                // picture number 0..7
    int m_nTemperature = 0;         // degrees Celsius
    float m_fScreenX = 0.0f;        // caption point in pixels, written by the object group
    float m_fScreenY = 0.0f;
    float m_fAlpha = 0.0f;
    float m_fScale = 0.0f;          // caption scale / 122
    bool m_bMirrored = false;       // mark to the left of the caption point
    Ogre::Vector3 m_Direction = Ogre::Vector3::ZERO;
    int m_nWeatherId = 0;
    int m_nStamp = -1;              // feed stamp of the last record received
    bool m_bDay = false;
    ImageHandle m_ImageHandle;
    EarthObject::TextHandle m_TextHandle;
    int m_nGroup = 0;               // 0 places, 1 megapolises, 2 capitals
};

// The weather object as the place captions see it.
class CWeatherMarks {
public:
    virtual ~CWeatherMarks() = default;
    // A feed has been parsed.
    virtual bool HasData() const = 0;
    // Stamp of the feed last parsed; a location with the same stamp has current weather.
    virtual int GetStamp() const = 0;
    // The temperature texts of a mark group, or null.
    virtual CEarthText* GetMarkTexts(int group) const = 0;
    // (left, top, width, height) of the place's icon as last placed; zero
    // when its batch does not exist.
    virtual Ogre::Vector4 GetIconRect(const WeatherLocation& location) const = 0;
    // (left, top, width, height) that the place's icon and temperature take
    // when drawn at its present caption point, scale and side.
    virtual Ogre::Vector4 GetMarkRect(const WeatherLocation& location) const = 0;
    // Queues a place's mark to be drawn this frame.
    virtual void AddVisibleMark(WeatherLocation* location) = 0;
};
