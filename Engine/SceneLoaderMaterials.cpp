// Scene loader: materials from the templates, the texture search, texture
// loading with top mip levels dropped to fit the device, embedded images.
#include "Engine/SceneLoader.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/MipChain.h"
#include "Engine/PictureCheck.h"
#include "Engine/Scene/Scene.pb.h"
#include "desktop/Text.h"

#include <OgreException.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// Turns a scene material into an OGRE one: CreateMaterial clones the template its filled slots
// select, then gives each texture unit a picture. FindTexture looks for a file first and goes
// through LoadTexture; when that fails, the image embedded in the scene is the fallback. Both
// routes check the header in RefuseDamagedPicture before DecodeAndRegister drops mip levels,
// decodes and registers the texture under its name. Two things are shared by the whole process:
// the set of refused pictures, guarded by a mutex, and the flag that takes ".dds" files out of the
// search.
constexpr std::uint32_t kPvr3Version = 0x03525650;
// Both header sizes count from the first byte of the file, so pixel data or PVR metadata starts
// exactly at that offset.
constexpr size_t kPvr3HeaderSize = 52;
constexpr size_t kDdsHeaderSize = 128;
// The order is the order of preference: for one base name and suffix, the first of these that
// exists and loads wins.
const char* const kExtensions[] = {".pvr", ".dds", ".tga", ".png"};
std::atomic<bool> g_CompressedTextures{true};

// Puts the bytes together in little-endian order whatever the host's order or the alignment of p.
// The casts come before the shifts so that a high top byte is not shifted into the sign bit of an
// int.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void WriteU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The codec of a file: its last three characters, upper-cased.
std::string CodecOf(const std::string& name) {
    std::string codec = name.substr(name.size() - 3);  // out_of_range for names under 3 characters
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    for (char& c : codec) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return codec;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads up to size bytes from the start of the stream; the count read.
size_t ReadHeader(const Ogre::DataStreamPtr& stream, std::uint8_t* header, size_t size) {
    stream->seek(0);
    return stream->read(header, size);
}

// Reads up to byte 87 of the header, so the caller must have a full one. It matches any code
// starting with "DXT"; a "DX10" code does not match, and such a file is handled as one whose
// levels cannot be cut.
bool IsDxtDds(const std::uint8_t* header) {
    return std::memcmp(header, "DDS ", 4) == 0 && std::memcmp(header + 84, "DXT", 3) == 0;
}

// A DDS of one byte a pixel and no four-character code (a single channel):
// its levels take as many bytes as DXT2 to DXT5 blocks do.
bool IsByteDds(const std::uint8_t* header) {
    constexpr std::uint32_t kFourCcFlag = 0x4;
    return std::memcmp(header, "DDS ", 4) == 0 && (ReadU32(header + 80) & kFourCcFlag) == 0 &&
           ReadU32(header + 88) == 8;
}

// The DDS files whose top levels the header rules can size and drop.
bool IsLevelledDds(const std::uint8_t* header) { return IsDxtDds(header) || IsByteDds(header); }

// Because it never returns, callers can use it in a switch default or an if without a value or a
// return after it.
[[noreturn]] void Refuse(const std::string& description, const char* source) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, description, source);
}

// A picture whose header does not fit its data or the device: it is never
// decoded.
class PictureRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks a texture file's header against its size before a decoder sees it;
// empty when it passes, else why not.
std::string CheckTextureStream(const std::string& codec, const Ogre::DataStreamPtr& stream) {
    // Zeroed first, so a file shorter than the buffer leaves zeros instead of stray memory; the
    // checks also receive the count really read.
    std::uint8_t header[148] = {};
    const size_t read = ReadHeader(stream, header, sizeof header);
    const std::uint64_t size = stream->size();
    if (codec == "DDS") return CheckDdsPicture(header, read, size);
    if (codec == "PVR") return CheckPvrPicture(header, read, size);
    if (codec == "PNG") return CheckPngPicture(header, read, size);
    // The TGA check reads the 18 bytes of the header only.
    if (codec == "TGA") return CheckTgaPicture(header, read >= 18 ? size : read);
    // Other codecs have no check here and pass; they are left to OGRE's decoder.
    return {};
}

