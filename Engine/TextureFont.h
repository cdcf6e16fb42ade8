// Bitmap fonts: a "fnt0" file from the resource archives with one record per
// glyph, kerning pairs and the font texture as an embedded TGA image.
//
// File layout (little-endian): a 32-byte header ("fnt0", version '1' plus three
// bytes never read, line height, texture width and height, image size in bytes,
// glyph count, kerning-pair count), then 32-byte glyph records (UTF-16 code,
// two unread bytes, x and y offset, left, top, width, height in the texture,
// advance), then 8-byte kerning records (first code, second code, kerning),
// then the TGA image.
#pragma once

#include <OgreTexture.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TextureFont {
public:
    // One glyph as the text layout uses it; sizes and offsets in pixels.
    struct Glyph {
        std::map<wchar_t, float> kerning;  // next character -> pixels added to the advance
        bool valid = false;
        // Texture coordinates of the corners: top-left, top-right, bottom-right, bottom-left.
        Ogre::Vector2 corners[4] = {Ogre::Vector2::ZERO, Ogre::Vector2::ZERO, Ogre::Vector2::ZERO,
                                    Ogre::Vector2::ZERO};
        float width = 0.0f, height = 0.0f;
        float texWidth = 0.0f, texHeight = 0.0f;
        float xOffset = 0.0f, yOffset = 0.0f;
        float advance = 0.0f;
    };

    // A kerning record as the file holds it.
    struct KerningRecord {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        std::int32_t kerning = 0;
    };

    static constexpr std::uint16_t kNoGlyph = 0xFFFF;

    TextureFont();
    ~TextureFont();
    TextureFont(const TextureFont&) = delete;
    TextureFont& operator=(const TextureFont&) = delete;

    // Loads a font file from the resources. The texture name becomes the
    // file name with "tga" in place of its extension; false when the file is
    // missing or refused.
    bool LoadFromResource(const char* fileName, const std::string& outlineTexture);
    // Parses a font file in memory and loads its texture: an external texture
    // of the font's texture name when the resources hold one, else the
    // embedded image. Refuses (false, logged) a file whose header does not
    // match its size.
    bool Load(const void* data, int size);

    // The glyph of a character; a character the font lacks gets the file's
    // first glyph.
    const Glyph& GetGlyph(wchar_t code) const;
    // Grows every glyph box by the padding on each side (outline fonts are
    // padded so that the outline fits the box).
    void SetPadding(const Ogre::Vector2& padding);

    const std::string& GetTextureName() const { return m_strTextureName; }
    const std::string& GetOutlineTextureName() const { return m_strOutlineTextureName; }
    const Ogre::TexturePtr& GetTexture() const { return m_Texture; }
    int GetLineHeight() const { return m_nLineHeight; }
    const Ogre::Vector2& GetPadding() const { return m_Padding; }
    float GetTextureWidth() const { return m_fTextureWidth; }
    float GetTextureHeight() const { return m_fTextureHeight; }
    const std::vector<Glyph>& GetGlyphs() const { return m_Glyphs; }
    const std::vector<KerningRecord>& GetKerningRecords() const { return m_Kerning; }
    // Glyph index of a UTF-16 code unit, or kNoGlyph.
    std::uint16_t GetGlyphIndex(std::uint16_t code) const { return m_CodeTable.empty() ? kNoGlyph : m_CodeTable[code]; }

private:
    void LoadTexture(const std::uint8_t* image, std::size_t size);

    Ogre::TexturePtr m_Texture;
    std::vector<std::uint16_t> m_CodeTable;
    std::vector<Glyph> m_Glyphs;
    std::vector<KerningRecord> m_Kerning;
    std::string m_strTextureName;
    std::string m_strOutlineTextureName;
    int m_nLineHeight = 0;
    Ogre::Vector2 m_Padding = Ogre::Vector2::ZERO;
    float m_fTextureWidth = 0.0f;
    float m_fTextureHeight = 0.0f;
};
