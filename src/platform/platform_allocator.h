// Storage for the platform layer's own bookkeeping. It comes from the C heap,
// never from global operator new: the program routes operator new into its
// memory pools, whose set-up itself calls this layer (virtual memory, locks,
// thread ids), and whose pools may be reset while a handle is still open.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class T>
struct PlatformAllocator {
    using value_type = T;

    PlatformAllocator() = default;
    template <class U>
    PlatformAllocator(const PlatformAllocator<U>&) {}

    T* allocate(std::size_t count) {
        void* p = std::malloc(count * sizeof(T) == 0 ? 1 : count * sizeof(T));
        if (!p) {
            std::fputs("platform: out of memory\n", stderr);
            std::abort();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }

    template <class U>
    bool operator==(const PlatformAllocator<U>&) const {
        return true;
    }
};

using PlatformString = std::basic_string<char, std::char_traits<char>, PlatformAllocator<char>>;
template <class T>
using PlatformVector = std::vector<T, PlatformAllocator<T>>;
template <class K, class V, class Less = std::less<K>>
using PlatformMap = std::map<K, V, Less, PlatformAllocator<std::pair<const K, V>>>;

template <class T, class... Args>
std::shared_ptr<T> PLATFORM_makeShared(Args&&... args) {
    return std::allocate_shared<T>(PlatformAllocator<T>(), std::forward<Args>(args)...);
}
