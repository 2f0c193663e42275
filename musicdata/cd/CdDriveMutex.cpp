/*
 * Defines the process-wide lock object that optical drive access shares.
 */
#include "musicdata/cd/CdDriveMutex.h"

CMutex CdDriveMutex;
