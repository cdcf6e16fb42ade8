// Process-wide records that the engine start-up creates and deletes: the list
// of named callbacks and the skeleton table of the scene loader.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

// One named callback; several entries may share a name.
using NamedCallback = std::pair<std::string, std::function<void()>>;
using NamedCallbackList = std::vector<NamedCallback>;

// The list; null until created.
NamedCallbackList* GetNamedCallbacks();
// Creates an empty list when there is none; returns it.
NamedCallbackList& CreateNamedCallbacks();
void DestroyNamedCallbacks();
// Appends an entry; does nothing when the list does not exist.
void AddNamedCallback(const std::string& name, std::function<void()> function);

// Skeleton table of the scene loader: mesh name -> skeleton record. The
// engine start-up creates it and its shutdown deletes it; the scene loader
// reaches it through SkeletonTable() (Engine/SceneLoader.h).
class CSkeleton;
using SkeletonMap = std::map<std::string, boost::shared_ptr<CSkeleton>>;

// The table; null until created.
SkeletonMap* GetSkeletonTable();
// Creates an empty table when there is none; returns it.
SkeletonMap& CreateSkeletonTable();
void DestroySkeletonTable();
