#pragma once

// The line state of the PS/2 protocol (PS2Data) and the key codes of the keyboard
// status protocol (KeyboardStatus). Declared with their underlying type so that the
// protocols can pass them by value; the keyboard models name their values.

// The host's clock and data lines: 0 clock held low, 1 data held low, 2 both released.
enum ps2clockdata_state : int;

// A key, 0 to 129.
enum ATKeyCode : int;
