/*
 * Copies SDL's base path into a filesystem path, then frees the string SDL allocated.
 */
#include "platform/ProgramPath.h"

#include <SDL.h>

namespace platform {

std::filesystem::path ProgramDirectory() {
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        return {};
    }
    std::filesystem::path dir(base);
    SDL_free(base);
    return dir;
}

}  // namespace platform
