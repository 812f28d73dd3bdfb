// input_keys.cpp - one key numbering for every recording: the desktop SDL 1.2's symbols,
// into which the browser's are translated, so that a recording made on the desktop replays
// in the browser and the other way round.
//
// Both SDLs number the keys that type a character by that character (lower-case letters,
// digits, punctuation, Return, Escape, Delete...). The others differ: the desktop's SDL
// numbers them 256 to 322 (SDLK_UP = 273), the browser's gives them its scan code plus 1024
// (SDLK_UP = 1106), under the same SDL 1.2 names. The table pairs the two numbers of each
// name; a few keys reach the browser's programs under a number no name has (Pause comes
// as 19, Print Screen as 316, Scroll Lock as 145, and in Chromium ';', '=' and '-' come as
// 186, 187 and 189), and are read as the desktop's keys of that name. A browser key the
// desktop has no number for is left out of a recording.
//
// Library calls: none.
#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

#ifdef __EMSCRIPTEN__

namespace {

struct KeyPair {
    int desktop; // the desktop SDL 1.2's number (its name in the comment)
    int browser; // the browser SDL's number of the same name
};

const KeyPair kPairs[] = {
    {12, SDLK_CLEAR},      {19, SDLK_PAUSE},    {256, SDLK_KP0},       {257, SDLK_KP1},       {258, SDLK_KP2},
    {259, SDLK_KP3},       {260, SDLK_KP4},     {261, SDLK_KP5},       {262, SDLK_KP6},       {263, SDLK_KP7},
    {264, SDLK_KP8},       {265, SDLK_KP9},     {266, SDLK_KP_PERIOD}, {267, SDLK_KP_DIVIDE}, {268, SDLK_KP_MULTIPLY},
    {269, SDLK_KP_MINUS},  {270, SDLK_KP_PLUS}, {271, SDLK_KP_ENTER},  {272, SDLK_KP_EQUALS}, {273, SDLK_UP},
    {274, SDLK_DOWN},      {275, SDLK_RIGHT},   {276, SDLK_LEFT},      {277, SDLK_INSERT},    {278, SDLK_HOME},
    {279, SDLK_END},       {280, SDLK_PAGEUP},  {281, SDLK_PAGEDOWN},  {282, SDLK_F1},        {283, SDLK_F2},
    {284, SDLK_F3},        {285, SDLK_F4},      {286, SDLK_F5},        {287, SDLK_F6},        {288, SDLK_F7},
    {289, SDLK_F8},        {290, SDLK_F9},      {291, SDLK_F10},       {292, SDLK_F11},       {293, SDLK_F12},
    {294, SDLK_F13},       {295, SDLK_F14},     {296, SDLK_F15},       {300, SDLK_NUMLOCK},   {301, SDLK_CAPSLOCK},
    {302, SDLK_SCROLLOCK}, {303, SDLK_RSHIFT},  {304, SDLK_LSHIFT},    {305, SDLK_RCTRL},     {306, SDLK_LCTRL},
    {307, SDLK_RALT},      {308, SDLK_LALT},    {311, SDLK_LMETA},     {312, SDLK_RMETA},     {313, SDLK_MODE},
    {314, SDLK_COMPOSE},   {315, SDLK_HELP},    {316, SDLK_PRINT},     {317, SDLK_SYSREQ},    {319, SDLK_MENU},
    {320, SDLK_POWER},     {322, SDLK_UNDO},
};
// 311/312 are the desktop's Super keys (the "Windows" keys), which the browser's SDL calls
// its Meta keys; the desktop's own Meta keys, 309 and 310, are read as them too.

// Numbers the browser's SDL sends that no name has: read as the desktop's key.
const KeyPair kSentOnly[] = {{19, 19}, {316, 316}, {302, 145}, {59, 186}, {61, 187}, {45, 189}};

constexpr int kDesktopLast = 322; // the desktop's SDLK_LAST - 1

} // namespace

int file_sym(int sym)
{
    for (const KeyPair& k : kPairs)
        if (k.browser == sym)
            return k.desktop;
    for (const KeyPair& k : kSentOnly)
        if (k.browser == sym)
            return k.desktop;
    return sym >= 0 && sym <= kDesktopLast ? sym : -1;
}

int native_sym(int file_sym)
{
    if (file_sym == 309 || file_sym == 310)
        file_sym += 2;
    for (const KeyPair& k : kPairs)
        if (k.desktop == file_sym)
            return k.browser;
    return file_sym;
}

#else

int file_sym(int sym)
{
    return sym;
}

int native_sym(int file_sym)
{
    return file_sym;
}

#endif

} // namespace detail
} // namespace input
} // namespace qel
