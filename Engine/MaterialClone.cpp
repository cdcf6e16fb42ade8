/*
 * Clones OGRE materials and moves textures, pass settings and shader constants between them.
 * CloneMaterial takes a material already under the new name out of the manager but keeps its
 * pointer, clones the source through CloneWithOwnSamplers, then lets CopyMaterialProperties refill
 * the clone from the replaced material, or from the source when there was none.
 * CopyMaterialProperties hands units to CopyTextureUnit and shader parameters to
 * CopyGpuProgramParameters. Float and integer constants share one static staging buffer without a
 * lock, so two threads must not copy constants at the same time.
 */
#include "Engine/MaterialClone.h"

#include "Engine/Log.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Shader constants pass through this buffer; it is made once and reused.
constexpr size_t kStagingBytes = 4096;
// 4096 / 4 = 1024 values. The one count serves floats and ints alike, which holds only while both
// are four bytes; the assertion below stops the build otherwise.
constexpr size_t kStagingValues = kStagingBytes / 4;
static_assert(sizeof(float) == 4 && sizeof(int) == 4);

// Hands out the same memory on each call, so its contents last only until the next constant is
// staged.
unsigned char* StagingBuffer() {
    alignas(32) static unsigned char buffer[kStagingBytes];
    return buffer;
}

Ogre::MaterialPtr FindMaterial(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

// Makes every entity that shows the material of that name take it again by
// name, so that a replaced material is swapped for its successor.
void ReapplyMaterial(const std::string& name) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (!root) return;
    for (const auto& [managerName, manager] : root->getSceneManagers()) {
        for (const auto& [objectName, object] : manager->getMovableObjects("Entity")) {
            auto* entity = static_cast<Ogre::Entity*>(object);
            for (Ogre::SubEntity* sub : entity->getSubEntities()) {
                // A sub-entity keeps its own pointer to the removed material, so the old name
                // still matches here.
                if (sub->getMaterialName() == name) sub->setMaterialName(name, Ogre::RGN_AUTODETECT);
            }
        }
    }
}

// Pass state carried from one technique to another. A later Take overwrites the earlier one
// completely, and the defaults below reach the target passes only when the source technique has no
// pass at all.
struct PassSettings {
    Ogre::ColourValue ambient = Ogre::ColourValue::White;
    Ogre::ColourValue diffuse = Ogre::ColourValue::White;
    Ogre::ColourValue selfIllumination = Ogre::ColourValue::White;
    Ogre::CullingMode culling = Ogre::CULL_ANTICLOCKWISE;
    bool lighting = true;
    Ogre::CompareFunction alphaRejectFunction = Ogre::CMPF_LESS_EQUAL;
    unsigned char alphaRejectValue = 0;
    bool depthCheck = true;
    bool depthWrite = true;

    void Take(const Ogre::Pass& pass) {
        ambient = pass.getAmbient();
        diffuse = pass.getDiffuse();
        selfIllumination = pass.getSelfIllumination();
        culling = pass.getCullingMode();
        lighting = pass.getLightingEnabled();
        alphaRejectFunction = pass.getAlphaRejectFunction();
        alphaRejectValue = pass.getAlphaRejectValue();
        depthCheck = pass.getDepthCheckEnabled();
        depthWrite = pass.getDepthWriteEnabled();
    }

    void Apply(Ogre::Pass& pass) const {
        pass.setAmbient(ambient);
        pass.setDiffuse(diffuse);
        pass.setSelfIllumination(selfIllumination);
        pass.setCullingMode(culling);
        pass.setLightingEnabled(lighting);
        pass.setAlphaRejectSettings(alphaRejectFunction, alphaRejectValue);
        pass.setDepthCheckEnabled(depthCheck);
        pass.setDepthWriteEnabled(depthWrite);
    }
};

// The second test finds a picture whose file the group can locate although no texture has been
// made from it yet.
bool GroupHasTexture(const std::string& name, const std::string& group) {
    return Ogre::TextureManager::getSingleton().getByName(name, group) ||
           Ogre::ResourceGroupManager::getSingleton().resourceExists(group, name);
}

