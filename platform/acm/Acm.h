// The audio compression calls the MP3 source makes, shaped like the system codec manager's:
// the same flags, records and result codes, over libmpg123 in feed mode.
//
// Only MPEG audio Layer III to 16-bit PCM at the source's rate and channel count is offered.
// A conversion takes whole frames from the source and gives exactly one frame of samples per
// frame; the decoder's own delay of 529 samples stays in the output, and an Info/VBRI frame is
// decoded as ordinary audio. Calls on one stream come from one thread at a time; different
// streams are independent.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr uint16_t MPEGLAYER3_ID_MPEG = 1;
constexpr uint32_t MPEGLAYER3_FLAG_PADDING_ON = 1;
constexpr uint32_t MPEGLAYER3_FLAG_PADDING_OFF = 2;
constexpr uint16_t MPEGLAYER3_WFX_EXTRA_BYTES = 12;

constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr uint32_t ACM_STREAMOPENF_ASYNC = 0x00000002;
constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;

constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;

constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
constexpr uint32_t ACM_STREAMCONVERTF_END = 0x00000020;

constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

#pragma pack(push, 1)
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");

struct ACMSTREAMHEADER {
    uint32_t cbStruct;
    uint32_t fdwStatus;
    uintptr_t dwUser;
    uint8_t* pbSrc;
    uint32_t cbSrcLength;
    uint32_t cbSrcLengthUsed;
    uintptr_t dwSrcUser;
    uint8_t* pbDst;
    uint32_t cbDstLength;
    uint32_t cbDstLengthUsed;
    uintptr_t dwDstUser;
    uintptr_t dwReservedDriver[10];
};

struct AcmDriver;
struct AcmStream;
using HACMDRIVER = AcmDriver*; // always null: there is one built-in codec
using HACMSTREAM = AcmStream*;

// Completes dst (cbDst >= 16; cbSize too when cbDst >= 18) with the PCM format src decodes to:
// 16-bit, src's rate and channels. The FORMATSUGGESTF flags name the dst fields already fixed;
// ACMERR_NOTPOSSIBLE when they cannot be met or src is not MPEG Layer III.
MMRESULT acmFormatSuggest(HACMDRIVER had, const WAVEFORMATEX* src, WAVEFORMATEX* dst,
                          uint32_t cbDst, uint32_t fdwSuggest);

// Opens a conversion from src (an MPEGLAYER3WAVEFORMAT) to dst (the suggested PCM). With
// ACM_STREAMOPENF_QUERY only tests it (phas may be null). No filter or callback is supported.
// The caller owns *phas and closes it with acmStreamClose.
MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* src,
                       const WAVEFORMATEX* dst, void* filter, uintptr_t callback,
                       uintptr_t instance, uint32_t fdwOpen);

// ACM_STREAMSIZEF_SOURCE: a destination size for cbInput source bytes, never above about one
// second of output, so that one conversion never decodes far ahead of what is read; a
// conversion whose destination fills stops early and says how much source it used.
// ACM_STREAMSIZEF_DESTINATION: the source bytes that cbInput output bytes may need.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize);

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare);

// Converts synchronously. START resets the decoder (no bit reservoir, no overlap). Only whole
// frames are used, as many as fit in the destination; with END the bytes after the last whole
// frame are used too (and dropped). Bytes that are not a frame of this stream are skipped and
// counted as used. cbSrcLengthUsed and cbDstLengthUsed say what was taken and given.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert);

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose);
