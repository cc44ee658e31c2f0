#pragma once

#include <QString>

namespace tolvane {

// What a second start hands to the player already running.
struct HandOver {
    QString deviceUri;  // a cdda:// URI to open and play; empty: none
    bool play = false;  // the -play switch
};

// Asks the player running on the session bus to open and play the drive
// named (or to play, for -play alone) and to come to the front. Waits for
// its answers: a couple of seconds, or for a drive until it opened. False
// with `why` when no player answers there or it refused.
bool handOverToRunningPlayer(const HandOver& handOver, QString& why);

}  // namespace tolvane
