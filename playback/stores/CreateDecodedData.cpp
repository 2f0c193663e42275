/*
 * Chooses the store class by buffering mode; the whole-track buffer refuses writes until Allocate
 * has succeeded.
 */
#include "playback/stores/CreateDecodedData.h"

#include "playback/stores/DecodedDataBuffer.h"
#include "playback/stores/DecodedDataQueue.h"

std::shared_ptr<IDecodedData> CreateDecodedDataStore(int bufferingMode) {
    if (bufferingMode == BUFFERING_WHOLE_TRACK)
        return std::make_shared<CDecodedDataBuffer>();
    return std::make_shared<CDecodedDataQueue>();
}
