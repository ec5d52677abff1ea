#pragma once

// The command index and the response kind of the card protocol (MMC_Protocol). Declared
// with their underlying type so that the protocol can pass them by value; the card
// model names their values.

// The command index, 0 to 63.
enum mmc_cmd_t : int;

// The kind of response the card gives: 0 none, 32 short, 128 long, 255 rejected.
enum mmc_resp_t : int;
