/*
 * Keeps screen text in batches of at most kBatchSize slots. AddText queues a text and hands out
 * its batch and slot at once; Flush later turns the queue into batches, and SetTextPlacement fills
 * a slot's position, scale and alpha. Update closes a round: it moves the placements to
 * lastParameters, from which GetTextRect works, and zeroes the current ones. A placement whose
 * batch Flush has not built yet is dropped.
 */
#include "Project/grid/EarthText.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kVisibleAlpha = 0.1f;

}  // namespace

CEarthText::CEarthText(Ogre::SceneManager* sceneManager, TextureFont* font, const std::string& outlineTexture,
                       const std::string& materialName)
    : m_pFont(font), m_pSceneManager(sceneManager), m_strOutlineTexture(outlineTexture),
      m_strMaterialName(materialName) {
    m_fLineSpacing = m_fLineHeight;
}

CEarthText::~CEarthText() = default;

TextHandle CEarthText::AddText(const std::wstring& text, const Ogre::ColourValue& colour, int alignFlags,
                               bool rightAligned) {
    m_Queue.push_back({text, colour, alignFlags, rightAligned});
    TextHandle handle;
    if (text.empty()) {
        // A batch break: the next text opens a new batch.
        handle.batch = -1;
        ++m_nBatchCounter;
        m_nSlotCounter = 0;
        return handle;
    }
    // A full batch rolls over when the next text arrives: if kBatchSize were 64, the 65th text in
    // a row would get slot 0 of the next batch.
    if (m_nSlotCounter == kBatchSize) {
        ++m_nBatchCounter;
        m_nSlotCounter = 0;
    }
    handle.batch = m_nBatchCounter;
    handle.index = m_nSlotCounter++;
    return handle;
}

void CEarthText::Flush() {
    while (!m_Queue.empty()) {
        ScreenTextBatch batch;
        while (!m_Queue.empty() && batch.count < kBatchSize) {
            // Moved out first, since pop_front destroys the front element.
            QueuedText queued = std::move(m_Queue.front());
            m_Queue.pop_front();
            // An empty text ends the batch without taking a slot; met at the start of a batch, it
            // leaves one with a count of 0.
            if (queued.text.empty()) break;
            batch.layouts.emplace_back(queued.alignFlags, queued.rightAligned);
            batch.sizes.emplace_back(0.0f, 0.0f);
            ++batch.count;
        }
        // Sized to the final count, so a slot that FindBatch accepts can index these arrays
        // without another check.
        batch.parameters.assign(batch.count, Ogre::Vector4::ZERO);
        batch.lastParameters.assign(batch.count, Ogre::Vector4::ZERO);
        batch.light.assign(batch.count, 0.0f);
        batch.visibleFlags.assign(batch.count, false);
        m_Batches.push_back(std::move(batch));
    }
}

const CEarthText::ScreenTextBatch* CEarthText::FindBatch(const TextHandle& handle) const {
    if (handle.batch < 0 || static_cast<size_t>(handle.batch) >= m_Batches.size()) return nullptr;
    const ScreenTextBatch& batch = m_Batches[handle.batch];
    if (handle.index < 0 || handle.index >= batch.count) return nullptr;
    return &batch;
}

void CEarthText::SetTextPlacement(float scale, const TextHandle& handle, const float position[2], float alpha,
                                  float light) {
    if (!FindBatch(handle)) return;
    ScreenTextBatch& batch = m_Batches[handle.batch];
    // Scale in units of the line height: a scale of 32 over a line height of 16 stores 2, by which
    // GetTextRect multiplies the text's size.
    const float relativeScale = scale / m_fLineHeight;
    batch.parameters[handle.index] = Ogre::Vector4(position[0], position[1], relativeScale, alpha);
    batch.light[handle.index] = light;
    const bool visible = relativeScale > kEpsilon && alpha > kVisibleAlpha;
    batch.visibleFlags[handle.index] = visible;
    if (visible) batch.active = true;
}

void CEarthText::Update() {
    for (ScreenTextBatch& batch : m_Batches) {
        batch.active = false;
        // Must come before the fill, or the rectangles would be computed from zeros.
        batch.lastParameters = batch.parameters;
        std::fill(batch.parameters.begin(), batch.parameters.end(), Ogre::Vector4::ZERO);
    }
}

bool CEarthText::IsTextVisible(const TextHandle& handle) const {
    const ScreenTextBatch* batch = FindBatch(handle);
    return batch && batch->visibleFlags[handle.index];
}

Ogre::Vector4 CEarthText::GetTextRect(const TextHandle& handle) const {
    const ScreenTextBatch* batch = FindBatch(handle);
    if (!batch) return Ogre::Vector4::ZERO;
    const Ogre::Vector4& placed = batch->lastParameters[handle.index];
    const float k = placed.z;
    const float width = batch->sizes[handle.index].x * k;
    const float height = batch->sizes[handle.index].y * k;
    const auto [flags, rightAligned] = batch->layouts[handle.index];

    float left = placed.x;
    if (flags & AlignCentreHorizontal)
        left -= width / 2;
    else if (rightAligned)
        left -= width;

    // Without a vertical flag the block is shifted up by its height less one line: 48 high with a
    // line height of 16 and k = 1 gives y - 32, and a single line gives y itself.
    float top = placed.y;
    if (flags & AlignCentreVertical)
        top -= height / 2;
    else if (flags & AlignBottom)
        top -= height;
    else
        top -= height - m_fLineHeight * k;
    return {left, top, width, height};
}
