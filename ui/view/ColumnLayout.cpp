#include "ui/view/ColumnLayout.h"

#include <cmath>

namespace {
// Artist's share when nothing sensible has been kept (no columns, or both widths 0 or less).
constexpr float kDefaultArtistShare = 0.35f;
} // namespace

CColumnLayout::Widths CColumnLayout::FirstStartWidths(int playingText, int durationText, int margin,
                                                      int scrollBar) {
    const int playing = 2 * (playingText + margin);
    const int duration = scrollBar + 2 * (durationText + margin);
    const int rest = 800 - playing - duration;
    return {playing, int(float(rest) * 0.35f), int(float(rest) * 0.65f), duration};
}

CColumnLayout::Widths CColumnLayout::Layout(const Widths& current, int width, int v) {
    if (std::fabs(m_keptArtist - float(current[1])) > 1.0f ||
        std::fabs(m_keptTitle - float(current[2])) > 1.0f) {
        // The user moved a border: the widths as they are now set the ratio.
        m_keptArtist = float(current[1]);
        m_keptTitle = float(current[2]);
    }
    const float sum = m_keptArtist + m_keptTitle;
    const float ratio = sum > 0.0f ? m_keptArtist / sum : kDefaultArtistShare;
    const int fixed = current[0] + current[3] + v + 4;
    const float free = float(width - fixed);
    const float artist = free * ratio;
    const float title = float(width) - artist - float(fixed);
    m_keptArtist = artist;
    m_keptTitle = title;
    return {current[0], int(artist + 0.5f), int(title + 0.499999f), current[3]};
}
