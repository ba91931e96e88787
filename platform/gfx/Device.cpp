/*
 * Names result codes, picks the graphics backend and builds effects from files on disk. An effect
 * file is read whole, parsed into an EffectFile and handed to the device; the first step that
 * fails ends the work. Read and parse errors get the path put in front, while the device's own
 * error text is passed on as it is.
 */
#include "platform/gfx/Device.h"

#include <fstream>
#include <sstream>

namespace platform::gfx {

std::unique_ptr<System> CreateNullSystem();
std::unique_ptr<System> CreateGlSystem();

const char* ResultName(Result r) {
    switch (r) {
        case Result::Ok:
            return "Ok";
        case Result::Fail:
            return "Fail";
        case Result::DeviceLost:
            return "DeviceLost";
        case Result::DeviceNotReset:
            return "DeviceNotReset";
        case Result::OutOfVideoMemory:
            return "OutOfVideoMemory";
        case Result::OutOfMemory:
            return "OutOfMemory";
        case Result::DriverInternalError:
            return "DriverInternalError";
        case Result::InvalidCall:
            return "InvalidCall";
        case Result::InvalidData:
            return "InvalidData";
        case Result::NotAvailable:
            return "NotAvailable";
    }
    // Reached only by a value outside the enum, such as a cast integer. Leaving out a default case
    // lets compilers warn when a new enumerator has no name here.
    return "Unknown";
}

std::unique_ptr<System> CreateSystem(Backend backend) {
    return backend == Backend::Null ? CreateNullSystem() : CreateGlSystem();
}

Result CreateEffectFromFile(Device& device, const std::string& path, std::unique_ptr<Effect>& out,
                            std::string& errors) {
    // Binary mode keeps carriage returns; the parser trims them when it matches section lines.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors = path + ": cannot be read";
        return Result::InvalidData;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        errors = path + ": cannot be read";
        return Result::InvalidData;
    }
    EffectFile file;
    std::string parseError;
    if (!ParseEffectFile(text.str(), file, parseError)) {
        errors = path + ": " + parseError;
        return Result::InvalidData;
    }
    return device.CreateEffect(file, out, errors);
}

}  // namespace platform::gfx