// The pictures refused so far, by name and size: each is logged once, and
// later searches pass over it without a word.
std::mutex g_RefusedMutex;
// Entries are not removed, so a refusal holds until the process ends. The size is part of the key:
// a file replaced by one of another length is checked afresh.
std::set<std::pair<std::string, std::uint64_t>> g_RefusedPictures;

bool WasRefused(const std::string& name, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(g_RefusedMutex);
    return g_RefusedPictures.count({name, size}) != 0;
}

void LogRefusedOnce(const std::string& name, std::uint64_t size, const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(g_RefusedMutex);
        // The insert tests and records under one lock, so two threads refusing the same picture
        // still log it once. The lock is released before the message is written.
        if (!g_RefusedPictures.insert({name, size}).second) return;
    }
    LogMessage(FormatString("Texture %s refused: %s.", name.c_str(), why.c_str()));
}

// Copies the bytes into a buffer that the stream owns and frees, so the caller's vector may go out
// of scope. The empty case skips memcpy, since data() may then be null.
Ogre::DataStreamPtr MemoryStream(std::vector<std::uint8_t>& bytes) {
    auto stream = std::make_shared<Ogre::MemoryDataStream>(bytes.size(), true);
    if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
    return stream;
}

}  // namespace

// ---------------------------------------------------------------------------

MaterialSlotTable::MaterialSlotTable()
    : m_Slots{{"Diffuse", 1}, {"DiffuseAlpha", 2}, {"Alpha", 4}, {"Light", 8},
              {"Bump", 16},   {"EnvAlpha", 32},    {"Environment", 64}},
      m_TemplateParts{{1, "Diffuse"}, {2, "DiffuseAlpha"},     {4, "Alpha"},       {8, "Lightmap"},
                      {16, "Bump"},   {32, "EnvironmentAlpha"}, {64, "Environment"}} {}

// Collects the slots as bits and then walks m_Slots, so the name follows the table's order and not
// the material's, and repeated slots change nothing. Slots "Bump" and "Diffuse" give 16 + 1 = 17
// and the name "Diffuse-Bump". Names the table does not know are ignored.
std::string MaterialSlotTable::GetTemplateName(const std::vector<std::string>& slots) const {
    std::uint32_t bits = 0;
    for (const Entry& entry : m_Slots)
        if (std::find(slots.begin(), slots.end(), entry.slot) != slots.end()) bits |= entry.bit;
    // Covers both no known slot (0) and "Diffuse" alone (1).
    if (bits <= 1) return "Diffuse";
    std::string name;
    for (const Entry& entry : m_Slots) {
        if (!(bits & entry.bit)) continue;
        if (!name.empty()) name += "-";
        name += m_TemplateParts.at(entry.bit);
    }
    return name;
}

// ---------------------------------------------------------------------------

