// The QEL_RECORD, QEL_REPLAY and QEL_SHOT settings, as a program's user gives them: each case
// runs in a process of its own (qel_add_test), sets the environment before its first
// init_system, presents real frames under the dummy video driver and reads back the files
// written. The recordings replayed are written here by hand, their checksum computed with
// zlib's CRC-32, so that the reader is checked against the format, not against the writer.
#include <qel/qel.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_internal.h"
#include "util/capture.h"
#include "util/temp_dir.h"

namespace {

using namespace qel::input;
using qel::input::detail::Shot;

// ---- the QEL_SHOT list -------------------------------------------------------------------

TEST(ShotList, TakesFramesAndLastAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::vector<std::pair<long, std::string>> shots; // empty: refused
    };
    const Case cases[] = {
        {"0:a.png", {{0, "a.png"}}},
        {"12:out/b.png,last:c.png,3:d.png", {{12, "out/b.png"}, {Shot::kLast, "c.png"}, {3, "d.png"}}},
        {"7:dir:with:colons.png", {{7, "dir:with:colons.png"}}}, // the file is all after the first colon
        {"999999999:e.png", {{999999999, "e.png"}}},
        {"", {}},
        {"a.png", {}},
        {":a.png", {}},
        {"3:", {}},
        {"-1:a.png", {}},
        {"01:a.png", {}},
        {"1.5:a.png", {}},
        {"1234567890:a.png", {}}, // ten digits
        {"Last:a.png", {}},
        {"1:a.png,", {}},
        {",1:a.png", {}},
        {"1:a.png,,2:b.png", {}},
    };
    for (const Case& c : cases) {
        std::vector<Shot> shots;
        std::string error;
        const bool ok = detail::parse_shot_list(c.text, shots, error);
        EXPECT_EQ(ok, !c.shots.empty()) << c.text;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(shots.size(), c.shots.size()) << c.text;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            EXPECT_EQ(shots[i].frame, c.shots[i].first) << c.text;
            EXPECT_EQ(shots[i].file, c.shots[i].second) << c.text;
        }
    }
}

// ---- pictures and frames -----------------------------------------------------------------

std::uint32_t shade(int n)
{
    return qel::QEL_RGB(10 * n, 255 - 10 * n, 7 * n);
}

// The picture `file` holds: one colour all over, or 0 when it is missing or not uniform.
std::uint32_t uniform_colour(const std::string& file)
{
    qel::video::Surface picture;
    if (qel::image::load(picture, file) != 1 || picture.width != 24 || picture.height != 16)
        return 0;
    for (int i = 1; i < picture.width * picture.height; ++i)
        if (picture.buffer[i] != picture.buffer[0])
            return 0;
    return picture.buffer[0] | 0xFF000000u;
}

class Settings : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : {"QEL_RECORD", "QEL_REPLAY", "QEL_SHOT"})
            unsetenv(name);
        stopReplay();
        stopRecording();
        delete fb_;
        if (started_)
            qel::system::stop_system();
    }

    void start()
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        started_ = true;
        fb_ = qel::system::init_surface(24, 16);
    }

    void present(int n)
    {
        qel::draw::fillRect(*fb_, {0, 0, fb_->width, fb_->height}, shade(n));
        ASSERT_TRUE(qel::system::copy_surface(*fb_));
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    qeltest::TempDir dir_{"qel-env-test"};
    qel::video::Surface* fb_ = nullptr;
    bool started_ = false;
};

// A program that never calls beginFrame: each present is a frame.
TEST_F(Settings, ShotsCountPresentsWithoutBeginFrame)
{
    setenv("QEL_SHOT",
           ("0:" + dir_.file("zero.png") + ",2:" + dir_.file("two.png") + ",last:" + dir_.file("last.png")).c_str(), 1);
    start();
    for (int n = 0; n < 5; ++n)
        present(n);
    EXPECT_EQ(frame(), 5);
    qel::system::stop_system(); // writes what is still held
    started_ = false;
    EXPECT_EQ(uniform_colour(dir_.file("zero.png")), shade(0));
    EXPECT_EQ(uniform_colour(dir_.file("two.png")), shade(2));
    EXPECT_EQ(uniform_colour(dir_.file("last.png")), shade(4));
}

// With beginFrame, frames are its frames, and a frame's shot is its last present.
TEST_F(Settings, ShotsFollowBeginFrame)
{
    setenv("QEL_SHOT", ("1:" + dir_.file("one.png") + ",3:" + dir_.file("three.png")).c_str(), 1);
    start();
    int n = 0;
    for (int f = 0; f < 5; ++f) {
        beginFrame();
        present(n++);
        present(n++); // two presents a frame: the second one counts
    }
    EXPECT_EQ(frame(), 5);
    // frame() was 1 for presents 0 and 1 (beginFrame made it 1), 3 for presents 4 and 5.
    EXPECT_EQ(uniform_colour(dir_.file("one.png")), shade(1));
    EXPECT_EQ(uniform_colour(dir_.file("three.png")), shade(5));
}

