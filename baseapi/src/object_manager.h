// ObjectManager: the small keyed table behind the error texts and the open
// boards.  Keys come from a counter, entries stay in insertion order, lookups
// scan from the front, and every operation takes the table's own lock.
//
// The template lives in an unnamed namespace: each file that includes it gets
// its own copy, and none of it is exported from the library.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/thread/locks.hpp>

#include "error.h"
#include "morvane.h"
#include "shared_mutex.h"

namespace {

template <class Key, class Value>
class ObjectManager {
public:
    static constexpr Key FirstKey = static_cast<Key>(0xCE515000u);

    // start is the first key handed out; tests use it to reach the counter's wrap.
    explicit ObjectManager(Key start = FirstKey) : nextKey(usable(start) ? start : following(start)) {}
    ~ObjectManager() { clear(); }
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // Files a copy of value under a new key.  If storing fails, the counter is unchanged.
    Key add(const Value& value)
    {
        Lock lock(mtx);
        const Key key = nextKey;
        objects.emplace_back(key, value);
        nextKey = following(key);
        return key;
    }

    // A copy of the value filed under key; "Invalid handle." if there is none.
    Value get(Key key) const
    {
        Lock lock(mtx);
        for (const auto& entry : objects)
            if (entry.first == key)
                return entry.second;
        MV_RAISE("Invalid handle.");
    }

    // Erases the entry of key, keeping the order of the others; an absent key is no error.
    void remove(Key key)
    {
        Lock lock(mtx);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            if (it->first == key) {
                objects.erase(it);
                return;
            }
        }
    }

    // Erases every entry, first to last.  The counter goes on where it was.
    void clear()
    {
        Lock lock(mtx);
        objects.clear();
    }

    // Copies of all values, in insertion order.
    std::vector<Value> values() const
    {
        Lock lock(mtx);
        std::vector<Value> result;
        result.reserve(objects.size());
        for (const auto& entry : objects)
            result.push_back(entry.second);
        return result;
    }

private:
    using Lock = boost::unique_lock<mv::SharedMutex>;
    using Unsigned = std::make_unsigned_t<Key>;

    // 0 would read as success and MV_ERROR_UNRECORDED has a fixed meaning, so
    // the counter never hands either out, for both tables.
    static bool usable(Key key) { return key != Key{0} && key != static_cast<Key>(MV_ERROR_UNRECORDED); }

    // The next usable key after key; the 32-bit counter wraps around.
    static Key following(Key key)
    {
        do
            key = static_cast<Key>(static_cast<Unsigned>(key) + 1u);
        while (!usable(key));
        return key;
    }

    mutable mv::SharedMutex mtx;
    std::vector<std::pair<Key, Value>> objects;
    Key nextKey;
};

} // namespace
