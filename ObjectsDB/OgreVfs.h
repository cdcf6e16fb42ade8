// A read-only SQLite file layer that serves database files from OGRE's
// resources: opening a file reads the resource of that (base) name into memory
// and every read copies from that image. The file is declared immutable, so
// SQLite takes no locks, opens no journal and writes nothing.
#pragma once

struct sqlite3_vfs;

namespace objectsdb {

inline constexpr const char* kOgreVfsName = "ogreVfs";

// The layer's description (static data).
sqlite3_vfs* OgreVfs();

// Registers the layer with SQLite under kOgreVfsName, without making it the
// default; registering again is harmless. Answers SQLite's result code.
int RegisterOgreVfs();

}  // namespace objectsdb
