// Error codes of the sources, the playlist and the engine: 0 success, every failure negative.
#pragma once

enum HostError : int {
    ERR_OK = 0,
    ERR_PARAMETER = -1000,        // bad argument: null pointer, index out of range
    ERR_ILLEGAL_SEQUENCE = -1001, // operation out of sequence
    ERR_CANNOT_OPEN = -1100,      // the file or drive cannot be opened
    ERR_DECODE_FAILED = -1101,    // the data cannot be understood or decoded
    ERR_NO_MEMORY = -1102,
    ERR_READ_FAILED = -1103,
    ERR_FILE_TOO_LARGE = -1104,
    ERR_NOT_READY = -1105,  // the CD drive is not ready
    ERR_END_OF_DATA = -1200 // nothing left in the range: the normal end of a track
};
