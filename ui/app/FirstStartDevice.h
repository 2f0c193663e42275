#pragma once
// The first start's choice of output device: the installed driver the matcher scores highest,
// from 50 up; equal scores go to the name first in byte order. Empty when none scores enough,
// so the choice runs again at the next start.

#include "platform/asio/AsioDriver.h"

#include <string>

class CAsioDeviceNameMatcher;

std::string ChooseFirstStartDevice(const IAsioDriverList& drivers,
                                   const CAsioDeviceNameMatcher& matcher);
