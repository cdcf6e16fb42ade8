/*
 * Receives OGRE's calls while a resource group loads, first for the group, then a start and an end
 * around each resource, then for the group again, and writes one log line per call without keeping
 * any state.
 */
#include "Engine/ProgressListener.h"

#include <OgreResource.h>

#include "Engine/Log.h"
#include "desktop/Text.h"

void ProgressListener::resourceGroupLoadStarted(const Ogre::String& groupName, size_t resourceCount) {
    LogMessage(FormatString("################### resourceGroupLoadStarted: %s - %u", groupName.c_str(),
                            static_cast<unsigned>(resourceCount)));
}

void ProgressListener::resourceLoadStarted(const Ogre::ResourcePtr& resource) {
    // A null resource is logged with an empty name.
    LogMessage(FormatString("############ resourceLoadStarted: %s", resource ? resource->getName().c_str() : ""));
}

void ProgressListener::resourceLoadEnded() { LogMessage("########### resourceLoadEnded"); }

void ProgressListener::resourceGroupLoadEnded(const Ogre::String& groupName) {
    LogMessage(FormatString("##################### resourceGroupLoadEnded: %s", groupName.c_str()));
}
