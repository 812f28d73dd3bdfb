// The tools' outputs never destroy good data: qel-imgdiff's difference image (-d OUT) and
// qel-mkfont's OUTPUT go through the library's one safe writer. A regular file is replaced
// only by a complete new one; a device, a FIFO or a link to one is written in place and
// never replaced; a folder is never touched. Failures exit with a reason. The writer itself
// (SafeOutput, image/safe_file.h) is tried on its own too: killed midway, and failing only
// at its last flush.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include "image/safe_file.h"
#include "util/tools_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qeltest::TempDir;

// The tool run with a file-size limit of `kib` KiB (a disk that fills up midway); the
// signal such a write raises is ignored, so that the write fails as on a full disk.
qeltest::ToolRun run_limited(const std::string& tool, int kib, const std::vector<std::string>& args,
                             const TempDir& scratch)
{
    std::vector<std::string> shell = {
        "-c", "trap '' XFSZ; ulimit -f " + std::to_string(kib * 2) + " && exec \"$0\" \"$@\"", tool};
    shell.insert(shell.end(), args.begin(), args.end());
    return qeltest::run_tool("/bin/sh", shell, scratch);
}

// A noisy picture (its difference image does not compress to almost nothing); `changed`
// pixels from the first on differ between two seeds' pictures.
void save_noise(const std::string& path, int width, int height, unsigned seed, int changed = 0)
{
    qel::video::Surface s;
    s.createSurface(width, height, 4);
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto noise = static_cast<unsigned char>(state >> 24);
        s.buffer[i] = qel::QEL_RGB(i < changed ? static_cast<unsigned char>(seed) : noise, noise, noise);
    }
    s.saveImage(path);
}

class ImgdiffOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        save_noise(dir.file("ref.png"), 300, 200, 0);
        save_noise(dir.file("other.png"), 300, 200, 7, 500);
        save_noise(dir.file("small.png"), 3, 2, 0);
        save_noise(dir.file("old.png"), 4, 4, 200, 16);
        old = qeltest::read_bytes(dir.file("old.png"));
    }
    TempDir dir, scratch;
    std::vector<std::uint8_t> old;
};

TEST_F(ImgdiffOutput, AFailedWriteExitsTwoAndKeepsTheOldFile)
{
    const auto r =
        run_limited(QEL_IMGDIFF, 4, {"-d", dir.file("old.png"), dir.file("ref.png"), dir.file("other.png")}, scratch);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("the difference image could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("difference image written"), std::string::npos) << r.out;
    EXPECT_EQ(qeltest::read_bytes(dir.file("old.png")), old);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"old.png", "other.png", "ref.png", "small.png"}));
    // With room, the same call replaces it.
    const auto fine = qeltest::run_tool(
        QEL_IMGDIFF, {"-d", dir.file("old.png"), dir.file("ref.png"), dir.file("other.png")}, scratch);
    EXPECT_EQ(fine.status, 1);
    qel::video::Surface diff;
    EXPECT_EQ(diff.loadImage(dir.file("old.png")), 1);
    EXPECT_EQ(diff.width, 300);
}

