// tolvane-rip: rips the audio tracks of a disc (or an image) to FLAC, one
// file a track, reading every sector at least twice with the drive's read
// offset corrected, and verifies each track against AccurateRip.

#include "drive/drive_cdio.h"
#include "drive/drive_cue.h"
#include "drive/drive_libraries.h"
#include "drive/track_table.h"
#include "rip/accuraterip_service.h"
#include "rip/flac_writer.h"
#include "rip/rip.h"
#include "rip/rip_log.h"
#include "titles/title_cache.h"
#include "titles/title_lookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cdio/cdio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace tolvane;

// Goes to stdout when asked for with --help, and to stderr after a usage error.
constexpr const char* kUsage =
    "usage: tolvane-rip [--device DEVICE] [--offset SAMPLES] [--out DIR] [--tracks LIST] [--offline]\n"
    "                   [--musicbrainz URL] [--coverart URL] [--accuraterip URL]\n"
    "  --device       a CD drive (/dev/sr0) or a disc image (.cue, .toc, .nrg); default: the first drive\n"
    "  --offset       the drive's read offset in samples; default: AccurateRip's list of drives\n"
    "  --out          the folder the files go to; default: the current one\n"
    "  --tracks       the tracks to rip, as 1,3,5-7 (0: the hidden track); default: all\n"
    "  --offline      ask no service: titles and AccurateRip from the cache only\n"
    "  --musicbrainz  the MusicBrainz web service's address (a mirror)\n"
    "  --coverart     the Cover Art Archive's address (a mirror)\n"
    "  --accuraterip  the AccurateRip database's address (a mirror)\n"
    "Writes one FLAC file a track, a cue sheet and a log, and says of every track whether\n"
    "AccurateRip knows it as accurate. Exit status 1 when a track could not be read exactly.\n";

// A drive reads audio most reliably well below its top speed.
constexpr int kRipSpeed = 8;