// A copy looks its textures up in its own group. Where that group neither
// holds the picture nor can find its file (a theme's group holds its own
// scenes, not the shared pictures), the copy takes the texture as the
// source's group declares it, or the one already made elsewhere; null when
// its own group will do or no group knows the picture.
Ogre::TexturePtr TextureFromElsewhere(const std::string& name, Ogre::TextureType type,
                                      const Ogre::MaterialPtr& source, const Ogre::MaterialPtr& target) {
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    // Null here tells CopyTextureUnit to set the unit by name, which then resolves in the target's
    // own group.
    if (GroupHasTexture(name, target->getGroup())) return nullptr;
    // createOrRetrieve returns the existing texture or makes one in the source's group, paired
    // with a flag for whether it was new.
    if (GroupHasTexture(name, source->getGroup()))
        return Ogre::static_pointer_cast<Ogre::Texture>(
            textures.createOrRetrieve(name, source->getGroup(), false, nullptr, nullptr, type).first);
    if (Ogre::TexturePtr made = textures.getByName(name, Ogre::RGN_AUTODETECT)) return made;
    return textures.getByName(name, Ogre::RGN_DEFAULT);
}

// Gives one unit the texture, coordinate set and sampling settings of another. The two materials
// serve only to say which resource groups to search.
void CopyTextureUnit(const Ogre::TextureUnitState& from, Ogre::TextureUnitState& to, const Ogre::MaterialPtr& source,
                     const Ogre::MaterialPtr& target) {
    const unsigned int frames = from.getNumFrames();
    if (frames < 2) {
        // A unit without a texture stays blank: OGRE refuses an empty name.
        if (from.getTextureName().empty())
            to.setBlank();
        else if (Ogre::TexturePtr texture =
                     TextureFromElsewhere(from.getTextureName(), from.getTextureType(), source, target))
            to.setTexture(texture);
        else
            to.setTextureName(from.getTextureName(), Ogre::TEX_TYPE_2D);
    } else {
        std::vector<Ogre::String> names;
        for (unsigned int i = 0; i < frames; ++i) names.push_back(from.getFrameTextureName(i));
        to.setAnimatedTextureName(names, from.getAnimationDuration());
    }
    to.setTextureCoordSet(from.getTextureCoordSet());
    // From here on the setters change the unit's sampler. Were that sampler still shared, the
    // change would reach other materials, which is why a clone gets its own samplers before it
    // comes here.
    to.setTextureAddressingMode(from.getTextureAddressingMode());
    to.setTextureFiltering(from.getTextureFiltering(Ogre::FT_MIN), from.getTextureFiltering(Ogre::FT_MAG),
                           from.getTextureFiltering(Ogre::FT_MIP));
    to.setTextureMipmapBias(from.getTextureMipmapBias());
}

enum class ConstantKind { Float, Double, Integer };

// Names the buffer a constant lives in. Whatever is neither float nor double counts as Integer.
ConstantKind KindOf(const Ogre::GpuConstantDefinition& definition) {
    if (definition.isFloat()) return ConstantKind::Float;
    if (definition.isDouble()) return ConstantKind::Double;
    return ConstantKind::Integer;
}

// Values available from a physical index in the buffer of that kind.
size_t Available(const Ogre::GpuProgramParameters& params, ConstantKind kind, size_t physicalIndex) {
    size_t size = 0;
    switch (kind) {
        case ConstantKind::Float: size = params.getFloatConstantList().size(); break;
        case ConstantKind::Double: size = params.getDoubleConstantList().size(); break;
        case ConstantKind::Integer: size = params.getIntConstantList().size(); break;
    }
    // Both numbers are unsigned, so the test comes before the subtraction: 20 values and index 16
    // leave 4, while index 24 gives 0 instead of wrapping to a huge count.
    return physicalIndex < size ? size - physicalIndex : 0;
}

}  // namespace

void ShowTexture(Ogre::TextureUnitState& unit, const std::string& name) {
    if (Ogre::TexturePtr made = Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT))
        unit.setTexture(made);
    else
        unit.setTextureName(name, Ogre::TEX_TYPE_2D);
}