TEST_F(ImgdiffOutput, FoldersAndDevicesAreNeverReplaced)
{
    fs::create_directory(dir.file("out.png"));
    qeltest::write_text(dir.file("out.png") + "/keep", "x");
    for (const char* other : {"other.png", "small.png"}) { // equal sizes write, different sizes remove
        const auto r =
            qeltest::run_tool(QEL_IMGDIFF, {"-d", dir.file("out.png"), dir.file("ref.png"), dir.file(other)}, scratch);
        if (std::string(other) == "other.png") {
            EXPECT_EQ(r.status, 2) << other;
            EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << other;
        }
        EXPECT_TRUE(fs::is_regular_file(dir.file("out.png") + "/keep")) << other;
    }
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here (the folder cases were checked)";
    fs::create_symlink("/dev/full", dir.file("full.png"));
    const auto full = qeltest::run_tool(
        QEL_IMGDIFF, {"-d", dir.file("full.png"), dir.file("ref.png"), dir.file("other.png")}, scratch);
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    const auto sizes = qeltest::run_tool(
        QEL_IMGDIFF, {"-d", dir.file("full.png"), dir.file("ref.png"), dir.file("small.png")}, scratch);
    EXPECT_EQ(sizes.status, 1);
    EXPECT_TRUE(fs::is_symlink(dir.file("full.png"))) << "the link is neither replaced nor removed";
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(ImgdiffOutput, AnOldDifferenceImageGoesWhenTheSizesDiffer)
{
    const auto r = qeltest::run_tool(QEL_IMGDIFF,
                                     {"-d", dir.file("old.png"), dir.file("ref.png"), dir.file("small.png")}, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("old.png")));
}

// ---- qel-mkfont --------------------------------------------------------------------------------

class MkfontOutput : public ::testing::Test {
protected:
    const std::string font = std::string(QEL_SOURCE_DIR) + "/tests/data/fonts/tight.bdf";
    TempDir dir, scratch;

    // What qel-mkfont writes for the font, to a fresh regular file.
    std::vector<std::uint8_t> expected()
    {
        const auto r = qeltest::run_tool(QEL_MKFONT, {font, dir.file("reference.qfont")}, scratch);
        EXPECT_EQ(r.status, 0) << r.err;
        return qeltest::read_bytes(dir.file("reference.qfont"));
    }
};

TEST_F(MkfontOutput, AFailedWriteKeepsTheOldFile)
{
    qeltest::write_text(dir.file("old.qfont"), "old font");
    const auto r = run_limited(QEL_MKFONT, 1, {font, dir.file("old.qfont")}, scratch);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(dir.file("old.qfont") + ": cannot be written: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(qeltest::read_text(dir.file("old.qfont")), "old font");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.qfont"});
}

TEST_F(MkfontOutput, DevicesAndLinksToThemAreWrittenInPlace)
{
    if (!fs::exists("/dev/full") || !fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full and /dev/null here";
    fs::create_symlink("/dev/null", dir.file("null.qfont"));
    fs::create_symlink("/dev/full", dir.file("full.qfont"));
    const auto null = qeltest::run_tool(QEL_MKFONT, {font, dir.file("null.qfont")}, scratch);
    EXPECT_EQ(null.status, 0) << null.err;
    const auto full = qeltest::run_tool(QEL_MKFONT, {font, dir.file("full.qfont")}, scratch);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot be written: No space left on device"), std::string::npos) << full.err;
    const auto device = qeltest::run_tool(QEL_MKFONT, {font, "/dev/null"}, scratch);
    EXPECT_EQ(device.status, 0) << device.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("null.qfont")));
    EXPECT_TRUE(fs::is_symlink(dir.file("full.qfont")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full.qfont", "null.qfont"}));
}

TEST_F(MkfontOutput, AFifoGetsTheFontInPlace)
{
    const std::vector<std::uint8_t> want = expected();
    ASSERT_EQ(mkfifo(dir.file("pipe.qfont").c_str(), 0600), 0);
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        const int fd = ::open(dir.file("pipe.qfont").c_str(), O_RDONLY);
        unsigned char block[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;)
            got.insert(got.end(), block, block + n);
        if (fd >= 0)
            ::close(fd);
    });
    const auto r = qeltest::run_tool(QEL_MKFONT, {font, dir.file("pipe.qfont")}, scratch);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, want);
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file("pipe.qfont").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still the FIFO";
}

// ---- the writer itself ------------------------------------------------------------------------

using qel::detail::SafeOutput;

// Whether files without a name can be made in `folder` (checked here with open itself), so
// that the writer is expected to make its temporary file so.
bool makes_unnamed_files(const std::string& folder)
{
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::access("/proc/self/fd", X_OK) == 0;
#else
    (void)folder;
    return false;
#endif
}

