// Plain access to files held by OGRE's resource system: the disk path of a
// resource, and a whole resource in memory.
#pragma once

#include "platform/KeptFile.h"

#include <OgreDataStream.h>
#include <OgreException.h>

#include <cstdint>
#include <memory>
#include <string>

// The folder that files kept on disk beside the resources go in
// ("Resources" + "/" + file name).
const std::string& GetDataFolderName();

// The disk path of a resource: a name starting with "/" unchanged; a resource
// found in a file-system location as that location's folder + "/" + name;
// anything else (unknown, or held only in zip archives) the name itself.
std::string GetResourceFilePath(const std::string& name);

// Which text of OGRE's own exception a failed open passes on.
enum class ResourceErrorText { Description, FullDescription };

// Opens the resource in the group that holds it. Throws OGRE's exception of
// that code, with the source given, when there is no resource group manager
// ("Unable to find Ogre::ResourceGroupManager") or no group holds the resource
// or it cannot be opened (the text of OGRE's own exception).
Ogre::DataStreamPtr OpenResourceOrThrow(const std::string& name, Ogre::Exception::ExceptionCodes code,
                                        const char* source,
                                        ResourceErrorText text = ResourceErrorText::Description);

// One resource file in memory.
class TFile {
public:
    TFile() = default;
    // Reads the resource; never throws. When it cannot be read, one line is
    // logged and the file stays empty (data null, size 0).
    explicit TFile(const std::string& name);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Fills data and size from the resource of that name, in the group that
    // holds it. Throws OGRE's exception ERR_INTERNAL_ERROR when there is no
    // resource group manager or the resource cannot be opened or read.
    void ReadFromResources(const std::string& name);

    // True when the data is this file's own copy of the resource.
    bool OwnsData() const { return m_pData != nullptr && m_pData == m_Buffer.get(); }

    std::uint8_t* m_pData = nullptr;  // null when the file could not be read
    std::int32_t m_Size = 0;
    std::int32_t m_Position = -1;     // read cursor for readers that keep one

private:
    void Release();

    std::unique_ptr<std::uint8_t[]> m_Buffer;  // the bytes m_pData points into
};

// A new TFile read from the resource.
std::shared_ptr<TFile> OpenResourceFile(const std::string& name);

// A file the program keeps, held by the resource system, read the one way
// such files are read (platform/KeptFile.h): one in a folder location by its
// path, without ever opening anything but a regular file; one in an archive
// through its stream, its size checked before anything is read. Missing when
// no group holds the name.
platform::KeptFile ReadKeptResource(const std::string& name, const platform::KeptFileFormat& format);
