#pragma once

#include "device/command_sink.h"
#include "drive/drive.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

struct CommandLayerOptions {
    Log* log = nullptr;     // where a failed open is reported; null: nowhere
    std::string tracePath;  // appends every command, its code and its reply; empty: none
};

// The CD audio device as the player sees it: interprets the command
// vocabulary ("play cdaudio from 3", "status cdaudio mode", ...) against one
// drive and keeps the current time format. Commands come one at a time from
// one thread; the layer keeps its working copy of the disc between them.
class CommandLayer final : public CommandSink {
public:
    // `drive` may be null when the device name could not be used; "open
    // cdaudio" then fails and reports `unusable` to the log.
    explicit CommandLayer(std::unique_ptr<Drive> drive, std::string unusable = {}, CommandLayerOptions options = {});
    ~CommandLayer() override;
    CommandLayer(const CommandLayer&) = delete;
    CommandLayer& operator=(const CommandLayer&) = delete;

    int send(std::string_view command, char* reply, std::size_t length) override;
    // The line the log was told.
    std::string whyOpenFailed() const override
    {
        return m_openFailure.empty() ? std::string() : "cannot open the CD audio device: " + m_openFailure;
    }

    // The drive the commands act on; null when the device name could not
    // be used.
    Drive* drive() const { return m_drive.get(); }
    // Why the last "open cdaudio" failed; empty while none has.
    const std::string& openFailure() const { return m_openFailure; }

    enum class TimeFormat { Tmsf, Milliseconds };

private:
    struct Entry;
    static const Entry s_vocabulary[];

    int dispatch(std::string_view command, std::string& reply);
    void trace(std::string_view command, int code, const char* reply, std::size_t length);

    // Handlers of the vocabulary; each fills `reply` and returns a code.
    int doOpen(std::string_view, std::string&);
    int doClose(std::string_view, std::string&);
    int doTimeFormatTmsf(std::string_view, std::string&);
    int doTimeFormatMs(std::string_view, std::string&);
    int doDoorOpen(std::string_view, std::string&);
    int doDoorClosed(std::string_view, std::string&);
    int doMode(std::string_view, std::string&);
    int doLength(std::string_view, std::string&);
    int doPosition(std::string_view, std::string&);
    int doNumberOfTracks(std::string_view, std::string&);
    int doMediaPresent(std::string_view, std::string&);
    int doTrackLength(std::string_view, std::string&);
    int doTrackPosition(std::string_view, std::string&);
    int doTrackType(std::string_view, std::string&);
    int doPlay(std::string_view, std::string&);
    int doPlayFrom(std::string_view, std::string&);
    int doSeekStart(std::string_view, std::string&);
    int doSeekTo(std::string_view, std::string&);
    int doStop(std::string_view, std::string&);
    int doDiscTitle(std::string_view, std::string&);
    int doDiscPerformer(std::string_view, std::string&);
    int doTrackTitle(std::string_view, std::string&);
    int doTrackPerformer(std::string_view, std::string&);
    int doCatalog(std::string_view, std::string&);
    int doIdentity(std::string_view, std::string&);
    int doTrackIsrc(std::string_view, std::string&);
    int discText(std::string Disc::*field, std::string& reply);
    int trackText(std::string_view argument, std::string Track::*field, std::string& reply);

    int readDisc(Disc& disc);
    int readTrack(std::string_view argument, Disc& disc, const Track*& track);
    int parseTrack(std::string_view text, const Disc& disc, const Track*& track) const;
    int findTrack(std::int64_t number, const Disc& disc, const Track*& track) const;
    int parsePosition(std::string_view text, const Disc& disc, Frame& at) const;
    std::string formatPosition(Frame at, const Disc& disc) const;
    std::string formatLength(Frame frames) const;

    std::unique_ptr<Drive> m_drive;
    std::string m_unusable;
    std::string m_openFailure;
    Log& m_log;
    bool m_open = false;
    std::string m_refusedTable;  // why the disc's table was refused last; empty: it held
    // The disc as the last command read it, kept so that reading it again
    // reuses its storage; and the table the last check ran on.
    Disc m_disc;
    Disc m_checkedDisc;
    bool m_tableChecked = false;
    TimeFormat m_format = TimeFormat::Tmsf;
    std::FILE* m_trace = nullptr;
};

}  // namespace tolvane
