// How batched text sets number their texts: at most batchSize texts to a
// batch, and an empty text closes the batch it would have joined (its handle
// names no batch). The two counters carry the numbering from text to text.
#pragma once

#include "ObjectsDB/ObjectsDB.h"

inline EarthObject::TextHandle NextTextHandle(bool emptyText, int batchSize, int& batch, int& slot) {
    EarthObject::TextHandle handle;
    if (emptyText) {
        handle.batch = -1;
        ++batch;
        slot = 0;
        return handle;
    }
    if (slot == batchSize) {
        ++batch;
        slot = 0;
    }
    handle.batch = batch;
    handle.index = slot++;
    return handle;
}
