#pragma once
#include <list>

// A position in a specific list: the list and one of its elements. It stays valid while that
// element is in the list; erasing other elements never disturbs it.
template <typename T>
struct ListReference {
    std::list<T>* list = nullptr;
    typename std::list<T>::iterator element{};

    bool IsSet() const { return list != nullptr; }
    T& operator*() const { return *element; }
    T* operator->() const { return &*element; }
    // Erases the element from its list and forgets it.
    void Erase() {
        if (list != nullptr) {
            list->erase(element);
            list = nullptr;
            element = {};
        }
    }
};
