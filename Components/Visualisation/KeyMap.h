#pragma once

// The host keys the keyboard protocol knows: {SDL scancode, ATKeyCode} pairs, ended by
// the pair {0, 130}, which is not entered.

#include <cstdint>

struct SDLKeyPair {
    int32_t scancode;
    int32_t atKeyCode;
};

extern const SDLKeyPair keymap[107];
