// Keeps a light billboard of a plane in the billboard list exactly as long as
// its scene node lives.
#pragma once

#include <OgreNode.h>

#include <set>

class CBillBoard;

class LightBillboardListener : public Ogre::Node::Listener {
public:
    using Registry = std::set<LightBillboardListener*>;

    // Listens to node (which must not have a listener yet) and enters itself
    // in the registry, which the scene controller empties when it goes first.
    LightBillboardListener(CBillBoard* billboards, Ogre::Node* node, Registry* registry);
    // Leaves the registry and the node.
    ~LightBillboardListener() override;
    LightBillboardListener(const LightBillboardListener&) = delete;
    LightBillboardListener& operator=(const LightBillboardListener&) = delete;

    // The node's billboard entries go, then the listener deletes itself.
    void nodeDestroyed(const Ogre::Node* node) override;

    Ogre::Node* GetNode() const { return m_pNode; }

private:
    CBillBoard* m_pBillboards = nullptr;
    Ogre::Node* m_pNode = nullptr;
    Registry* m_pRegistry = nullptr;
};
