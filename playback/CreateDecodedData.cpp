/*
 * Picks the store class by testing for one mode only, so an unknown mode gets the queue instead of
 * failing.
 */
#include "playback/CreateDecodedData.h"

#include "playback/DecodedDataBuffer.h"
#include "playback/DecodedDataQueue.h"

std::shared_ptr<IDecodedData> CreateDecodedDataStore(int bufferingMode) {
    if (bufferingMode == BUFFERING_WHOLE_TRACK)
        return std::make_shared<CDecodedDataBuffer>();
    return std::make_shared<CDecodedDataQueue>();
}
