// Resource text and tables, regular-expression splitting, unique names, small
// link targets for tuning parameters, scene-node tree operations and the reader
// of the binary mesh blocks that the tree caches carry.
#pragma once

#include <OgrePrerequisites.h>

#include "desktop/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The lines of a resource, each trimmed of white space at both ends. Throws
// OGRE's exception ERR_INTERNAL_ERROR when there is no resource group manager
// or the resource cannot be opened or read.
std::vector<std::string> LoadStringsFromFile(std::string name);
// The lines of a text, each trimmed of blanks, tabs and carriage returns at
// both ends; a final line break starts no further line.
std::vector<std::string> SplitTrimmedLines(const std::string& text);
// The whole resource as bytes (into bytes, replacing what it held); throws as
// the line form does.
void LoadStringsFromFile(const std::string& name, std::vector<std::uint8_t>& bytes);

// The lines of a resource split at every occurrence of any of the separator
// characters; adjacent separators give empty cells. Throws as
// LoadStringsFromFile does.
std::vector<std::vector<std::string>> LoadTableFromFile(const std::string& name, const std::string& separators);

// The pieces of text between the matches of the regular expression, in order.
// Empty pieces before the first match and between adjacent matches are kept;
// an empty remainder after the last match is not. out is cleared first.
void SplitByRegex(std::vector<std::string>& out, const std::string& text, const std::string& regex);

// printf-style formatting of wide text; "%s" takes a wide string. Another name
// of FormatWString.
inline constexpr auto& FormatWideString = FormatWString;

// The text with every regular-expression character escaped, so that it
// matches itself.
std::string EscapeRegex(const std::string& text);

// The base name followed by a per-base counter: Mesh1, Mesh2, ...
std::string UniqueName(const std::string& base);

// Link targets for tuning parameters; a null target is ignored.
void AssignFloatPair(Ogre::Vector2* target, float x, float y);
void AssignColour(Ogre::ColourValue* target, float r, float g, float b, float a);
void AssignColourFrom255(Ogre::ColourValue* target, float r, float g, float b, float a);

// Destroys the node's subtree: every child tree, the entities attached to the
// node, then the node itself. Nothing for null.
void DestroySceneNodeTree(Ogre::SceneNode* node);
// Destroys the root's direct children whose whole name matches the pattern
// (with their trees), then every remaining entity whose whole name matches.
void DestroySceneNodesMatching(const std::string& pattern);
// Puts every movable object in the node's subtree into render queue group 53.
void SetRenderQueueGroupRecursive(Ogre::SceneNode* node);

// The scene manager "Main", else the first scene manager of the root; null
// when there is none.
Ogre::SceneManager* GetMainSceneManager();

// Readers of the mesh blob (little-endian) inside [data, end). Each returns the
// number of bytes it consumed, or 0 when the blob is truncated or corrupt; a
// refused blob is logged and changes nothing.
std::size_t ReadMeshBlobString(std::string& out, const std::uint8_t* data, const std::uint8_t* end);
std::size_t ReadMeshBlobSubMeshes(const Ogre::MeshPtr& mesh, const std::uint8_t* data, const std::uint8_t* end);