void CSceneLoader::CreateMaterial(const ScenePack::Material& material, const ImageTable& images) {
    std::vector<std::string> slots;
    for (const ScenePack::TextureMap& map : material.maps()) slots.push_back(map.slot());

    auto& materials = Ogre::MaterialManager::getSingleton();
    // The first material of a name wins: a later one of the same name leaves it unchanged, even if
    // its colours or maps differ.
    if (materials.getByName(material.name(), Ogre::RGN_AUTODETECT)) return;

    const std::string templateName = m_TemplatePrefix + m_SlotTable.GetTemplateName(slots);
    Ogre::MaterialPtr source = materials.getByName(templateName, Ogre::RGN_AUTODETECT);
    if (!source) {
        LogMessage(FormatString("FAILED to find material %s", templateName.c_str()));
        return;
    }
    Ogre::MaterialPtr clone = CloneWithOwnSamplers(source, material.name(), m_ResourceGroup);
    m_CreatedMaterials.push_back(clone);

    // Every pass of the clone gets white ambient; the block below then replaces it in the first
    // pass of the first technique, the only one that takes the scene's colours and textures.
    for (Ogre::Technique* technique : clone->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses()) pass->setAmbient(Ogre::ColourValue::White);

    Ogre::Technique* technique = clone->getTechnique(0);
    Ogre::Pass* pass = technique ? technique->getPass(0) : nullptr;
    if (pass) {
        const auto& ambient = material.ambient();
        const auto& diffuse = material.diffuse();
        const auto& specular = material.specular();
        const auto& emissive = material.self_illumination();
        pass->setAmbient(ambient.r(), ambient.g(), ambient.b());
        pass->setDiffuse(diffuse.r(), diffuse.g(), diffuse.b(), diffuse.a());
        pass->setSpecular(specular.r(), specular.g(), specular.b(), specular.a());
        pass->setSelfIllumination(emissive.r(), emissive.g(), emissive.b());
        pass->setLightingEnabled(true);
        if (material.has_alpha_reject()) {
            // Only the low byte counts. A value of 0 switches the test off, so that pixels with
            // alpha 0 are still drawn; with CMPF_GREATER and 0 they would vanish. 256 also masks
            // to 0.
            const auto value = static_cast<unsigned char>(material.alpha_reject() & 0xFF);
            pass->setAlphaRejectSettings(value ? Ogre::CMPF_GREATER : Ogre::CMPF_ALWAYS_PASS, value);
        }
    }
    for (Ogre::Technique* each : clone->getTechniques())
        each->setCullingMode(material.two_sided() ? Ogre::CULL_NONE : Ogre::CULL_ANTICLOCKWISE);
    if (!pass) return;

    for (const ScenePack::TextureMap& map : material.maps()) {
        std::string unitName = map.slot();
        // The slot names and the templates' unit names differ in these two cases; other slots are
        // looked up under their own name, and a slot without a matching unit in the template is
        // skipped.
        if (unitName == "DiffuseAlpha") unitName = "Diffuse";
        if (unitName == "Light") unitName = "Lightmap";
        Ogre::TextureUnitState* unit = pass->getTextureUnitState(unitName);
        if (!unit) continue;

        unit->setTextureCoordSet(static_cast<unsigned>(map.uv_set()));
        // Bits 2-3 hold the mode for u and bits 4-5 the one for v, in the numbering of OGRE's
        // enum. Flags 0x24 give 1 (mirror) for u and 2 (clamp) for v.
        const auto u = static_cast<Ogre::TextureAddressingMode>((map.flags() >> 2) & 3);
        const auto v = static_cast<Ogre::TextureAddressingMode>((map.flags() >> 4) & 3);
        unit->setTextureAddressingMode(u, v, Ogre::TAM_WRAP);
        unit->setTextureFiltering(Ogre::TFO_TRILINEAR);

        if (map.files_size() == 1) {
            const std::string& file = map.files(0);
            std::string resolved;
            if (FindTexture(file, resolved)) {
                ShowTexture(*unit, resolved);
                continue;
            }
            LogMessage(FormatString("Texture %s not found.", file.c_str()));
            auto image = images.find(file);
            // Only a refused picture turns into false here. Other exceptions, such as a decoding
            // error from OGRE, leave CreateMaterial.
            if (image != images.end() &&
                CreateEmbeddedTextureUnlessRefused(*image->second, map.width(), map.height())) {
                unit->setTextureName(file);
            } else {
                unit->setBlank();  // no texture name
            }
        } else if (map.files_size() > 1) {
            std::vector<Ogre::String> frames;
            for (const std::string& file : map.files()) {
                std::string resolved;
                if (FindTexture(file, resolved)) {
                    frames.push_back(resolved);
                    continue;
                }
                auto image = images.find(file);
                if (image != images.end())
                    CreateEmbeddedTextureUnlessRefused(*image->second, map.width(), map.height());
                // The frame is added whether or not an embedded image was found, so the number and
                // order of the frames stay those of the scene file.
                frames.push_back(file);
            }
            // A duration of 0 tells OGRE not to run the animation by itself; frames change only
            // through setCurrentFrame.
            unit->setAnimatedTextureName(frames, 0);
        }
    }
}

// ---------------------------------------------------------------------------

