// Device pixel to byte and bit, shared by the pixel routines and, inline, by line:
// the layout's one formula (device/layout.h), brought into the toolkit's names.
#pragma once

#include "device/layout.h"

using dev::on_screen;
using dev::pixel_mask;
using dev::pixel_offset;
