// input_env.cpp - the settings any qel program obeys without code of its own: QEL_RECORD,
// QEL_REPLAY and QEL_SHOT, read from the environment at the first init_system; and the
// pictures QEL_SHOT asks for, taken as the program presents them.
//
//   QEL_RECORD=FILE   records the whole run into FILE (startRecording at the first start-up,
//                     finished when the program exits)
//   QEL_REPLAY=FILE   replays FILE (startReplay at the first start-up); when the recording
//                     runs out a quit event follows, so that the program's own loop ends
//   QEL_SHOT=FRAME:FILE[,FRAME:FILE...]   saves the picture presented in frame FRAME (from
//                     0; "last": the last picture the program presented) as a PNG file
//
// Frames are the input layer's (qel::input::frame()); a program that never calls
// beginFrame has its presents counted instead: each present ends a frame. A setting that
// cannot be followed (a file that cannot be written or read, a malformed list) is reported
// on stderr with "qel: " and the program runs as if it were unset.
//
// Library calls: getenv, atexit; the image layer's PNG writer for the pictures.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/layer_hooks.h"
#include "image/image_internal.h"
#include "input/input_internal.h"
#include "qel_input.h"
#include "qel_video.h"

namespace qel {
namespace input {
namespace detail {

namespace {

bool parse_shots(const std::string& text, std::vector<Shot>& shots, std::string& error)
{
    if (text.empty()) {
        error = "empty";
        return false;
    }
    std::size_t at = 0;
    for (;;) {
        std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) {
            error = "\"" + item + "\" is not FRAME:FILE";
            return false;
        }
        const std::string frame = item.substr(0, colon);
        Shot shot;
        shot.file = item.substr(colon + 1);
        if (frame == "last") {
            shot.frame = Shot::kLast;
        } else {
            if (frame.size() > 9 || frame.find_first_not_of("0123456789") != std::string::npos ||
                (frame[0] == '0' && frame.size() > 1)) {
                error = "the frame \"" + frame + "\" is neither a number from 0 nor \"last\"";
                return false;
            }
            shot.frame = std::strtol(frame.c_str(), nullptr, 10);
        }
        shots.push_back(shot);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
}

} // namespace

bool parse_shot_list(const std::string& text, std::vector<Shot>& shots, std::string& error)
{
    shots.clear();
    if (parse_shots(text, shots, error))
        return true;
    shots.clear(); // nothing of a refused list
    return false;
}

namespace {

// A picture kept until it is written: the frame it was presented in and its pixels.
struct Kept {
    bool held = false;
    long frame = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    void take(const video::Surface& from, long in_frame)
    {
        held = true;
        frame = in_frame;
        width = from.width;
        height = from.height;
        pixels.assign(from.buffer, from.buffer + static_cast<std::size_t>(from.width) * from.height);
    }
};

struct Settings {
    bool read = false;       // the first start-up has looked at the environment
    bool active = false;     // a setting is being followed
    bool replay = false;     // QEL_REPLAY's replay is running (its end brings a quit)
    std::string record;      // QEL_RECORD's file while it is being written
    std::vector<Shot> shots; // QEL_SHOT
    bool wants_last = false; // a "last" shot among them
    Kept frame_picture;      // the newest picture of a frame some shot names
    Kept last_picture;       // the newest picture of all, for "last"
};

Settings S;

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void write_picture(const Kept& picture, const std::string& file)
{
    video::Surface view;
    view.owns_buffer = 0;
    view.buffer = const_cast<std::uint32_t*>(picture.pixels.data());
    view.width = picture.width;
    view.height = picture.height;
    view.bytes_per_pixel = 4;
    std::string error;
    if (!qel::detail::write_image(view, file, qel::detail::Format::png, qel::detail::EncodeOptions(), &error))
        std::cerr << "qel: QEL_SHOT: " << file << ": " << error << "\n";
}

// The frame picture to the files of the shots that name its frame.
void write_frame_picture()
{
    if (!S.frame_picture.held)
        return;
    for (const Shot& shot : S.shots)
        if (shot.frame == S.frame_picture.frame)
            write_picture(S.frame_picture, shot.file);
    S.frame_picture = Kept{};
}

void write_last_picture()
{
    if (!S.last_picture.held)
        return;
    for (const Shot& shot : S.shots)
        if (shot.frame == Shot::kLast)
            write_picture(S.last_picture, shot.file);
    S.last_picture.held = false; // written; a later present takes its place
}

void at_exit()
{
    write_frame_picture();
    write_last_picture();
    if (!S.record.empty() && recording())
        stopRecording();
    S.record.clear();
}

void read_settings()
{
    S.read = true;
    const char* record = setting("QEL_RECORD");
    const char* replay = setting("QEL_REPLAY");
    const char* shots = setting("QEL_SHOT");
    if (shots != nullptr) {
        std::string error;
        if (parse_shot_list(shots, S.shots, error)) {
            S.active = true;
            for (const Shot& shot : S.shots)
                S.wants_last = S.wants_last || shot.frame == Shot::kLast;
        } else {
            S.shots.clear();
            std::cerr << "qel: QEL_SHOT=" << shots << ": " << error
                      << " (FRAME:FILE[,FRAME:FILE...]); no pictures are saved\n";
        }
    }
    if (replay != nullptr) {
        if (record != nullptr)
            std::cerr << "qel: QEL_RECORD is left aside while QEL_REPLAY replays " << replay << "\n";
        if (startReplay(replay)) {
            S.active = S.replay = true;
        } else {
            std::cerr << "qel: QEL_REPLAY=" << replay << " cannot be replayed; the program runs without it\n";
        }
    } else if (record != nullptr) {
        if (startRecording(record)) {
            S.active = true;
            S.record = record;
        } else {
            std::cerr << "qel: QEL_RECORD=" << record << " cannot be written; the program runs without it\n";
        }
    }
    if (S.active)
        std::atexit(at_exit);
}

} // namespace

void env_replay_ended()
{
    if (!S.replay)
        return;
    S.replay = false;
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

} // namespace detail
} // namespace input

namespace detail {

void input_system_started()
{
    if (!input::detail::S.read)
        input::detail::read_settings();
}

void input_system_stopping()
{
    input::detail::write_frame_picture();
    input::detail::write_last_picture();
}

void input_frame_presented(const video::Surface& framebuffer)
{
    using input::detail::S;
    if (!S.active)
        return;
    const long frame = input::frame();
    if (framebuffer.buffer != nullptr && framebuffer.width > 0 && framebuffer.height > 0 &&
        framebuffer.bytes_per_pixel == 4) {
        if (S.frame_picture.held && S.frame_picture.frame != frame)
            input::detail::write_frame_picture();
        for (const input::detail::Shot& shot : S.shots)
            if (shot.frame == frame) {
                S.frame_picture.take(framebuffer, frame);
                break;
            }
        if (S.wants_last)
            S.last_picture.take(framebuffer, frame);
    }
    if (!input::detail::client_begins_frames)
        input::detail::next_frame(); // a program without beginFrame: its presents are its frames
}

} // namespace detail
} // namespace qel
