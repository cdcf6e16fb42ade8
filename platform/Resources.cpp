/*
 * Keeps one process-wide map from a number to a span of bytes, written by registrations and read
 * by lookups under the same mutex; it stores the spans, not copies of the bytes.
 */
#include "platform/Resources.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct Table {
    std::mutex mutex;
    std::map<int, std::span<const unsigned char>> entries;
};

// Built on first use: registrations run during static initialisation.
Table& Resources() {
    static Table table;
    return table;
}

}  // namespace

std::span<const unsigned char> FindResourceData(int id) {
    Table& table = Resources();
    std::lock_guard lock(table.mutex);
    // find adds no entry for an unknown id, as operator[] would.
    auto it = table.entries.find(id);
    return it == table.entries.end() ? std::span<const unsigned char>() : it->second;
}

void RegisterResourceData(int id, std::span<const unsigned char> data) {
    Table& table = Resources();
    std::lock_guard lock(table.mutex);
    table.entries[id] = data;
}

}  // namespace platform
