/*
 * Reads a bitmap font from one block of bytes: a 32-byte header, the glyph records, the kerning
 * pairs and a TGA picture. LoadFromResource fetches the bytes and derives the name of an external
 * picture; Load checks the sizes, fills the glyph and code tables and leaves the picture to
 * LoadTexture. GetGlyph then finds characters through the code table. SetPadding changes the
 * loaded glyphs in place, so it has to follow Load, which sets the padding back to zero.
 */
#include "Engine/TextureFont.h"

#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <cstring>

#include "Engine/Log.h"
#include "Engine/MipChain.h"
#include "Engine/PictureCheck.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "desktop/Text.h"

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kGlyphRecordSize = 32;
constexpr std::size_t kKerningRecordSize = 8;
// Codes are 16-bit and 0xFFFF marks "no glyph" in the code table.
constexpr std::uint32_t kMaxGlyphs = 0xFFFF;

// Builds the value from the highest byte down, so the file's little-endian order holds on any
// machine and the address needs no alignment. The bytes 01 02 00 00 give 513.
std::int32_t ReadInt32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return static_cast<std::int32_t>(value);
}

std::uint32_t ReadUInt32(const std::uint8_t* at) { return static_cast<std::uint32_t>(ReadInt32(at)); }

std::uint16_t ReadUInt16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Sets the texture manager's default mipmap count for one scope.
class DefaultMipmapsScope {
public:
    explicit DefaultMipmapsScope(std::uint32_t count)
        : m_Previous(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps()) {
        Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(count);
    }
    // Also runs when LoadTexture leaves by an exception, so the raised default does not spread to
    // textures loaded later.
    ~DefaultMipmapsScope() { Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(m_Previous); }

private:
    std::uint32_t m_Previous;
};

}  // namespace

TextureFont::TextureFont() = default;

TextureFont::~TextureFont() {
    // At engine shutdown the texture manager may be gone before the font, and then there is
    // nothing to remove the texture from.
    if (m_Texture && Ogre::TextureManager::getSingletonPtr()) Ogre::TextureManager::getSingleton().remove(m_Texture);
}

bool TextureFont::LoadFromResource(const char* fileName, const std::string& outlineTexture) {
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups || !fileName) return false;
    std::vector<std::uint8_t> bytes;
    try {
        // Throws when no group holds the file; the handler below turns that into false.
        const std::string& group = groups->findGroupContainingResource(fileName);
        Ogre::DataStreamPtr stream = groups->openResource(fileName, group);
        bytes.resize(stream->size());
        if (!bytes.empty() && stream->read(bytes.data(), bytes.size()) != bytes.size()) return false;
    } catch (const Ogre::Exception&) {
        return false;
    }
    std::string name = fileName;
    // The dot stays in place: "menu.fnt" becomes "menu.tga". The name must be set before Load,
    // because LoadTexture looks for a picture of that name first.
    m_strTextureName = name.size() >= 3 ? name.substr(0, name.size() - 3) + "tga" : "tga";
    m_strOutlineTextureName = outlineTexture;
    return Load(bytes.data(), static_cast<int>(bytes.size()));
}