std::vector<std::string> CSceneLoader::TextureFileCandidates(const std::string& name) const {
    // The greedy group ends at the last dot: "a.b.tga" gives the base "a.b". The extension itself
    // is dropped, and only those in kExtensions are tried.
    static const std::regex kWithExtension("(.*)\\..*");
    // Matches a base that ends in one of the four letters after an underscore, with at most one
    // more character, which is kept. With map letter "N", "wall_G1" becomes "wall_N1".
    static const std::regex kMapVariant("(.+?)_(G|P|N|L)(.?)");

    std::smatch match;
    if (!std::regex_match(name, match, kWithExtension)) return {};
    const std::string base = match[1].str();

    std::vector<std::string> bases;
    std::smatch variant;
    if (!m_MapLetter.empty() && std::regex_match(base, variant, kMapVariant))
        bases.push_back(variant[1].str() + "_" + m_MapLetter + variant[3].str());
    bases.push_back(base);

    std::vector<std::string> files;
    // The base outranks the suffix, and the suffix outranks the extension. For "wall_G.tga" with
    // letter "N" and suffix "_x" the order is wall_N_x.pvr to wall_N_x.png, wall_N.pvr to
    // wall_N.png, then the same for wall_G: 16 files, or 12 without ".dds".
    for (const std::string& candidate : bases) {
        for (const std::string& suffix : {m_TextureSuffix, std::string()}) {
            for (const char* extension : kExtensions) {
                if (!g_CompressedTextures && std::strcmp(extension, ".dds") == 0) continue;
                files.push_back(candidate + suffix + extension);
            }
        }
    }
    return files;
}

bool CSceneLoader::ResolveTextureFile(const std::string& name, std::string& resolved) const {
    const std::string original = name;  // name and resolved may be one string
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const std::string& path : TextureFileCandidates(original)) {
        if (!groups.resourceExistsInAnyGroup(path)) continue;
        // The groups' index still lists a file that has gone since.
        try {
            // Opened only as a test; the returned stream is dropped at once.
            groups.openResource(path, groups.findGroupContainingResource(path));
        } catch (const Ogre::Exception&) {
            continue;
        }
        resolved = path;
        return true;
    }
    resolved = original;
    return false;
}

bool CSceneLoader::FindTexture(const std::string& name, std::string& resolved) {
    const std::string original = name;  // name and resolved may be one string
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    auto& textures = Ogre::TextureManager::getSingleton();
    for (const std::string& path : TextureFileCandidates(original)) {
        resolved = path;
        if (!groups.resourceExistsInAnyGroup(path)) continue;
        // A texture already registered under this path counts as found and is not read again. The
        // group check above comes first, so an embedded texture whose name no resource group lists
        // is not found here; CreateMaterial reaches it through its image table.
        if (!textures.getByName(path, Ogre::RGN_AUTODETECT)) {
            try {
                LoadTexture(path);
            } catch (const PictureRefused& refused) {
                // Damaged or too large: the search goes on as if it were not there.
                continue;
            } catch (const Ogre::Exception& e) {
                // Unlike a refusal, an OGRE failure is not remembered: later searches try the file
                // again and log it again.
                LogMessage(FormatString("While loading %s:", path.c_str()));
                LogMessage(FormatString("%s", e.getFullDescription().c_str()));
                continue;
            }
        }
        return true;
    }
    resolved = original;
    return false;
}

void CSceneLoader::UseCompressedTextures(bool supported) {
    g_CompressedTextures = supported;
    LogMessage(supported ? "Textures: the device samples S3TC, DDS textures are used"
                         : "Textures: the device cannot sample S3TC, DDS textures are passed over for the others");
}

bool CSceneLoader::CompressedTexturesInUse() { return g_CompressedTextures; }

// Works out a level count from the size alone, without knowing how many levels the file holds;
// DecodeAndRegister has to allow for that. With shrinking on at threshold 2048 and a device limit
// of 1024, 4096 x 2048 goes to 2048 x 1024 by the first rule and to 1024 x 512 by the second, so
// levels is 2.
bool CSceneLoader::LevelsToDrop(const std::string& name, std::uint32_t width, std::uint32_t height,
                                std::uint32_t& levels) const {
    levels = 0;
    bool applied = false;
    // Only the width is compared with the threshold, and this rule takes off one level at most.
    // The halved size is what the device limit below then sees.
    if (m_ShrinkLargeTextures && width >= m_ShrinkThreshold) {
        levels = 1;
        width /= 2;
        height /= 2;
        applied = true;
    }
    if (m_MaxTextureSize != 0) {
        const auto limit = static_cast<std::uint32_t>(m_MaxTextureSize);
        while (limit < width || limit < height) {
            ++levels;
            width /= 2;
            height /= 2;
            applied = true;
        }
    }
    if (applied) return true;
    // The overrides count only when neither size rule applied. The pattern must match the whole
    // name and the first match wins. An override of 0 levels still returns true.
    for (const LevelOverride& override : m_LevelOverrides) {
        if (std::regex_match(name, override.pattern)) {
            levels = override.levels;
            return true;
        }
    }
    return false;
}

