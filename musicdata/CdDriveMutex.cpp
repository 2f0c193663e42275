/*
 * Defines the single process-wide lock shared by CD drive users.
 */
#include "musicdata/CdDriveMutex.h"

CMutex CdDriveMutex;
