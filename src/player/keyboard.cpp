#include "player/keyboard.h"

#include <algorithm>
#include <iterator>

namespace tolvane {

Keyboard::Keyboard(Channel& channel, PlayerState& state, Transport& transport, Navigation& navigation,
                   TrackEntry& trackEntry, const Scrub& scrub)
    : m_channel(channel)
    , m_state(state)
    , m_transport(transport)
    , m_navigation(navigation)
    , m_trackEntry(trackEntry)
    , m_scrub(scrub)
{
}

void Keyboard::typed(char32_t c)
{
    m_channel.queryMediaPresent();
    const bool disc = m_channel.status().mediaPresent;
    if (disc && c >= U'0' && c <= U'9') {
        // Not while a scrub hold runs, whose release reads the track display.
        if (!m_scrub.holding())
            m_trackEntry.typeDigit(static_cast<char>(c));
        return;
    }
    // Any other key on a disc counts as the left button's, as a click does.
    if (disc)
        m_state.lastButton = MouseButton::Left;
    const Key* key = std::find_if(std::begin(kKeys), std::end(kKeys), [c](const Key& k) { return k.key == c; });
    if (key == std::end(kKeys) || (key->needsDisc && !disc))
        return;
    m_state.lastButton = MouseButton::Left;
    run(key->command);
}

void Keyboard::run(Command command)
{
    switch (command) {
    case Command::Next: m_navigation.next(); break;
    case Command::Previous: m_navigation.previous(); break;
    case Command::PlayPause: m_transport.play(); break;
    case Command::Stop: m_transport.stop(); break;
    case Command::Eject: m_transport.eject(); break;
    }
}

}  // namespace tolvane
