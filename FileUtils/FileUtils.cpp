/*
 * Finds resources through OGRE's resource groups and hands them on as a disk path, as a whole
 * buffer in memory or as a kept file. A TFile is filled through OpenResourceOrThrow, which turns a
 * failed open into the exception code and source its caller chose. The TFile constructor catches
 * that exception, logs it and leaves an empty object, while a direct call of ReadFromResources
 * lets it through. GetResourceFilePath and ReadKeptResource both look in the list of files of the
 * group that holds the name for a folder location.
 */
#include "FileUtils/FileUtils.h"

#include "desktop/Text.h"
#include "platform/Log.h"

#include <OgreResourceGroupManager.h>

#include <limits>

const std::string& GetDataFolderName() {
    static const std::string name = "Resources";
    return name;
}

std::string GetResourceFilePath(const std::string& name) {
    // Tested before the manager is fetched, so an absolute path resolves even when OGRE's resource
    // system does not exist yet.
    if (!name.empty() && name.front() == '/') return name;
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups || name.empty()) return name;
    try {
        if (!groups->resourceExistsInAnyGroup(name)) return name;
        const Ogre::String& group = groups->findGroupContainingResource(name);
        Ogre::FileInfoListPtr files = groups->findResourceFileInfo(group, name);
        for (const Ogre::FileInfo& info : *files) {
            // For a folder location the archive's name is the folder itself: "a.db" found in
            // "/data" gives "/data/a.db".
            if (info.archive && info.archive->getType() == "FileSystem") return info.archive->getName() + "/" + name;
        }
    } catch (const Ogre::Exception&) {
        // Falls back to the name below.
    }
    return name;
}

Ogre::DataStreamPtr OpenResourceOrThrow(const std::string& name, Ogre::Exception::ExceptionCodes code,
                                        const char* source, ResourceErrorText text) {
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups) OGRE_EXCEPT(code, "Unable to find Ogre::ResourceGroupManager", source);
    try {
        const Ogre::String& group = groups->findGroupContainingResource(name);
        return groups->openResource(name, group);
    } catch (const Ogre::Exception& e) {
        OGRE_EXCEPT(code, text == ResourceErrorText::FullDescription ? e.getFullDescription() : e.getDescription(),
                    source);
    }
}

TFile::TFile(const std::string& name) {
    try {
        ReadFromResources(name);
    } catch (const std::exception& e) {
        Release();
        platform::LogMessage(FormatString("%s", e.what()));
    }
}

TFile::~TFile() = default;

void TFile::Release() {
    m_Buffer.reset();
    m_pData = nullptr;
    m_Size = 0;
}

void TFile::ReadFromResources(const std::string& name) {
    Release();
    Ogre::DataStreamPtr stream =
        OpenResourceOrThrow(name, Ogre::Exception::ERR_INTERNAL_ERROR, "TFile::ReadFromResources");
    const size_t size = stream->size();
    // m_Size is a signed 32-bit count, so more than 2147483647 bytes is refused before the cast
    // below could change the value.
    if (size > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()))
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Resource too large: " + name, "TFile::ReadFromResources");
    // An empty resource still gets one byte of storage. Its m_pData is therefore non-null with
    // m_Size 0, which tells it from a file that could not be read.
    auto data = std::make_unique<std::uint8_t[]>(size > 0 ? size : 1);
    const size_t read = size > 0 ? stream->read(data.get(), size) : 0;
    if (read != size)
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Unable to read resource: " + name,
                    "TFile::ReadFromResources");
    // The members change only after the full read. A throw above leaves the file empty, because
    // Release ran at the start.
    m_Buffer = std::move(data);
    m_pData = m_Buffer.get();
    m_Size = static_cast<std::int32_t>(size);
}

std::shared_ptr<TFile> OpenResourceFile(const std::string& name) { return std::make_shared<TFile>(name); }

platform::KeptFile ReadKeptResource(const std::string& name, const platform::KeptFileFormat& format) {
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups || name.empty()) return {};
    try {
        if (!groups->resourceExistsInAnyGroup(name)) return {};
        const Ogre::String& group = groups->findGroupContainingResource(name);
        Ogre::FileInfoListPtr files = groups->findResourceFileInfo(group, name);
        for (const Ogre::FileInfo& info : *files) {
            // OGRE's own open of a folder's file would wait on a FIFO.
            if (info.archive && info.archive->getType() == "FileSystem")
                return platform::ReadKeptFile(info.archive->getName() + "/" + info.filename, format);
        }
        Ogre::DataStreamPtr stream = groups->openResource(name, group);
        if (!stream) return {};
        return platform::ReadKeptBytes(stream->size(), format, [&](std::uint8_t* into, std::size_t count) {
            // A stream may return fewer bytes than asked for, so the loop runs until count is used
            // up. Getting nothing before that means the data ended early.
            while (count > 0) {
                const std::size_t got = stream->read(into, count);
                if (got == 0) return false;
                into += got;
                count -= got;
            }
            return true;
        });
    } catch (const Ogre::Exception& error) {
        // The name was found or looked up but OGRE failed on it; Refused and the reason keep this
        // apart from the empty result for a missing file.
        platform::KeptFile refused;
        refused.outcome = platform::KeptFile::Outcome::Refused;
        refused.why = error.getDescription();
        return refused;
    }
}
