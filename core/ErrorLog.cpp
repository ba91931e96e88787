/*
 * Appends errors to a text log, making its directory first because fopen creates no missing
 * directories.
 */
#include "core/ErrorLog.h"

#include <cstdio>

#include "core/UserDirs.h"

std::filesystem::path ErrorLogPath() {
    return GetUserDirs().state / kErrorLogFile;
}

void HandleError(const GameException& error) {
    EnsureDirectory(GetUserDirs().state);
    std::FILE* log = std::fopen(ErrorLogPath().c_str(), "a");
    if (log == nullptr) {
        // Printed before the throw, since the new exception carries only its own text.
        std::fprintf(stderr, "%s\n%s\n\n", error.message, error.place);
        throw GameException{"Cannot open error_log", "main.cpp : HandleError"};
    }
    std::fputs(error.message, log);
    std::fputs("\n", log);
    std::fputs(error.place, log);
    std::fputs("\n", log);
    std::fputs("\n", log);
    std::fclose(log);
}
