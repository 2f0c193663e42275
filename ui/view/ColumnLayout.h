#pragma once
// The playlist's column widths as the window is resized: Playing and Duration keep their
// widths, Artist and Title share what is left in the ratio they last had, and a user's drag of
// a column border by more than a pixel becomes the new ratio. Pure arithmetic; the view owns one.

#include <array>

class CColumnLayout {
public:
    // Widths of Playing, Artist, Title and Duration.
    using Widths = std::array<int, 4>;

    // The first start's widths: Playing 2(p + m), Duration s + 2(d + m), and Artist and Title
    // 35 % and 65 % of the rest of an 800-pixel view (p, d: text widths of "Playing" and
    // "Duration"; m: the header's margin; s: the scroll bar's width).
    static Widths FirstStartWidths(int playingText, int durationText, int margin, int scrollBar);

    // The new widths for a view width, given the current ones and the list's vertical bar
    // width v (0 while it has none). Artist + Title = width - (Playing + Duration + v + 4).
    Widths Layout(const Widths& current, int width, int v);

    float KeptArtist() const { return m_keptArtist; }
    float KeptTitle() const { return m_keptTitle; }

private:
    float m_keptArtist = 0;
    float m_keptTitle = 0;
};
