#pragma once

#include <string>

namespace tolvane {

// Why a drive cannot be made or opened. The factory decides on the kind; the
// message comes from driveFailureText() alone.
enum class DriveError {
    None,
    BadName,           // a "sim:" text that describes no disc
    NoDriveFound,      // no name given and no CD drive on the machine
    Busy,              // a drive another program holds exclusively
    NoSuchDevice,
    PermissionDenied,
    NotADrive,         // a block device that is no CD drive
    NotDriveOrImage,   // neither a block device nor a file
    NotAnImage,        // a file libcdio cannot read as a disc image
    BadImage,          // a cue sheet or one of its files that cannot be played; `detail` says why
    NoAnswer,          // the drive or a file did not answer in time
    NoDisc,            // an image that holds no tracks
    SystemError,       // anything else the system refused; `detail` says what
    MissingLibrary,    // a library the drive is read with cannot be loaded; `detail` names it and says why
};

struct DriveFailure {
    DriveError kind = DriveError::None;
    std::string path;    // the device name, empty when there is none
    std::string detail;  // what the kind alone does not say (a parse error, a hint)
};

// One line for the user; empty for DriveError::None.
std::string driveFailureText(const DriveFailure& failure);

}  // namespace tolvane