bool TextureFont::Load(const void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes || size < static_cast<int>(kHeaderSize) || std::memcmp(bytes, "fnt0", 4) != 0 || bytes[4] != '1') {
        LogMessage(FormatString("%s: Not a font file.", __PRETTY_FUNCTION__));
        return false;
    }
    const std::int32_t lineHeight = ReadInt32(bytes + 8);
    const std::int32_t textureWidth = ReadInt32(bytes + 12);
    const std::int32_t textureHeight = ReadInt32(bytes + 16);
    const std::int32_t imageSize = ReadInt32(bytes + 20);
    const std::uint32_t glyphCount = ReadUInt32(bytes + 24);
    const std::uint32_t pairCount = ReadUInt32(bytes + 28);

    // The header's counts must agree with the data: nothing is read past its end.
    const std::uint64_t needed = kHeaderSize + std::uint64_t{glyphCount} * kGlyphRecordSize +
                                 std::uint64_t{pairCount} * kKerningRecordSize +
                                 static_cast<std::uint64_t>(imageSize < 0 ? 0 : imageSize);
    // The sum is 64-bit so that huge counts cannot wrap round to a small one. Two glyphs, one pair
    // and 100 image bytes need 32 + 64 + 8 + 100 = 204 bytes; a longer file is accepted. The
    // tables are still untouched here, so a refused file leaves the glyphs of an earlier load in
    // place.
    if (imageSize < 0 || textureWidth <= 0 || textureHeight <= 0 || glyphCount > kMaxGlyphs ||
        needed > static_cast<std::uint64_t>(size)) {
        LogMessage(FormatString("%s: Font file refused: %u glyphs, %u kerning pairs, %dx%d texture, %d image bytes "
                                "in %d bytes.",
                                __PRETTY_FUNCTION__, glyphCount, pairCount, textureWidth, textureHeight, imageSize,
                                size));
        return false;
    }

    m_nLineHeight = lineHeight;
    m_fTextureWidth = static_cast<float>(textureWidth);
    m_fTextureHeight = static_cast<float>(textureHeight);
    // There is an entry for each 16-bit code, so the codes read from the records index the table
    // without a range check.
    m_CodeTable.assign(0x10000, kNoGlyph);
    // One blank entry follows the last record, so a font without records still has a first entry
    // for GetGlyph. An empty list means that no font is loaded.
    m_Glyphs.assign(glyphCount + 1, Glyph());
    m_Padding = Ogre::Vector2::ZERO;

    const std::uint8_t* record = bytes + kHeaderSize;
    for (std::uint32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize) {
        m_CodeTable[ReadUInt16(record)] = static_cast<std::uint16_t>(i);  // a later record wins
        Glyph& glyph = m_Glyphs[i];
        const float width = static_cast<float>(ReadInt32(record + 20));
        const float height = static_cast<float>(ReadInt32(record + 24));
        // Texture coordinates are fractions of the picture: x = 64 and width 16 in a 256 pixel
        // wide texture give u from 0.25 to 0.3125. The glyph's width, height, offsets and advance
        // stay in the file's units.
        const float u0 = static_cast<float>(ReadInt32(record + 12)) / m_fTextureWidth;
        const float v0 = static_cast<float>(ReadInt32(record + 16)) / m_fTextureHeight;
        glyph.texWidth = width / m_fTextureWidth;
        glyph.texHeight = height / m_fTextureHeight;
        const float u1 = u0 + glyph.texWidth, v1 = v0 + glyph.texHeight;
        // SetPadding relies on this corner order to push each corner outwards.
        glyph.corners[0] = Ogre::Vector2(u0, v0);
        glyph.corners[1] = Ogre::Vector2(u1, v0);
        glyph.corners[2] = Ogre::Vector2(u1, v1);
        glyph.corners[3] = Ogre::Vector2(u0, v1);
        glyph.width = width;
        glyph.height = height;
        glyph.xOffset = static_cast<float>(ReadInt32(record + 4));
        glyph.yOffset = static_cast<float>(ReadInt32(record + 8));
        glyph.advance = static_cast<float>(ReadInt32(record + 28));
        glyph.valid = true;
    }

    m_Kerning.resize(pairCount);
    for (KerningRecord& pair : m_Kerning) {
        pair.first = ReadUInt16(record);
        pair.second = ReadUInt16(record + 2);
        pair.kerning = ReadInt32(record + 4);
        record += kKerningRecordSize;
        // A pair whose first character has no glyph has nothing to attach to.
        const std::uint16_t index = m_CodeTable[pair.first];
        // The glyph loop must have filled the code table before this lookup. The value is stored
        // with the first character's glyph under the second character's code, so a repeated pair
        // overwrites the earlier one.
        if (index < m_Glyphs.size()) m_Glyphs[index].kerning[pair.second] = static_cast<float>(pair.kerning);
    }

    try {
        // Both loops have moved record on, so it now points at the first byte of the picture.
        LoadTexture(record, static_cast<std::size_t>(imageSize));
    } catch (const Ogre::Exception& e) {
        // An image that does not decode leaves an empty font, as a refused file does.
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getFullDescription().c_str()));
        // The tables were filled before the picture was tried, so they are emptied here; GetGlyph
        // then returns its blank glyph.
        m_CodeTable.clear();
        m_Glyphs.clear();
        m_Kerning.clear();
        return false;
    }
    return true;
}

