#include "Engine/EngineRecords.h"

namespace {

std::unique_ptr<NamedCallbackList>& CallbackInstance() {
    static std::unique_ptr<NamedCallbackList> instance;
    return instance;
}

std::unique_ptr<SkeletonTable>& SkeletonInstance() {
    static std::unique_ptr<SkeletonTable> instance;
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

SkeletonTable* GetSkeletonTable() { return SkeletonInstance().get(); }

SkeletonTable& CreateSkeletonTable() {
    auto& instance = SkeletonInstance();
    if (!instance) instance = std::make_unique<SkeletonTable>();
    return *instance;
}

void DestroySkeletonTable() { SkeletonInstance().reset(); }
