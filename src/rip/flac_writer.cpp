/*
 * Encodes one track of CD audio to FLAC with libFLAC, and turns titles into file names. The
 * constructor sets up the encoder, attaches tags and cover and opens the part file; write() then
 * feeds it PCM, and finish() ends the stream and renames the file. The `open` flag ties them
 * together: it is set once the encoder has its file and cleared by finish(), and a writer
 * destroyed with it still set deletes the part file. Failures are kept as text in m_error.
 */
#include "rip/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdio>

namespace tolvane {

namespace {

// Tells the type from the picture's first bytes. An empty result makes the constructor leave out
// the picture block. The size is tested first, so short or empty data is not indexed past its end.
std::string mimeTypeOf(const std::vector<std::uint8_t>& picture)
{
    if (picture.size() >= 8 && picture[0] == 0x89 && picture[1] == 'P' && picture[2] == 'N' && picture[3] == 'G')
        return "image/png";
    if (picture.size() >= 3 && picture[0] == 0xff && picture[1] == 0xd8 && picture[2] == 0xff)
        return "image/jpeg";
    return {};
}

}  // namespace

struct FlacWriter::Impl {
    FLAC__StreamEncoder* encoder = nullptr;
    std::vector<FLAC__StreamMetadata*> metadata;
    std::string partPath;
    bool open = false;

    // The encoder does not own the metadata blocks, so they are deleted here, after the encoder
    // that refers to them.
    ~Impl()
    {
        if (encoder)
            FLAC__stream_encoder_delete(encoder);
        for (FLAC__StreamMetadata* block : metadata)
            FLAC__metadata_object_delete(block);
    }
};

FlacWriter::FlacWriter(std::string path, std::int64_t samples, const FlacTags& tags)
    : m(std::make_unique<Impl>())
    , m_path(std::move(path))
{
    m->partPath = m_path + ".part";
    m->encoder = FLAC__stream_encoder_new();
    if (!m->encoder) {
        m_error = "out of memory";
        return;
    }
    // libFLAC takes settings only before the init call below. With verify on, the encoder decodes
    // its own output and compares it with the input, so a mismatch makes a later process or finish
    // call fail.
    FLAC__stream_encoder_set_verify(m->encoder, true);
    FLAC__stream_encoder_set_compression_level(m->encoder, 5);
    FLAC__stream_encoder_set_channels(m->encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(m->encoder, 16);
    FLAC__stream_encoder_set_sample_rate(m->encoder, 44100);
    FLAC__stream_encoder_set_total_samples_estimate(m->encoder, static_cast<FLAC__uint64>(samples));

    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    m->metadata.push_back(comments);
    for (const auto& [name, value] : tags.comments) {
        if (value.empty())
            continue;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // A name or value that is not legal in a Vorbis comment is refused, and that tag is left
        // out. With copy false, the block takes over the entry's memory.
        if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
            FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
    }
    const std::string mime = mimeTypeOf(tags.cover);
    if (!mime.empty()) {
        FLAC__StreamMetadata* picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
        m->metadata.push_back(picture);
        picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
        picture->data.picture.width = static_cast<FLAC__uint32>(tags.coverWidth);
        picture->data.picture.height = static_cast<FLAC__uint32>(tags.coverHeight);
        picture->data.picture.depth = 24;
        FLAC__metadata_object_picture_set_mime_type(picture, const_cast<char*>(mime.c_str()), true);
        FLAC__metadata_object_picture_set_description(picture, reinterpret_cast<FLAC__byte*>(const_cast<char*>("")), true);
        FLAC__metadata_object_picture_set_data(picture, const_cast<FLAC__byte*>(tags.cover.data()),
                                               static_cast<FLAC__uint32>(tags.cover.size()), true);
    }
    FLAC__stream_encoder_set_metadata(m->encoder, m->metadata.data(), static_cast<unsigned>(m->metadata.size()));
    if (FLAC__stream_encoder_init_file(m->encoder, m->partPath.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        m_error = "cannot write " + m->partPath;
        return;
    }
    m->open = true;
}

FlacWriter::~FlacWriter() noexcept
{
    // Still open means finish() did not run, for example after a failed write. The encoder is
    // finished first to close the file, which is then removed.
    if (m->open) {
        FLAC__stream_encoder_finish(m->encoder);
        std::remove(m->partPath.c_str());
    }
}

bool FlacWriter::write(std::span<const std::uint8_t> pcm)
{
    if (!m->open)
        return false;
    std::vector<FLAC__int32> samples(pcm.size() / 2);
    // Low byte first: 0x34 0x12 becomes 0x1234. The cast to 16 bits restores the sign before
    // widening, so 0xff 0xff becomes -1 and not 65535.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    // The count is per channel: a sector's 2352 bytes make 1176 values, passed as 588.
    if (!FLAC__stream_encoder_process_interleaved(m->encoder, samples.data(), static_cast<unsigned>(samples.size() / 2))) {
        m_error = std::string("cannot encode: ") +
                  FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m->encoder)];
        return false;
    }
    return true;
}

bool FlacWriter::finish()
{
    if (!m->open)
        return false;
    // Cleared first, so the destructor leaves the file alone however this ends; the failing paths
    // below remove it themselves.
    m->open = false;
    if (!FLAC__stream_encoder_finish(m->encoder)) {
        m_error = std::string("cannot finish ") + m_path + ": " +
                  FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m->encoder)];
        std::remove(m->partPath.c_str());
        return false;
    }
    if (std::rename(m->partPath.c_str(), m_path.c_str()) != 0) {
        m_error = "cannot name " + m_path;
        std::remove(m->partPath.c_str());
        return false;
    }
    return true;
}

std::string fileNameText(const std::string& title)
{
    std::string name;
    for (const unsigned char c : title) {
        if (c == '/')
            name += '-';
        else if (c < 0x20 || c == 0x7f)
            name += ' ';
        else
            name += static_cast<char>(c);
    }
    // 255 bytes is the limit of most file systems; leave room for the rest.
    constexpr std::size_t kMaxTitleBytes = 200;
    if (name.size() > kMaxTitleBytes) {
        std::size_t cut = kMaxTitleBytes;
        // name[cut] is the first byte dropped. If a two-byte character lies at 199 and 200, byte
        // 200 is a continuation byte, so the cut moves back to 199 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;  // not inside a UTF-8 character
        name.resize(cut);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Never a hidden file, nor "." or "..".
    while (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    return name;
}

std::string trackFileName(int number, const std::string& title)
{
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d", number);
    const std::string name = fileNameText(title);
    if (name.empty())
        return std::string(prefix) + ".flac";
    return std::string(prefix) + " - " + name + ".flac";
}

}  // namespace tolvane
