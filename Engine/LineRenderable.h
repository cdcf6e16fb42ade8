// Lines whose on-screen width the program sets itself: a renderable that hands
// its width to the line material's vertex program.
#pragma once

#include <OgreSimpleRenderable.h>

#include <string>

// Owns the vertex and index data its creator builds (declaration, buffers,
// operation type). Never culled by its bounds, which are infinite; with
// indices and none of them left it does not enter the render queue.
class CLineRenderable : public Ogre::SimpleRenderable {
public:
    // The object name is a unique name made from the given one.
    explicit CLineRenderable(const std::string& name);
    ~CLineRenderable() override;

    CLineRenderable(const CLineRenderable&) = delete;
    CLineRenderable& operator=(const CLineRenderable&) = delete;

    Ogre::Real getBoundingRadius() const override { return 0.0f; }
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

    // Switches material and carries the shader constants of the old material's
    // first pass over to the new one, so colours and widths set there stay.
    void setMaterial(const Ogre::MaterialPtr& material) override;
    // The same by name; raises OGRE's item-not-found exception when there is no
    // such material.
    void setMaterial(const std::string& name);

    // Line width for OpenGL's own lines, nearest-texel sampling on unit 0.
    bool preRender(Ogre::SceneManager* sceneManager, Ogre::RenderSystem* renderSystem) override;
    Ogre::Real getSquaredViewDepth(const Ogre::Camera*) const override { return 0.0f; }

    // Writes width x scale into the vertex program constant "line_width" when
    // the first pass's vertex program has one.
    void ApplyLineWidth();
    // Sets the width and writes it at once.
    void SetLineWidth(float width) {
        m_LineWidth = width;
        ApplyLineWidth();
    }

    float m_LineWidth = 1.0f;    // in shader units
    float m_ScaleFactor = 1.0f;  // the screen scale of the owner
};
