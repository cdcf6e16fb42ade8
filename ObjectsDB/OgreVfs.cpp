#include "ObjectsDB/OgreVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "FileUtils/FileUtils.h"

namespace objectsdb {
namespace {

constexpr int kMaxPathname = 255;

// SQLite allocates this record (zero-filled) and hands it to xOpen.
struct OgreFile {
    sqlite3_file base;
    std::shared_ptr<TFile> image;
};

OgreFile* AsOgreFile(sqlite3_file* file) { return reinterpret_cast<OgreFile*>(file); }

std::shared_ptr<TFile> ImageOf(sqlite3_file* file) { return AsOgreFile(file)->image; }

int Close(sqlite3_file* file) {
    AsOgreFile(file)->~OgreFile();
    return SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto image = ImageOf(file);
    if (!image) return SQLITE_OK;
    auto* out = static_cast<unsigned char*>(buffer);
    const sqlite3_int64 size = image->m_pData ? image->m_Size : 0;
    sqlite3_int64 available = offset < size ? size - offset : 0;
    if (available >= amount) {
        std::memcpy(out, image->m_pData + offset, static_cast<size_t>(amount));
        return SQLITE_OK;
    }
    if (available > 0) std::memcpy(out, image->m_pData + offset, static_cast<size_t>(available));
    std::memset(out + available, 0, static_cast<size_t>(amount - available));
    return SQLITE_IOERR_SHORT_READ;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    auto image = ImageOf(file);
    *size = image && image->m_pData ? image->m_Size : 0;
    return SQLITE_OK;
}

int Lock(sqlite3_file*, int) { return SQLITE_OK; }

int CheckReservedLock(sqlite3_file* file, int* result) {
    *result = ImageOf(file) ? 1 : 0;
    return SQLITE_OK;
}

int FileControl(sqlite3_file*, int, void*) { return SQLITE_OK; }

int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

const sqlite3_io_methods kMethods = {
    1,                      // iVersion
    Close,
    Read,
    nullptr,                // xWrite
    nullptr,                // xTruncate
    nullptr,                // xSync
    FileSize,
    Lock,
    Lock,                   // xUnlock
    CheckReservedLock,
    FileControl,
    nullptr,                // xSectorSize
    DeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The platform's own layer, which keeps SQLite's temporary files (a large
// sort spills into one) where they can be written.
sqlite3_vfs* DefaultVfs() {
    static sqlite3_vfs* vfs = [] {
        sqlite3_vfs* found = sqlite3_vfs_find(nullptr);
        return found && std::strcmp(found->zName, kOgreVfsName) != 0 ? found : nullptr;
    }();
    return vfs;
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    // Databases are read from the resources; the temporary files SQLite asks
    // for need writing, which the resources cannot do.
    constexpr int kTemporary = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB |
                               SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_DELETEONCLOSE;
    if (!name || (flags & kTemporary)) {
        sqlite3_vfs* fallback = DefaultVfs();
        if (!fallback) return SQLITE_CANTOPEN;
        return fallback->xOpen(fallback, name, file, flags, outFlags);
    }
    auto* record = new (file) OgreFile{};
    record->base.pMethods = &kMethods;
    record->image = OpenResourceFile(name ? std::string(name) : std::string());
    return SQLITE_OK;
}

int Access(sqlite3_vfs*, const char*, int, int* result) {
    *result = 1;
    return SQLITE_OK;
}

// Keeps only the base name: the resource is found by name whatever folders the
// path held. The search for a separator starts at the second character, so a
// lone leading separator stays.
int FullPathname(sqlite3_vfs*, const char* name, int outputSize, char* output) {
    const char* base = name;
    for (const char* p = name[0] ? name + 1 : name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    size_t length = std::strlen(base);
    if (outputSize <= 0 || length + 1 > static_cast<size_t>(outputSize)) return SQLITE_CANTOPEN;
    std::memcpy(output, base, length + 1);
    return SQLITE_OK;
}

// Milliseconds of the Julian day count.
sqlite3_int64 JulianMilliseconds() {
    using namespace std::chrono;
    // The Julian day of the Unix epoch, 2440587.5, in milliseconds.
    constexpr sqlite3_int64 kUnixEpoch = 210866760000000LL;
    return kUnixEpoch + duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    *now = JulianMilliseconds();
    return SQLITE_OK;
}

int CurrentTime(sqlite3_vfs*, double* now) {
    *now = static_cast<double>(JulianMilliseconds()) / 86400000.0;
    return SQLITE_OK;
}

sqlite3_vfs g_Vfs = {
    1,                                  // iVersion
    static_cast<int>(sizeof(OgreFile)), // szOsFile
    kMaxPathname,                       // mxPathname
    nullptr,                            // pNext
    kOgreVfsName,                       // zName
    nullptr,                            // pAppData
    Open,
    nullptr,                            // xDelete
    Access,
    FullPathname,
    nullptr, nullptr, nullptr, nullptr, // xDlOpen, xDlError, xDlSym, xDlClose
    nullptr,                            // xRandomness
    nullptr,                            // xSleep
    CurrentTime,
    nullptr,                            // xGetLastError
    CurrentTimeInt64,
    nullptr, nullptr, nullptr,          // system calls
};

}  // namespace

sqlite3_vfs* OgreVfs() { return &g_Vfs; }

int RegisterOgreVfs() {
    // Room in each file record for the platform layer's temporary files too.
    if (sqlite3_vfs* fallback = DefaultVfs())
        g_Vfs.szOsFile = std::max(g_Vfs.szOsFile, fallback->szOsFile);
    return sqlite3_vfs_register(&g_Vfs, 0);
}

}  // namespace objectsdb
