// The free-id search over what an enumeration showed and a by-id lookup.
#include "accounts/account_db.h"

#include <gtest/gtest.h>

#include <set>

namespace qiv {
namespace {

std::set<int> only_by_id;  // ids a source knows but does not enumerate
bool known_by_id(int id) { return only_by_id.count(id) != 0; }

TEST(LowestFreeId, SkipsEnumeratedAndLookedUpIds) {
    struct Case {
        std::vector<unsigned long> seen;
        std::set<int> by_id;
        int expected;
    } cases[] = {
        {{}, {}, 1000},
        {{0, 1, 65534, 999, 2000}, {}, 1000},       // outside the range: no matter
        {{1000, 1001, 1003}, {}, 1002},
        {{1000}, {1001}, 1002},                       // a non-enumerating source still counts
        {{4294967295ul, 1000}, {}, 1001},             // (uid_t)-1 is no id of the range
    };
    for (const Case &c : cases) {
        only_by_id = c.by_id;
        EXPECT_EQ(lowest_free_id(c.seen, known_by_id), c.expected);
    }
}

TEST(LowestFreeId, FullRangeGivesNone) {
    std::vector<unsigned long> all;
    for (int id = kFirstFreeId; id <= kLastFreeId; ++id) all.push_back(static_cast<unsigned long>(id));
    only_by_id.clear();
    EXPECT_EQ(lowest_free_id(all, known_by_id), -1);
    all.pop_back();
    EXPECT_EQ(lowest_free_id(all, known_by_id), kLastFreeId);
}

}  // namespace
}  // namespace qiv
