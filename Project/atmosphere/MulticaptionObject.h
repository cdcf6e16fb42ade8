// Owners of several 3D captions per named object (the ocean currents, the
// captions along the scene's paths): a caller that knows an object's id asks
// where its captions stand. Also the naming and fading rules both owners share.
#pragma once

#include "Project/places/CaptionCovering.h"
#include "Project/places/CaptionLayout.h"
#include "Project/places/StaticText3D.h"

#include <OgreMatrix4.h>
#include <OgreSceneNode.h>
#include <OgreVector.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CMulticaptionObject {
public:
    virtual ~CMulticaptionObject() {}
    // The centres of the captions of that object as the last build of their
    // texts placed them, in the owner's caption order; a fresh vector each
    // call, empty for an id without captions.
    virtual std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) = 0;
};

namespace multicaption {

// The centres of one object's captions (records with objectId, text and
// handle) as their texts' last build placed them, in the map's order; the
// origin for a caption whose batch is gone.
template <class Caption>
std::vector<Ogre::Vector3> CaptionCentres(const std::map<std::string, Caption>& captions, int objectId) {
    std::vector<Ogre::Vector3> positions;
    for (const auto& [key, caption] : captions) {
        if (caption.objectId != objectId) continue;
        const CStaticText3D::TextBatch* batch = caption.text->FindBatch(caption.handle);
        positions.push_back(batch ? batch->centres[caption.handle.index] : Ogre::Vector3::ZERO);
    }
    return positions;
}

// Visits every laid-out caption (records with text and handle) with its
// text's parent transform and the alpha it was drawn with: drawnAlpha when
// its text is shown and `shows` takes it, else 0.
template <class Caption, class Shows>
void VisitCaptions(const std::map<std::string, Caption>& captions, float drawnAlpha, Shows shows,
                   const CCaptionLayer::Visit& visit) {
    for (const auto& [key, caption] : captions) {
        if (!caption.text || !caption.text->FindBatch(caption.handle)) continue;
        const Ogre::SceneNode* node = caption.text->GetParentNode();
        visit(caption.text->FindEntry(caption.handle).cells,
              node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY,
              caption.text->visible && shows(caption) ? drawnAlpha : 0.0f);
    }
}

// Turns every caption (records with text, handle and a turned flag) that the
// view shows reading backwards to read from the other end of its stretch,
// and lays out again the texts that changed. Whether any turned.
template <class Caption>
bool TurnUpright(std::map<std::string, Caption>& captions, const Ogre::Matrix4& view) {
    std::set<CStaticText3D*> changed;
    for (auto& [key, caption] : captions)
        if (caption.text && caption_layout::TurnUprightInView(*caption.text, caption.handle, caption.turned, view))
            changed.insert(caption.text);
    for (CStaticText3D* text : changed) text->RefreshGeometry();
    return !changed.empty();
}

// Changes a caption's entry as it was laid out before any turn (the tuned
// offset and range are the unturned ones), then turns it back as it was.
template <class Caption, class Change>
void ChangeUnturned(const Caption& caption, Change change) {
    CStaticText3D::TextEntry& entry = caption.text->FindEntry(caption.handle);
    if (caption.turned) caption_layout::TurnAround(entry);
    change(entry);
    if (caption.turned) caption_layout::TurnAround(entry);
}

// A caption path point is a node "Dummy_" + name + number + "_" + index. On a
// match, key is the name followed by the number.
bool MatchPathPoint(const std::string& nodeName, std::string& key);
// The key without its last two characters (the number as the files write it);
// a key shorter than that stays whole.
std::string BaseName(const std::string& key);
// The key itself, or while it is taken the key followed by 1, 2, 3, ...
std::string UniqueKey(const std::string& key, const std::function<bool(const std::string&)>& taken);
// A scroll offset keeps its fraction and moves by the step.
float ScrollStep(float offset, float step);
// How far the camera scale lies inside the fade range, 0 at the first limit,
// 1 at the second, clamped; an empty range is a step at its limit.
float ScaleFade(float scale, float limitMin, float limitMax);
// The end fraction of a caption that starts at start: n letters of width
// width (text units) at size size with letterSpacing between them, along a
// curve of that length. Not finite for a curve of length 0.
float CaptionEnd(float start, size_t letters, float letterSpacing, float width, float size, float curveLength);

}  // namespace multicaption
