#pragma once

#include <string_view>

namespace tolvane {

// Result codes of the command layer. Callers only tell zero from non-zero;
// the distinct values are for people reading a console session or a trace.
enum DeviceError : int {
    kOk = 0,
    kUnknownCommand = 257,
    kWrongDevice,
    kExtraWords,
    kBadArgument,
    kOutOfRange,
    kNotOpen,
    kReplyTooLong,
    kNoDisc,
    kDataTrack,
    kOpenFailed,
    kDriveFailed,
    kUnsupported,
};

// The one place that turns a result code into text for the user.
std::string_view resultCodeText(int code);

}  // namespace tolvane
