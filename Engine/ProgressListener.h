// Writes the progress of resource-group loading to the engine log.
#pragma once

#include <OgreResourceGroupManager.h>

class ProgressListener : public Ogre::ResourceGroupListener {
public:
    void resourceGroupLoadStarted(const Ogre::String& groupName, size_t resourceCount) override;
    void resourceLoadStarted(const Ogre::ResourcePtr& resource) override;
    void resourceLoadEnded() override;
    void resourceGroupLoadEnded(const Ogre::String& groupName) override;
};
