// The name rule against the C library's own reading of the lines written
// with an accepted name, and the system directories' classification.
#include "accounts/account_files.h"
#include "accounts/account_names.h"
#include "accounts/target_path.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdio>
#include <random>
#include <string>

namespace qiv {
namespace {

// The name the C library reads from a line, as its file lookups parse it;
// "" when it reads no entry.
std::string read_back(const std::string &line, bool user) {
    FILE *f = fmemopen(const_cast<char *>(line.data()), line.size(), "r");
    std::string name;
    if (user) {
        if (const passwd *entry = fgetpwent(f)) name = entry->pw_name;
    } else {
        if (const group *entry = fgetgrent(f)) name = entry->gr_name;
    }
    std::fclose(f);
    return name;
}

TEST(NameRule, EveryAcceptedNameReadsBackAsItself) {
    // Mostly what a name may hold, with the bytes that make trouble mixed in.
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$"
        ".:+#,/ \t\n\r\x7f\x01\xc3\xa9~*!";
    std::mt19937 random(20261216);
    size_t accepted = 0;
    for (int round = 0; round < 300000; ++round) {
        std::string name(random() % 36, ' ');
        for (char &c : name) c = alphabet[random() % alphabet.size()];
        if (!name_problem("user name", name).empty()) continue;
        ++accepted;
        ASSERT_EQ(read_back(user_line(name.c_str(), 1000, 1000, "/opt/qiv"), true), name);
        ASSERT_EQ(read_back(group_line(name.c_str(), 1000), false), name);
    }
    EXPECT_GT(accepted, 1000u);  // the loop tried the rule, not only refusals
}

TEST(NameRule, DocumentedCases) {
    struct Case { const char *name; bool ok; } cases[] = {
        {"qiv", true},   {"Qiv_1", true}, {"_q", true},     {"q-x", true},  {"q$", true},
        {"0a", true},    {"", false},     {"-q", false},    {"+q", false},  {"q.x", false},
        {".", false},    {"..", false},   {"123", false},   {"$", false},   {"q$x", false},
        {" q", false},   {"#q", false},   {"a/b", false},   {"a:b", false}, {"a b", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case &c : cases) EXPECT_EQ(name_problem("user name", c.name).empty(), c.ok) << c.name;
    EXPECT_TRUE(name_problem("user name", std::string(32, 'a')).empty());
    EXPECT_FALSE(name_problem("user name", std::string(33, 'a')).empty());
}

TEST(SystemDirectories, TheSystemsAndTheAdmins) {
    struct Case { const char *path; bool system; } cases[] = {
        {"/", true},                 {"/usr", true},          {"/usr/bin", true},
        {"/usr/lib/x", true},        {"/etc", true},          {"/etc/cron.d", true},
        {"/root/.ssh", true},        {"/var/spool/cron", true}, {"/boot/qiv", true},
        {"/opt", true},              {"/srv", true},          {"/tmp", true},
        {"/home", true},             {"/usr/local", true},    {"/usr/local/bin", true},
        {"/usr/local/lib/qiv", true}, {"/var/opt", true},
        {"/opt/qiv", false},         {"/srv/qiv", false},     {"/usr/local/qiv", false},
        {"/var/opt/qiv", false},     {"/data/qiv", false},    {"/home/qiv", false},
        {"/optical", false},         {"/usrdata/qiv", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!system_directory_problem(c.path).empty(), c.system) << c.path;
}

}  // namespace
}  // namespace qiv
