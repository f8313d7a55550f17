// The game's colours: Windows console attributes, foreground only, on black.
#pragma once

#define white 0x0F
#define yellow 0x0E
#define violet 0x0D
#define orange 0x0C
#define indigo 0x0B
#define green 0x0A
#define blue 0x09
#define silver 0x08
#define milk 0x07
#define gold 0x06
#define purple 0x05
#define red 0x04
#define turquoise 0x03
#define black 0x00