// A width and height of 0 mean that the caller could not size the picture; the device limit is
// then applied after decoding. PVR and DDS files lose levels in the stream before decoding, while
// other formats are decoded whole and then resized.
Ogre::TexturePtr CSceneLoader::DecodeAndRegister(const std::string& name, Ogre::DataStreamPtr stream,
                                                 std::uint32_t width, std::uint32_t height) {
    const std::string codec = CodecOf(name);
    std::uint32_t levels = 0;
    bool shrink = LevelsToDrop(name, width, height, levels);
    stream->seek(0);

    // Levels the file lacks cannot be dropped: what is left must still fit the device.
    std::uint8_t header[kDdsHeaderSize];
    if (codec == "DDS" && m_MaxTextureSize > 0 && ReadHeader(stream, header, sizeof header) == sizeof header &&
        IsLevelledDds(header)) {
        const std::uint32_t fileHeight = ReadU32(header + 12), fileWidth = ReadU32(header + 16);
        const std::uint32_t held = std::max<std::uint32_t>(ReadU32(header + 28), 1);
        // The last level always stays, which is also where RemoveTopMipMapsFromDDS stops. With a
        // limit of 2048, an 8192 x 8192 file needs 2 levels dropped; holding only 2 it can lose
        // one, and the remaining 4096 is refused. With 3 levels it comes down to 2048 and passes.
        const std::uint32_t dropped = shrink ? std::min(levels, held - 1) : 0;
        const auto limit = static_cast<std::uint32_t>(m_MaxTextureSize);
        if ((fileWidth >> dropped) > limit || (fileHeight >> dropped) > limit)
            RefusePicture(name, stream->size(),
                          FormatString("it is %u x %u pixels with %u mip levels; the device takes %u a side",
                                       fileWidth, fileHeight, held, limit));
    }
    // Reading the header moved the stream; the decoder must start at the first byte.
    stream->seek(0);

    Ogre::Image image;
    if (shrink && codec == "PVR") {
        image.load(removeTopMipMapsFromPVR3(stream, levels), "pvr");
    } else if (shrink && codec == "DDS") {
        image.load(RemoveTopMipMapsFromDDS(stream, levels), "dds");
    } else {
        image.load(stream, LowerCase(codec));
        // These formats carry no size the header rules can read; the device's
        // limit still holds for them, taken from the decoded image.
        if (width == 0 && height == 0 && m_MaxTextureSize > 0) {
            const auto limit = static_cast<std::uint32_t>(m_MaxTextureSize);
            // Starts from any level count an override gave and adds to it. A decoded 5000 x 3000
            // image with a limit of 2048 gets 2 levels and is resized to 1250 x 750. The bound of
            // 31 keeps the shift within 32 bits.
            while (levels < 31 && (limit < (image.getWidth() >> levels) || limit < (image.getHeight() >> levels))) {
                ++levels;
                shrink = true;
            }
        }
        if (shrink && levels > 0) {
            // An override can ask for up to 255 levels, and shifting a 32-bit value by 32 or more
            // is undefined; such counts give 0, which is raised to an edge of 1.
            const std::uint32_t w = std::max<std::uint32_t>(1, levels < 32 ? image.getWidth() >> levels : 0);
            const std::uint32_t h = std::max<std::uint32_t>(1, levels < 32 ? image.getHeight() >> levels : 0);
            image.resize(static_cast<Ogre::ushort>(w), static_cast<Ogre::ushort>(h), Ogre::Image::FILTER_BILINEAR);
        }
        // Has to follow the resize, because OGRE's resize discards an image's mip levels.
        AddMipChain(image);
        PackGreyAsLuminanceAlpha(image);
    }
    // Registered under the full name asked for, even when levels were dropped; that is the name
    // FindTexture and CreateEmbeddedTexture look up before loading again. Passing the image's own
    // format asks for no conversion.
    return Ogre::TextureManager::getSingleton().loadImage(name, m_ResourceGroup, image, Ogre::TEX_TYPE_2D,
                                                          0x7FFFFFFF, 1.0f, false, image.getFormat(), false);
}

