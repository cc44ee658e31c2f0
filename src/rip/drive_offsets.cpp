/*
 * Names a drive and finds its read offset in the list. inquireDrive() asks the device for vendor
 * and model over SCSI, and findDriveOffset() puts them together the way the list writes names.
 * Both sides of the comparison go through normalName(), so case and padding do not matter.
 */
#include "rip/drive_offsets.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace tolvane {

namespace {

// Upper case, runs of blanks as one, none at the ends.
std::string normalName(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // A list name shorter than its field ends at a zero byte.
        if (c == '\0')
            break;
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            continue;
        }
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string trimmed(const unsigned char* text, std::size_t size)
{
    std::string out(reinterpret_cast<const char*>(text), size);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0'))
        out.pop_back();
    return out;
}

}  // namespace

std::optional<DriveIdentity> inquireDrive(const std::string& path)
{
    // O_NONBLOCK lets the device be opened with no disc in it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};  // INQUIRY, 36 bytes of standard data
    unsigned char answer[36] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_len = sizeof answer;
    io.dxferp = answer;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 5000;  // ms
    // A return of 0 from ioctl says the command was passed on; whether it worked is in the three
    // status fields.
    const bool ok = ::ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 && io.driver_status == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    DriveIdentity drive{trimmed(answer + 8, 8), trimmed(answer + 16, 16)};
    if (drive.vendor.empty() && drive.model.empty())
        return std::nullopt;
    return drive;
}

std::optional<int> findDriveOffset(std::span<const std::uint8_t> list, const DriveIdentity& drive)
{
    constexpr std::size_t kRecord = 69, kName = 32;
    // Without a vendor the name starts at the dash, since normalName() strips any blank before it
    // in the record too.
    const std::string wanted = normalName(drive.vendor.empty() ? "- " + drive.model : drive.vendor + " - " + drive.model);
    if (normalName(drive.model).empty())
        return std::nullopt;
    for (std::size_t at = 0; at + kRecord <= list.size(); at += kRecord) {
        // Little-endian and signed: the bytes fa ff make 0xfffa, which is -6.
        const auto offset = static_cast<std::int16_t>(list[at] | list[at + 1] << 8);
        const std::string_view name(reinterpret_cast<const char*>(list.data() + at + 2), kName);
        if (normalName(name) != wanted)
            continue;
        // The first record of that name decides: an offset out of range ends the search.
        if (offset < -kMaxReadOffset || offset > kMaxReadOffset)
            return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

}  // namespace tolvane
