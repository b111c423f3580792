// The show's four full-screen pictures, constant data in the display-memory
// layout, made by the build from the PBM files beside this header.
#pragma once

#include "display/display.h"

extern const BMPTabType hexa;     // the honeycomb, under the cell fills
extern const BMPTabType allyste;  // the maze, under the rows of ones
extern const BMPTabType tits;     // the photograph
extern const BMPTabType test;     // the closing picture
