#include "FileUtils/FileUtils.h"

#include "desktop/Text.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>

#include <limits>

namespace {

void LogLine(const std::string& line) {
    if (auto* manager = Ogre::LogManager::getSingletonPtr()) manager->logMessage(line, Ogre::LML_NORMAL);
}

}  // namespace

const std::string& GetDataFolderName() {
    static const std::string name = "Resources";
    return name;
}

std::string GetResourceFilePath(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups || name.empty()) return name;
    try {
        if (!groups->resourceExistsInAnyGroup(name)) return name;
        const Ogre::String& group = groups->findGroupContainingResource(name);
        Ogre::FileInfoListPtr files = groups->findResourceFileInfo(group, name);
        for (const Ogre::FileInfo& info : *files) {
            if (info.archive && info.archive->getType() == "FileSystem") return info.archive->getName() + "/" + name;
        }
    } catch (const Ogre::Exception&) {
        // Falls back to the name below.
    }
    return name;
}

TFile::TFile(const std::string& name) {
    try {
        ReadFromResources(name);
    } catch (const std::exception& e) {
        Release();
        LogLine(FormatString("%s", e.what()));
    }
}

TFile::~TFile() { Release(); }

void TFile::Release() {
    if (m_pData && !m_Borrowed) delete[] m_pData;
    m_pData = nullptr;
    m_Size = 0;
    m_Borrowed = false;
}

void TFile::ReadFromResources(const std::string& name) {
    Release();
    auto* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (!groups)
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Unable to find Ogre::ResourceGroupManager",
                    "TFile::ReadFromResources");
    Ogre::DataStreamPtr stream;
    try {
        stream = groups->openResource(name, Ogre::RGN_AUTODETECT);
    } catch (const Ogre::Exception& e) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, e.getDescription(), "TFile::ReadFromResources");
    }
    const size_t size = stream->size();
    if (size > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()))
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Resource too large: " + name, "TFile::ReadFromResources");
    auto* data = new std::uint8_t[size > 0 ? size : 1];
    const size_t read = size > 0 ? stream->read(data, size) : 0;
    if (read != size) {
        delete[] data;
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Unable to read resource: " + name,
                    "TFile::ReadFromResources");
    }
    m_pData = data;
    m_Size = static_cast<std::int32_t>(size);
}

std::shared_ptr<TFile> OpenResourceFile(const std::string& name) { return std::make_shared<TFile>(name); }
