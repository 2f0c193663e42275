/*
 * Turns a path list into one framed byte string and rebuilds the list from pieces of any size.
 * EncodeFrame writes a 12-byte header and the joined text; Feed collects the header, checks it,
 * then collects the text and splits it. Wanted drives Feed and also tells a caller how much to
 * read.
 */
#include "ui/app/HandOverFrame.h"

#include "ui/app/PathList.h"

#include <QtEndian>

#include <cstring>

namespace hand_over {

namespace {
void AppendU32(QByteArray* out, uint32_t v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    out->append(bytes, 4);
}
} // namespace

QByteArray EncodeFrame(const QStringList& paths) {
    const QString text = JoinPaths(paths);
    QByteArray frame(kMagic, 4);
    AppendU32(&frame, kKindAddPaths);
    // The length counts bytes, not characters: "/a" and "/b" join to 5 UTF-16 units, so it is 10
    // and the frame is 22 bytes.
    AppendU32(&frame, uint32_t(text.size()) * 2);
    for (QChar ch : text) {
        char unit[2];
        qToLittleEndian(ch.unicode(), unit);
        frame.append(unit, 2);
    }
    return frame;
}

uint32_t FrameDecoder::Wanted() const {
    if (m_state != State::NeedMore)
        return 0;
    if (!m_haveHeader)
        return kHeaderBytes - uint32_t(m_header.size());
    return m_length - uint32_t(m_text.size());
}

FrameDecoder::State FrameDecoder::Feed(const QByteArray& bytes) {
    qsizetype pos = 0;
    while (m_state == State::NeedMore && pos < bytes.size()) {
        // Taking no more than Wanted keeps header and text apart even when one chunk holds the end
        // of one and the start of the other.
        const qsizetype take = std::min<qsizetype>(Wanted(), bytes.size() - pos);
        if (!m_haveHeader) {
            m_header.append(bytes.constData() + pos, take);
            pos += take;
            if (m_header.size() < qsizetype(kHeaderBytes))
                continue;
            // A copy of fixed size: the header is whole now.
            char h[kHeaderBytes];
            std::memcpy(h, m_header.constData(), kHeaderBytes);
            const uint32_t kind = qFromLittleEndian<uint32_t>(h + 4);
            m_length = qFromLittleEndian<uint32_t>(h + 8);
            // An odd length would cut a UTF-16 unit in half, so it is refused along with a foreign
            // magic, kind or size.
            if (std::memcmp(h, kMagic, 4) != 0 || kind != kKindAddPaths ||
                m_length > kMaxTextBytes || (m_length & 1u)) {
                m_state = State::Refused;
                break;
            }
            m_haveHeader = true;
            m_text.reserve(qsizetype(m_length));
        } else {
            m_text.append(bytes.constData() + pos, take);
            pos += take;
        }
        // Tested in the same pass as the header, so a frame of length 0 completes at once;
        // otherwise Wanted would be 0 and the loop would make no progress.
        if (m_haveHeader && uint32_t(m_text.size()) == m_length) {
            QString text(qsizetype(m_length / 2), Qt::Uninitialized);
            for (uint32_t i = 0; i < m_length / 2; ++i)
                text[qsizetype(i)] = QChar(qFromLittleEndian<char16_t>(m_text.constData() + 2 * i));
            m_paths = SplitPaths(text);
            m_state = State::Complete;
        }
    }
    // Bytes after a whole frame are ignored: one frame per connection.
    return m_state;
}

} // namespace hand_over
