#pragma once

#include "device/channel.h"
#include "player/navigation.h"
#include "player/player_state.h"
#include "player/scrub.h"
#include "player/track_entry.h"
#include "player/transport.h"

namespace tolvane {

// The keys typed on the window: digits enter a track number, a few
// characters run a button's command. Matched exactly: "P" does nothing.
class Keyboard {
public:
    enum class Command { Next, Previous, PlayPause, Stop, Eject };
    struct Key {
        char32_t key;
        bool needsDisc;  // does nothing without a disc in the drive
        Command command;
    };
    static constexpr Key kKeys[] = {
        {U'.', true, Command::Next},
        {U',', true, Command::Previous},
        {U'p', true, Command::PlayPause},
        {U's', true, Command::Stop},
        // The tray opens and closes with or without a disc.
        {U'e', false, Command::Eject},
    };

    Keyboard(Channel& channel, PlayerState& state, Transport& transport, Navigation& navigation,
             TrackEntry& trackEntry, const Scrub& scrub);

    void typed(char32_t c);

private:
    void run(Command command);

    Channel& m_channel;
    PlayerState& m_state;
    Transport& m_transport;
    Navigation& m_navigation;
    TrackEntry& m_trackEntry;
    const Scrub& m_scrub;
};

}  // namespace tolvane
