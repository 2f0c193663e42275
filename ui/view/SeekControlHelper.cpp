#include "ui/view/SeekControlHelper.h"

void CSeekControlHelper::OnHScroll(int code, int position) {
    switch (code) {
    case SB_THUMBTRACK:
        if (!m_tracking) {
            m_tracking = true;
            if (m_listener)
                m_listener->OnSeekBegin(position);
        }
        if (m_listener)
            m_listener->OnSeekTrack(position, m_tracking);
        break;
    case SB_THUMBPOSITION:
    case SB_ENDSCROLL:
        if (m_tracking) {
            if (m_listener)
                m_listener->OnSeekTrack(position, true);
            m_tracking = false;
            if (m_listener)
                m_listener->OnSeekEnd(position);
        }
        break;
    default:
        break;
    }
}
