/* The floor for playing a CD: what any player must do at least, and no more.
 *
 *     tolvane-drive-floor [DEVICE [FIRST-LBA]]
 *
 * Opens the drive once, asks for 4x once, reads a second of audio (75 sectors)
 * a second with the kernel's CDROMREADAUDIO into a ring that SDL's callback
 * plays from, without a lock, from FIRST-LBA (default 0) to the disc's end or
 * SIGINT/SIGTERM. The output is whatever SDL opens (bench/drive.py sets
 * SDL_AUDIODRIVER=dummy). No status queries, no retries, no gain: the
 * benchmark's baseline, not a player.
 */

#include <SDL.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum {
    kSectorsPerSecond = 75,
    kRingSeconds = 3,
    kRingBytes = kRingSeconds * kSectorsPerSecond * CD_FRAMESIZE_RAW,
    kSpeed = 4,
};

static unsigned char g_ring[kRingBytes];
static atomic_size_t g_written; /* bytes, ever; the reader's */
static atomic_size_t g_played;  /* bytes, ever; the callback's */
static volatile sig_atomic_t g_stop;

static void onSignal(int sig)
{
    (void)sig;
    g_stop = 1;
}

static void play(void* unused, Uint8* out, int len)
{
    (void)unused;
    const size_t played = atomic_load_explicit(&g_played, memory_order_relaxed);
    const size_t written = atomic_load_explicit(&g_written, memory_order_acquire);
    size_t n = written - played;
    if (n > (size_t)len)
        n = (size_t)len;
    const size_t at = played % kRingBytes;
    const size_t first = n < kRingBytes - at ? n : kRingBytes - at;
    memcpy(out, g_ring + at, first);
    memcpy(out + first, g_ring, n - first);
    memset(out + n, 0, (size_t)len - n);
    atomic_store_explicit(&g_played, played + n, memory_order_release);
}

/* Reads `count` sectors from `lba` into the ring; false when the drive refuses. */
static int readSecond(int fd, int lba, int count)
{
    static unsigned char buffer[kSectorsPerSecond * CD_FRAMESIZE_RAW];
    struct cdrom_read_audio request = {.addr_format = CDROM_LBA, .nframes = count, .buf = buffer};
    request.addr.lba = lba;
    if (ioctl(fd, CDROMREADAUDIO, &request) != 0)
        return 0;
    const size_t bytes = (size_t)count * CD_FRAMESIZE_RAW;
    const size_t written = atomic_load_explicit(&g_written, memory_order_relaxed);
    const size_t at = written % kRingBytes;
    const size_t first = bytes < kRingBytes - at ? bytes : kRingBytes - at;
    memcpy(g_ring + at, buffer, first);
    memcpy(g_ring, buffer + first, bytes - first);
    atomic_store_explicit(&g_written, written + bytes, memory_order_release);
    return 1;
}

static int leadOut(int fd)
{
    struct cdrom_tocentry entry = {.cdte_track = CDROM_LEADOUT, .cdte_format = CDROM_LBA};
    return ioctl(fd, CDROMREADTOCENTRY, &entry) == 0 ? entry.cdte_addr.lba : -1;
}

int main(int argc, char** argv)
{
    const char* device = argc > 1 ? argv[1] : "/dev/sr0";
    int lba = argc > 2 ? atoi(argv[2]) : 0;
    struct sigaction action = {.sa_handler = onSignal};
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    const int fd = open(device, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        fprintf(stderr, "tolvane-drive-floor: %s: %s\n", device, strerror(errno));
        return 1;
    }
    const int end = leadOut(fd);
    if (end < 0) {
        fprintf(stderr, "tolvane-drive-floor: %s: no disc\n", device);
        return 1;
    }
    ioctl(fd, CDROM_SELECT_SPEED, kSpeed);

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "tolvane-drive-floor: %s\n", SDL_GetError());
        return 1;
    }
    /* The player's own output asks for 2048-sample buffers. */
    SDL_AudioSpec want = {.freq = 44100, .format = AUDIO_S16LSB, .channels = 2, .samples = 2048,
                          .callback = play};
    SDL_AudioDeviceID output = SDL_OpenAudioDevice(NULL, 0, &want, NULL, 0);
    if (!output) {
        fprintf(stderr, "tolvane-drive-floor: %s\n", SDL_GetError());
        return 1;
    }

    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    int started = 0;
    while (!g_stop && lba < end) {
        const int count = end - lba < kSectorsPerSecond ? end - lba : kSectorsPerSecond;
        const size_t ahead = atomic_load(&g_written) - atomic_load(&g_played);
        if (ahead + (size_t)count * CD_FRAMESIZE_RAW <= kRingBytes) {
            if (!readSecond(fd, lba, count)) {
                fprintf(stderr, "tolvane-drive-floor: the read at %d failed: %s\n", lba, strerror(errno));
                break;
            }
            lba += count;
        }
        if (!started) {
            SDL_PauseAudioDevice(output, 0);
            started = 1;
        }
        next.tv_sec += 1;
        while (!g_stop && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
        }
    }
    while (!g_stop && atomic_load(&g_played) < atomic_load(&g_written))
        SDL_Delay(100);
    SDL_CloseAudioDevice(output);
    SDL_Quit();
    close(fd);
    return 0;
}
