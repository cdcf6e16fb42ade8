#include "Engine/CustomSceneManager.h"

const Ogre::String CustomSceneManager::TypeName = "CustomSceneManager";
const Ogre::String CustomSceneManagerFactory::Description = "Custom scene manager";

CustomSceneManager::CustomSceneManager(const Ogre::String& instanceName) : Ogre::SceneManager(instanceName) {}

const Ogre::String& CustomSceneManager::getTypeName() const { return TypeName; }

void CustomSceneManagerFactory::initMetaData() const {
    // This OGRE's metadata carry only the type name and the world-geometry flag
    // (the description and the generic scene-type mask are no longer fields).
    mMetaData.typeName = CustomSceneManager::TypeName;
    mMetaData.worldGeometrySupported = false;
}

Ogre::SceneManager* CustomSceneManagerFactory::createInstance(const Ogre::String& instanceName) {
    return OGRE_NEW CustomSceneManager(instanceName);
}

void CustomSceneManagerFactory::destroyInstance(Ogre::SceneManager* instance) { OGRE_DELETE instance; }