Ogre::TexturePtr CSceneLoader::LoadTexture(const std::string& fileName) {
    const std::string codec = CodecOf(fileName);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    Ogre::DataStreamPtr stream = groups.openResource(fileName, groups.findGroupContainingResource(fileName));
    // Must come before any decoding. It leaves the stream at its start and throws PictureRefused
    // for a bad picture, which FindTexture catches.
    RefuseDamagedPicture(fileName, codec, stream);

    // Stay 0 for TGA, PNG and files whose header is not recognised, which sends DecodeAndRegister
    // to the size of the decoded image.
    std::uint32_t width = 0, height = 0;
    if (codec == "PVR") {
        std::uint8_t header[kPvr3HeaderSize];
        if (ReadHeader(stream, header, sizeof header) == sizeof header && ReadU32(header) == kPvr3Version) {
            // Both formats store the height before the width.
            height = ReadU32(header + 24);
            width = ReadU32(header + 28);
        }
    } else if (codec == "DDS") {
        std::uint8_t header[kDdsHeaderSize];
        if (ReadHeader(stream, header, sizeof header) == sizeof header && IsLevelledDds(header)) {
            height = ReadU32(header + 12);
            width = ReadU32(header + 16);
        }
    }
    return DecodeAndRegister(fileName, stream, width, height);
}

Ogre::TexturePtr CSceneLoader::CreateEmbeddedTexture(const ScenePack::TextureImage& image, int width, int height) {
    // The name alone decides: an existing texture is returned whatever its size, and the image
    // bytes are not looked at.
    if (Ogre::TexturePtr existing = Ogre::TextureManager::getSingleton().getByName(image.name(), Ogre::RGN_AUTODETECT))
        return existing;
    // The image bytes stay in the parsed scene for as long as the stream lives.
    auto stream = std::make_shared<Ogre::MemoryDataStream>(const_cast<char*>(image.data().data()),
                                                           image.data().size(), false, true);
    // RefuseDamagedPicture takes a reference to an Ogre::DataStreamPtr, which a pointer to the
    // derived stream type cannot bind to. Both pointers share one stream, so its rewind applies to
    // the one passed on below.
    Ogre::DataStreamPtr checked = stream;
    RefuseDamagedPicture(image.name(), CodecOf(image.name()), checked);
    // The sizes come from the scene's texture map, not from the picture. The cast keeps the low 16
    // bits, so 65536 becomes 0, and 0 x 0 means size unknown.
    return DecodeAndRegister(image.name(), stream, static_cast<std::uint16_t>(width),
                             static_cast<std::uint16_t>(height));
}

bool CSceneLoader::CreateEmbeddedTextureUnlessRefused(const ScenePack::TextureImage& image, int width, int height) {
    try {
        CreateEmbeddedTexture(image, width, height);
        return true;
    } catch (const PictureRefused&) {
        return false;  // logged once where it was refused
    }
}

void CSceneLoader::RefuseDamagedPicture(const std::string& name, const std::string& codec,
                                        Ogre::DataStreamPtr& stream) const {
    const std::uint64_t size = stream->size();
    // A picture refused earlier is thrown out again without reading its header, and without a
    // second log line.
    if (WasRefused(name, size)) throw PictureRefused(name);
    if (const std::string why = CheckTextureStream(codec, stream); !why.empty()) RefusePicture(name, size, why);
    stream->seek(0);
}

// Records and logs before throwing, under the same name and stream size that RefuseDamagedPicture
// looks up. DecodeAndRegister also comes here for pictures over the device limit, so those too are
// stopped early next time.
void CSceneLoader::RefusePicture(const std::string& name, std::uint64_t size, const std::string& why) {
    LogRefusedOnce(name, size, why);
    throw PictureRefused(name + ": " + why);
}

