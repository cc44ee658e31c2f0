#include "drive/drive_error.h"

#include "common/log_line.h"

namespace tolvane {

std::string driveFailureText(const DriveFailure& failure)
{
    const std::string path = shortened(failure.path);
    const std::string hint = failure.detail.empty() ? std::string() : " (" + failure.detail + ")";
    switch (failure.kind) {
    case DriveError::None: return {};
    case DriveError::BadName: return failure.detail;
    case DriveError::NoDriveFound: return "no CD drive found";
    case DriveError::Busy: return path + ": the drive is busy (another program has it open)";
    case DriveError::NoSuchDevice: return path + ": no such file or directory";
    case DriveError::PermissionDenied: return path + ": permission denied" + hint;
    case DriveError::NotADrive: return path + ": not a CD drive";
    case DriveError::NotDriveOrImage: return path + ": neither a CD drive nor a disc image";
    case DriveError::NotAnImage: return path + ": not a disc image libcdio can read (toc or nrg)";
    case DriveError::BadImage: return path + ": " + failure.detail;
    case DriveError::NoAnswer: return (path.empty() ? "" : path + ": ") + "the drive did not answer";
    case DriveError::NoDisc: return path + ": the image holds no tracks";
    case DriveError::SystemError: return path + ": " + failure.detail;
    case DriveError::MissingLibrary: return (path.empty() ? "" : path + ": ") + "cannot load " + failure.detail;
    }
    return path + ": unknown error";
}

}  // namespace tolvane
