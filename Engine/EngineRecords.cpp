/*
 * Keeps two process-wide records, each in a function-local static pointer that its get, create and
 * destroy functions share. Creating again returns the existing record with its contents.
 * Destroying empties the pointer, after which references and pointers handed out earlier dangle.
 * Nothing here locks, so callers on several threads must coordinate themselves.
 */
#include "Engine/EngineRecords.h"

#include "Engine/SceneLoader.h"

namespace {

std::unique_ptr<NamedCallbackList>& CallbackInstance() {
    static std::unique_ptr<NamedCallbackList> instance;
    return instance;
}

std::unique_ptr<SkeletonMap>& SkeletonInstance() {
    static std::unique_ptr<SkeletonMap> instance;
    return instance;
}

}  // namespace

NamedCallbackList* GetNamedCallbacks() { return CallbackInstance().get(); }

NamedCallbackList& CreateNamedCallbacks() {
    auto& instance = CallbackInstance();
    if (!instance) instance = std::make_unique<NamedCallbackList>();
    return *instance;
}

void DestroyNamedCallbacks() { CallbackInstance().reset(); }

void AddNamedCallback(const std::string& name, std::function<void()> function) {
    if (NamedCallbackList* list = GetNamedCallbacks()) list->emplace_back(name, std::move(function));
}

SkeletonMap* GetSkeletonTable() { return SkeletonInstance().get(); }

SkeletonMap& CreateSkeletonTable() {
    auto& instance = SkeletonInstance();
    if (!instance) instance = std::make_unique<SkeletonMap>();
    return *instance;
}

void DestroySkeletonTable() { SkeletonInstance().reset(); }