Ogre::MaterialPtr CloneWithOwnSamplers(const Ogre::MaterialPtr& source, const std::string& newName,
                                       const std::string& group) {
    // The true makes the clone belong to group instead of the source's group.
    Ogre::MaterialPtr clone = source->clone(newName, true, group);
    // Without a render system there are no samplers to part.
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (!textures) return clone;
    for (Ogre::Technique* technique : clone->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses())
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                // The default sampler is replaced by a unit's own on its first change.
                if (unit->isDefaultFiltering()) continue;
                // This is still the sampler the source's unit uses. All reads from it come before
                // setSampler below detaches the clone's unit from it.
                const Ogre::Sampler& shared = *unit->getSampler();
                const Ogre::SamplerPtr own = textures->createSampler();
                own->setAddressingMode(shared.getAddressingMode());
                own->setFiltering(shared.getFiltering(Ogre::FT_MIN), shared.getFiltering(Ogre::FT_MAG),
                                  shared.getFiltering(Ogre::FT_MIP));
                own->setAnisotropy(shared.getAnisotropy());
                own->setMipmapBias(shared.getMipmapBias());
                own->setBorderColour(shared.getBorderColour());
                own->setCompareEnabled(shared.getCompareEnabled());
                own->setCompareFunction(shared.getCompareFunction());
                unit->setSampler(own);
            }
    return clone;
}

bool CloneMaterial(const std::string& sourceName, const std::string& newName, const std::string& group) {
    Ogre::MaterialPtr source = FindMaterial(sourceName);
    if (!source) {
        LogMessage(FormatString("FAILED to find cloned material: %s", sourceName.c_str()));
        return false;
    }
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    // The pointer keeps the old material readable after its removal. Removal has to come before
    // the clone, since OGRE refuses a second resource with a name already taken in the same pool.
    // When both names are equal, source is the removed material and is kept alive the same way.
    Ogre::MaterialPtr previous = FindMaterial(newName);
    if (previous) materials.remove(previous);

    Ogre::MaterialPtr clone = CloneWithOwnSamplers(source, newName, group);
    // With no predecessor the source is copied onto its own clone. This still has an effect:
    // CopyTextureUnit gives the clone textures that its new group could not find by name.
    CopyMaterialProperties(previous ? previous : source, clone);
    // An entity holds the name of a material that exists (a missing one
    // gives it the default material), so only a replaced material can be
    // shown anywhere yet.
    if (previous) ReapplyMaterial(newName);
    return true;
}

bool CloneMaterial(const std::string& sourceName, const std::string& newName) {
    return CloneMaterial(sourceName, newName, Ogre::RGN_DEFAULT);
}

void CloneMaterialProperties(const std::string& fromName, const std::string& toName) {
    Ogre::MaterialPtr from = FindMaterial(fromName);
    Ogre::MaterialPtr to = FindMaterial(toName);
    if (from && to) {
        CopyMaterialProperties(from, to);
        return;
    }
    // When both materials are missing, only fromName is logged.
    LogMessage(FormatString("Failed to find material %s on clone properties", (from ? toName : fromName).c_str()));
}

// Techniques are paired by index: with 3 against 2, the first 2 are handled and the third is left
// as it is. Within a pair, units are matched by name across all passes, constants by pass index,
// and pass settings are applied last.
void CopyMaterialProperties(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to) {
    if (!from || !to) return;
    const size_t techniques = std::min(from->getTechniques().size(), to->getTechniques().size());
    for (size_t t = 0; t < techniques; ++t) {
        const Ogre::Technique* source = from->getTechniques()[t];
        Ogre::Technique* target = to->getTechniques()[t];
        // Names already handled in this technique. The first source unit with a name decides; a
        // later one of the same name, in this pass or another, is skipped.
        std::set<std::string> processed;
        PassSettings settings;

        const Ogre::Technique::Passes& sourcePasses = source->getPasses();
        const Ogre::Technique::Passes& targetPasses = target->getPasses();
        for (size_t i = 0; i < sourcePasses.size(); ++i) {
            const Ogre::Pass* pass = sourcePasses[i];
            settings.Take(*pass);

            for (const Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                if (!processed.insert(unit->getName()).second) continue;
                // The whole target technique is searched, so a unit in source pass 0 can fill one
                // of the same name in target pass 1.
                for (Ogre::Pass* targetPass : targetPasses)
                    for (Ogre::TextureUnitState* targetUnit : targetPass->getTextureUnitStates())
                        if (targetUnit->getName() == unit->getName())
                            CopyTextureUnit(*unit, *targetUnit, from, to);
            }

            // Source passes beyond the target's count still supply textures and settings, but have
            // no partner for their constants.
            if (i < targetPasses.size()) {
                Ogre::Pass* targetPass = targetPasses[i];
                if (pass->hasVertexProgram() && targetPass->hasVertexProgram())
                    CopyGpuProgramParameters(pass->getVertexProgramParameters(),
                                             targetPass->getVertexProgramParameters());
                if (pass->hasFragmentProgram() && targetPass->hasFragmentProgram())
                    CopyGpuProgramParameters(pass->getFragmentProgramParameters(),
                                             targetPass->getFragmentProgramParameters());
            }
        }
        // settings now holds what the last source pass left in it, and each target pass gets that:
        // with source passes A and B, both target passes end up with B's colours, culling and
        // depth flags.
        for (Ogre::Pass* targetPass : targetPasses) settings.Apply(*targetPass);
    }
}

