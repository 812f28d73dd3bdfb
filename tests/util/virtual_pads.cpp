/*
 * Fills a table of function pointers by looking up SDL2 symbols by name at run time. The virtual
 * pad fixture does this once its base SetUp has run, and a false result ends the test before a pad
 * is attached through the table.
 */
#include "util/virtual_pads.h"

#include <dlfcn.h>

namespace qeltest {

bool Sdl2Pads::load()
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so this cannot
    // bring in a second SDL2.
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (sdl2 == nullptr)
        return false;
    // The cast takes its type from the member, so the compiler cannot check that signature against
    // SDL2's own.
    attach = reinterpret_cast<decltype(attach)>(dlsym(sdl2, "SDL_JoystickAttachVirtual"));
    open = reinterpret_cast<decltype(open)>(dlsym(sdl2, "SDL_JoystickOpen"));
    set_axis = reinterpret_cast<decltype(set_axis)>(dlsym(sdl2, "SDL_JoystickSetVirtualAxis"));
    set_hat = reinterpret_cast<decltype(set_hat)>(dlsym(sdl2, "SDL_JoystickSetVirtualHat"));
    set_button = reinterpret_cast<decltype(set_button)>(dlsym(sdl2, "SDL_JoystickSetVirtualButton"));
    name = reinterpret_cast<decltype(name)>(dlsym(sdl2, "SDL_JoystickName"));
    error = reinterpret_cast<decltype(error)>(dlsym(sdl2, "SDL_GetError"));
    device_guid = reinterpret_cast<decltype(device_guid)>(dlsym(sdl2, "SDL_JoystickGetDeviceGUID"));
    guid_string = reinterpret_cast<decltype(guid_string)>(dlsym(sdl2, "SDL_JoystickGetGUIDString"));
    controller_name = reinterpret_cast<decltype(controller_name)>(dlsym(sdl2, "SDL_GameControllerNameForIndex"));
    num_joysticks = reinterpret_cast<decltype(num_joysticks)>(dlsym(sdl2, "SDL_NumJoysticks"));
    was_init = reinterpret_cast<decltype(was_init)>(dlsym(sdl2, "SDL_WasInit"));
    init_sub_system = reinterpret_cast<decltype(init_sub_system)>(dlsym(sdl2, "SDL_InitSubSystem"));
    quit_sub_system = reinterpret_cast<decltype(quit_sub_system)>(dlsym(sdl2, "SDL_QuitSubSystem"));
    num_mappings = reinterpret_cast<decltype(num_mappings)>(dlsym(sdl2, "SDL_GameControllerNumMappings"));
    mapping_at = reinterpret_cast<decltype(mapping_at)>(dlsym(sdl2, "SDL_GameControllerMappingForIndex"));
    sdl_free = reinterpret_cast<decltype(sdl_free)>(dlsym(sdl2, "SDL_free"));
    // The pointers stay valid only while another reference keeps SDL2 loaded.
    dlclose(sdl2); // drops only the reference taken here
    // dlsym gives null for a missing symbol, and one null here fails the load.
    return attach && open && set_axis && set_hat && set_button && name && error && device_guid && guid_string &&
           controller_name && num_joysticks && num_mappings && mapping_at && sdl_free && init_sub_system &&
           quit_sub_system;
}

} // namespace qeltest
