/*
 * Hooks a listener to a node and a registry; the node's destruction removes its billboard entries
 * by name, while deleting the listener directly leaves them.
 */
#include "Project/earth/LightBillboardListener.h"

#include "Engine/NodeAnimation.h"

LightBillboardListener::LightBillboardListener(CBillBoard* billboards, Ogre::Node* node, Registry* registry)
    : m_pBillboards(billboards), m_pNode(node), m_pRegistry(registry) {
    if (m_pNode) m_pNode->setListener(this);
    if (m_pRegistry) m_pRegistry->insert(this);
}

LightBillboardListener::~LightBillboardListener() {
    if (m_pRegistry) m_pRegistry->erase(this);
    // A listener set on the node since then stays.
    if (m_pNode && m_pNode->getListener() == this) m_pNode->setListener(nullptr);
}

void LightBillboardListener::nodeDestroyed(const Ogre::Node* node) {
    if (m_pBillboards) m_pBillboards->RemoveNode(node->getName());
    // The node is on its way out: it must not be touched again.
    m_pNode = nullptr;
    // Requires allocation with new; the destructor still leaves the registry.
    delete this;
}