void CopyGpuProgramParameters(const Ogre::GpuProgramParametersSharedPtr& from,
                              const Ogre::GpuProgramParametersSharedPtr& to) {
    if (!from || !to || from == to) return;
    // Constants are matched by name, so both sides need a table of names.
    if (!from->hasNamedParameters() || !to->hasNamedParameters()) return;
    const Ogre::GpuProgramParameters& source = *from;
    for (const auto& [name, definition] : source.getConstantDefinitions().map) {
        const Ogre::GpuConstantDefinition* target = FindDeclaredConstant(to, name);
        if (!target) continue;
        const ConstantKind kind = KindOf(definition);
        // A constant of another kind lives in another buffer: nothing fits.
        if (KindOf(*target) != kind) continue;

        // The smaller of the two constants, and never past either buffer.
        size_t count = std::min(definition.elementSize * definition.arraySize,
                                target->elementSize * target->arraySize);
        // A source array of eight four-float elements holds 32 values and a target array of four
        // holds 16, so 16 are copied. If only 12 floats remain in the source buffer from that
        // index, the count drops to 12.
        count = std::min({count, Available(source, kind, definition.physicalIndex),
                          Available(*to, kind, target->physicalIndex)});
        if (count == 0) continue;

        switch (kind) {
            case ConstantKind::Float: {
                const float* values = source.getFloatPointer(definition.physicalIndex);
                // A constant of more than 1024 values does not fit the buffer and is written
                // straight from the source's storage, with the same outcome.
                if (count <= kStagingValues) {
                    auto* staged = reinterpret_cast<float*>(StagingBuffer());
                    std::memcpy(staged, values, count * sizeof(float));
                    values = staged;
                }
                // The index and the count are in values, not bytes. The pointer type selects the
                // float buffer here and the integer or double buffer in the cases below.
                to->_writeRawConstants(target->physicalIndex, values, count);
                break;
            }
            case ConstantKind::Integer: {
                const int* values = source.getIntPointer(definition.physicalIndex);
                if (count <= kStagingValues) {
                    auto* staged = reinterpret_cast<int*>(StagingBuffer());
                    std::memcpy(staged, values, count * sizeof(int));
                    values = staged;
                }
                to->_writeRawConstants(target->physicalIndex, values, count);
                break;
            }
            // Doubles skip the staging buffer, whose size is reckoned in four-byte values.
            case ConstantKind::Double:
                to->_writeRawConstants(target->physicalIndex, source.getDoublePointer(definition.physicalIndex),
                                       count);
                break;
        }
    }
}

// The counts are checked before index 0 is asked for, so an empty material gives null instead of
// an error.
Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material) {
    if (!material || material->getNumTechniques() == 0) return nullptr;
    Ogre::Technique* technique = material->getTechnique(0);
    return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

Ogre::Pass* FirstPass(Ogre::Entity* entity) {
    if (!entity || entity->getNumSubEntities() == 0) return nullptr;
    return FirstPass(entity->getSubEntity(0)->getMaterial());
}

const Ogre::GpuConstantDefinition* FindDeclaredConstant(const Ogre::GpuProgramParametersSharedPtr& parameters,
                                                        const std::string& name) {
    // The false asks for null instead of an exception when the name is unknown.
    return parameters ? parameters->_findNamedConstantDefinition(name, false) : nullptr;
}

bool DeclaresConstant(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name) {
    return FindDeclaredConstant(parameters, name) != nullptr;
}
