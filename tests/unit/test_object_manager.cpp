/*
 * Tests the keyed table that gives each added value a new key and returns copies of the values.
 * Keys count upward from a start value, and removing or clearing entries does not make a key
 * available again. Most tests build a fresh table, so the keys they expect do not depend on each
 * other. The last one adds from several threads at once.
 */
#include "object_manager.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Start value of a table made without an argument.
constexpr int First = -833531904;

TEST(ObjectManager, HandsOutKeysUpwardFromTheFirstKey)
{
    ObjectManager<int, std::string> table;
    EXPECT_EQ(table.add("a"), First);
    EXPECT_EQ(table.add("b"), First + 1);
    EXPECT_EQ(table.get(First), "a");
    EXPECT_EQ(table.get(First + 1), "b");
}

TEST(ObjectManager, ClearKeepsTheCounter)
{
    ObjectManager<int, std::string> table;
    table.add("a");
    table.add("b");
    table.clear();
    // The counter outlives the values: after "a" and "b" the next key is First + 2, so an old key
    // cannot reach a new value.
    EXPECT_TRUE(table.values().empty());
    EXPECT_EQ(table.add("c"), First + 2);
}

TEST(ObjectManager, RemoveKeepsTheOrderOfTheOthers)
{
    ObjectManager<int, std::string> table;
    const int a = table.add("a");
    const int b = table.add("b");
    const int c = table.add("c");
    table.remove(b);
    EXPECT_EQ(table.values(), (std::vector<std::string>{"a", "c"}));
    table.remove(b); // absent: nothing happens
    table.remove(12345);
    EXPECT_EQ(table.values(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(table.get(a), "a");
    EXPECT_EQ(table.get(c), "c");
}

TEST(ObjectManager, MissingKeyIsAnInvalidHandle)
{
    ObjectManager<int, std::string> table;
    const int key = table.add("a");
    table.remove(key);
    // A removed key, the key that would come next and 0 must all fail in the same way.
    for (int missing : {key, key + 1, 0}) {
        try {
            table.get(missing);
            FAIL() << "no error for key " << missing;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Invalid handle. [")) << e.what();
        }
    }
}

TEST(ObjectManager, GetReturnsACopy)
{
    ObjectManager<int, std::shared_ptr<int>> table;
    auto stored = std::make_shared<int>(7);
    const int key = table.add(stored);
    // Leaves the table as the only owner, so the use counts below are exact.
    stored.reset();
    {
        auto copy = table.get(key);
        *copy = 8;
        EXPECT_EQ(copy.use_count(), 2); // the table's share and this one
    }
    // The inner copy is gone, so the two owners are the table and the temporary that get returned.
    EXPECT_EQ(table.get(key).use_count(), 2);

    ObjectManager<int, std::string> texts;
    const int t = texts.add("text");
    std::string copy = texts.get(t);
    copy += " changed";
    EXPECT_EQ(texts.get(t), "text");
}

TEST(ObjectManager, CounterSkipsZeroAndTheUnrecordedIdWhenItWraps)
{
    ObjectManager<int, int> table(-2);
    EXPECT_EQ(table.add(1), -2);
    EXPECT_EQ(table.add(2), 1); // -1 (MV_ERROR_UNRECORDED) and 0 are skipped
    EXPECT_EQ(table.add(3), 2);

    ObjectManager<int, int> startsOnZero(0);
    EXPECT_EQ(startsOnZero.add(1), 1);

    ObjectManager<int, int> atTheTop(2147483647);
    // The highest int is still handed out. The next key wraps to the lowest one, written as a
    // subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(atTheTop.add(1), 2147483647);
    EXPECT_EQ(atTheTop.add(2), -2147483647 - 1);
}

TEST(ObjectManager, ConcurrentAddsGetUniqueKeys)
{
    ObjectManager<int, int> table;
    constexpr int Threads = 8, PerThread = 2000;
    // One vector per thread, so the workers share nothing but the table.
    std::vector<std::vector<int>> keys(Threads);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < Threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < PerThread; ++i)
                    keys[t].push_back(table.add(i));
            });
    }
    std::set<int> all;
    for (const auto& k : keys)
        all.insert(k.begin(), k.end());
    // 16000 different keys whose lowest is First and highest First + 15999 leave no room for a gap
    // or a duplicate.
    ASSERT_EQ(all.size(), std::size_t{Threads * PerThread});
    EXPECT_EQ(*all.begin(), First);
    EXPECT_EQ(*all.rbegin(), First + Threads * PerThread - 1);
}

} // namespace