// ---------------------------------------------------------------------------

Ogre::DataStreamPtr removeTopMipMapsFromPVR3(Ogre::DataStreamPtr& stream, std::uint32_t skip) {
    std::uint8_t header[kPvr3HeaderSize];
    const size_t headerRead = ReadHeader(stream, header, sizeof header);
    if (headerRead != sizeof header || ReadU32(header) != kPvr3Version)
        Refuse("This is not a PVR3 file!", "removeTopMipMapsFromPVR3");

    const std::uint64_t pixelFormat = std::uint64_t(ReadU32(header + 8)) | std::uint64_t(ReadU32(header + 12)) << 32;
    const std::uint32_t height = ReadU32(header + 24);
    const std::uint32_t width = ReadU32(header + 28);
    const std::uint32_t depth = ReadU32(header + 32);
    const std::uint32_t faces = ReadU32(header + 40);
    std::uint32_t levels = ReadU32(header + 44);
    const std::uint32_t metadataSize = ReadU32(header + 48);
    if (width == 0 || height == 0 || depth == 0 || faces == 0)
        Refuse(FormatString("Invalid PVR3 header: %ux%ux%u, %u faces", width, height, depth, faces),
               "removeTopMipMapsFromPVR3");

    // Caps the level count by the shorter edge: 1000 x 600 allows 9. An edge of 1 allows none, and
    // the file is refused below. Levels above the cap are the smallest ones, and they are left out
    // of the copy.
    const auto usable = static_cast<std::uint32_t>(std::min(std::floor(std::log(float(width)) / std::log(2.0f)),
                                                            std::floor(std::log(float(height)) / std::log(2.0f))));
    if (levels > usable) {
        LogMessage(FormatString("Too many mipmaps: %u, truncated to: %u", levels, usable));
        levels = usable;
    }
    // A file without levels has none to keep.
    if (levels == 0 || levels - 1 < skip)
        Refuse(FormatString("Invalid numberOfTopMipMapToSkip: %u", skip), "removeTopMipMapsFromPVR3");

    Ogre::PixelFormat format;
    // Accepts only the four PVRTC formats. The full 64 bits are compared, so any value in the
    // upper half also ends in the default; the message shows the lower half only.
    switch (pixelFormat) {
        case 0: format = Ogre::PF_PVRTC_RGB2; break;
        case 1: format = Ogre::PF_PVRTC_RGBA2; break;
        case 2: format = Ogre::PF_PVRTC_RGB4; break;
        case 3: format = Ogre::PF_PVRTC_RGBA4; break;
        default:
            Refuse(FormatString("Invalid pixelFormat of PVR3 file: %u", static_cast<std::uint32_t>(pixelFormat)),
                   "removeTopMipMapsFromPVR3");
    }

    const std::uint64_t head = kPvr3HeaderSize + std::uint64_t(metadataSize);
    // Every PVRTC pixel takes at least two bits, so the top level alone needs a
    // quarter byte per pixel. Sizes the file cannot hold are refused before they
    // are added up, so no sum below can wrap.
    const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * height * depth * faces;
    if (pixels / 4 > stream->size() || head > stream->size())
        Refuse(FormatString("PVR3 file is shorter than its header says: %llu bytes for %ux%ux%u, %u faces",
                            static_cast<unsigned long long>(stream->size()), width, height, depth, faces),
               "removeTopMipMapsFromPVR3");
    // calculateSize takes the number of levels beyond the first, hence the "- 1" here and below;
    // for skip 0 it would wrap, so that case is split off. With 5 levels and skip 2, this covers
    // the 2 largest and kept the other 3. PVR3 stores all faces of a level together, largest level
    // first, so the dropped part is one block after the metadata.
    const std::uint64_t skipped =
        skip == 0 ? 0 : Ogre::Image::calculateSize(skip - 1, faces, width, height, depth, format);
    const std::uint32_t keptWidth = std::max<std::uint32_t>(1, width >> skip);
    const std::uint32_t keptHeight = std::max<std::uint32_t>(1, height >> skip);
    const std::uint64_t kept =
        Ogre::Image::calculateSize(levels - skip - 1, faces, keptWidth, keptHeight, depth, format);
    std::uint64_t needed = 0;
    // The sum is checked for wrapping before it is compared, so a wrapped total cannot pass as
    // small enough for the file.
    if (__builtin_add_overflow(head, skipped, &needed) || __builtin_add_overflow(needed, kept, &needed) ||
        needed > stream->size())
        Refuse(FormatString("PVR3 file is shorter than its header says: %llu bytes, %llu needed",
                            static_cast<unsigned long long>(stream->size()),
                            static_cast<unsigned long long>(needed)),
               "removeTopMipMapsFromPVR3");

    std::vector<std::uint8_t> bytes(head + kept, 0);
    std::memcpy(bytes.data(), header, kPvr3HeaderSize);
    // The copied header still describes the old top level; these three fields must match the data
    // that follows. The metadata is carried over unchanged.
    WriteU32(bytes.data() + 24, keptHeight);
    WriteU32(bytes.data() + 28, keptWidth);
    WriteU32(bytes.data() + 44, levels - skip);
    stream->seek(kPvr3HeaderSize);
    stream->read(bytes.data() + kPvr3HeaderSize, metadataSize);
    stream->seek(head + skipped);
    stream->read(bytes.data() + head, kept);
    return MemoryStream(bytes);
}

