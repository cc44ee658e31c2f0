#include "device/errors.h"

namespace tolvane {

std::string_view resultCodeText(int code)
{
    switch (code) {
    case kOk: return "success";
    case kUnknownCommand: return "unknown command";
    case kWrongDevice: return "no such device (the device is cdaudio)";
    case kExtraWords: return "unexpected words after the command";
    case kBadArgument: return "malformed argument";
    case kOutOfRange: return "position or track out of range";
    case kNotOpen: return "the device is not open";
    case kReplyTooLong: return "the reply does not fit the buffer";
    case kNoDisc: return "no disc in the drive";
    case kDataTrack: return "the position lies on a data track";
    case kOpenFailed: return "the drive could not be opened";
    case kDriveFailed: return "the drive did not carry out the command";
    case kUnsupported: return "the drive cannot do that";
    default: return "unknown error";
    }
}

}  // namespace tolvane
