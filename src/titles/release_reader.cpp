/*
 * Picks the one medium in a web service's JSON answer that fits a disc best and copies its titles
 * out. readReleaseAnswer() walks the releases and their media in listed order; matchScore() drops
 * a medium that cannot be the disc, fitOf() ranks the others, and titlesOf() fills the result
 * whenever a medium takes the lead. Within a release, a field that is missing or of the wrong type
 * reads as empty or as a default, so it lowers a fit or leaves a title empty instead of ending the
 * read. Titles and artist names pass through cleaned(). Nothing is kept between calls.
 */
#include "titles/release_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "drive/disc_codes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

namespace tolvane {

namespace {

// Bounds on how much of an answer is looked at, whatever it holds.
constexpr qsizetype kMaxReleases = 100;
// With kMaxReleases this limits the search to 100 * 50 = 5000 media; what comes after is ignored
// without an error.
constexpr qsizetype kMaxMedia = 50;

// A run of blanks, control or format characters only sets `blank`, and the next visible character
// pays it out as one space. Runs at either end therefore vanish: " a\t\nb " becomes "a b". The
// loop ends once the count passes the cap.
QString cleaned(const QString& text)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), kMaxTitleChars + 1));
    bool blank = false;
    int chars = 0;
    for (qsizetype i = 0; i < text.size() && chars <= kMaxTitleChars; ++i) {
        const QChar c = text[i];
        // A surrogate pair is copied as a unit and counts as one character. It must be caught
        // before the test below, which turns a lone surrogate into a blank.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (blank && !out.isEmpty())
                out += QLatin1Char(' '), ++chars;
            blank = false;
            out += c;
            out += text[++i];
            ++chars;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty())
            out += QLatin1Char(' '), ++chars;
        blank = false;
        out += c;
        ++chars;
    }
    if (chars > kMaxTitleChars) {
        // Cut back to the cap, not inside a surrogate pair.
        qsizetype cut = out.size();
        // One character more than the excess goes, to make room for the ellipsis: at 201 counted,
        // two are removed, and 199 plus the ellipsis make 200. A blank and a character added in
        // the same pass can bring the count to 202; then three go.
        for (int extra = chars - kMaxTitleChars + 1; extra > 0 && cut > 0; --extra)
            cut -= (cut >= 2 && out[cut - 1].isLowSurrogate() && out[cut - 2].isHighSurrogate()) ? 2 : 1;
        out.truncate(cut);
        // The cut can leave a blank at the end, which would stand before the ellipsis.
        out = out.trimmed() + QChar(0x2026);
    }
    return out;
}

std::string text(const QJsonValue& value)
{
    return value.isString() ? cleaned(value.toString()).toStdString() : std::string();
}

// "Name1 & Name2": each credited name with the phrase that joins it to the next.
std::string credit(const QJsonValue& value)
{
    // Cleaned once, after joining: a join phrase such as " & " carries its own blanks, and
    // cleaning the parts one by one would give "A&B". Names after the twentieth are dropped.
    QString joined;
    const QJsonArray names = value.toArray();
    for (qsizetype i = 0; i < names.size() && i < 20; ++i) {
        const QJsonObject name = names[i].toObject();
        joined += name.value(QLatin1String("name")).toString() + name.value(QLatin1String("joinphrase")).toString();
    }
    return cleaned(joined).toStdString();
}

bool sameOffsets(const QJsonArray& offsets, const DiscToc& toc)
{
    if (offsets.size() != static_cast<qsizetype>(toc.offsets.size()))
        return false;
    // Offsets must agree to the frame and in track order. An element that is not a number reads as
    // -1, which is no track's start.
    for (qsizetype i = 0; i < offsets.size(); ++i)
        if (offsets[i].toInteger(-1) != toc.offsets[static_cast<std::size_t>(i)])
            return false;
    return true;
}

