#pragma once
// What a starting instance sends the running one: one frame of
//   magic "VAPH", kind (u32 LE, 0 = add paths), byte length (u32 LE), text (UTF-16LE)
// where the text is the NUL-joined absolute paths. A frame with no text only raises the window.
// The receiver reads nothing it has not bounded: a length above kMaxTextBytes is refused before
// anything is allocated for it.

#include <QByteArray>
#include <QStringList>

#include <cstdint>

namespace hand_over {

inline constexpr char kMagic[4] = {'V', 'A', 'P', 'H'};
inline constexpr uint32_t kKindAddPaths = 0;
inline constexpr uint32_t kHeaderBytes = 12;
inline constexpr uint32_t kMaxTextBytes = 1u << 20;

QByteArray EncodeFrame(const QStringList& paths);

// Reads one frame as its bytes arrive.
class FrameDecoder {
public:
    enum class State { NeedMore, Complete, Refused };

    // Adds bytes; once Complete or Refused, further bytes change nothing.
    State Feed(const QByteArray& bytes);
    State GetState() const { return m_state; }
    const QStringList& Paths() const { return m_paths; }
    // Bytes the decoder still wants before the frame is whole (0 when done).
    uint32_t Wanted() const;

private:
    State m_state = State::NeedMore;
    QByteArray m_header;
    QByteArray m_text;
    uint32_t m_length = 0;
    bool m_haveHeader = false;
    QStringList m_paths;
};

} // namespace hand_over
