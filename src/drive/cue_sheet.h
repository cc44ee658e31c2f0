#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A cue sheet as the image drive needs it: which files hold the tracks and
// where. Everything is our own; nothing of libcue shows here. Positions are
// frames (1/75 s) counted from the start of a data file, held in 64 bits so
// that no sum over a sheet can overflow.

enum class CueFileType { Binary, Motorola, Wave, Flac, Aiff, Mp3 };

// How the file a FILE line names was found beside the sheet.
enum class CueFileMatch {
    AsNamed,    // the name as written
    OtherCase,  // the same name in another letter case
    SheetName,  // the sheet's own base name with the named file's extension
};

struct CueFile {
    std::string named;  // as the sheet writes it
    std::string path;   // the file used; empty until resolveCueFiles()
    CueFileMatch match = CueFileMatch::AsNamed;
    CueFileType type = CueFileType::Binary;
};

struct CueTrack {
    int number = 0;          // as the sheet numbers it
    bool audio = true;
    int sectorSize = 2352;   // bytes per frame in a BINARY or MOTOROLA file
    std::size_t file = 0;    // index into CueSheet::files: where INDEX 01 lies
    std::int64_t start = 0;  // INDEX 01, frames into `file`
    // Where the track's data ends in `file`: the next track's first index
    // in the same file. None: at the end of the file.
    std::optional<std::int64_t> end;
    // INDEX 00, frames into `pregapFile`: the pregap held in a file. It lies
    // in the previous track's file when the sheet starts the next FILE
    // between INDEX 00 and INDEX 01.
    std::optional<std::int64_t> pregapStart;
    std::size_t pregapFile = 0;
    std::int64_t pregap = 0;   // PREGAP: frames of silence held in no file
    std::int64_t postgap = 0;  // POSTGAP: frames of silence held in no file
    std::string title;         // CD-TEXT
    std::string performer;
    std::string isrc;          // ISRC, 12 characters; empty: none
    bool preEmphasis = false;  // FLAGS PRE
};

struct CueSheet {
    std::string title;  // CD-TEXT of the disc
    std::string performer;
    std::string catalog;     // CATALOG, 13 digits; empty: none
    std::string cdTextFile;  // CDTEXTFILE as named; empty: none
    std::vector<CueFile> files;   // in the order the sheet names them
    std::vector<CueTrack> tracks; // in sheet order, numbers rising by one
    // What was put right while reading ("line 3: TITLE longer than 512
    // bytes, cut"), one line each, for the caller to pass on.
    std::vector<std::string> notes;
};

// The largest sheet read; a real one is a few kilobytes.
inline constexpr std::size_t kMaxCueSheetBytes = 1 << 20;

// Parses the text of a sheet: a UTF-8 byte-order mark is dropped, a sheet
// that is not UTF-8 is read as Windows-1252 (as rippers on Windows write
// them), and LF, CRLF and lone CR all end a line. The files are not looked for. On refusal
// returns nothing and sets `why` to one line, "line 7: ..." where a line is
// to blame.
//
// Two readers agree on every sheet that plays. Our own scan goes first, one
// keyword table: it refuses with the line to blame, holds the bounds libcue
// does not (numbers, times, text lengths, the order of indexes and gaps),
// keeps the CD-TEXT (libcue 2.2's cdtext_get() shares its name with a
// libcdio function, so which one a call reaches depends on load order), and
// writes a cleaned copy of the sheet. libcue, the format's own library, then
// reads that copy, and where it sees other tracks, files or starts than the
// scan the sheet is refused: a sheet plays only as other cue readers would
// play it, never as one reader's slip makes it.
std::optional<CueSheet> parseCueSheet(std::string_view text, std::string& why);

// Finds each file of `sheet` in the directory of `sheetPath`: as named,
// else in another letter case, else under the sheet's base name with the
// named extension. Only the last component of a named path counts, so a
// sheet never reaches outside its own directory. Each file must be a
// regular file. False with `why` set when one cannot be found.
bool resolveCueFiles(CueSheet& sheet, const std::string& sheetPath, std::string& why);

// Reads, parses and resolves the sheet at `path`. Only a regular file of at
// most kMaxCueSheetBytes is read, and opening it never blocks.
std::optional<CueSheet> readCueSheet(const std::string& path, std::string& why);

// The CD-TEXT file the sheet names (CDTEXTFILE), read beside the sheet:
// only the last component of the name counts. At most `limit` bytes of a
// regular file, opened so that it never blocks. Nothing with `why` set.
std::optional<std::string> readCueCdTextFile(const CueSheet& sheet, const std::string& sheetPath, std::size_t limit,
                                             std::string& why);

// "using Demo.BIN for demo.bin" when the file used is not the one named;
// empty otherwise. For the one line the caller prints on open.
std::string describeCueFile(const CueFile& file);

std::string_view cueFileTypeName(CueFileType type);

}  // namespace tolvane
