#pragma once
// Turns the seek bar's scroll notifications into begin / track / end calls of a listener: one
// begin at the first thumb move, one end with the final position when the thumb is let go.

// Scroll codes, as a horizontal scroll bar reports them.
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_ENDSCROLL = 8;

class ISeekControlEventListener {
public:
    virtual ~ISeekControlEventListener() = default;
    virtual void OnSeekTrack(int position, bool tracking) = 0;
    virtual void OnSeekBegin(int position) = 0;
    virtual void OnSeekEnd(int position) = 0;
};

class CSeekControlHelper {
public:
    virtual ~CSeekControlHelper() = default;

    void SetListener(ISeekControlEventListener* listener) { m_listener = listener; }
    // position is the seek bar's position when the notification arrives.
    void OnHScroll(int code, int position);
    // Ends tracking without an end call, so nothing is sought (a disabled bar, a new track).
    void CancelTracking() { m_tracking = false; }
    bool IsTracking() const { return m_tracking; }

private:
    bool m_tracking = false;
    ISeekControlEventListener* m_listener = nullptr; // not owned
};