// Drops as many levels as it can instead of throwing when skip is too large, unlike the PVR3
// version. A DDS that is not DXT or single-byte comes back as an unchanged copy.
Ogre::DataStreamPtr RemoveTopMipMapsFromDDS(Ogre::DataStreamPtr& stream, std::uint32_t skip) {
    std::uint8_t header[kDdsHeaderSize];
    const size_t headerRead = ReadHeader(stream, header, sizeof header);
    std::uint64_t skipped = 0;
    if (headerRead == sizeof header && IsLevelledDds(header)) {
        const bool dxt1 = IsDxtDds(header) && std::memcmp(header + 84, "DXT1", 4) == 0;
        std::uint32_t height = ReadU32(header + 12);
        std::uint32_t width = ReadU32(header + 16);
        std::uint32_t levels = ReadU32(header + 28);
        // Adds up the bytes of each dropped level: one per pixel, or half for DXT1. A 1024 x 512
        // DXT5 file with skip 2 loses 524288 + 131072 = 655360 bytes and becomes 256 x 128. At
        // least one level stays.
        for (std::uint32_t i = 0; i < skip && levels >= 2; ++i) {
            --levels;
            const std::uint64_t pixels = std::uint64_t(width) * height;
            // A sum that wraps is refused below as too long for the file.
            if (__builtin_add_overflow(skipped, dxt1 ? pixels / 2 : pixels, &skipped)) skipped = UINT64_MAX;
            width /= 2;
            height /= 2;
        }
        // Two comparisons are needed: skipped may be UINT64_MAX, and adding the header size to
        // that would wrap. Passing both also means the subtraction that sizes the copy cannot go
        // below the header size.
        if (skipped > stream->size() || kDdsHeaderSize + skipped > stream->size())
            Refuse(FormatString("DDS file is shorter than its header says: %llu bytes, %llu skipped",
                                static_cast<unsigned long long>(stream->size()),
                                static_cast<unsigned long long>(skipped)),
                   "RemoveTopMipMapsFromDDS");
        WriteU32(header + 12, height);
        WriteU32(header + 16, width);
        WriteU32(header + 28, levels);
    }

    // Gives the same answer as the test above, since the rewritten fields (height, width, level
    // count) are not ones IsLevelledDds reads.
    const bool compressed = headerRead == sizeof header && IsLevelledDds(header);
    std::vector<std::uint8_t> bytes(stream->size() - skipped);
    size_t offset = 0;
    stream->seek(0);
    // The changed header goes in first and reading resumes after the dropped levels. Otherwise
    // offset stays 0 and the whole stream, header included, is copied.
    if (compressed) {
        std::memcpy(bytes.data(), header, kDdsHeaderSize);
        offset = kDdsHeaderSize;
        stream->seek(kDdsHeaderSize + skipped);
    }
    stream->read(bytes.data() + offset, bytes.size() - offset);
    return MemoryStream(bytes);
}