void TextureFont::LoadTexture(const std::uint8_t* image, std::size_t size) {
    auto& textures = Ogre::TextureManager::getSingleton();
    DefaultMipmapsScope mipmaps(Ogre::MIP_UNLIMITED);

    std::string resolved;
    CSceneLoader loader;
    // An external picture takes precedence over the one inside the font. Without a name, as when
    // Load is called directly on a new font, the search is skipped.
    if (!m_strTextureName.empty() && loader.FindTexture(m_strTextureName, resolved)) {
        LogMessage(FormatString("%s: External texture used.", __PRETTY_FUNCTION__));
        m_strTextureName = resolved;
        m_Texture = textures.getByName(resolved, Ogre::RGN_AUTODETECT);
        return;
    }

    LogMessage(FormatString("%s: Loading internal texture.", __PRETTY_FUNCTION__));
    // The decoder trusts the picture's header: it is checked against the data first.
    if (const std::string why = CheckTgaPicture(image, size); !why.empty())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "the font's picture is refused: " + why, "TextureFont::LoadTexture");
    // The stream reads the caller's bytes in place: it does not free them and is read-only, which
    // is why the const_cast does no harm. The bytes must stay valid until the picture is decoded.
    Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(const_cast<std::uint8_t*>(image), size, false, true));
    Ogre::Image decoded;
    decoded.load(stream, "tga");
    AddMipChain(decoded);
    PackGreyAsLuminanceAlpha(decoded);
    m_strTextureName = UniqueName("font_texture");
    // MIP_DEFAULT takes the manager's default count, which is MIP_UNLIMITED as long as the scope
    // object above lives.
    m_Texture = textures.loadImage(m_strTextureName, Ogre::RGN_DEFAULT, decoded, Ogre::TEX_TYPE_2D,
                                   Ogre::MIP_DEFAULT, 1.0f);
}

const TextureFont::Glyph& TextureFont::GetGlyph(wchar_t code) const {
    static const Glyph kEmpty;
    if (m_Glyphs.empty()) return kEmpty;
    const auto unit = static_cast<std::uint32_t>(code);
    // wchar_t can be wider than 16 bits, so codes beyond the table count as having no glyph. An
    // index past the glyph list falls back to the first entry, so the caller gets a valid
    // reference in each case. It holds until the next Load rebuilds the list.
    const std::uint32_t index = unit < m_CodeTable.size() ? m_CodeTable[unit] : kNoGlyph;
    return index < m_Glyphs.size() ? m_Glyphs[index] : m_Glyphs.front();
}

void TextureFont::SetPadding(const Ogre::Vector2& padding) {
    // Only the difference from the present padding is applied, so repeating a call changes nothing
    // and a smaller padding shrinks the glyphs again.
    const Ogre::Vector2 d = padding - m_Padding;
    if (m_fTextureWidth > 0.0f && m_fTextureHeight > 0.0f) {
        const float du = d.x / m_fTextureWidth, dv = d.y / m_fTextureHeight;
        for (Glyph& glyph : m_Glyphs) {
            if (!glyph.valid) continue;
            // Padding lies on both sides, hence the factor 2. Going from 0 to 2 pixels in a 256
            // pixel wide texture moves each side by 2 / 256 = 0.0078125, and the width grows by 4
            // pixels. Offsets and advance stay as they were.
            glyph.texWidth += 2.0f * du;
            glyph.texHeight += 2.0f * dv;
            glyph.corners[0] += Ogre::Vector2(-du, -dv);
            glyph.corners[1] += Ogre::Vector2(du, -dv);
            glyph.corners[2] += Ogre::Vector2(du, dv);
            glyph.corners[3] += Ogre::Vector2(-du, dv);
            glyph.width += 2.0f * d.x;
            glyph.height += 2.0f * d.y;
        }
    }
    m_Padding = padding;
}
