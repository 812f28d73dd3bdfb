// The debug file browser on directories the tests make and remove themselves.
#include <qel/qel_fbrowse.h>

#include <gtest/gtest.h>

#include "util/descriptors.h"
#include "util/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Checks how the file browser lists a directory and decides whether a path is one, against real
// entries in a temporary directory made for each test. The helpers create entries below that root
// and record their paths, which the teardown walks backwards to remove them. Listing tests compare
// the result with the known names after sorting, and with a separate directory read where order
// matters. Failure tests preload the vector and the index so that an unwanted change shows.
class Browse : public ::testing::Test {
protected:
    void SetUp() override { root_ = qeltest::make_temp_dir("qel-browse"); }
    void TearDown() override
    {
        // Deepest first: the created list holds parents before children.
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            // unlink removes files and the links themselves, never a link's target. It fails on a
            // directory, which then goes to rmdir.
            if (unlink(it->c_str()) != 0)
                rmdir(it->c_str());
        }
        // rmdir succeeds only on an empty directory, so an entry missing from created_ would leave
        // the root behind.
        rmdir(root_.c_str());
    }

    std::string make_dir(const std::string& name)
    {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        created_.push_back(path);
        return path;
    }
    // The file stays empty, since only names matter here. A name such as "sub/inner" needs its
    // directory made first.
    std::string make_file(const std::string& name)
    {
        const std::string path = root_ + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr) << path;
        if (file != nullptr)
            std::fclose(file);
        created_.push_back(path);
        return path;
    }
    // The target is stored as given and need not exist, which is how a dangling link is made.
    std::string make_link(const std::string& target, const std::string& name)
    {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        created_.push_back(path);
        return path;
    }

    std::string root_;
    std::vector<std::string> created_;
};

// The names as readdir itself gives them, for comparing order.
std::vector<std::string> readdir_order(const std::string& path)
{
    // The system promises no particular order, so the expected one has to be read from the same
    // unchanged directory. An unopenable path gives an empty list.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir))
        names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// Takes its argument by value, so the caller's list keeps its original order for a later
// comparison.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Browse, EmptyDirectoryListsDotAndDotDot)
{
    qel::debug::FileBrowser browser;
    browser.path = root_;
    // Starts away from 0 so that the reset by a successful listing can be seen.
    browser.index = 5;
    std::vector<std::string> names;
    QEL_EXPECT_NO_DESCRIPTOR_LEAK(browser.fillVector(names));
    EXPECT_EQ(sorted(names), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(names, readdir_order(root_));
    EXPECT_EQ(browser.index, 0);
}

// Hidden names, directories, links and raw bytes come back unchanged, unsorted and
// unfiltered, after what the vector already held.
TEST_F(Browse, ListsEveryEntryRawInReaddirOrderAfterWhatWasThere)
{
    make_file("b.txt");
    make_file(".hidden");
    const std::string sub = make_dir("sub");
    make_file("sub/inner"); // not listed: only the directory itself is
    make_link(sub, "link");
    make_file("with space");
    // The escape \x01 ends at the "n", which is no hex digit, so the name holds the bytes FF and
    // 01 followed by "name".
    make_file("raw\xff\x01name");
    make_file("A");

    qel::debug::FileBrowser browser;
    browser.path = root_;
    std::vector<std::string> names = {"kept"};
    browser.fillVector(names);

    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "kept");
    const std::vector<std::string> listed(names.begin() + 1, names.end());
    EXPECT_EQ(sorted(listed),
              sorted({".", "..", "b.txt", ".hidden", "sub", "link", "with space", "raw\xff\x01name", "A"}));
    EXPECT_EQ(listed, readdir_order(root_));
}

TEST_F(Browse, TwiceOnOneVectorListsEveryNameTwice)
{
    make_file("one");
    make_dir("two");
    qel::debug::FileBrowser browser;
    browser.path = root_;
    std::vector<std::string> names;
    browser.fillVector(names);
    // Copied before the second call, which appends to the same vector.
    const std::vector<std::string> first = names;
    browser.index = 3;
    browser.fillVector(names);
    ASSERT_EQ(names.size(), 2 * first.size());
    // With ".", "..", "one" and "two" the first call gives 4 names and the second brings the total
    // to 8; elements 4 to 7 must repeat 0 to 3 in order.
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(first.size()), names.end()), first);
    EXPECT_EQ(browser.index, 0);
}

// A relative path is taken from the working directory.
TEST_F(Browse, RelativePath)
{
    make_file("here");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    qel::debug::FileBrowser browser;
    browser.path = ".";
    std::vector<std::string> names;
    browser.fillVector(names);
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked and before the teardown removes the root.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(sorted(names), (std::vector<std::string>{".", "..", "here"}));
}

TEST_F(Browse, PathThatIsNoDirectoryChangesNothing)
{
    const std::string file = make_file("plain");
    const std::string dangling = make_link(root_ + "/nowhere", "dangling");
    // The s suffix keeps the NUL inside the string. Cut at that NUL, the path would be root_, a
    // real directory, and the listing would wrongly succeed.
    for (const std::string& path : {file, dangling, root_ + "/missing", ""s, root_ + "\0/plain"s, file + "/x"}) {
        SCOPED_TRACE(path);
        qel::debug::FileBrowser browser;
        browser.path = path;
        browser.index = 7;
        std::vector<std::string> names = {"a", "b"};
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(browser.fillVector(names));
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(browser.index, 7);
    }
}

TEST_F(Browse, IsDir)
{
    const std::string sub = make_dir("sub");
    const std::string file = make_file("plain");
    const std::string to_dir = make_link(sub, "to-dir");
    const std::string to_file = make_link(file, "to-file");
    struct Case {
        std::string path;
        bool dir;
    };
    // Links are judged by what they lead to: to_dir counts as a directory and to_file does not.
    const Case cases[] = {
        {".", true},
        {"/", true},
        {root_, true},
        {sub, true},
        {to_dir, true},
        {sub + "/.", true},
        {file, false},
        {to_file, false},
        {"", false},
        {root_ + "/missing", false},
        {sub + "\0/plain"s, false}, // the NUL must not cut the path down to the directory
    };
    qel::debug::FileBrowser browser;
    browser.path = file; // isDir uses its argument only
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if the call
        // really assigns a result.
        bool answer = !c.dir;
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(answer = browser.isDir(c.path));
        EXPECT_EQ(answer, c.dir) << c.path;
    }
}

TEST_F(Browse, UnreadableDirectoryIsNoDirectory)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which may open any directory";
    const std::string locked = make_dir("locked");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    qel::debug::FileBrowser browser;
    // The entry is still a directory by type, and its type can be queried without any permission
    // on it; false therefore means that being able to open it counts.
    EXPECT_FALSE(browser.isDir(locked));
    browser.path = locked;
    std::vector<std::string> names;
    browser.fillVector(names);
    EXPECT_TRUE(names.empty());
    chmod(locked.c_str(), 0755);
}

} // namespace