// 3: the medium lists this disc id; 2: one of its discs has this disc's
// offsets; 1: only the track count agrees; 0: not this disc.
int matchScore(const QJsonObject& medium, const DiscToc& toc)
{
    const qsizetype trackCount = toc.last - toc.first + 1;
    const QJsonArray tracks = medium.value(QLatin1String("tracks")).toArray();
    const qint64 listedCount = medium.value(QLatin1String("track-count")).toInteger(tracks.size());
    // A medium without a "track-count" is judged by the number of tracks it lists. One with the
    // right count may list fewer tracks and still fit, but not more.
    if (listedCount != trackCount || tracks.size() > trackCount)
        return 0;
    int score = 1;
    const QJsonArray discs = medium.value(QLatin1String("discs")).toArray();
    for (qsizetype i = 0; i < discs.size() && i < 100; ++i) {
        const QJsonObject disc = discs[i].toObject();
        if (disc.value(QLatin1String("id")).toString() == QLatin1String(toc.id.c_str()))
            return 3;
        // The search goes on after this, since a later disc of the same medium may carry the id
        // and score 3.
        if (sameOffsets(disc.value(QLatin1String("offsets")).toArray(), toc))
            score = 2;
    }
    return score;
}

// How far the medium's track lengths are from the disc's, in milliseconds
// summed over the tracks; a track without a length counts as a minute off.
std::int64_t lengthDistance(const QJsonObject& medium, const DiscToc& toc)
{
    constexpr std::int64_t kUnknown = 60000;
    const QJsonArray tracks = medium.value(QLatin1String("tracks")).toArray();
    std::int64_t distance = 0;
    for (std::size_t i = 0; i < toc.offsets.size(); ++i) {
        // A track ends where the next one starts, the last one at the lead-out. From frame 150 to
        // 15150 are 15000 frames, 200000 ms at 75 frames a second; a listed length of 201500 then
        // adds 1500 to the distance.
        const Frame end = i + 1 < toc.offsets.size() ? toc.offsets[i + 1] : toc.leadOut;
        const std::int64_t discMs = msFromFrames(end - toc.offsets[i]);
        const qsizetype at = static_cast<qsizetype>(i);
        const QJsonObject track = at < tracks.size() ? tracks[at].toObject() : QJsonObject();
        qint64 length = track.value(QLatin1String("length")).toInteger(-1);
        if (length < 0)
            length = track.value(QLatin1String("recording")).toObject().value(QLatin1String("length")).toInteger(-1);
        // A known length adds at most a minute too, so one badly wrong length weighs no more than
        // a missing one.
        distance += length < 0 ? kUnknown : std::min<std::int64_t>(std::abs(length - discMs), kUnknown);
    }
    return distance;
}

// How well a medium of a release fits, best first when compared as a
// tuple: everything but the last two members is compared negated.
struct Fit {
    int match = 0;               // matchScore()
    std::int64_t distance = 0;   // lengthDistance(), less is better
    bool barcode = false;        // the release's barcode is the disc's catalogue number
    bool country = false;        // released in the user's country
    QString date;                // "YYYY-MM-DD", "YYYY"; empty: unknown, counts as the latest

    // Tuples compare from the left, so a member counts only when those before it are equal: match
    // 3 at distance 9000 beats match 2 at distance 0. The greater key wins, hence the negated
    // distance. The date stays out, so that readReleaseAnswer() can notice media which nothing
    // else tells apart.
    auto key() const
    {
        return std::make_tuple(match, -distance, barcode, country);
    }
    bool earlierThan(const Fit& other) const
    {
        // Dates compare as text, which works because the year comes first: "1994" is before
        // "1994-05-01", and that before "1995". Of two unknown dates neither is earlier.
        if (date.isEmpty() != other.date.isEmpty())
            return !date.isEmpty();
        return date < other.date;
    }
};

Fit fitOf(const QJsonObject& release, const QJsonObject& medium, const DiscToc& toc, const ReleaseChoice& choice, int match)
{
    Fit fit;
    fit.match = match;
    fit.distance = lengthDistance(medium, toc);
    const std::string barcode = release.value(QLatin1String("barcode")).toString().toStdString();
    fit.barcode = !choice.catalog.empty() && catalogNumber(barcode) == choice.catalog;
    // Without the test for an empty choice, a release that names no country would match a user who
    // has none set.
    fit.country = !choice.country.empty() &&
                  release.value(QLatin1String("country")).toString().compare(QString::fromStdString(choice.country),
                                                                            Qt::CaseInsensitive) == 0;
    fit.date = release.value(QLatin1String("date")).toString().left(10);
    return fit;
}

