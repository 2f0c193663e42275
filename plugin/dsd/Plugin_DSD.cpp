/*
 * Puts a gate in front of one DSD reader: each host call checks that the interface was accepted,
 * then checks its arguments, then hands the work to the reader. CheckInterface must succeed first,
 * as m_accepted starts false and the other host calls return PPI_E_NOT_ACCEPTED until it is set.
 * Acceptance is tested before the arguments, so a call that breaks both rules reports the missing
 * acceptance. The usual path is CheckInterface, an open, optionally SetDsdMode and SetRange, then
 * Decode and FreeBuffer in turn. The bodies run as lambdas handed to GuardSlot, whose result is
 * what the host receives.
 */
#include "plugin/dsd/Plugin_DSD.h"

#include "plugin/PluginGuard.h"
CPlugin_DSD::CPlugin_DSD(std::unique_ptr<CFileInfo_DSD> reader) : m_reader(std::move(reader)) {}

CPlugin_DSD::~CPlugin_DSD() {
    // A block from Decode that was not given back through FreeBuffer is released here, so the host
    // must not use its pointer after the object is gone.
    if (m_reader)
        m_reader->FreeOutputBlock();
}

int CPlugin_DSD::CheckInterface(const GUID* interfaceId) {
    return GuardSlot([&]() -> int {
        // The result is stored anew on each call: a null or different identifier after a
        // successful check takes the acceptance away again.
        m_accepted = interfaceId && IsEqualGUID(*interfaceId, PluginInterfaceId);
        return m_accepted ? PPI_OK : PPI_E_NOT_ACCEPTED;
    });
}

int CPlugin_DSD::GetPluginName(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!buffer || count <= 0)
            return PPI_E_INVALIDARG;
        return m_reader->GetPluginNameW(buffer, count);
    });
}

int CPlugin_DSD::GetExtensions(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!buffer || count <= 0)
            return PPI_E_INVALIDARG;
        return m_reader->GetExtensionsW(buffer, count);
    });
}

int CPlugin_DSD::GetPluginVersion(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!buffer || count <= 0)
            return PPI_E_INVALIDARG;
        return m_reader->GetVersionW(buffer, count);
    });
}

int CPlugin_DSD::Open(const char16_t* path) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!path)
            return PPI_E_INVALIDARG;
        return m_reader->OpenFile(path);
    });
}

int CPlugin_DSD::OpenMemory(const void* image, int size) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!image || size <= 0)
            return PPI_E_INVALIDARG;
        // Each failure of the reader is folded into PPI_E_FAIL here, while Open passes the
        // reader's own code through.
        return m_reader->OpenMemoryImage(image, size) == PPI_OK ? PPI_OK : PPI_E_FAIL;
    });
}

int CPlugin_DSD::GetTotalFrames(uint64_t* frames) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!frames)
            return PPI_E_INVALIDARG;
        return m_reader->GetTotalFrames(frames);
    });
}

int CPlugin_DSD::GetTotalBytes(uint64_t* bytes) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!bytes)
            return PPI_E_INVALIDARG;
        // Whole frames only, so that the total is what the decodes of the whole stream deliver.
        *bytes = m_reader->TotalOutputBytes();
        return PPI_OK;
    });
}

int CPlugin_DSD::SetRange(uint64_t start, uint64_t end) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // Only a reversed range is refused here. Equal values, such as 500 and 500, pass as an
        // empty range, and the length of the stream is not consulted at this point.
        if (start > end)
            return PPI_E_INVALIDARG;
        return m_reader->SetFrameRange(start, end);
    });
}

int CPlugin_DSD::GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                                int artistSize, int* artistEncoding) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // Both texts are asked for together: a host that wants only the title must still supply an
        // artist buffer, its size and its encoding pointer.
        if (!title || !artist || !titleEncoding || !artistEncoding || titleSize <= 0 ||
            artistSize <= 0)
            return PPI_E_INVALIDARG;
        return m_reader->CopyTitleArtist(title, titleSize, titleEncoding, artist, artistSize,
                                         artistEncoding);
    });
}

int CPlugin_DSD::GetWaveFormat(WAVEFORMATEX* format) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!format)
            return PPI_E_INVALIDARG;
        return m_reader->FillWaveFormat(format);
    });
}

int CPlugin_DSD::Decode(void** data, int* bytes) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!data || !bytes)
            return PPI_E_INVALIDARG;
        // This test comes before the outputs are cleared, so a refused call leaves the host's
        // pointer and size as they were and the held block can still be used and freed.
        if (m_reader->HoldsBlock())
            return PPI_E_FAIL;
        *data = nullptr;
        *bytes = 0;
        // The mode is looked up on each call, so a change through SetDsdMode applies from the next
        // Decode on.
        switch (m_reader->OutputMode()) {
        case DSD_OUTPUT_DOP:
            return m_reader->ReadDopBlock(data, bytes);
        case DSD_OUTPUT_NATIVE:
            return m_reader->ReadNativeBlock(data, bytes);
        default:
            return PPI_E_FAIL;
        }
    });
}

int CPlugin_DSD::FreeBuffer() {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // No test for a held block is made, so a call without one also returns PPI_OK.
        m_reader->FreeOutputBlock();
        return PPI_OK;
    });
}

int CPlugin_DSD::IsMultiInstance(int* out) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 1;
        return PPI_OK;
    });
}

int CPlugin_DSD::GetFrameAlignment(int* out) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        return m_reader->GetFrameAlignment(out);
    });
}

int CPlugin_DSD::IsDsd(int* out) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 1;
        return PPI_OK;
    });
}

int CPlugin_DSD::SetDsdMode(int mode) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // The host's numbers are translated to the reader's constants here. A value other than 0
        // or 1 is refused before the reader is touched, so the earlier mode stays in force.
        if (mode == 0)
            m_reader->SetOutputMode(DSD_OUTPUT_DOP);
        else if (mode == 1)
            m_reader->SetOutputMode(DSD_OUTPUT_NATIVE);
        else
            return PPI_E_INVALIDARG;
        return PPI_OK;
    });
}

int CPlugin_DSD::GetTagMap(void** out) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        return m_reader->GetTagMap(out);
    });
}