// The scaled view's present hands over the framebuffer, not the window (96 x 64 here): the
// picture is in the framebuffer's own size.
TEST_F(Settings, ShotsOfTheScaledViewAreTheFramebuffer)
{
    setenv("QEL_SHOT", ("1:" + dir_.file("view.png")).c_str(), 1);
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    started_ = true;
    qel::video::Surface* fb = qel::view::open_view(24, 16, 96, 64, qel::view::Fit::integer, false, false);
    for (int f = 0; f < 3; ++f) {
        beginFrame();
        qel::draw::fillRect(*fb, {0, 0, fb->width, fb->height}, shade(f));
        ASSERT_TRUE(qel::view::present(*fb));
    }
    delete fb;
    qel::system::stop_system();
    started_ = false;
    EXPECT_EQ(uniform_colour(dir_.file("view.png")), shade(0)); // frame() was 1 in the loop's first pass
}

// A shot of a frame never presented is not written; nothing else is either.
TEST_F(Settings, AFrameNeverPresentedLeavesNoFile)
{
    setenv("QEL_SHOT", ("9:" + dir_.file("nine.png")).c_str(), 1);
    start();
    for (int f = 0; f < 3; ++f) {
        beginFrame();
        present(f);
    }
    qel::system::stop_system();
    started_ = false;
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// ---- replay and record -------------------------------------------------------------------

// A version 1 recording of `frames` frames holding `events` (lines "FRAME KIND FIELDS").
std::string recording_text(int frames, const std::vector<std::string>& events)
{
    std::string text = "qel-input 1\nmouse 0 0 0\nmods 0\nkeys 0\npads 0\nevents\n";
    for (const std::string& e : events)
        text += e + "\n";
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    char end[64];
    std::snprintf(end, sizeof end, "end %d %zu %08lx\n", frames, events.size(), crc);
    return text + end;
}

// QEL_REPLAY: the recording's events in their frames, then a quit.
TEST_F(Settings, ReplayDeliversTheRecordingThenAQuit)
{
    setenv("QEL_REPLAY", write("a.rec", recording_text(3, {"1 key_down 97 0 97", "2 key_up 97 0 0"})).c_str(), 1);
    start();
    EXPECT_TRUE(replaying());
    std::vector<std::string> seen;
    bool quit = false;
    for (int f = 0; f < 6 && !quit; ++f) {
        beginFrame();
        InputEvent e;
        while (poll(e)) {
            seen.push_back(std::to_string(frame()) + " " + kindName(e.kind));
            quit = quit || e.kind == Kind::quit;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1 key_down", "1 text", "2 key_up", "3 quit"}));
    EXPECT_FALSE(replaying());
}

// QEL_RECORD: the session from the first start-up, keys in the file's numbering.
TEST_F(Settings, RecordWritesTheSession)
{
    const std::string file = dir_.file("session.rec");
    setenv("QEL_RECORD", file.c_str(), 1);
    start();
    EXPECT_TRUE(recording());
    beginFrame();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_LEFT;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    InputEvent got;
    while (poll(got)) {
    }
    stopRecording(); // the program may finish it itself; else the exit does
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\n1 key_down 276 0 0\nend 2 1 "), std::string::npos) << text.str();
}

// Damaged settings: a message each, and the program goes on as if they were unset.
TEST_F(Settings, DamagedReplayAndShotListAreReportedAndIgnored)
{
    const std::string missing = dir_.file("missing.rec");
    setenv("QEL_REPLAY", missing.c_str(), 1);
    setenv("QEL_SHOT", "5", 1);
    const std::string said = qeltest::capture_stderr([&] { start(); });
    EXPECT_NE(said.find("qel: QEL_REPLAY=" + missing + " cannot be replayed; the program runs without it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("qel: QEL_SHOT=5: \"5\" is not FRAME:FILE"), std::string::npos) << said;
    EXPECT_FALSE(replaying());
    for (int f = 0; f < 3; ++f) {
        beginFrame();
        present(f);
    }
    EXPECT_EQ(frame(), 3); // presents did not count: the program's beginFrame does
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

TEST_F(Settings, ADamagedRecordingIsReportedAndIgnored)
{
    std::string text = recording_text(3, {"1 key_down 97 0 97"});
    text[text.find("97")] = '8'; // the checksum no longer matches
    const std::string file = write("damaged.rec", text);
    setenv("QEL_REPLAY", file.c_str(), 1);
    const std::string said = qeltest::capture_stderr([&] { start(); });
    EXPECT_NE(said.find("refusing the recording " + file + ": damaged (the checksum does not match)"),
              std::string::npos)
        << said;
    EXPECT_FALSE(replaying());
}

TEST_F(Settings, AnUnwritableRecordingIsReportedAndIgnored)
{
    const std::string file = dir_.file("no/folder.rec");
    setenv("QEL_RECORD", file.c_str(), 1);
    const std::string said = qeltest::capture_stderr([&] { start(); });
    EXPECT_NE(said.find("qel: QEL_RECORD=" + file + " cannot be written; the program runs without it"),
              std::string::npos)
        << said;
    EXPECT_FALSE(recording());
}

} // namespace