FoundRelease titlesOf(const QJsonObject& release, const QJsonObject& medium, const DiscToc& toc)
{
    FoundRelease found;
    const std::string id = release.value(QLatin1String("id")).toString().toStdString();
    // A malformed id is left out, but the titles are still taken.
    if (isReleaseId(id))
        found.releaseId = id;
    found.titles.album = text(release.value(QLatin1String("title")));
    found.titles.albumArtist = credit(release.value(QLatin1String("artist-credit")));
    const QJsonArray tracks = medium.value(QLatin1String("tracks")).toArray();
    // Sized by the disc and not by the answer: a track the medium does not list keeps empty texts,
    // and surplus ones are ignored. Entry 0 is track toc.first, so on a disc that starts at track
    // 3, entry 2 is track 5.
    found.titles.tracks.resize(static_cast<std::size_t>(toc.last - toc.first + 1));
    for (qsizetype i = 0; i < tracks.size() && i < static_cast<qsizetype>(found.titles.tracks.size()); ++i) {
        const QJsonObject track = tracks[i].toObject();
        const QJsonObject recording = track.value(QLatin1String("recording")).toObject();
        TrackTitles& titles = found.titles.tracks[static_cast<std::size_t>(i)];
        titles.title = text(track.value(QLatin1String("title")));
        // Tested after cleaning, so a title made of blanks alone also gives way to the
        // recording's.
        if (titles.title.empty())
            titles.title = text(recording.value(QLatin1String("title")));
        titles.artist = credit(track.value(QLatin1String("artist-credit")));
        if (titles.artist.empty())
            titles.artist = credit(recording.value(QLatin1String("artist-credit")));
    }
    return found;
}

}  // namespace

bool isReleaseId(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The groups are 8-4-4-4-12 digits long, which puts the four dashes at these places and
        // makes 36 characters in all. Capital hex digits are refused.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string cleanTitle(std::string_view text)
{
    return cleaned(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

ReleaseAnswer readReleaseAnswer(std::string_view body, const DiscToc& toc, const ReleaseChoice& choice)
{
    ReleaseAnswer answer;
    // Until the "releases" array is found, a return leaves the kind at its default, Unreadable.
    if (body.size() > kMaxAnswerBytes)
        return answer;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return answer;
    const QJsonValue releasesValue = document.object().value(QLatin1String("releases"));
    if (!releasesValue.isArray())
        return answer;
    answer.kind = ReleaseAnswer::Kind::NoMatch;
    const QJsonArray releases = releasesValue.toArray();
    std::optional<Fit> best;
    bool tied = false;  // another medium fits as well as the best, but for the date
    for (qsizetype r = 0; r < releases.size() && r < kMaxReleases; ++r) {
        const QJsonObject release = releases[r].toObject();
        const QJsonArray media = release.value(QLatin1String("media")).toArray();
        for (qsizetype m = 0; m < media.size() && m < kMaxMedia; ++m) {
            const QJsonObject medium = media[m].toObject();
            const int score = matchScore(medium, toc);
            if (score == 0)
                continue;
            const Fit fit = fitOf(release, medium, toc, choice, score);
            // Both comparisons are strict, so of media equal even in date the first listed stays.
            const bool better = !best || fit.key() > best->key() || (fit.key() == best->key() && fit.earlierThan(*best));
            // Say two media share a key, dated 2001 and then 1999: the second is taken and `tied`
            // is set, as only the date decided. A third with a greater key takes over and clears
            // it; one with a smaller key changes nothing.
            if (best && fit.key() == best->key())
                tied = true;
            else if (better)
                tied = false;
            if (better) {
                best = fit;
                answer.kind = ReleaseAnswer::Kind::Found;
                answer.release = titlesOf(release, medium, toc);
            }
        }
    }
    answer.guessed = tied;
    return answer;
}

}  // namespace tolvane