// Status 2 sets a wrong command line apart from a rip that failed, which ends with 1 through
// fail().
int usageError(const std::string& message)
{
    std::fprintf(stderr, "tolvane-rip: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "tolvane-rip: %s\n", message.c_str());
    return 1;
}

class StderrLog final : public Log {
public:
    void message(std::string_view text) override
    {
        // A string_view need not end in a NUL, so its length is passed as the precision.
        std::fprintf(stderr, "tolvane-rip: %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// An unset variable comes back as an empty string, so callers cannot tell it from one set to
// nothing.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Follows the XDG rule that a relative XDG_CACHE_HOME is ignored, and falls back to .cache in the
// home directory. The result is empty when HOME is not set either, which callers must check before
// adding a subdirectory.
std::string cacheDirectory()
{
    const std::string cacheHome = environment("XDG_CACHE_HOME");
    if (!cacheHome.empty() && cacheHome.front() == '/')
        return cacheHome + "/tolvane";
    const std::string home = environment("HOME");
    return home.empty() ? std::string() : home + "/.cache/tolvane";
}

bool namesCueSheet(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c | 0x20);
    return tail == ".cue";
}

// stat() follows symbolic links, so a link to a drive counts as one. An image file or a path that
// does not exist gives false.
bool isBlockDevice(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The first CD drive libcdio finds, or empty.
std::string firstDrive()
{
    DriveFailure why;
    // The library is loaded at run time, so this has to succeed before any cdio_ function is
    // called.
    if (!loadDriveLibrary(libcdio(), {}, why))
        return {};
    char* found = cdio_get_default_device(nullptr);
    if (!found)
        return {};
    std::string path = found;
    // libcdio allocates the name with malloc, so it is copied and then freed here.
    std::free(found);
    return path;
}

// The titles of the disc: CD-TEXT, the cache, and unless offline
// MusicBrainz, waited for as long as the lookup is under way.
DiscTitles lookUpTitles(const Disc& disc, const TitleLookupOptions& options)
{
    TitleLookup lookup(options);
    DiscTitles titles;
    // The answer comes as a signal, possibly more than once; the last one received is kept.
    QObject::connect(&lookup, &TitleLookup::titlesReady,
                     [&titles](const DiscTitles& found, const std::string&) { titles = found; });
    lookup.lookUp(disc);
    QElapsedTimer timer;
    timer.start();
    // The program never enters Qt's main loop, so events are handled here by hand. The loop runs
    // for at least 50 ms, in case the lookup is not busy from the start, and gives up after 60 s.
    // The call after it delivers what is still queued.
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while ((lookup.busy() || timer.elapsed() < 50) && timer.elapsed() < 60000);
    QCoreApplication::processEvents();
    return titles;
}

// The cover the titles' cache keeps, with its size.
void readCover(const std::string& path, RipDisc& what)
{
    QFile file(QString::fromStdString(path));
    // Without a readable file within the size limit, `what` keeps its empty cover and the tracks
    // get no picture.
    if (path.empty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxCoverBytes)
        return;
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The size is asked of the reader without decoding the whole picture. An invalid one means the
    // bytes are no image Qt knows, and the cover is then left out.
    const QSize size = reader.size();
    if (!size.isValid())
        return;
    what.cover.assign(bytes.begin(), bytes.end());
    what.coverWidth = size.width();
    what.coverHeight = size.height();
}

}  // namespace

// Checks everything that can be checked without a disc first: the options, then the output folder.
// Then it opens the source, settles the read offset and the titles, rips, closes the source, and
// verifies and reports. The offset must be known before ripDisc(), as it shifts every read.
int main(int argc, char** argv)
{
    std::string device, outDir = ".", musicbrainz, coverArt, accuraterip;
    // Kept optional, so that a given 0 is not mistaken for no offset, which would have the list of
    // drives asked.
    std::optional<int> offset;
    std::optional<std::set<int>> tracks;
    bool offline = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--offline") {
            offline = true;
            continue;
        }
        // Names are checked before the value is fetched, so an unknown option at the end is
        // reported as unknown and not as lacking a value.
        if (arg != "--device" && arg != "--offset" && arg != "--out" && arg != "--tracks" && arg != "--musicbrainz" &&
            arg != "--coverart" && arg != "--accuraterip")
            return usageError(arg.starts_with("-") ? "unknown option " + arg : "unexpected \"" + arg + "\"");
        if (i + 1 >= argc)
            return usageError(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--device") {
            device = value;
        } else if (arg == "--out") {
            outDir = value;
        } else if (arg == "--musicbrainz") {
            musicbrainz = value;
        } else if (arg == "--coverart") {
            coverArt = value;
        } else if (arg == "--accuraterip") {
            accuraterip = value;
        } else if (arg == "--tracks") {
            std::string why;
            tracks = parseTrackList(value, why);
            if (!tracks)
                return usageError("--tracks: " + why);
        } else {
            // The sign is taken off first and the bare number held against the limit of 2940:
            // "+30" gives 30, "-12" gives -12, and "-2941" is refused.
            const bool negative = value.starts_with("-");
            const auto n = readNumber(negative || value.starts_with("+") ? value.substr(1) : value);
            if (!n || *n > kMaxReadOffset)
                return usageError("--offset takes a number of samples from -" + std::to_string(kMaxReadOffset) + " to " +
                                  std::to_string(kMaxReadOffset) + ", not \"" + value + "\"");
            offset = static_cast<int>(negative ? -*n : *n);
        }
    }
    struct stat st {};
    if (::stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("\"" + outDir + "\" is not a folder");

    // Has to exist before the event handling in lookUpTitles().
    QCoreApplication app(argc, argv);
    StderrLog log;
    // The assignment is part of the test: a drive is looked for only when none was named.
    if (device.empty() && (device = firstDrive()).empty())
        return fail("no CD drive found; name a device or an image with --device");
    if (device.starts_with("sim:"))
        return fail("a simulated drive holds no sectors to rip");

    std::unique_ptr<SectorSource> source;
    // Only .cue files go to the cue reader; drives and the other kinds of image go through
    // libcdio, where the speed is set as well.
    if (namesCueSheet(device)) {
        CueDriveOptions options;
        options.path = device;
        options.log = &log;
        source = makeCueSource(options);
    } else {
        CdioOptions options;
        options.path = device;
        options.log = &log;
        options.speed = kRipSpeed;
        source = makeCdioSource(options);
    }
    Medium medium;
    DriveFailure failure;
    if (!source->open(medium, failure)) {
        source->close();
        return fail("cannot use device \"" + device + "\": " + driveFailureText(failure));
    }
    // A drive spinning a disc up reports none yet: it is given a few seconds.
    for (int tries = 0; tries < 20 && medium.state == Medium::State::NoDisc && isBlockDevice(device); ++tries) {
        ::usleep(500 * 1000);
        // An empty answer leaves the medium as it was. With 20 tries of half a second, the wait is
        // about ten seconds at most, and an image does not wait at all.
        if (auto now = source->poll())
            medium = std::move(*now);
    }
    if (medium.state != Medium::State::Disc || medium.disc.tracks.empty()) {
        source->close();
        return fail("no disc in \"" + device + "\"");
    }
    // Returns a reason when the table is refused. This comes before the rip, which takes its track
    // positions and lengths from the table.
    if (auto refused = checkTrackTable(medium.disc)) {
        source->close();
        return fail("the disc's table of contents does not hold: " + *refused);
    }

    const std::string cache = cacheDirectory();
    const QByteArray userAgent = "Tolvane/" TOLVANE_VERSION " ( https://github.com/tolvane/tolvane )";
    AccurateRipServiceOptions arOptions;
    arOptions.online = !offline;
    // Without an address on the command line, the options keep the service they start with.
    if (!accuraterip.empty())
        arOptions.service = QUrl(QString::fromStdString(accuraterip));
    arOptions.cacheDirectory = cache.empty() ? std::string() : cache + "/accuraterip";
    arOptions.userAgent = userAgent;
    AccurateRipService database(arOptions);

    RipLogHeader header;
    header.program = "tolvane-rip " TOLVANE_VERSION;
    header.device = device;
    std::optional<DriveIdentity> drive;
    if (isBlockDevice(device))
        drive = inquireDrive(device);
    if (drive)
        header.drive = drive->vendor + " " + drive->model;
    // An offset from the command line goes before the list of drives, which is then not consulted.
    // In the branches that find none, readOffset stays 0 and offsetSource tells the log why.
    if (offset) {
        header.readOffset = *offset;
        header.offsetSource = "given";
    } else if (drive) {
        std::string why;
        if (const auto listed = database.driveOffset(*drive, why)) {
            header.readOffset = *listed;
            header.offsetSource = "AccurateRip's list of drives";
        } else {
            header.offsetSource = "not known: " + why + "; give it with --offset";
            log.message("the read offset of " + header.drive + " is not known (" + why +
                        "): ripping with 0, and tracks may not verify; give it with --offset");
        }
    } else {
        header.offsetSource = isBlockDevice(device) ? "the drive does not say what it is" : "an image";
    }

    RipDisc what;
    what.disc = medium.disc;
    what.codes = discCodesOf(what.disc);
    TitleLookupOptions titleOptions;
    titleOptions.online = !offline;
    if (!musicbrainz.empty())
        titleOptions.service = QUrl(QString::fromStdString(musicbrainz));
    if (!coverArt.empty())
        titleOptions.coverArt = QUrl(QString::fromStdString(coverArt));
    titleOptions.cacheDirectory = cache;
    titleOptions.userAgent = userAgent;
    titleOptions.log = &log;
    what.titles = lookUpTitles(what.disc, titleOptions);
    if (const auto toc = discTocFor(what.disc)) {
        what.musicBrainzDiscId = toc->id;
        // Read after the lookup, which was given the same cache directory. The release id stays
        // empty when there is no entry or the entry says nothing was found.
        if (const auto entry = TitleCache(cache).read(toc->id); entry && entry->found)
            what.musicBrainzReleaseId = entry->release.releaseId;
    }
    readCover(what.titles.coverPath, what);

    std::unique_ptr<RipProgress> progress;
    // The bar is redrawn with carriage returns, which would clutter a log file or a pipe, so those
    // get whole lines.
    if (::isatty(STDERR_FILENO))
        progress = std::make_unique<TerminalProgress>(stderr);
    else
        progress = std::make_unique<LineProgress>(stderr);
    RipOptions options;
    options.directory = outDir;
    options.tracks = tracks;
    options.reading.readOffset = header.readOffset;
    // A borrowed pointer: `progress` keeps the object and outlives the rip.
    options.progress = progress.get();
    RipResult result = ripDisc(*source, what, options);
    source->close();
    // No results can also mean that the hidden track was the only one wanted and held silence,
    // which is no failure.
    if (result.tracks.empty() && !result.hiddenSilent)
        return fail("none of the tracks asked for is an audio track of the disc");

    header.accurateRipId = accurateRipIdFor(what.disc);
    // Another name for the header's field, so that the log and the lines printed at the end give
    // the same reason.
    std::string& unverified = header.unverified;
    if (header.accurateRipId) {
        const AccurateRipAnswer answer = database.lookUp(*header.accurateRipId);
        switch (answer.kind) {
        case AccurateRipAnswer::Kind::Found:
            verifyRip(result, answer.submissions);
            header.database = std::to_string(answer.submissions.size()) + " pressings in the database";
            break;
        case AccurateRipAnswer::Kind::NotFound:
            // An empty list still gives each checksummed track a verdict, so the report does not
            // call it unverified.
            verifyRip(result, {});
            header.database = "the disc is not in the database";
            break;
        case AccurateRipAnswer::Kind::Unanswered:
            // verifyRip() is not called here, so the tracks stay without a verdict and
            // trackReport() gives this reason instead.
            header.database = "not asked: " + answer.why;
            unverified = answer.why;  // every track's line says it
            break;
        }
    }

    // Built the same way as the cue sheet's name, so the two files differ only in their ending.
    const std::string album = fileNameText(what.titles.album);
    const std::string logName = (album.empty() ? std::string("disc") : album) + ".log";
    std::ofstream logFile(outDir + "/" + logName, std::ios::binary);
    logFile << ripLogText(header, what, result);
    // A log that cannot be written is reported, but it does not change the exit status, since the
    // tracks themselves are done.
    if (!logFile.flush())
        log.message("cannot write the log " + outDir + "/" + logName);

    bool allExact = true;
    for (const RippedTrack& t : result.tracks) {
        std::printf("track %02d: %s\n", t.number, trackReport(t, unverified).c_str());
        // exact() does not look at the verdict: a track that was read exactly but that AccurateRip
        // does not confirm still counts as exact.
        allExact = allExact && t.exact();
    }
    // Brings out the report before a message goes to stderr, so they appear in this order when
    // both lead to the same place.
    std::fflush(stdout);
    if (!allExact) {
        std::string numbers;
        for (const RippedTrack& t : result.tracks)
            if (!t.exact())
                numbers += (numbers.empty() ? "" : ", ") + std::to_string(t.number);
        return fail("not read exactly: track " + numbers);
    }
    return 0;
}
