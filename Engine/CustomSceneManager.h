// The scene manager type of the engine program: OGRE's generic scene manager
// under a type name of its own, and the factory that the root makes it by.
#pragma once

#include <OgreSceneManager.h>

#include <string>

class CustomSceneManager : public Ogre::SceneManager {
public:
    explicit CustomSceneManager(const Ogre::String& instanceName);

    const Ogre::String& getTypeName() const override;

    // Makes the viewport the one the next render goes to: the render system
    // gets it and its material scheme becomes the active one. Nothing without
    // a viewport or a render system.
    void SetCurrentViewport(Ogre::Viewport* viewport) {
        if (viewport && getDestinationRenderSystem()) setViewport(viewport);
    }

    // "CustomSceneManager".
    static const Ogre::String TypeName;
};

class CustomSceneManagerFactory : public Ogre::SceneManagerFactory {
public:
    Ogre::SceneManager* createInstance(const Ogre::String& instanceName) override;
    void destroyInstance(Ogre::SceneManager* instance) override;

    static const Ogre::String Description;

protected:
    void initMetaData() const override;
};