// "TARGET.qel-tmp-" and six letters or digits: the documented name of a temporary file.
bool is_temporary_of(const std::string& entry, const std::string& target)
{
    const std::string stem = target + ".qel-tmp-";
    if (entry.size() != stem.size() + 6 || entry.compare(0, stem.size(), stem) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Runs `body` in a child process: its exit status, -1 when it did not exit.
int in_child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int raw = 0;
    return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Each case with temporary files without a name where the system has them, and with named
// ones only (as on other systems).
class SafeOutputKinds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        qel::detail::allow_unnamed_temporaries(GetParam());
        qeltest::write_text(dir.file("picture.png"), "old");
    }
    void TearDown() override { qel::detail::allow_unnamed_temporaries(true); }
    bool expect_unnamed() const { return GetParam() && makes_unnamed_files(dir.path()); }
    TempDir dir;
};

// A save killed by SIGKILL while it writes: the old file stays, and so does nothing else,
// or (named temporary files only) one file of the documented name holding what was written.
TEST_P(SafeOutputKinds, AWriterKilledMidwayLeavesTheOldFileAndNoUnknownFile)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        SafeOutput out;
        const std::vector<char> data(1 << 20, 'x');
        if (!out.open(dir.file("picture.png"), 0, nullptr) ||
            std::fwrite(data.data(), 1, data.size(), out.file()) != data.size() || std::fflush(out.file()) != 0)
            _exit(1);
        if (::write(ready[1], "w", 1) != 1)
            _exit(2);
        for (;;)
            pause(); // killed here
    }
    ::close(ready[1]);
    char said = 0;
    const bool wrote = ::read(ready[0], &said, 1) == 1;
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(wrote) << "the writer failed before it was killed";
    ASSERT_TRUE(WIFSIGNALED(raw));
    EXPECT_EQ(qeltest::read_text(dir.file("picture.png")), "old");
    const std::vector<std::string> entries = dir.entries();
    if (expect_unnamed()) {
        EXPECT_EQ(entries, std::vector<std::string>{"picture.png"});
    } else {
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(is_temporary_of(entries[1], "picture.png")) << entries[1];
        EXPECT_EQ(fs::file_size(dir.file(entries[1])), 1u << 20);
    }
}

// Every write fits the 64 KiB buffer and succeeds; only commit's flush meets the file-size
// limit (the signal it raises ignored, so that the write fails as on a full disk). commit
// must fail with the reason, rename nothing and remove its temporary file; a short file
// under the same limit commits.
TEST_P(SafeOutputKinds, OnlyTheLastFlushFailingKeepsTheOldFileAndRemovesTheTemporary)
{
    const std::string picture = dir.file("picture.png"), small = dir.file("small.png");
    const int status = in_child([&] {
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        std::signal(SIGXFSZ, SIG_IGN);
        const std::vector<char> data(10000, 'y');
        {
            SafeOutput out;
            std::string error;
            if (!out.open(picture, 1 << 16, &error))
                return 11;
            if (std::fwrite(data.data(), 1, data.size(), out.file()) != data.size() || std::ferror(out.file()))
                return 12; // written before commit: not the case tried here
            if (out.commit(&error))
                return 13;
            if (error.find("File too large") == std::string::npos)
                return 14;
        }
        SafeOutput out;
        if (!out.open(small, 1 << 16, nullptr) || std::fwrite(data.data(), 1, 100, out.file()) != 100 ||
            !out.commit(nullptr))
            return 15;
        return 0;
    });
    EXPECT_EQ(status, 0) << "13: committed; 14: another reason; 12, 15: the case itself failed";
    EXPECT_EQ(qeltest::read_text(picture), "old");
    EXPECT_EQ(qeltest::read_text(small), std::string(100, 'y'));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"picture.png", "small.png"}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeOutputKinds, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UnnamedWhereTheSystemHasThem" : "NamedOnly");
                         });

} // namespace
